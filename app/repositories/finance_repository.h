#pragma once
// The one object through which screens and services read and write the
// ledger, settings included. Calls are synchronous on the thread that owns the
// database; failures are the exceptions of core/errors.h (and SQLite's own for
// a failing statement). Every write runs in one transaction together with its
// audit row and raises the change signal once, after the outermost commit.
// The UI thread holds its repository as a UiLedger (ui_ledger.h): the const
// calls at once, the writes only through write().
//
// The implementation is split by area, one source file each:
//   finance_repository.cpp             frame, first-run seed, settings, currency, audit rows
//   finance_repository_catalogue.cpp   wallets, owners, categories, reordering
//   finance_repository_balances.cpp    balances, positions, dashboard totals
//   finance_repository_budgets.cpp     budgets and what was spent against them

#include <QFuture>
#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPromise>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QtGlobal>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include <SQLiteCpp/Statement.h>

#include "core/clock.h"
#include "core/json.h"
#include "core/setting_keys.h"
#include "core/utc_time.h"
#include "core/worker.h"
#include "database/app_database.h"
#include "database/sql.h"
#include "records/balance_records.h"
#include "records/enums.h"
#include "records/ledger_records.h"
#include "records/loan_records.h"
#include "records/maintenance_results.h"
#include "records/planning_records.h"
#include "records/report_records.h"
#include "repositories/loan_balance_reads.h"
#include "repositories/statement_cache.h"
#include "services/ledger_services.h"

namespace fenmor {

class BackupService;
class FinancialSummaryService;
class IntegrityService;
class LedgerWriter;
class MaintenanceService;
class ReadTransaction;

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
    // Takes over the open database and the services start-up built over it
    // (LedgerServices::over); touches no row (initialize() seeds a new ledger).
    FinanceRepository(std::unique_ptr<AppDatabase>&& database, LedgerServices services,
                      const Clock& clock = SystemClock::instance(), QObject* parent = nullptr);
    // The same with the services LedgerServices::over makes, for callers that
    // need nothing else of them (tests, tools).
    explicit FinanceRepository(std::unique_ptr<AppDatabase> database, const Clock& clock = SystemClock::instance(),
                               QObject* parent = nullptr);
    ~FinanceRepository() override;

    FinanceRepository(const FinanceRepository&) = delete;
    FinanceRepository& operator=(const FinanceRepository&) = delete;

    // The clock the repository stamps its rows with; reports read "now" from
    // it too, so a ledger and its report agree on the time.
    const Clock& clock() const { return clock_; }

    // ---- frame ------------------------------------------------------------

    // The repository's connection, for device sync's own statements (its
    // engine, peer store and worker) and the repository's helpers; they raise
    // no change signal. The screens and frame services ask the operations
    // below instead.
    AppDatabase& database() { return *database_; }

    // The folder the ledger file and its attachments folder live in.
    QString documentsDir() const { return database_->documentsDir(); }
    // This connection's PRAGMA data_version: it moves with every commit of
    // another connection to the file, and only then. A read.
    std::int64_t dataVersion() const { return database_->dataVersion(); }
    // The ledger file itself, as opened.
    QString ledgerPath() const { return database_->path(); }

    // What a job on the thread pool needs to read this ledger without this
    // connection: taken here, on the thread that owns the repository, copied
    // into the job, and opened there (SnapshotSource::open). It keeps only
    // where the ledger file is; the repository must outlive the job, as the
    // owners of such jobs (the providers, the notification service, the
    // screens) wait for them before they go.
    class SnapshotSource;
    // A job's own read of the ledger: a repository over a connection of its
    // own, inside one read transaction from its opening to its end.
    class ReadSnapshot;
    SnapshotSource snapshotSource() const;

    // The backup service the repository's backup operations run on; its
    // progress() reports the steps of a running export or restore.
    BackupService& backupService() { return *backup_; }

    // The first-run seed: the cash wallet and the built-in categories, unless
    // the ledger already has a wallet or the user once deleted one.
    void initialize();

