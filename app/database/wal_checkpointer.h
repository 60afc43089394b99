#pragma once
// Copies the ledger's write-ahead log back into the database file on a thread
// of its own, so that the writing connection's commits only append to the log
// and sync it.
//
// SQLite's automatic checkpoint runs inside the commit that finds the log past
// its threshold: that one commit also copies the whole log into the database
// file and syncs both, on the thread that committed (for the ledger, the ledger
// writer's or the sync worker's). The checkpointer switches that off on one
// writing connection and installs a hook instead: a commit that leaves at least
// `wakeFrames` frames in the log wakes the worker thread, which copies the log
// with a connection of its own. The copy is PASSIVE: it takes no lock that the
// writer or a reader waits for, and copies only what no reader still needs.
// Once the log is copied whole, the writer's next commit starts it again from
// the top (and cuts the file to the writer's journal_size_limit).
//
// What bounds the log:
// - A log the worker keeps up with stays near `wakeFrames`.
// - The writer starts the log again only when its transaction began with the
//   log copied whole. Write transactions that follow each other closely (one
//   large incoming sync batch after another) each begin while the copy of the
//   one before is still running, and the log would only grow. So once the
//   log has reached `resetFrames`, the writer's next transaction first waits
//   for the copy under way (beforeWrite) and then starts the log again: a
//   pause of one copy, at most once per `resetFrames` frames written, where
//   the automatic checkpoint paid a copy inside every commit past its
//   threshold.
// - After a copy that leaves the log at least `resetFrames` long, the worker
//   also tries to reset it itself (TRUNCATE, freeing the disk), but only when
//   it gets the write lock and the readers' slots at once: it never waits, so
//   it holds the write lock only for the frames committed since its copy and
//   the truncation. The writer waits that moment out through its busy timeout.
// - A reader holding an old snapshot pins the frames it may still read;
//   nothing can copy past it or start the log again while it lasts. The first
//   commit after it lets go wakes the worker again.
//
// Another connection to the same file can hand its checkpoints to the same
// worker (attach): the sync worker's and the ledger writer's connections do,
// since an incoming batch (or a save) would otherwise copy the whole log and
// sync the file inside its commit, with the write lock held all the while.
// When the worker stops, it gives such a connection SQLite's automatic
// checkpoint back.
//
// Durability is the connections' own: the worker's connection syncs the log
// before and the database file after each copy (synchronous = FULL), and a
// copy cut short (interrupted, or the process gone) leaves the log
// authoritative for every frame it did not mark as copied.

#include <SQLiteCpp/Database.h>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct sqlite3;

namespace fenmor {

class WalCheckpointer {
public:
    struct Limits {
        // A commit that leaves this many frames (pages) in the log wakes the
        // worker; SQLite's own automatic threshold.
        int wakeFrames = 1000;
        // A log this long is started again before the next write
        // transaction (about 40 MiB at the ledger's 4 KiB pages; one large
        // incoming sync batch writes some 30 MiB).
        int resetFrames = 10000;
    };

    // What the worker has done so far, for tests and diagnostics.
    struct Counters {
        std::uint64_t rounds = 0;       // PASSIVE copies attempted
        std::uint64_t completed = 0;    // copies that left nothing of the log uncopied
        std::uint64_t resets = 0;       // logs reset by the worker itself
        std::uint64_t interrupted = 0;  // copies cut short by stop()
        std::uint64_t waits = 0;        // write transactions that waited for a copy
        int lastCommitFrames = 0;       // frames in the log after the writer's latest commit
        std::thread::id lastRoundThread;
    };

    // Opens a connection of its own to the ledger file `path`, which `writer`
    // has open in WAL mode, starts the worker and takes over the writer's
    // checkpoints. Fails (and changes nothing on `writer`) when the file
    // cannot be opened. Call on the writer's thread; `writer` must outlive it.
    WalCheckpointer(SQLite::Database& writer, const std::string& path, Limits limits);
    WalCheckpointer(SQLite::Database& writer, const std::string& path) : WalCheckpointer(writer, path, Limits{}) {}
    ~WalCheckpointer();
    WalCheckpointer(const WalCheckpointer&) = delete;
    WalCheckpointer& operator=(const WalCheckpointer&) = delete;

    // Stops the worker: a copy under way is interrupted, the thread joined
    // and its connection closed. The writer gets SQLite's automatic
    // checkpoint back. Call on the writer's thread; a second call does nothing.
    void stop();
    bool stopping() const { return stopping_.load(std::memory_order_acquire); }

    // Hands the checkpoints of `other`, another connection to the same file
    // in WAL mode, to this worker: its commits wake the worker as the
    // writer's do, and one that leaves the log at `resetFrames` waits for the
    // copy, so that the writer's next transaction need not. `other` must be detached before it closes, unless the
    // worker has stopped by then. After stop() nothing is attached (false).
    // Safe from any thread.
    bool attach(SQLite::Database& other);
    // Gives `other` SQLite's automatic checkpoint back; nothing when it is
    // not attached. Safe from any thread.
    void detach(SQLite::Database& other);

    // Called by the writer before it begins a write transaction, on its
    // thread: waits for the copy under way when the log has grown to
    // `resetFrames`, so that this transaction starts the log again.
    void beforeWrite();

    // Blocks until every wake-up asked for before the call has been served
    // (or the worker stopped). For tests: the application never waits.
    void waitUntilIdle() const;

    Counters counters() const;

private:
    static int onCommit(void* self, sqlite3* handle, const char* schema, int frames);
    static int onAttachedCommit(void* self, sqlite3* handle, const char* schema, int frames);
    void wake();
    void run();
    void round();

    SQLite::Database& writer_;
    const Limits limits_;
    std::unique_ptr<SQLite::Database> own_;
    std::thread worker_;

    // Wake-ups asked for by the writer's hook and those the worker has
    // served; the worker sleeps while they are equal.
    std::atomic<std::uint64_t> requested_{0};
    std::atomic<std::uint64_t> served_{0};
    std::atomic<bool> stopping_{false};

    std::atomic<std::uint64_t> rounds_{0};
    std::atomic<std::uint64_t> completed_{0};
    std::atomic<std::uint64_t> resets_{0};
    std::atomic<std::uint64_t> interrupted_{0};
    std::atomic<std::uint64_t> waits_{0};
    std::atomic<int> lastCommitFrames_{0};
    std::atomic<std::thread::id> lastRoundThread_{};

    // The attached connections; none once the worker stops.
    std::mutex attachedMutex_;
    std::vector<sqlite3*> attached_;
    bool attaching_ = true;
};

}  // namespace fenmor
