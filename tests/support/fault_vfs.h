#pragma once
// A file layer for SQLite over the default one (the unix VFS) that can hold,
// slow and fail what SQLite asks of the disk, so that a test meets the disk
// it needs: one that pauses at the first write of a worker, a slow one, and
// one whose Nth write, sync, truncate or lock fails with the code SQLite's
// own layer would give for it (a full disk is a write that fails with
// SQLITE_FULL). It counts each kind of call over every file SQLite opens
// through it, from every thread: the ledger writer, device sync's worker and
// the log checkpointer each write on a thread of their own.
//
// The layer is registered under its own name (FaultVfs::name) the first time
// it is asked for and stays registered for the rest of the program, since a
// connection opened through it may outlive the test that opened it. A
// FaultVfs::Scope makes it SQLite's default while it lives, so every
// connection opened meanwhile goes through it; such a connection keeps going
// through it afterwards, with nothing held, slowed or failed.
//
// It links SQLite alone, so that the benchmarks can use it too.

#include <sqlite3.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace fenmor::testing {

// The kinds of call that are counted and can be slowed or failed. A lock is
// every lock SQLite takes: on a file (xLock) and in the write-ahead log's
// shared memory (xShmLock).
enum class FileCall { write, sync, truncate, lock };
inline constexpr int fileCallKinds = 4;

// Which of SQLite's files a call is on, from the flags of its open.
enum class FileRole { database, journal, wal, other };

class FaultVfs {
public:
    static constexpr const char* name = "fenmor-faults";

    // The one layer of the program, registered (not as the default) the first
    // time.
    static FaultVfs& instance();

    // While one lives the layer is SQLite's default. It starts and ends with
    // everything cleared: counts at zero, no failure asked, no hook.
    // One at a time.
    class Scope {
    public:
        Scope();
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        FaultVfs& vfs() const { return FaultVfs::instance(); }
    };

    // The calls of `call` since the scope began (or since clear()).
    int calls(FileCall call) const;

    // The `n`th call of `call` from now on (1: the next) fails with `code`
    // and reaches no file; later calls go through again (a fault that comes
    // once, as a disk that recovers). One failure asked at a time: asking
    // again replaces it.
    void failNth(FileCall call, int n, int code);
    // Whether the failure asked for was made.
    bool failed() const { return failed_.load(); }
    // What failNth() asked, taken back.
    void disarm();

    // Called on the caller's thread before every counted call reaches the
    // file, with the kind of call and the file's role; it may block, to hold
    // the thread there. Null: none.
    using Hook = std::function<void(FileCall, FileRole)>;
    void setHook(Hook hook);

    // Counts to zero, no failure, no hook.
    void clear();

    // A file opened through the layer (fault_vfs.cpp).
    struct File;

private:
    FaultVfs();

    static int open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags);
    static const sqlite3_io_methods* methodsFor(const sqlite3_io_methods* real);
    // Counts the call, runs the hook; SQLITE_OK to go on to the file,
    // or the code it fails with.
    int before(FileCall call, FileRole role);

    sqlite3_vfs* base_ = nullptr;
    sqlite3_vfs vfs_{};
    std::array<std::atomic<int>, fileCallKinds> calls_{};
    // The index (in calls_) of the call that fails, 0 for none, and its code.
    std::array<std::atomic<int>, fileCallKinds> failAt_{};
    std::atomic<int> failCode_{SQLITE_IOERR};
    std::atomic<bool> failed_{false};
    mutable std::mutex hookLock_;
    std::shared_ptr<const Hook> hook_;
};

}  // namespace fenmor::testing
