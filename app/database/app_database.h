#pragma once
// The one connection to the ledger database "fenmor.sqlite" in the documents
// folder. Opening creates a new ledger at schema version 7 or upgrades an
// older file step by step, after writing and checking a copy of the old file.
// The connection is synchronous and used on one thread at a time (the
// application's start-up opens it on the pool, then the UI thread uses it).
// Its commits never copy the write-ahead log into the file: a checkpointer
// with a connection of its own does that on a thread of its own
// (wal_checkpointer.h).

#include <QString>
#include <SQLiteCpp/Database.h>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/clock.h"
#include "core/errors.h"
#include "core/errors/storage_errors.h"
#include "database/live_ledger_files.h"

namespace fenmor {

class WalCheckpointer;

class AppDatabase {
public:
    static constexpr int schemaVersion = 7;
    static constexpr const char* fileName = "fenmor.sqlite";
    // How long a statement waits for the write lock another connection holds
    // before it fails as locked: longer than the longest write transaction
    // of a worker (a restore of the largest ledger takes a few seconds).
    static constexpr int lockWaitMs = 30000;

    // Opens (or creates) the ledger in `documentsDir`. Fails with a state error
    // and leaves the file untouched when it is not a readable ledger, comes
    // from a newer application, or its pre-migration copy cannot be trusted.
    // A failed create or upgrade leaves the file as it was.
    static std::unique_ptr<AppDatabase> open(const QString& documentsDir, const Clock& clock = SystemClock::instance());

    ~AppDatabase();
    AppDatabase(const AppDatabase&) = delete;
    AppDatabase& operator=(const AppDatabase&) = delete;

    // The open connection; a state error after close().
    SQLite::Database& connection();

    // True when "fenmor.sqlite" did not exist when open() began.
    bool wasCreated() const { return wasCreated_; }
    // The schema version the file had before this open upgraded it; none when
    // nothing was upgraded.
    std::optional<int> migratedFromVersion() const { return migratedFrom_; }
    QString path() const { return path_; }
    QString documentsDir() const { return documentsDir_; }
    bool isOpen() const { return database_ != nullptr; }
    // Stops the checkpointer (a copy under way is interrupted), then closes
    // the connection; the last connection to the file to close copies what
    // is left of the log and removes it.
    void close();
    // The same, but the connection itself closes on a thread of its own once
    // the checkpointer stopped here, so that the copy of the log the last
    // close makes (and its syncs of the disk) holds no one. The future is
    // done once it closed; the file stays listed as live until then.
    std::future<void> closeInBackground();

    // The worker that copies this connection's log; none on a connection
    // from openConnection(), after close(), or when its own connection could
    // not be opened (the connection then checkpoints inside its commits, as
    // SQLite does by default).
    WalCheckpointer* checkpointer() const { return checkpointer_.get(); }

    // Another connection to this ledger file, for long work on a worker
    // thread (backup export, restore) while this one keeps serving the UI.
    // The file must be at this schema version; nothing is created or
    // upgraded. It waits for a lock the other connection holds (lockWaitMs)
    // and keeps its temporary data in memory. Use it on one thread at a time.
    // It keeps SQLite's automatic checkpoint, off the UI thread already, unless
    // the ledger's checkpointer takes its checkpoints over (WalCheckpointer::
    // attach, as the sync worker's connection does).
    std::unique_ptr<AppDatabase> openConnection() const;

    // This connection's PRAGMA data_version: it moves when another connection
    // to the file, in this process or another, committed since the last time
    // this connection looked (its own commits leave it as it is).
    std::int64_t dataVersion();
    // How many times a connection of this process other than this one wrote
    // to the file since this one opened: the commits of every connection
    // from openConnection() (and of theirs), counted as they begin, and the
    // logs this connection's checkpointer tried to reset. With dataVersion()
    // it tells a change this process made from one of another program. Safe
    // from any thread.
    std::uint64_t writesOfOtherConnections() const;
    // How many times this connection committed, counted as each begins. Safe
    // from any thread.
    std::uint64_t ownCommits() const { return ownCommits_.load(std::memory_order_relaxed); }

    // Runs `body` as one transaction: BEGIN IMMEDIATE at the outermost level, a
    // savepoint when nested. When `body` throws, its level is rolled back and
    // the exception propagates; otherwise the level commits (a savepoint is
    // released into the enclosing transaction). Returns what `body` returns.
    template <class F>
    decltype(auto) transaction(F&& body);

    // Runs `callback` once the outermost transaction has committed, after the
    // callbacks queued before it. A rolled-back level drops the callbacks
    // queued inside it. Outside a transaction the callback runs at once.
    void afterCommit(std::function<void()> callback);

    bool inTransaction() const { return !levels_.empty(); }

    // How long the outermost transactions begun on this connection wait for
    // the write lock another connection holds before they fail with
    // WriteLockHeld; lockWaitMs from the open.
    void setLockWait(std::chrono::milliseconds wait);

private:
    AppDatabase(QString documentsDir, QString path);

    // One open transaction level and the callbacks queued inside it.
    struct Level {
        std::vector<std::function<void()>> afterCommit;
    };

    // Commits the level when asked, rolls it back when destroyed uncommitted
    // (the body threw, or the commit itself failed).
    class LevelScope {
    public:
        explicit LevelScope(AppDatabase& database) : database_(database) { database_.beginLevel(); }
        ~LevelScope() {
            if (!finished_) {
                database_.rollbackLevel();
            }
        }
        LevelScope(const LevelScope&) = delete;
        LevelScope& operator=(const LevelScope&) = delete;
        void commit() {
            std::vector<std::function<void()>> ready = database_.commitLevel();
            finished_ = true;
            runCallbacks(std::move(ready));
        }

    private:
        AppDatabase& database_;
        bool finished_ = false;
    };

    void beginLevel();
    // Commits the innermost level; returns the callbacks that are now due
    // (empty unless the outermost transaction committed).
    std::vector<std::function<void()>> commitLevel();
    void rollbackLevel() noexcept;
    static void runCallbacks(std::vector<std::function<void()>> callbacks);

    // The commit hook of every connection: counts the commit as it begins,
    // here and, on a connection from openConnection(), in the count of the
    // connection it was opened from; lets it go on.
    static int countCommit(void* database);

    void createOrUpgrade(const Clock& clock);
    void startCheckpointer();
    void applyConnectionSettings();

    QString documentsDir_;
    QString path_;
    // Listed from before the file is opened until after it is closed.
    LiveLedgerFiles::Listing listing_;
    bool wasCreated_ = false;
    std::optional<int> migratedFrom_;
    std::unique_ptr<SQLite::Database> database_;
    // Declared after the connection, so that it stops first.
    std::unique_ptr<WalCheckpointer> checkpointer_;
    // Shared by a connection and every one opened from it; each of those
    // counts its commits into it (a commit hook).
    std::shared_ptr<std::atomic<std::uint64_t>> otherWrites_ = std::make_shared<std::atomic<std::uint64_t>>(0);
    // Whether this connection's commits count in otherWrites_ (those of a
    // connection from openConnection() do), and how many it made.
    bool countsInOtherWrites_ = false;
    std::atomic<std::uint64_t> ownCommits_{0};
    std::vector<Level> levels_;
};

template <class F>
decltype(auto) AppDatabase::transaction(F&& body) {
    LevelScope scope(*this);
    if constexpr (std::is_void_v<std::invoke_result_t<F&&>>) {
        std::invoke(std::forward<F>(body));
        scope.commit();
    } else {
        decltype(auto) result = std::invoke(std::forward<F>(body));
        scope.commit();
        return result;
    }
}

}  // namespace fenmor
