#pragma once
// Hearing back from work on the thread pool on the UI thread.

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <utility>

#include "core/thread_handoff.h"

namespace fenmor::ui {

// Runs `onDone` with `future` on the UI thread once it is done, whether it
// succeeded or failed, unless `context` is gone by then. The watcher belongs
// to no widget, so closing the dialog that started the work cannot delete it
// while it reports.
template <class T, class F>
void whenDone(const QObject* context, QFuture<T> future, F onDone) {
    auto* watcher = new QFutureWatcher<T>();
    QObject::connect(watcher, &QFutureWatcherBase::finished, context, [watcher, onDone = std::move(onDone)]() mutable {
        waitedFor(&finishedJobs);
        onDone(watcher->future());
    });
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, &QObject::deleteLater);
    watcher->setFuture(future);
}

// The same for a write made through FinanceRepository::write: once the
// writer thread made it, or at once when it is done already (refused before
// it was queued: the repository closed).
template <class T, class F>
void whenWritten(const QObject* context, QFuture<T> future, F onDone) {
    if (future.isFinished()) {
        waitedFor(&finishedJobs);
        onDone(future);
        return;
    }
    whenDone(context, std::move(future), std::move(onDone));
}

}  // namespace fenmor::ui
