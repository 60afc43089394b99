#include "database/app_database.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>

#include "core/errors.h"
#include "database/ledger_totals.h"
#include "database/migrations.h"
#include "database/pre_migration_copy.h"
#include "database/schema.h"
#include "database/sql.h"
#include "database/storage_failure.h"
#include "database/wal_checkpointer.h"

namespace fenmor {

sql::Connection::Connection(AppDatabase& database) : database_(database.connection()) {}

namespace {

// SQLite counts every allocation it makes, for sqlite3_memory_used() and the
// soft heap limit, under a mutex shared by every connection in the process;
// nothing here reads those figures or sets a limit, and an incoming sync
// batch of 200 records makes some fifty thousand allocations. The switch only
// takes before the library's first use, which this load-time setting comes
// ahead of.
[[maybe_unused]] const bool allocationCountsOff = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;

// Drops the performance indexes this build no longer keeps; inside the
// caller's transaction.
void dropRetiredIndexes(SQLite::Database& connection) {
    for (const std::string& name : retiredPerformanceIndexes()) {
        connection.exec("DROP INDEX IF EXISTS main." + name);
    }
}

// The tables a ledger file of each version holds; a file without them is not
// one of ours (or lost part of itself), and nothing is written to it.
QStringList requiredTables(int version) {
    QStringList tables = {QStringLiteral("wallets"),  QStringLiteral("owners"),   QStringLiteral("categories"),
                          QStringLiteral("entries"),  QStringLiteral("postings"), QStringLiteral("settings"),
                          QStringLiteral("audit_log")};
    if (version >= 2) {
        tables << QStringLiteral("recurring_templates") << QStringLiteral("budgets");
    }
    if (version >= 6) {
        tables << QStringLiteral("loans") << QStringLiteral("loan_repayment_links");
    }
    if (version >= 7) {
        tables << QStringLiteral("sync_local") << QStringLiteral("sync_changes") << QStringLiteral("sync_entity_heads")
               << QStringLiteral("sync_peers") << QStringLiteral("sync_conflicts") << QStringLiteral("sync_aliases")
               << QStringLiteral("sync_attachments");
    }
    return tables;
}

// An existing file that could not be read: damaged only when SQLite says so.
LedgerOpenError unreadableFile(const SQLite::Exception& error, const SQLite::Database* handle, const QString& path) {
    return LedgerOpenError(storageFailureOf(error, handle ? handle->getHandle() : nullptr, path), path,
                           QString::fromUtf8(error.what()));
}

// An interrupted write (a crash or power loss in the middle of a transaction)
// leaves a hot journal that only a writable connection may roll back. Rolling
// it back restores the last committed state, which is what every later read
// would see anyway.
void recoverInterruptedWrite(const QString& path) {
    SQLite::Database recovery(path.toStdString(), SQLite::OPEN_READWRITE);
    recovery.execAndGet("SELECT count(*) FROM sqlite_master");
}

std::unique_ptr<SQLite::Database> openReadOnly(const QString& path) {
    return std::make_unique<SQLite::Database>(path.toStdString(), SQLite::OPEN_READONLY);
}

// Reads an existing file without writing to it: its version, and whether it
// holds the tables of that version. Returns the read-only handle for the copy.
std::unique_ptr<SQLite::Database> inspectExistingFile(const QString& path, int& version) {
    for (int attempt = 0;; ++attempt) {
        std::unique_ptr<SQLite::Database> readOnly;
        try {
            readOnly = openReadOnly(path);
            version = static_cast<int>(sql::scalarInt(*readOnly, "PRAGMA user_version").value_or(0));
            QSet<QString> tables;
            int objects = 0;
            auto schema = sql::query(*readOnly, "SELECT type, name FROM sqlite_master");
            while (schema.executeStep()) {
                ++objects;
                if (sql::text(schema, 0) == QLatin1String("table")) {
                    tables.insert(sql::text(schema, 1));
                }
            }
            if (version > AppDatabase::schemaVersion) {
                throw StateError(QStringLiteral("Unsupported database schema version %1").arg(version));
            }
            const bool foreign = version == 0 ? objects > 0 : [&] {
                for (const QString& table : requiredTables(version)) {
                    if (!tables.contains(table)) {
                        return true;
                    }
                }
                return false;
            }();
            if (foreign) {
                throw StateError(QStringLiteral("Database file is not a Fenmor ledger"));
            }
            return readOnly;
        } catch (const SQLite::Exception& error) {
            if (attempt == 0 && error.getExtendedErrorCode() == SQLITE_READONLY_ROLLBACK) {
                try {
                    recoverInterruptedWrite(path);
                } catch (const SQLite::Exception& recoveryError) {
                    throw unreadableFile(recoveryError, nullptr, path);
                }
                continue;
            }
            throw unreadableFile(error, readOnly.get(), path);
        }
    }
}

}  // namespace

int AppDatabase::countCommit(void* database) {
    auto* self = static_cast<AppDatabase*>(database);
    self->ownCommits_.fetch_add(1, std::memory_order_relaxed);
    if (self->countsInOtherWrites_) self->otherWrites_->fetch_add(1, std::memory_order_relaxed);
    return 0;
}

AppDatabase::AppDatabase(QString documentsDir, QString path)
    : documentsDir_(std::move(documentsDir)), path_(std::move(path)), listing_(path_) {}

AppDatabase::~AppDatabase() {
    levels_.clear();
    checkpointer_.reset();
    database_.reset();
}

std::unique_ptr<AppDatabase> AppDatabase::open(const QString& documentsDir, const Clock& clock) {
    QDir().mkpath(documentsDir);
    const QString path = QDir(documentsDir).filePath(QString::fromLatin1(fileName));
    std::unique_ptr<AppDatabase> database(new AppDatabase(documentsDir, path));
    database->wasCreated_ = !QFileInfo::exists(path);

    if (!database->wasCreated_) {
        int version = 0;
        std::unique_ptr<SQLite::Database> readOnly = inspectExistingFile(path, version);
        if (version >= 1 && version < schemaVersion) {
            writePreMigrationCopy(*readOnly, documentsDir, version, clock);
        }
    }

    try {
        database->database_ =
            std::make_unique<SQLite::Database>(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        // SQLite opens a file it may not write for reading only, and the
        // first save would fail with its own words.
        if (sqlite3_db_readonly(database->database_->getHandle(), "main") == 1) {
            throw LedgerOpenError(StorageFailure::readOnly, path,
                                  QStringLiteral("attempt to write a readonly database"));
        }
        database->createOrUpgrade(clock);
        database->applyConnectionSettings();
        database->startCheckpointer();
        sqlite3_commit_hook(database->database_->getHandle(), &AppDatabase::countCommit, database.get());
    } catch (...) {
        // A full disk, a read-only or forbidden file or folder and an I/O
        // error are named; what else SQLite reports goes on as it came.
        std::optional<LedgerOpenError> named;
        try {
            throw;
        } catch (const SQLite::Exception& error) {
            const SQLite::Database* handle = database->database_.get();
            const StorageFailure failure = storageFailureOf(error, handle ? handle->getHandle() : nullptr, path);
            if (failure != StorageFailure::other) named.emplace(failure, path, QString::fromUtf8(error.what()));
        } catch (...) {
        }
        const bool created = database->wasCreated_;
        database.reset();
        // A ledger that could not be created leaves no empty file behind, so
        // that the next start still sees a new ledger.
        if (created) {
            QFile::remove(path);
        }
        if (named) throw *named;
        throw;
    }
    return database;
}

void AppDatabase::createOrUpgrade(const Clock& clock) {
    const int stored = static_cast<int>(sql::scalarInt(*database_, "PRAGMA user_version").value_or(0));
    if (stored > schemaVersion) {
        throw StateError(QStringLiteral("Unsupported database schema version %1").arg(stored));
    }
    if (stored == schemaVersion) {
        // A ledger of this version made before some of the indexes (and the
        // journal's counts) existed gets them once; they change no version.
        bool missing = false;
        for (const std::string& statement : performanceIndexStatements()) {
            // "CREATE INDEX IF NOT EXISTS <name> ON ...", or a table or trigger likewise.
            const std::string marker = "IF NOT EXISTS ";
            const std::size_t start = statement.find(marker) + marker.size();
            const std::string name = statement.substr(start, statement.find(' ', start) - start);
            missing = missing || !sql::exists(*database_, "SELECT 1 FROM sqlite_master WHERE name = ?", name);
        }
        bool retired = false;
        for (const std::string& name : retiredPerformanceIndexes()) {
            retired = retired || sql::exists(*database_, "SELECT 1 FROM sqlite_master WHERE name = ?", name);
        }
        // Running totals this build cannot vouch for (an object missing or
        // in another form, a file last changed by a build or program without
        // them) are summed again.
        const bool vouched = ledgerTotalsVouched(*database_);
        if (missing || retired || !vouched) {
            transaction([&] {
                dropRetiredIndexes(*database_);
                if (!vouched) refillLedgerTotals(*database_);
                for (const std::string& statement : performanceIndexStatements()) {
                    database_->exec(statement);
                }
                stampLedgerTotals(*database_);
            });
        }
        return;
    }
    // One transaction for the whole create or upgrade, the new version
    // included: a failure part-way leaves the file at its old version with
    // nothing of the new one, so a later start can upgrade it again.
    transaction([&] {
        if (stored == 0) {
            createLedgerSchema(*this);
        } else {
            upgradeLedgerSchema(*this, stored, schemaVersion, clock);
            dropRetiredIndexes(*database_);
            refillLedgerTotals(*database_);
        }
        for (const std::string& statement : performanceIndexStatements()) {
            database_->exec(statement);
        }
        static_assert(schemaVersion == 7);
        database_->exec("PRAGMA user_version = 7");
        database_->exec("ANALYZE");
        stampLedgerTotals(*database_);
    });
    if (stored != 0) {
        migratedFrom_ = stored;
    }
}

void AppDatabase::applyConnectionSettings() {
    // foreign_keys has no effect inside a transaction, hence after the commit.
    database_->exec("PRAGMA foreign_keys = ON");
    // One sync of the log per commit, and a committed save survives power loss.
    database_->exec("PRAGMA journal_mode = WAL");
    database_->exec("PRAGMA synchronous = FULL");
    // The integrity check that closes each incoming sync batch reads the
    // entries, postings and their indexes whole (some 70 MiB for a ledger of
    // some 100,000 entries) while the batch's changed pages are held too:
    // 128 MiB keeps both, where SQLite's default 2 MiB, or 64 MiB, made each
    // check read the file again. The cache only grows as far as the ledger is
    // read.
    database_->exec("PRAGMA cache_size = -131072");
    // Statement journals (one per write that fires triggers inside a
    // transaction) and sorts stay in memory: in a temporary file each
    // record of an incoming sync batch paid for its own writes to it.
    database_->exec("PRAGMA temp_store = MEMORY");
    // A log copied whole starts again from the top at the next commit; a file
    // that one large transaction grew past this is cut back then. One large
    // incoming sync batch (some 26 MiB) fits, so a run of them reuses the file.
    database_->exec("PRAGMA journal_size_limit = 33554432");
}

void AppDatabase::startCheckpointer() {
    // SQLite allows one writer at a time. Device sync's apply and a restore
    // write on connections of their own and hold the write lock for their
    // whole transaction (the apply's ends with a check of the whole ledger);
    // the checkpointer holds it for a moment when it resets a log that grew
    // too long. A save waits for the lock instead of failing.
    database_->exec("PRAGMA busy_timeout = " + std::to_string(lockWaitMs));
    // The UI connection's commits then only append to the log and sync it.
    try {
        checkpointer_ = std::make_unique<WalCheckpointer>(*database_, path_.toStdString());
    } catch (const std::exception&) {
        // Without its own connection (or thread) the ledger still works, only
        // with the copies inside its commits.
        checkpointer_.reset();
    }
}

std::unique_ptr<AppDatabase> AppDatabase::openConnection() const {
    std::unique_ptr<AppDatabase> other(new AppDatabase(documentsDir_, path_));
    // It waits for another connection's lock as the UI connection does, from
    // its first read on: a lock another connection holds for a moment (a
    // checkpoint, another program's close) would otherwise fail the first
    // statement at once, as a failure rather than a busy ledger.
    other->database_ = std::make_unique<SQLite::Database>(path_.toStdString(), SQLite::OPEN_READWRITE, lockWaitMs);
    const auto version = sql::scalarInt(*other->database_, "PRAGMA user_version");
    if (version != schemaVersion) {
        throw StateError(QStringLiteral("Unsupported database schema version %1").arg(version.value_or(0)));
    }
    other->applyConnectionSettings();
    // A bulk load's statement journals and sorts stay off the disk.
    other->database_->exec("PRAGMA temp_store = MEMORY");
    // Its commits are this process's own, not another program's.
    other->otherWrites_ = otherWrites_;
    other->countsInOtherWrites_ = true;
    sqlite3_commit_hook(other->database_->getHandle(), &AppDatabase::countCommit, other.get());
    return other;
}

std::int64_t AppDatabase::dataVersion() { return sql::scalarInt(connection(), "PRAGMA data_version").value_or(0); }

std::uint64_t AppDatabase::writesOfOtherConnections() const {
    // A reset of the log changes the file's version for every connection,
    // as a commit does.
    return otherWrites_->load(std::memory_order_relaxed) + (checkpointer_ ? checkpointer_->counters().resets : 0);
}

SQLite::Database& AppDatabase::connection() {
    if (!database_) {
        throw StateError(QStringLiteral("Ledger database is closed"));
    }
    return *database_;
}

void AppDatabase::close() {
    if (inTransaction()) {
        throw StateError(QStringLiteral("Ledger database cannot be closed inside a transaction"));
    }
    checkpointer_.reset();
    database_.reset();
}

std::future<void> AppDatabase::closeInBackground() {
    if (inTransaction()) {
        throw StateError(QStringLiteral("Ledger database cannot be closed inside a transaction"));
    }
    checkpointer_.reset();
    if (!database_) return std::async(std::launch::deferred, [] {});
    // Nothing commits from here on; the hook would name this object.
    sqlite3_commit_hook(database_->getHandle(), nullptr, nullptr);
    auto listing = std::make_shared<LiveLedgerFiles::Listing>(path_);
    return std::async(std::launch::async, [connection = std::move(database_), listing]() mutable {
        connection.reset();
        listing.reset();
    });
}

void AppDatabase::afterCommit(std::function<void()> callback) {
    if (!callback) {
        return;
    }
    if (levels_.empty()) {
        callback();
        return;
    }
    levels_.back().afterCommit.push_back(std::move(callback));
}

namespace {
std::string savepointName(std::size_t depth) { return "fenmor_level_" + std::to_string(depth); }
}  // namespace

void AppDatabase::setLockWait(std::chrono::milliseconds wait) {
    sqlite3_busy_timeout(connection().getHandle(), static_cast<int>(std::max<std::int64_t>(wait.count(), 0)));
}

void AppDatabase::beginLevel() {
    SQLite::Database& db = connection();
    if (levels_.empty()) {
        if (checkpointer_) {
            checkpointer_->beforeWrite();
        }
        // SQLite's busy handler polls the lock for the connection's wait;
        // told apart from other failures, so that the user hears that the
        // ledger was busy rather than that something failed.
        const int result = db.tryExec("BEGIN IMMEDIATE");
        if ((result & 0xff) == SQLITE_BUSY) {
            throw WriteLockHeld();
        }
        if (result != SQLITE_OK) {
            throw SQLite::Exception(db.getHandle(), result);
        }
    } else {
        db.exec("SAVEPOINT " + savepointName(levels_.size()));
    }
    levels_.emplace_back();
}

std::vector<std::function<void()>> AppDatabase::commitLevel() {
    SQLite::Database& db = connection();
    if (levels_.size() == 1) {
        db.exec("COMMIT");
        std::vector<std::function<void()>> ready = std::move(levels_.back().afterCommit);
        levels_.clear();
        return ready;
    }
    db.exec("RELEASE " + savepointName(levels_.size() - 1));
    std::vector<std::function<void()>> released = std::move(levels_.back().afterCommit);
    levels_.pop_back();
    auto& parent = levels_.back().afterCommit;
    parent.insert(parent.end(), std::make_move_iterator(released.begin()), std::make_move_iterator(released.end()));
    return {};
}

void AppDatabase::rollbackLevel() noexcept {
    if (levels_.empty()) {
        return;
    }
    if (database_) {
        if (levels_.size() == 1) {
            database_->tryExec("ROLLBACK");
        } else {
            const std::string name = savepointName(levels_.size() - 1);
            database_->tryExec("ROLLBACK TO " + name);
            database_->tryExec("RELEASE " + name);
        }
    }
    levels_.pop_back();
}

void AppDatabase::runCallbacks(std::vector<std::function<void()>> callbacks) {
    // Every callback runs even when an earlier one throws; the first failure
    // is reported after the last has run.
    std::exception_ptr firstFailure;
    for (auto& callback : callbacks) {
        try {
            callback();
        } catch (...) {
            if (!firstFailure) {
                firstFailure = std::current_exception();
            }
        }
    }
    if (firstFailure) {
        std::rethrow_exception(firstFailure);
    }
}

}  // namespace fenmor