    // Ends the change stream (every subscriber is disconnected), then closes
    // the database. Later calls fail with the database's state error.
    void close();
    // The same, but the connection's own close runs on a thread of its own
    // (AppDatabase::closeInBackground): the future is done once it closed.
    std::future<void> closeInBackground();
    bool isClosed() const { return closed_; }

    // ---- change stream ----------------------------------------------------

    // Starts at 0 and grows by one with every committed write of the
    // repository and every notifyExternalChange().
    int revision() const { return revision_; }

    // Calls `handler` at once with the current revision, then with every later
    // one, until `context` is destroyed, the connection is disconnected or the
    // repository closes. `context` must not be null.
    QMetaObject::Connection subscribeChanges(QObject* context, std::function<void(int)> handler) const;

    // For writes made outside the repository's own operations (device sync
    // after an applied batch, a conflict resolution or an index rebuild).
    // Inside a transaction the signal waits for the outermost commit. Never fails.
    void notifyExternalChange();

    // ---- commits of other programs ---------------------------------------

    // What became of the ledger file since the last look (or since the
    // repository was made), from this connection's side.
    enum class FileChange {
        none,     // nothing committed to it
        ours,     // a commit, while another connection of this process
                  // wrote too (the sync worker, the ledger writer, a pool
                  // job): most likely that write alone, which announced itself
        outside,  // a commit of another program: nothing of this process wrote
    };
    // One pragma on this connection, on its thread; never fails (a ledger
    // that cannot be read says none, and the next look tries again). Every
    // commit of the ledger writer moves this connection's data_version, and
    // says ours.
    FileChange lookForOutsideCommits();
    // The same look for the watch of the file, from the ledger writer's
    // side once the writer is there: a job on the writer thread reads its
    // connection's data_version, which the writer's own commits never move,
    // beside the commits of this process's other connections (this one's
    // included). So a save through write() says nothing, and only another
    // own connection's commit (the sync worker, a pool job) says ours. What
    // the look on this connection saw as the writer was made is added in.
    // The future reports here; it never fails.
    QFuture<FileChange> lookForOutsideCommitsAsync();

    // Vouches for the running totals again as the open does
    // (ledgerTotalsVouched), on the thread pool over a connection of its own
    // and one read of the ledger, and sums them again there when it cannot:
    // the result says whether they were summed again. The repository waits
    // for it before it goes.
    QFuture<bool> vouchForTotalsAsync() const;

    // ---- writes from the UI thread ------------------------------------------

    // Runs the write `op(repository)`, one of this repository's writes, on
    // the writer thread (ledger_writer.h), after the writes queued before it,
    // over a repository of its own: neither its wait for the write lock
    // another connection holds (device sync's apply of a batch, a restore)
    // nor its commit's sync to the disk holds the calling thread, which gets
    // the future back at once, unfinished. The future finishes on this
    // thread once the write ended: after a commit the revision has moved and
    // `changed` was emitted first, as after any commit here. `op` gets the
    // repository to write through and must touch nothing else of this
    // thread. A write that does not get the lock within writeLockWait()
    // fails with WriteLockHeld and leaves nothing written; the writes queued
    // behind it still run. The direct calls run here at once and do not
    // queue behind these writes.
    template <class Op>
    auto write(Op op) -> QFuture<std::invoke_result_t<Op&, FinanceRepository&>>;
    // How many writes are queued on the writer thread or running there.
    int queuedWrites() const { return queuedWrites_; }
    // The same summed over every repository of the process (each counts on
    // its own thread; on the UI thread, all of them): zero once every write
    // asked of one has reported back, for whoever must wait for that.
    static int queuedWritesOfAllRepositories();

    // How long a write of write() waits for the lock another connection
    // holds before it fails as busy: AppDatabase::lockWaitMs (30 s), longer
    // than any other writer keeps it, unless set otherwise. A change counts
    // from the next write asked.
    std::chrono::milliseconds writeLockWait() const { return writeLockWait_; }
    void setWriteLockWait(std::chrono::milliseconds wait) { writeLockWait_ = wait; }

    // ---- settings ---------------------------------------------------------

