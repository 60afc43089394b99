// The interface's timers and its way of hearing back from other threads:
// a UiTimer times out after its interval on the time installed when it
// started (hand-driven here), restarts from now, stops, and leaves that time
// when it or its receiver goes; whenDone hands a finished future to its
// callback on the UI thread, failed or cancelled ones too, unless the
// context is gone; whenWritten does so at once for a future already done.
#include <QFuture>
#include <QPromise>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <thread>

#include "core/errors.h"
#include "frame_services/ui_thread/ui_timer.h"
#include "frame_services/ui_thread/when_done.h"
#include "support/event_loop.h"
#include "support/manual_time.h"

namespace fenmor {
namespace {

using namespace std::chrono_literals;

// A timer on the hand-driven time that counts its timeouts.
struct CountedTimer {
    explicit CountedTimer(std::chrono::milliseconds interval, bool singleShot = true) {
        timer.setInterval(interval);
        timer.setSingleShot(singleShot);
        QObject::connect(&timer, &ui::UiTimer::timeout, &timer, [this] { ++timeouts; });
    }
    ui::UiTimer timer;
    int timeouts = 0;
};

TEST(UiTimerTest, ASingleShotTimesOutOnceAfterItsInterval) {
    testing::ManualTime time;
    CountedTimer counted(250ms);
    counted.timer.start();
    EXPECT_TRUE(counted.timer.isActive());
    time.advance(249ms);
    EXPECT_EQ(counted.timeouts, 0);
    time.advance(1ms);
    EXPECT_EQ(counted.timeouts, 1);
    EXPECT_FALSE(counted.timer.isActive());
    time.advance(10s);
    EXPECT_EQ(counted.timeouts, 1);
    EXPECT_EQ(time.running(), 0);
}

TEST(UiTimerTest, ARepeatingTimerTimesOutEachIntervalUntilStopped) {
    testing::ManualTime time;
    CountedTimer counted(100ms, false);
    counted.timer.start();
    time.advance(350ms);
    EXPECT_EQ(counted.timeouts, 3);
    EXPECT_TRUE(counted.timer.isActive());
    counted.timer.stop();
    time.advance(1s);
    EXPECT_EQ(counted.timeouts, 3);
    EXPECT_FALSE(counted.timer.isActive());
}

TEST(UiTimerTest, StartAgainCountsFromNowAndStopCancels) {
    testing::ManualTime time;
    CountedTimer counted(100ms);
    counted.timer.start();
    time.advance(60ms);
    counted.timer.start();  // a debounce: the second start moves the moment
    time.advance(99ms);
    EXPECT_EQ(counted.timeouts, 0);
    time.advance(1ms);
    EXPECT_EQ(counted.timeouts, 1);

    counted.timer.start();
    time.advance(50ms);
    counted.timer.stop();
    EXPECT_FALSE(counted.timer.isActive());
    EXPECT_EQ(time.running(), 0);
    time.advance(1s);
    EXPECT_EQ(counted.timeouts, 1);
}

TEST(UiTimerTest, ATimerGoneWithItsReceiverNeverTimesOut) {
    testing::ManualTime time;
    int timeouts = 0;
    auto receiver = std::make_unique<QObject>();
    auto* timer = new ui::UiTimer(receiver.get());
    timer->setInterval(100ms);
    QObject::connect(timer, &ui::UiTimer::timeout, receiver.get(), [&] { ++timeouts; });
    timer->start();
    EXPECT_EQ(time.running(), 1);
    // The receiver takes its timer along: the time forgets it, and moving
    // on past its moment touches nothing that is gone.
    receiver.reset();
    EXPECT_EQ(time.running(), 0);
    time.advance(1s);
    EXPECT_EQ(timeouts, 0);
}

TEST(UiTimerTest, TimersStillRunningStopWhenTheirTimeGoes) {
    CountedTimer counted(100ms);
    {
        testing::ManualTime time;
        counted.timer.start();
        EXPECT_TRUE(counted.timer.isActive());
    }
    EXPECT_FALSE(counted.timer.isActive());
    // Without a hand-driven time a start runs on Qt's timer.
    counted.timer.setInterval(0ms);
    counted.timer.start();
    EXPECT_TRUE(counted.timer.isActive());
    EXPECT_TRUE(testing::waitUntil([&] { return counted.timeouts == 1; }));
    EXPECT_FALSE(counted.timer.isActive());
}

// What a whenDone callback saw: the thread it ran on and the future it got.
template <class T>
struct Heard {
    int calls = 0;
    QThread* thread = nullptr;
    QFuture<T> future;
};

template <class T>
auto hearInto(Heard<T>& heard) {
    return [&heard](QFuture<T> future) {
        ++heard.calls;
        heard.thread = QThread::currentThread();
        heard.future = std::move(future);
    };
}

TEST(WhenDoneTest, TheCallbackRunsOnTheUiThreadWithTheResult) {
    QObject context;
    QPromise<int> promise;
    promise.start();
    Heard<int> heard;
    ui::whenDone(&context, promise.future(), hearInto(heard));
    std::thread worker([&promise] {
        promise.addResult(42);
        promise.finish();
    });
    worker.join();
    EXPECT_EQ(heard.calls, 0);  // nothing runs until the event loop does
    ASSERT_TRUE(testing::waitUntil([&] { return heard.calls > 0; }));
    testing::settle();
    EXPECT_EQ(heard.calls, 1);
    EXPECT_EQ(heard.thread, QCoreApplication::instance()->thread());
    EXPECT_EQ(heard.future.result(), 42);
}

TEST(WhenDoneTest, AFailedOrCancelledFutureReachesTheCallbackToo) {
    struct Case {
        const char* name;
        void (*end)(QPromise<int>&);
        std::string failure;  // the text its result() rethrows, or "" for a cancelled one
    };
    const Case cases[] = {
        {"failed",
         [](QPromise<int>& promise) {
             promise.setException(std::make_exception_ptr(StateError(QStringLiteral("Disk went away"))));
         },
         "Bad state: Disk went away"},
        {"cancelled", [](QPromise<int>& promise) { promise.future().cancel(); }, ""},
    };
    for (const Case& c : cases) {
        QObject context;
        QPromise<int> promise;
        promise.start();
        Heard<int> heard;
        ui::whenDone(&context, promise.future(), hearInto(heard));
        c.end(promise);
        promise.finish();
        ASSERT_TRUE(testing::waitUntil([&] { return heard.calls > 0; })) << c.name;
        EXPECT_EQ(heard.calls, 1) << c.name;
        EXPECT_TRUE(heard.future.isFinished()) << c.name;
        if (c.failure.empty()) {
            EXPECT_TRUE(heard.future.isCanceled()) << c.name;
            EXPECT_EQ(heard.future.resultCount(), 0) << c.name;
            continue;
        }
        try {
            heard.future.result();
            ADD_FAILURE() << c.name << ": no failure";
        } catch (const StateError& error) {
            EXPECT_EQ(error.what(), c.failure) << c.name;
        }
    }
}

TEST(WhenDoneTest, NothingRunsOnceTheContextIsGone) {
    QPromise<int> promise;
    promise.start();
    Heard<int> heard;
    auto context = std::make_unique<QObject>();
    ui::whenDone(context.get(), promise.future(), hearInto(heard));
    context.reset();  // the page closed before its work ended
    promise.addResult(1);
    promise.finish();
    testing::settle();
    EXPECT_EQ(heard.calls, 0);
}

TEST(WhenDoneTest, WhenWrittenRunsAtOnceForAFutureAlreadyDone) {
    QObject context;
    Heard<int> done;
    ui::whenWritten(&context, QtFuture::makeReadyFuture(5), hearInto(done));
    EXPECT_EQ(done.calls, 1);
    EXPECT_EQ(done.future.result(), 5);

    // One still running is heard later, on the event loop, as whenDone does.
    QPromise<int> promise;
    promise.start();
    Heard<int> later;
    ui::whenWritten(&context, promise.future(), hearInto(later));
    promise.addResult(6);
    promise.finish();
    EXPECT_EQ(later.calls, 0);
    ASSERT_TRUE(testing::waitUntil([&] { return later.calls > 0; }));
    EXPECT_EQ(later.future.result(), 6);
}

}  // namespace
}  // namespace fenmor
