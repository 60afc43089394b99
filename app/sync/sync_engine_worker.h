#pragma once
// Device sync's writing work off the UI thread: the incoming batch, conflict
// resolution, re-seeding and the sync maintenance steps run on a connection
// of their own to the ledger file, on one thread, one job at a time in the
// order they were asked for, so that two transactions never interleave and
// none waits for another's write lock. The UI connection sees the committed
// rows at once (the running totals live in the file, database/ledger_totals.h)
// and only hears the outcome: each job's future, and the change signal a
// committed write posts to the repository's thread before the future is done.
//
// The worker's engine is a SyncEngine over the worker's connection whose
// integrity check runs on that connection (inside the transaction, as the
// apply and the resolution need), whose recovery point is the repository's
// (a backup with a connection of its own) and whose change signal is posted.
// The connection is opened by the first job and kept, so that the page cache
// the whole-ledger check reads stays warm from one batch to the next. The
// worker belongs to the SyncService that made it, on the UI thread.

#include <QFuture>
#include <QPromise>
#include <QString>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <memory>
#include <mutex>
#include <set>
#include <type_traits>
#include <utility>

#include "core/clock.h"
#include "core/errors.h"
#include "core/worker.h"

namespace fenmor {

class AppDatabase;
class FinanceRepository;
class SyncEngine;


class SyncEngineWorker {
public:
    // `ledger` is the UI connection, from which the worker opens its own and
    // whose checkpointer it joins; it and the repository must outlive the
    // worker (or its close()).
    SyncEngineWorker(AppDatabase& ledger, FinanceRepository& repository, const Clock& clock);
    // Closes the worker.
    ~SyncEngineWorker();

    SyncEngineWorker(const SyncEngineWorker&) = delete;
    SyncEngineWorker& operator=(const SyncEngineWorker&) = delete;

    // Runs `work(engine)` with the worker's engine after the jobs asked for
    // before it; the future yields what it returns, or its error with the
    // error's own type. After close() the future fails with StateError
    // "Sync worker is closed".
    template <class Work>
    auto run(Work work) -> QFuture<decltype(work(std::declval<SyncEngine&>()))>;

    // The incoming batches queued or running, by device: a device is claimed
    // while one of its batches waits or runs; false when it is already.
    bool claimDevice(const QString& deviceId);
    void releaseDevice(const QString& deviceId);

    // Waits for every job asked for, then closes the worker's connection.
    // Called on the thread that made the worker.
    void close();
    bool isClosed() const;

private:
    // The engine over the worker's connection, opened on first use; only
    // ever touched by a job.
    SyncEngine& engine();

    AppDatabase& ledger_;
    FinanceRepository& repository_;
    const Clock& clock_;
    QThreadPool pool_;
    std::unique_ptr<AppDatabase> connection_;
    std::unique_ptr<SyncEngine> engine_;
    mutable std::mutex mutex_;
    std::set<QString> devices_;
    bool closed_ = false;
};

template <class Work>
auto SyncEngineWorker::run(Work work) -> QFuture<decltype(work(std::declval<SyncEngine&>()))> {
    using T = decltype(work(std::declval<SyncEngine&>()));
    if (isClosed()) {
        return failedFuture<T>(std::make_exception_ptr(StateError(QStringLiteral("Sync worker is closed"))));
    }
    return QtConcurrent::run(&pool_, handedOver(
                                         [this, work = std::move(work)](QPromise<T>& promise) mutable {
                                             try {
                                                 SyncEngine& worker = engine();
                                                 if constexpr (std::is_void_v<T>) {
                                                     work(worker);
                                                 } else {
                                                     promise.addResult(work(worker));
                                                 }
                                             } catch (...) {
                                                 promise.setException(std::current_exception());
                                             }
                                         },
                                         &finishedJobs));
}

}  // namespace fenmor
