#pragma once
// The one object through which screens and services read and write the
// ledger, settings included. Calls are synchronous on the thread that owns the
// database; failures are the exceptions of core/errors.h (and SQLite's own for
// a failing statement). Every write runs in one transaction together with its
// audit row and raises the change signal once, after the outermost commit.
//
// The implementation is split by area, one source file each:
//   finance_repository.cpp             frame, first-run seed, settings, currency, audit rows
//   finance_repository_catalogue.cpp   wallets, owners, categories, reordering
//   finance_repository_balances.cpp    balances, positions, dashboard totals
//   finance_repository_budgets.cpp     budgets and what was spent against them

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <SQLiteCpp/Statement.h>

#include "core/clock.h"
#include "core/json.h"
#include "core/utc_time.h"
#include "database/app_database.h"
#include "database/sql.h"
#include "models/balance_records.h"
#include "models/enums.h"
#include "models/ledger_records.h"
#include "models/maintenance_results.h"
#include "models/planning_records.h"
#include "services/ledger_validator.h"

namespace fenmor {

class BackupService;
class FinancialSummaryService;
class IntegrityService;
class MaintenanceService;

// The fields of a wallet save. Without `id` a new wallet is created; with it
// that wallet is edited, or created under that id when no row has it.
struct WalletFields {
    QString name{};
    QString type{};
    QString color{};  // stored as given ("0x" + eight hex digits by the editors' convention)
    QString icon{};
    QString notes{};
    bool active = true;
    std::optional<QString> id{};
};

struct OwnerFields {
    QString name{};
    OwnerKind kind = OwnerKind::person;
    QString color{};
    QString icon{};
    QString notes{};
    bool active = true;
    std::optional<QString> id{};
};

struct CategoryFields {
    QString name{};
    std::optional<QString> parentId{};  // none: a root category
    QString color{};
    QString icon{};
    QString notes{};
    bool active = true;
    std::optional<QString> id{};
};

class FinanceRepository : public QObject {
    Q_OBJECT

public:
    // Takes over the open database and builds the services over it; touches
    // no row (initialize() seeds a new ledger).
    explicit FinanceRepository(std::unique_ptr<AppDatabase> database, const Clock& clock = SystemClock::instance(),
                               QObject* parent = nullptr);
    ~FinanceRepository() override;

    FinanceRepository(const FinanceRepository&) = delete;
    FinanceRepository& operator=(const FinanceRepository&) = delete;

    // ---- frame ------------------------------------------------------------

    // The repository's connection, for raw statements of device sync, the
    // notification service and the reset tile; they raise no change signal.
    AppDatabase& database() { return *database_; }

    // The first-run seed: the cash wallet and the built-in categories, unless
    // the ledger already has a wallet or the user once deleted one.
    void initialize();

    // Ends the change stream (every subscriber is disconnected), then closes
    // the database. Later calls fail with the database's state error.
    void close();
    bool isClosed() const { return closed_; }

    // ---- change stream ----------------------------------------------------

    // Starts at 0 and grows by one with every committed write of the
    // repository and every notifyExternalChange().
    int revision() const { return revision_; }

    // Calls `handler` at once with the current revision, then with every later
    // one, until `context` is destroyed, the connection is disconnected or the
    // repository closes. `context` must not be null.
    QMetaObject::Connection subscribeChanges(QObject* context, std::function<void(int)> handler);

    // For writes made outside the repository's own operations (device sync
    // after an applied batch, a conflict resolution or an index rebuild).
    // Inside a transaction the signal waits for the outermost commit. Never fails.
    void notifyExternalChange();

    // ---- settings ---------------------------------------------------------

    std::optional<QString> setting(const QString& key) const;
    // Stores any key but "currency" (ArgumentError "Use setCurrency"), without
    // an audit row, and raises the change signal even when the value is unchanged.
    void setSetting(const QString& key, const QString& value);
    // One of "EGP", "USD", "EUR", "SAR" ("Unsupported currency"), and only
    // while the ledger holds no entry at all, deleted ones included (StateError
    // "Currency can only change before recording transactions"). Moves every
    // wallet to the new currency; audited.
    void setCurrency(const QString& code);

    // ---- wallets, owners and categories -----------------------------------

    // Every row, archived ones included, by sort order and then name (binary).
    QList<Wallet> wallets() const;
    QList<Owner> owners() const;
    // Depth first: each category followed by its whole subtree, siblings by
    // sort order and name; rows no root reaches (orphans, cycles) follow the
    // tree in sort order and name.
    QList<Category> categories() const;

    // Each returns the row's id. Names are stored trimmed; a name change
    // clears a seeded row's system key. Audited as "created" or "edited".
    QString saveWallet(const WalletFields& fields);
    QString saveOwner(const OwnerFields& fields);
    QString saveCategory(const CategoryFields& fields);

    // Gives each listed id of "wallets", "owners" or "categories" its index as
    // sort order; other rows keep theirs. ArgumentError "Invalid list" for any
    // other table name.
    void reorder(const QString& table, const QStringList& ids);

    // ---- balances and positions -------------------------------------------

    // One per wallet of wallets(), in that order; 0 without postings.
    QList<WalletBalance> walletBalances() const;
    // One per owner of owners(), in that order, with its custody position.
    QList<OwnerBalance> ownerBalances() const;
    // One per owner of owners(): custody, and the unclamped loan pair.
    QList<OwnerFinancialPosition> ownerFinancialPositions() const;
    qint64 walletPosition(const QString& walletId) const;
    qint64 ownerPosition(const QString& ownerId) const;
    // The totals at `at` (none: now), the week starting on the setting
    // "first_day_week" (1 Monday ... 7 Sunday; absent or not a number: 1).
    DashboardTotals dashboard(std::optional<UtcTime> at = std::nullopt) const;