    std::optional<QString> setting(const QString& key) const;
    // Every stored setting whose key begins with `prefix` (not empty), by the
    // rest of its key, in one read of a range of the key index.
    QHash<QString, QString> settingsWithPrefix(const QString& prefix) const;
    // Stores any key but "currency" (ArgumentError "Use setCurrency"), without
    // an audit row, and raises the change signal even when the value is unchanged.
    void setSetting(const QString& key, const QString& value);
    // The same for what the application keeps for itself rather than what
    // the user chose (the notification inbox, the balance snapshot, which
    // reminder was shown, the hub's network interface): in a transaction of
    // its own too, but the revision does not move and no change is
    // signalled, since no screen derives anything from it.
    void setSettingQuietly(const QString& key, const QString& value);
    // The two from the UI thread, through write(): queued behind the writes
    // before them. Until one has landed, setting(key) here answers with
    // `value`, so that what this thread decides next sees it although the
    // write is still on its way: the next notification pass does not show a
    // reminder its marker says was shown, the gate reads the first-run key
    // start-up stored. Other connections see it once it is in the file.
    // "currency" fails as setSetting does, and is never queued.
    QFuture<void> setSettingAsync(const QString& key, const QString& value);
    QFuture<void> setSettingQuietlyAsync(const QString& key, const QString& value);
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
    // What one entry moved on one wallet, for a list of that wallet's
    // entries whose rows cannot tell it by their kind (adjustments and
    // settlements keep their amount without a sign; only their posting has
    // it): the sum of its postings there, negative when money left, 0 when
    // it has none there. One lookup on the postings' entry index.
    qint64 walletMovement(const QString& entryId, const QString& walletId) const;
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

    // What is wrong with the ledger and its attachment files
    // (IntegrityService::check). Outside a transaction it compares the
    // running balance totals with the postings too, and marks totals that
    // differ stale; inside one it sees that transaction's uncommitted rows
    // and changes nothing.
    IntegrityReport checkIntegrity() const;

    // Removes a row the integrity check found unreadable and removable (a
    // budget or a recurring template), as deleteBudget and deleteRecurring
    // remove one, with its audit row: the lists leave such a row out, so
    // this is the one way to remove it. False, with nothing written, when
    // the row is gone or reads again; ArgumentError "Record cannot be
    // removed on its own" for a row of any other table.
    bool removeUnreadableRecord(const UnreadableRecord& record);

    // The files in the attachments folder that no entry (soft-deleted ones
    // included) refers to: counted, or deleted. Neither raises a change.
    AttachmentCleanupResult previewUnusedAttachments() const;
    AttachmentCleanupResult cleanUnusedAttachments();
    // The same three on the thread pool, each over a connection of its own
    // (finance_repository_maintenance_jobs.cpp): the UI thread only waits
    // for the future. The repository waits for them before it goes. The
    // check, outside any transaction, compares the running balance totals
    // with the postings too.
    QFuture<IntegrityReport> checkIntegrityAsync() const;
    // The same check over another connection to this ledger (a worker's),
    // on that connection's thread; inside its transaction it sees its rows.
    IntegrityReport checkIntegrity(AppDatabase& connection) const;
    QFuture<AttachmentCleanupResult> previewUnusedAttachmentsAsync() const;
    QFuture<AttachmentCleanupResult> cleanUnusedAttachmentsAsync();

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
    // The same on the thread pool (finance_repository_maintenance_jobs.cpp),
    // over a connection of its own inside one read transaction: the very
    // assessment the delete repeats inside its own transaction. The UI thread
    // only starts it; the repository waits for it before it goes.
    QFuture<FinancialRangeDeletePreview> previewFinancialRangeAsync(UtcTime from, UtcTime until) const;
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

    // --- Backups and restore ---

    // A backup of the whole ledger with its attachments in the documents
    // folder: "FenmorBackup-" + Unix milliseconds + ".zip" without a password
    // (none or empty), ".fenmor.enc" sealed with it otherwise (FormatError
    // "Backup password must have at least 8 characters" under 8). The
    // warnings name the attachments left out. Raises no change signal. The
    // asynchronous form runs wholly on a worker, on a connection of its own.
    BackupResult exportBackup(const std::optional<QString>& password = std::nullopt);
    QFuture<BackupResult> exportBackupAsync(const std::optional<QString>& password = std::nullopt);

