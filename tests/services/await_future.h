#pragma once
// Waits for a future while the event loop runs, so that continuations posted
// to the UI thread (store jobs, dialogs) can complete. Rethrows its failure.

#include <gtest/gtest.h>

#include <QFuture>
#include <QTest>

namespace fenmor::testing {

template <typename T>
T await(QFuture<T> future, int timeoutMs = 60000) {
    const bool finished = QTest::qWaitFor([&] { return future.isFinished(); }, timeoutMs);
    EXPECT_TRUE(finished) << "future did not finish in time";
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