    // --- Budgets ---

    // One per budget whose category row exists, active ones first, then the
    // newest start first, each with the personal expenses of its category's
    // whole subtree in [start, end). A budget without a stored end runs to the
    // local midnight of the 1st of the month after its start.
    QList<BudgetStatus> budgets() const;
    // A new budget of `amount` (1 to 1,000,000,000,000) on an existing
    // category, "custom" up to `endsAt` or "monthly" without it; returns its
    // id. ArgumentError "Invalid budget amount", "Category not found" or
    // "Budget end must follow its start"; audited as "created".
    QString saveBudget(qint64 amount, const QString& categoryId, UtcTime startsAt,
                       std::optional<UtcTime> endsAt = std::nullopt);
    // Deletes the budget (audited as "deleted"); an unknown id writes nothing.
    // Raises the change signal either way.
    void deleteBudget(const QString& budgetId);

    // --- Attachments and maintenance ---

    // What is wrong with the ledger and its attachment files; changes nothing.
    // Inside a transaction it sees that transaction's uncommitted rows.
    IntegrityReport checkIntegrity() const;

    // The files in the attachments folder that no entry (soft-deleted ones
    // included) refers to: counted, or deleted. Neither raises a change.
    AttachmentCleanupResult previewUnusedAttachments() const;
    AttachmentCleanupResult cleanUnusedAttachments();

    // Erases every entry with its postings, loans and repayment links, and the
    // whole audit log, keeping wallets, owners, categories, recurring
    // templates, budgets and settings; the erased entries' tags join the
    // saved tags. Verified healthy and empty before it commits; the released
    // attachment files are removed afterwards. The device then needs
    // reconciliation and every peer starts again from cursor 0.
    // StateError "Financial reset already running" while a reset or range
    // delete runs; StateError "Financial reset integrity verification failed"
    // when the result is not a healthy empty ledger (nothing changes then).
    FinancialResetResult resetFinancialData();

    // The entries with from <= occurred_at < until (compared as stored UTC
    // text; soft-deleted ones count) and why they cannot be deleted, if so.
    // ArgumentError "The end date must be after the start date" unless from < until.
    FinancialRangeDeletePreview previewFinancialRange(UtcTime from, UtcTime until) const;
    // Deletes those entries with their postings, links, loans and audit rows,
    // proving before the commit that no balance, position or the personal
    // total moved and that the ledger is sound. FinancialRangeDeleteException
    // with the block reason; StateError "Financial deletion already running";
    // StateError "Financial range deletion failed integrity check".
    FinancialRangeDeleteResult deleteFinancialRange(UtcTime from, UtcTime until);

    // Removes the wallet, or the person, with every entry that touches it
    // (soft-deleted ones included), their postings, loans and links, the
    // recurring templates that use it and the audit rows that mention any of
    // them. EntityBalanceException with the first balance that is not zero;
    // StateErrors "Entity no longer exists", "Only people can be deleted with
    // this action", "Loan repayments in another wallet prevent deletion", "A
    // loan in another wallet prevents deletion", "Entity deletion integrity
    // verification failed". Returns whether the released attachment files
    // were all removed (the delete stands either way).
    bool deleteWallet(const QString& walletId);
    bool deletePerson(const QString& ownerId);

signals:
    // The new revision, once per committed write (never for a rolled-back one).
    void changed(int revision);

private:
    // Adds one to the revision and emits it once the outermost transaction has
    // committed (at once outside a transaction); dropped when it rolls back.
    void raiseChange();

    // One audit_log row; called only inside the writing transaction, so that
    // the row commits or rolls back with the write it describes.
    void audit(const QString& action, const QString& entity, const QString& entityId,
               const std::optional<Json>& before, const std::optional<Json>& after);

    // The current time as stored text, read from the clock on every call.
    QString now() const;
    // A new random row id (UUID version 4 text).
    static QString newId();
    // The current row as a JSON object of all its columns in table order:
    // texts as strings, integers as numbers, NULL as null.
    static Json rowJson(SQLite::Statement& row);

    // One statement on the repository's connection, in the current
    // transaction when there is one; every value is bound.
    template <class... Args>
    int run(const std::string& statement, const Args&... args) {
        return sql::exec(*database_, statement, args...);
    }
    template <class... Args>
    SQLite::Statement query(const std::string& statement, const Args&... args) const {
        return sql::query(*database_, statement, args...);
    }

    // The ledger validator handed to the backup and integrity services.
    LedgerValidator ledgerValidator();

    std::unique_ptr<AppDatabase> database_;
    const Clock& clock_;
    std::unique_ptr<BackupService> backup_;
    std::unique_ptr<MaintenanceService> maintenance_;
    std::unique_ptr<IntegrityService> integrity_;
    std::unique_ptr<FinancialSummaryService> summary_;
    int revision_ = 0;
    bool closed_ = false;
    // Held by the financial reset and the date-range delete, one at a time.
    bool running_ = false;

    // --- Attachments and maintenance ---

    // The one structural check of postings, roles, loans and repayment links
    // over the rows as they stand (soft-deleted entries included). Returns
    // when the ledger is sound, else throws a FormatError naming the first
    // problem; changes nothing.
    void validateRestoredLedger() const;

    // The entries of a range, their attachment paths and the preview.
    struct FinancialRangeAssessment;
    FinancialRangeAssessment assessFinancialRange(UtcTime from, UtcTime until) const;

    // The common body of deleteWallet and deletePerson.
    bool deleteFinancialEntity(const QString& id, bool isPerson);
};

}  // namespace fenmor