    // An unencrypted recovery point in the documents sub-folder "recovery",
    // of which the newest 3 files are kept; for device sync before risky steps.
    BackupResult createSyncRecoveryPoint();

    // Replaces every ledger row with the backup at `path` (encrypted when the
    // name ends in ".enc", any case, and then `password` is required), after
    // writing a recovery point of the current ledger, which is returned. The
    // sync journal is cleared and the device marked as needing
    // reconciliation; then the change signal. A failure changes nothing and
    // raises nothing. The asynchronous form runs wholly on a worker, on a
    // connection of its own; the running totals in the file are summed
    // afresh inside the replacing transaction, so this connection reads them
    // exact at once.
    BackupResult importBackup(const QString& path, const std::optional<QString>& password = std::nullopt);
    QFuture<BackupResult> importBackupAsync(const QString& path, const std::optional<QString>& password = std::nullopt);

    // The same for a legacy single-file JSON backup ("fenmor-json-v1"); its
    // ledger has no recurring templates and no budgets.
    void importJson(const QString& path);
    QFuture<void> importJsonAsync(const QString& path);

    // --- Entries and loans (finance_repository_entries.cpp, finance_repository_loans.cpp) ---

    // Which entry saveEntry() writes: `id` edits that live entry, `newId`
    // creates the entry under that id (a second save of it fails on the key);
    // neither creates one under a new random id. Not both.
    struct SaveEntryOptions {
        std::optional<QString> id{};
        std::optional<QString> newId{};
    };

    // Records a new entry or rewrites a live one from `draft`, with its
    // postings, loan row, repayment link and audit row, in one transaction;
    // returns the entry's id. Every refusal is an ArgumentError and writes
    // nothing. Settlement and adjustment entries have operations of their own.
    QString saveEntry(const EntryDraft& draft);
    QString saveEntry(const EntryDraft& draft, const SaveEntryOptions& options);

    // The conditions of entries(); each one given must hold.
    struct EntryFilter {
        std::optional<QString> walletId{};    // from or into this wallet
        std::optional<QString> ownerId{};     // this owner or destination owner
        std::optional<QString> categoryId{};  // this category or any below it (see subcategories)
        std::optional<EntryKind> kind{};
        std::optional<UtcTime> from{};   // occurred at or after
        std::optional<UtcTime> until{};  // occurred before
        std::optional<qint64> minAmount{};
        std::optional<qint64> maxAmount{};
        std::optional<QString> tag{};  // a substring of the tags text
        // Found in the description, notes or tags, or in the name of the
        // wallet, an owner or the category (SQL LIKE, ASCII case-insensitive;
        // "%" and "_" match anything). Empty: no search.
        QString search{};
        bool personalOnly = false;  // no owner, role standard
        bool deleted = false;       // only soft-deleted entries instead of only live ones
        bool subcategories = true;  // false: categoryId's own entries, none of the categories below it
    };

    // The matching entries, newest occurred first, then newest created; no limit.
    QList<FinanceEntry> entries() const;
    QList<FinanceEntry> entries(const EntryFilter& filter) const;
    // What a report reads of the live entries of role standard occurred in
    // [from, until) (either bound open), in the order entries() lists them.
    QList<ReportEntry> reportEntries(std::optional<UtcTime> from, std::optional<UtcTime> until) const;
    // The sum of the amounts of the entries entries(filter) lists, read in one
    // aggregate query instead of every row; 0 when none match.
    qint64 entryAmountTotal(const EntryFilter& filter) const;
    // The entry with that id, soft-deleted or not.
    std::optional<FinanceEntry> entryById(const QString& id) const;
    // Soft-deletes the entry, or restores it; refuses what would leave a loan
    // balance negative. Postings, loans and links stay as they are.
    void deleteEntry(const QString& id, bool restore = false);
    // Every audit row, newest first: the columns id, at, action, entity,
    // entity_id, before_json and after_json (JSON text as stored, or null).
    QList<QVariantMap> auditLog() const;
    // Where the next page of the audit history starts: after the row with
    // this time and rowid.
    struct AuditCursor {
        QString at;
        qint64 row = 0;
        bool operator==(const AuditCursor&) const = default;
    };
    struct AuditPage {
        QList<QVariantMap> rows;  // as auditLog() gives them
        // After the last row of the page when more follow; none at the end.
        std::optional<AuditCursor> next;
    };
    // Up to `limit` rows of auditLog()'s order, continuing after `after`. The
    // time index walks straight to the cursor, so a page costs its own rows
    // whatever the log's size, and rows written since the first page only
    // ever come before it.
    AuditPage auditPage(int limit, const std::optional<AuditCursor>& after = std::nullopt) const;

