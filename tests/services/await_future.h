#pragma once
// Waits for a future while the event loop runs, so that continuations posted
// to the UI thread (store jobs, dialogs) can complete. Rethrows its failure.

#include <gtest/gtest.h>

#include <QFuture>
#include <QFutureWatcher>

#include "core/thread_handoff.h"
#include "support/event_loop.h"

namespace fenmor::testing {

// `timeoutMs` is a safety net against a hang: the wait ends when the future does.
template <typename T>
T await(QFuture<T> future, int timeoutMs = 60000) {
    // The watcher posts to this thread when the future finishes, which wakes the wait.
    QFutureWatcher<T> watcher;
    watcher.setFuture(future);
    const bool finished = waitUntil([&] { return future.isFinished(); }, std::chrono::milliseconds(timeoutMs));
    EXPECT_TRUE(finished) << "future did not finish in time";
    waitedFor(&finishedJobs);
    if constexpr (std::is_void_v<T>) {
        future.waitForFinished();
    } else {
        return future.result();
    }
}

// The text form of the failure a future ended with, or "" when it succeeded.
template <typename T>
std::string failureOf(QFuture<T> future) {
    try {
        await(std::move(future));
    } catch (const std::exception& error) {
        return error.what();
    }
    return {};
}

}  // namespace fenmor::testing
