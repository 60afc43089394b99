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
};

}  // namespace fenmor