    // Loans whose principal entry is live (of one person when given), settled
    // ones included, latest principal first.
    QList<LoanRecord> loans(const std::optional<QString>& personId = std::nullopt) const;
    // How many of the person's loans loans(personId) would list in each of
    // a person's page groups: open ones by direction, and the settled ones.
    // The page lays out that much room before the loans themselves arrive.
    struct LoanGroupCounts {
        int youOwe = 0;   // open borrowings
        int owesYou = 0;  // open lendings
        int settled = 0;  // nothing outstanding
        bool operator==(const LoanGroupCounts&) const = default;
    };
    LoanGroupCounts loanGroupCounts(const QString& personId) const;
    // The one loan with the id, as loans() lists it; none when there is no
    // such loan or its principal entry is soft-deleted.
    std::optional<LoanRecord> loanById(const QString& loanId) const;
    // The live repayments linked to the loan, latest first.
    QList<LoanPaymentRecord> loanRepayments(const QString& loanId) const;
    // Every live loan with only what a reminder or a balance alert uses, the
    // outstanding amount summed by the query, in the order of loans()
    // (loan_balance_reads.h): the notification passes' read of every refresh.
    QList<LoanBalance> loanBalances() const;
    // Whether any link names the loan, soft-deleted repayments included.
    bool loanHasRepayments(const QString& loanId) const;
    // The loans the entry opened or repays, as loans() lists them.
    QList<LoanRecord> loansForEntry(const QString& entryId) const;

    // Moves a person's custody position toward zero by `amount` with one
    // settlement entry on the wallet.
    void settle(const QString& walletId, const QString& personId, qint64 amount);
    // Records an adjustment entry for the difference between `actualBalance`
    // and the wallet's position; nothing when they agree (the change signal
    // is raised either way).
    void reconcile(const QString& walletId, qint64 actualBalance);
    // Sets `amount` of the user's own money in the wallet aside for the owner,
    // or with `release` gives it back; one allocation entry.
    void moveAllocation(const QString& walletId, const QString& ownerId, qint64 amount, bool release);

    // --- end of entries and loans ---

    // --- Entry pages and recent use (finance_repository_entry_pages.cpp) ---
    // Where an entry stands in the order of entries(): its stored occurred
    // and created texts, and its row for entries that tie on both.
    struct EntryCursor {
        QString occurredAt{};
        QString createdAt{};
        qint64 row = 0;
        bool operator==(const EntryCursor&) const = default;
    };
    // The filter of entries(), and the narrowing some lists add to it.
    struct EntryListFilter {
        EntryFilter entries{};
        bool ownedOnly = false;                       // only entries with an owner
        bool cashFlowOnly = false;                    // only income and expense of role standard without an owner
        std::optional<QList<FinancialRole>> roles{};  // only entries of these roles
    };
    struct EntryPage {
        QList<FinanceEntry> entries{};
        // After the last entry of the page when more follow; none at the end.
        std::optional<EntryCursor> next{};
    };
    // Up to `limit` (at least 1) entries of the list, in the order of
    // entries(), after `after` (from the newest when none). The rows are
    // found on the order's columns, so a later page costs what it reads. A
    // row that does not read is left out, as entries() leaves it out.
    EntryPage entryPage(const EntryListFilter& filter, int limit,
                        const std::optional<EntryCursor>& after = std::nullopt) const;
    // How many rows next in the date order a page of a search alone checks
    // before it finds the search's matches first instead.
    void setSearchWindow(int rows) { searchWindow_ = std::max(rows, 1); }
    // How many entries the list holds.
    int entryCount(const EntryListFilter& filter) const;
    // The live entries that are the newest use of some owner (as owner or
    // destination owner) or some category, newest first: an owner's or a
    // category's first appearance here is where it first appears in
    // entries(), so the two rank them alike. Read through the indexes, one
    // row per owner and category.
    QList<FinanceEntry> recentUseEntries() const;
    // --- end of entry pages ---

