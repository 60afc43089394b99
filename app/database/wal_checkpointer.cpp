#include "database/wal_checkpointer.h"

#include <algorithm>
#include <limits>
#include <sqlite3.h>

namespace fenmor {

namespace {

// SQLite's default, given back to the writer when the worker stops.
constexpr int kAutomaticCheckpointFrames = 1000;
constexpr std::uint64_t kStopped = std::numeric_limits<std::uint64_t>::max();

}  // namespace

WalCheckpointer::WalCheckpointer(SQLite::Database& writer, const std::string& path, Limits limits)
    : writer_(writer), limits_(limits) {
    own_ = std::make_unique<SQLite::Database>(path, SQLite::OPEN_READWRITE);
    // Reading the header opens the log's index, so that the first copy does
    // not have to. The copies sync the log and the file as the writer does.
    own_->exec("PRAGMA synchronous = FULL");
    own_->execAndGet("PRAGMA user_version");
    // No busy timeout: the worker never waits for a lock, it tries again on
    // the next wake-up instead (a wait while it holds the write lock would
    // hold the writer up too).
    own_->exec("PRAGMA busy_timeout = 0");
    worker_ = std::thread([this] { run(); });
    sqlite3_wal_hook(writer_.getHandle(), &WalCheckpointer::onCommit, this);
}

WalCheckpointer::~WalCheckpointer() { stop(); }

void WalCheckpointer::stop() {
    if (!worker_.joinable()) {
        return;
    }
    // The hooks go first: no commit may reach a stopped worker. Without the
    // worker the writer and the attached connections checkpoint inside their
    // commits again, as SQLite does by default, so a log never grows unbounded.
    sqlite3_wal_autocheckpoint(writer_.getHandle(), kAutomaticCheckpointFrames);
    {
        const std::lock_guard lock(attachedMutex_);
        attaching_ = false;
        // Each waits for a commit of its connection under way, whose hook
        // touches nothing but the counters.
        for (sqlite3* handle : attached_) {
            sqlite3_wal_autocheckpoint(handle, kAutomaticCheckpointFrames);
        }
        attached_.clear();
    }
    // A copy under way stops at its next page; what it copied stays valid
    // and the log keeps every frame not marked as copied. Safe from another
    // thread while the worker uses the connection, which stays open until
    // the join. A copy that starts just after this (the worker had already
    // looked at `stopping_`) runs to its end: the join only waits longer.
    sqlite3_interrupt(own_->getHandle());
    stopping_.store(true, std::memory_order_release);
    requested_.fetch_add(1, std::memory_order_acq_rel);
    requested_.notify_one();
    worker_.join();
    own_.reset();
}

int WalCheckpointer::onCommit(void* self, sqlite3* /*handle*/, const char* /*schema*/, int frames) {
    auto* checkpointer = static_cast<WalCheckpointer*>(self);
    checkpointer->lastCommitFrames_.store(frames, std::memory_order_relaxed);
    if (frames >= checkpointer->limits_.wakeFrames) {
        checkpointer->wake();
    }
    return SQLITE_OK;
}

bool WalCheckpointer::attach(SQLite::Database& other) {
    const std::lock_guard lock(attachedMutex_);
    if (!attaching_) {
        return false;
    }
    sqlite3* handle = other.getHandle();
    if (std::find(attached_.cbegin(), attached_.cend(), handle) == attached_.cend()) {
        attached_.push_back(handle);
    }
    sqlite3_wal_hook(handle, &WalCheckpointer::onAttachedCommit, this);
    return true;
}

void WalCheckpointer::detach(SQLite::Database& other) {
    const std::lock_guard lock(attachedMutex_);
    sqlite3* handle = other.getHandle();
    const auto found = std::find(attached_.cbegin(), attached_.cend(), handle);
    if (found == attached_.cend()) {
        return;
    }
    attached_.erase(found);
    sqlite3_wal_autocheckpoint(handle, kAutomaticCheckpointFrames);
}

int WalCheckpointer::onAttachedCommit(void* self, sqlite3* handle, const char* schema, int frames) {
    auto* checkpointer = static_cast<WalCheckpointer*>(self);
    onCommit(self, handle, schema, frames);
    // A log this long would make the ledger connection's next write wait for
    // the copy on the UI thread: the attached connection, already on a
    // worker, waits for it here instead (SQLite's own checkpoint would have
    // copied inside each of its commits past the wake size).
    if (frames >= checkpointer->limits_.resetFrames) {
        checkpointer->waitUntilIdle();
    }
    return SQLITE_OK;
}

void WalCheckpointer::wake() {
    requested_.fetch_add(1, std::memory_order_acq_rel);
    requested_.notify_one();
}

void WalCheckpointer::run() {
    for (;;) {
        const std::uint64_t served = served_.load(std::memory_order_acquire);
        requested_.wait(served, std::memory_order_acquire);
        if (stopping_.load(std::memory_order_acquire)) {
            break;
        }
        // Wake-ups that arrive during the copy are served by the next one.
        const std::uint64_t target = requested_.load(std::memory_order_acquire);
        round();
        served_.store(target, std::memory_order_release);
        served_.notify_all();
    }
    served_.store(kStopped, std::memory_order_release);
    served_.notify_all();
}

void WalCheckpointer::round() {
    sqlite3* handle = own_->getHandle();
    lastRoundThread_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    rounds_.fetch_add(1, std::memory_order_relaxed);
    int logFrames = 0;
    int copiedFrames = 0;
    int result = sqlite3_wal_checkpoint_v2(handle, "main", SQLITE_CHECKPOINT_PASSIVE, &logFrames, &copiedFrames);
    if (result == SQLITE_INTERRUPT) {
        interrupted_.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    // SQLITE_BUSY: another connection is copying the log (the automatic
    // checkpoint of one not attached); the next wake-up tries again.
    if (result != SQLITE_OK) {
        return;
    }
    if (copiedFrames == logFrames) {
        completed_.fetch_add(1, std::memory_order_relaxed);
    }
    if (logFrames < limits_.resetFrames || stopping_.load(std::memory_order_acquire)) {
        return;
    }
    result = sqlite3_wal_checkpoint_v2(handle, "main", SQLITE_CHECKPOINT_TRUNCATE, &logFrames, &copiedFrames);
    if (result == SQLITE_OK) {
        resets_.fetch_add(1, std::memory_order_relaxed);
    } else if (result == SQLITE_INTERRUPT) {
        interrupted_.fetch_add(1, std::memory_order_relaxed);
    }
}

void WalCheckpointer::beforeWrite() {
    if (lastCommitFrames_.load(std::memory_order_relaxed) < limits_.resetFrames) {
        return;
    }
    if (served_.load(std::memory_order_acquire) < requested_.load(std::memory_order_acquire)) {
        waits_.fetch_add(1, std::memory_order_relaxed);
        waitUntilIdle();
    }
}

void WalCheckpointer::waitUntilIdle() const {
    const std::uint64_t target = requested_.load(std::memory_order_acquire);
    for (;;) {
        const std::uint64_t served = served_.load(std::memory_order_acquire);
        if (served >= target) {
            return;
        }
        served_.wait(served, std::memory_order_acquire);
    }
}

WalCheckpointer::Counters WalCheckpointer::counters() const {
    Counters counters;
    counters.rounds = rounds_.load(std::memory_order_relaxed);
    counters.completed = completed_.load(std::memory_order_relaxed);
    counters.resets = resets_.load(std::memory_order_relaxed);
    counters.interrupted = interrupted_.load(std::memory_order_relaxed);
    counters.waits = waits_.load(std::memory_order_relaxed);
    counters.lastCommitFrames = lastCommitFrames_.load(std::memory_order_relaxed);
    counters.lastRoundThread = lastRoundThread_.load(std::memory_order_relaxed);
    return counters;
}

}  // namespace fenmor
