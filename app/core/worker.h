#pragma once
// Running long work (hashing, key derivation, archives, file copies) on the
// thread pool so the UI thread never waits for it.

#include <QFuture>
#include <QPromise>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <type_traits>
#include <utility>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "core/thread_handoff.h"

namespace fenmor {

// Gives the system back the heap a big job on a pool thread freed (a
// connection's page cache, an archive's rows). glibc keeps what a thread
// frees in that thread's own arena for its next allocations, and the pool's
// threads each have one: without this, the memory of one job stayed with the
// process beside what the next job, on another thread, allocated anew.
inline void returnFreedHeap() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

// Runs `work` on `pool` and yields its result. A failure keeps its own type
// for whoever reads the future: QtConcurrent alone would wrap anything that
// is not a QException into QUnhandledException.
template <typename Work>
auto runOnWorker(QThreadPool* pool, Work work) {
    using T = decltype(work());
    return QtConcurrent::run(pool, handedOver(
                                       [work = std::move(work)](QPromise<T>& promise) mutable {
                                           // Many jobs read the ledger on a connection of their own
                                           // (a report, the notifications' cycle after each save) on
                                           // whichever pool thread is free: without the trim each
                                           // thread's arena kept the pages and rows of its last job,
                                           // and the window grew some megabytes a save.
                                           struct ReturnHeapAfter {
                                               ~ReturnHeapAfter() { returnFreedHeap(); }
                                           } after;
                                           try {
                                               if constexpr (std::is_void_v<T>) {
                                                   work();
                                               } else {
                                                   promise.addResult(work());
                                               }
                                           } catch (...) {
                                               promise.setException(std::current_exception());
                                           }
                                       },
                                       &finishedJobs));
}

// The same on the application's thread pool.
template <typename Work>
auto runOnWorker(Work work) {
    return runOnWorker(QThreadPool::globalInstance(), std::move(work));
}

// A future that already holds `error`: a refusal told through the same
// channel as the work's own failures.
template <class T>
QFuture<T> failedFuture(std::exception_ptr error) {
    QPromise<T> promise;
    QFuture<T> future = promise.future();
    promise.start();
    promise.setException(std::move(error));
    promise.finish();
    return future;
}

}  // namespace fenmor