    // --- Recurring templates and occurrences (finance_repository_recurring.cpp) ---

    // The fields of a template save. The draft gives the kind (income,
    // expense or transfer), amount, wallets, owners, category and notes; its
    // other fields are not kept. Without `id` a new template is created; with
    // it that template is rewritten, or created under that id when no row has it.
    struct RecurringTemplateFields {
        QString name{};
        EntryDraft draft{};
        RecurrenceFrequency frequency = RecurrenceFrequency::monthly;
        UtcTime nextDue{};
        bool active = true;
        std::optional<QString> id{};
    };

    // Every template, active ones first, then by next due time, then by name.
    QList<RecurringTemplate> recurringTemplates() const;
    // Returns the template's id. ArgumentError "Invalid recurring transaction"
    // for a blank name or another kind; the entry checks' own errors otherwise.
    QString saveRecurringTemplate(const RecurringTemplateFields& fields);
    // Pauses or resumes; ArgumentError "Recurring transaction not found".
    void setRecurringActive(const QString& templateId, bool active);
    // Deletes the template; an unknown id writes nothing. Its posted entries
    // and its occurrence history stay.
    void deleteRecurring(const QString& templateId);
    // Posts the occurrence due at `dueAt` (which must be the template's next
    // due time) as an entry dated now, whose id is derived from the template
    // id and the due time so that the same occurrence can never be posted
    // twice, even from a paired device; moves the next due time on and
    // returns the entry's id. ArgumentError "Recurring transaction not found";
    // StateError "Recurring rule is paused" or "Recurring occurrence was
    // already processed"; the entry save's own errors. A failure leaves the
    // occurrence due and, the first time only, records it as failed.
    QString postRecurring(const QString& templateId, UtcTime dueAt);
    // Skips that occurrence with the same checks; a failed skip records nothing.
    void skipRecurring(const QString& templateId, UtcTime dueAt);
    // The newest 100 recorded occurrences of the template, newest first.
    QList<RecurringOccurrenceRecord> recurringHistory(const QString& templateId) const;

    // --- end of recurring templates and occurrences ---

signals:
    // The new revision, once per committed write (never for a rolled-back one).
    void changed(int revision);

private:
    // Hands a write to the writer thread: `run` does it there with the
    // writer's repository, then `finish` is called here with its failure
    // (none when it succeeded), after the change signal of its commit.
    void queueWrite(std::function<void(FinanceRepository&)> run, std::function<void(std::exception_ptr)> finish);
    // Waits for the queued writes and hands out their outcomes.
    void finishQueuedWrites();
    // What close() does before the database closes; false when closed already.
    bool closeAllButTheDatabase();
    std::unique_ptr<LedgerWriter> writer_;
    int queuedWrites_ = 0;
    std::chrono::milliseconds writeLockWait_{AppDatabase::lockWaitMs};
    // The values of the settings setSettingAsync and setSettingQuietlyAsync
    // queued, the latest per key, read before the table by setting(). Kept
    // until the queue is empty: every one of them has landed (or failed) by
    // then, in the order written, so the table holds what they said.
    QHash<QString, QString> queuedSettings_;
    QFuture<void> setSettingThroughWrite(const QString& key, const QString& value, bool quietly);

    // Adds one to the revision and emits it once the outermost transaction has
    // committed (at once outside a transaction); dropped when it rolls back.
    void raiseChange();

    // One audit_log row; called only inside the writing transaction, so that
    // the row commits or rolls back with the write it describes.
    void audit(const QString& action, const QString& entity, const QString& entityId, const std::optional<Json>& before,
               const std::optional<Json>& after);

    // The current time as stored text, read from the clock on every call.
    QString now() const;
    // A new random row id (UUID version 4 text).
    static QString newId();
    // The current row as a JSON object of all its columns in table order:
    // texts as strings, integers as numbers, NULL as null.
    static Json rowJson(SQLite::Statement& row);

