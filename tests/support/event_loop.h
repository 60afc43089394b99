#pragma once
// Running the posted work of the event loop in tests, and waiting for work
// that runs on a genuine worker thread.

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>
#include <chrono>

#include "repositories/finance_repository.h"
#include "support/held_write_lock.h"

namespace fenmor::testing {

namespace detail {

// Runs the event loop until `done` holds, checking it each time the loop has
// handled what arrived; false when `limit` passed first.
template <typename Predicate>
bool runUntil(Predicate done, std::chrono::milliseconds limit) {
    if (done()) return true;
    QEventLoop loop;
    bool timedOut = false;
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &loop, [&] {
        if (done()) loop.quit();
    });
    QTimer::singleShot(limit, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    loop.exec();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return !timedOut || done();
}

inline void runPosted() {
    for (int i = 0; i < 6; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

}  // namespace detail

// Lets posted work run: queued refreshes, continuations and first-frame
// callbacks, then the deletions they deferred; a few rounds, so that work
// posted by that work runs too. The writes asked of a repository
// (FinanceRepository::write) are such work, made on its writer thread: they
// are waited for until every one has reported back, unless the test holds
// the ledger's write lock (HeldWriteLock), which keeps them waiting on
// purpose.
inline void settle() {
    detail::runPosted();
    if (HeldWriteLock::heldNow() > 0 || FinanceRepository::queuedWritesOfAllRepositories() == 0) return;
    detail::runUntil([] { return FinanceRepository::queuedWritesOfAllRepositories() == 0; }, std::chrono::seconds(60));
    detail::runPosted();
}

// For work on a worker thread (hashing, file jobs) that reports back through
// the event loop: lets posted work run, then runs the event loop until `done`
// holds, checking it each time the loop has handled what arrived, so that it
// returns as soon as the report is in. Nothing is polled on a clock; `limit`
// is only a safety net that ends a hung test. Work that never leaves the UI
// thread needs no wait: settle() is enough.
template <typename Predicate>
bool waitUntil(Predicate done, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    settle();
    return detail::runUntil(done, limit);
}

}  // namespace fenmor::testing