    // One statement on the repository's connection, in the current
    // transaction when there is one; every value is bound. The statements
    // are prepared once per connection and kept (statement_cache.h): every
    // repository file reads and writes through these four.
    template <class... Args>
    int run(const std::string& statement, const Args&... args) {
        StatementCache::Handle handle = query(statement, args...);
        return handle.exec();
    }
    template <class... Args>
    StatementCache::Handle query(const std::string& statement, const Args&... args) const {
        StatementCache::Handle handle = statements_.prepare(database_->connection(), statement);
        sql::bindAll(*handle, args...);
        return handle;
    }
    // The first column of the first row (none without a row or for NULL),
    // and whether there is a row at all.
    template <class... Args>
    std::optional<qint64> scalarInt(const std::string& statement, const Args&... args) const {
        StatementCache::Handle handle = query(statement, args...);
        if (!handle.executeStep()) {
            return std::nullopt;
        }
        return sql::optionalInteger(handle.getColumn(0));
    }
    template <class... Args>
    bool exists(const std::string& statement, const Args&... args) const {
        StatementCache::Handle handle = query(statement, args...);
        return handle.executeStep();
    }
    // The kept statements of the connection; cleared before it closes.
    mutable StatementCache statements_;

    std::unique_ptr<AppDatabase> database_;
    const Clock& clock_;
    // The validator before the services that hold it, so it goes last.
    std::unique_ptr<LedgerValidator> validator_;
    std::unique_ptr<BackupService> backup_;
    std::unique_ptr<MaintenanceService> maintenance_;
    std::unique_ptr<IntegrityService> integrity_;
    std::unique_ptr<FinancialSummaryService> summary_;
    // The maintenance work handed to the thread pool; it reads the database
    // file's place and the validator, so the destructor waits for it.
    mutable QList<QFuture<void>> maintenanceJobs_;
    int revision_ = 0;
    bool closed_ = false;
    // What lookForOutsideCommits saw last.
    std::int64_t lookedDataVersion_ = 0;
    std::uint64_t lookedOtherWrites_ = 0;
    // What the look from the writer's side saw last: set here as the writer
    // is made, then read and written only on the writer thread.
    struct WriterLook {
        std::int64_t dataVersion = 0;
        std::uint64_t otherWrites = 0;
    };
    WriterLook writerLook_;
    // What the look on this connection saw as the writer was made, for the
    // next lookForOutsideCommitsAsync.
    FileChange seenBeforeTheWriter_ = FileChange::none;
    // The look from the writer's side, on the writer thread: `writer` is the
    // writer's connection, `ui` this repository's.
    static FileChange lookFromTheWriter(AppDatabase& writer, const AppDatabase& ui, WriterLook& looked);
    // Held by the financial reset and the date-range delete, one at a time.
    bool running_ = false;

    // --- Attachments and maintenance ---

    // The entries of a range, their attachment paths and the preview.
    struct FinancialRangeAssessment;
    FinancialRangeAssessment assessFinancialRange(UtcTime from, UtcTime until) const;

    // The common body of deleteWallet and deletePerson.
    bool deleteFinancialEntity(const QString& id, bool isPerson);

    // --- Entries and loans ---

    // The draft's stored references: an active wallet, an active destination
    // wallet of the same currency, known owners and category.
    void validateDraft(const EntryDraft& draft) const;
    // The role's kind, owner and destination rules and the loan position
    // rules, with `entryId` (the edited entry) left out of the positions.
    void validateFinancialRole(const EntryDraft& draft, const std::optional<QString>& entryId) const;
    // The loan a repayment draft is linked to; none for other roles and for a
    // repayment split over several loans.
    std::optional<QString> resolveRepaymentLoan(const EntryDraft& draft, const std::optional<QString>& entryId) const;
    // One settlement or adjustment entry with its posting and audit row, in
    // the caller's transaction when there is one; raises no change itself.
    // `details` members follow the fixed ones of the audit after-image.
    void specialEntry(EntryKind kind, qint64 amount, const Posting& posting,
                      const std::optional<Json>& details = std::nullopt);

    // The position maps of the balance reads: from running totals kept on
    // this connection (repositories/balance_totals.h) when they can be used,
    // else summed by the summary service. Made on the first balance read;
    // shared_ptr, as the frame's destructor does not see the type.
    struct Totals;
    mutable std::shared_ptr<Totals> totals_;
    Totals& totals() const;
    // The connection the entry search's function was added to.
    mutable const void* containsAddedTo_ = nullptr;
    int searchWindow_ = 4000;
    // The WHERE text of entries() for `filter` with its values in binding
    // order, and whether the matches are few enough to find first and sort
    // (else they are read in the order of the date index). Without
    // `narrowSearch` a search is only the condition each row is checked
    // against, never a set of matches found first.
    struct EntryConditions {
        std::string where;
        std::vector<std::variant<QString, qint64>> values;
        bool sortMatches = false;
    };
    // `walkDates`: a wallet's or an owner's condition is kept off its own
    // indexes and the rows are read in the order of the date index.
    EntryConditions entryConditions(const EntryFilter& filter, bool narrowSearch = true, bool walkDates = false) const;

    // --- end of entries and loans ---

    // --- Recurring templates and occurrences ---

    // The next due time after `due`: exactly 86,400 or 604,800 seconds later
    // for a daily or weekly template; for a monthly or yearly one the next
    // month or year of the local calendar, on day 1 to 28 at the same hour and
    // minute (after the gap when that wall time falls in one).
    static UtcTime advance(UtcTime due, RecurrenceFrequency frequency);
    // The active template whose occurrence `key` is due now and unprocessed;
    // the StateErrors of a post or skip otherwise. Inside the caller's transaction.
    RecurringTemplate dueTemplate(const QString& templateId, UtcTime dueAt, const QString& key) const;
    // Records a failed post unless the occurrence already has any outcome.
    void recordFailedOccurrence(const QString& key, const QString& dueText);

    // --- end of recurring templates and occurrences ---
};

class FinanceRepository::SnapshotSource {
public:
    // Opens the snapshot on the calling thread, which it then belongs to;
    // its reads stamp and compare times with `clock`, which must outlive it.
    ReadSnapshot open(const Clock& clock = SystemClock::instance()) const;

private:
    friend class FinanceRepository;
    explicit SnapshotSource(const AppDatabase& database) : database_(&database) {}
    const AppDatabase* database_;
};

class FinanceRepository::ReadSnapshot {
public:
    ReadSnapshot(ReadSnapshot&& other) noexcept;
    ReadSnapshot& operator=(ReadSnapshot&& other) noexcept;
    // Ends the read transaction, then closes the connection.
    ~ReadSnapshot();

    // The reads of the repository, all from the one committed state.
    const FinanceRepository& ledger() const { return *repository_; }

private:
    friend class SnapshotSource;
    ReadSnapshot(std::unique_ptr<FinanceRepository> repository, std::unique_ptr<ReadTransaction> transaction);
    std::unique_ptr<FinanceRepository> repository_;
    // After the repository, so that it ends first.
    std::unique_ptr<ReadTransaction> transaction_;
};

template <class Op>
auto FinanceRepository::write(Op op) -> QFuture<std::invoke_result_t<Op&, FinanceRepository&>> {
    using T = std::invoke_result_t<Op&, FinanceRepository&>;
    auto promise = std::make_shared<QPromise<T>>();
    promise->start();
    QFuture<T> future = promise->future();
    using Kept = std::conditional_t<std::is_void_v<T>, bool, T>;
    auto result = std::make_shared<std::optional<Kept>>();
    queueWrite(
        [op = std::move(op), result](FinanceRepository& writer) mutable {
            if constexpr (std::is_void_v<T>) {
                op(writer);
            } else {
                result->emplace(op(writer));
            }
        },
        [promise, result](std::exception_ptr failure) {
            if (failure) {
                promise->setException(failure);
            } else if constexpr (!std::is_void_v<T>) {
                promise->addResult(std::move(**result));
            }
            promise->finish();
        });
    return future;
}

}  // namespace fenmor
