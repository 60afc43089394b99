#include "frame_services/diagnostics/crash_reporter.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <stdexcept>

#include "frame_services/diagnostics/diagnostic_event_log.h"
#include "support/event_loop.h"
#include "support/test_support.h"

namespace fenmor {
namespace {

using testing::utc;
using Code = DiagnosticEventCode;

// The reporter and the early queue are process-wide: every test leaves both empty.
void resetProcessWideState() {
    CrashReporter::uninstall();
    CrashReporter drain(nullptr);
    CrashReporter::install(&drain);
    CrashReporter::uninstall();
}

class CrashReporterTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetProcessWideState();
        log = DiagnosticEventLog::open(folder.path(), clock);
    }
    void TearDown() override {
        removeErrorHooks();
        resetProcessWideState();
    }

    QStringList recordedCodes() const {
        QStringList names;
        const QList<DiagnosticEvent> events = log->entries(std::nullopt, std::nullopt, 5000);
        for (auto it = events.rbegin(); it != events.rend(); ++it) names.append(toString(it->code));
        return names;  // oldest first
    }

    testing::TempFolder folder;
    FixedClock clock{utc("2024-03-01T10:00:00Z")};
    std::unique_ptr<DiagnosticEventLog> log;
};

TEST_F(CrashReporterTest, EarlyCodesAreQueuedBoundedAndReplayedInOrder) {
    captureUnhandled(Code::uiFrameworkError);
    captureUnhandled(Code::uncaughtAsyncError);
    for (int i = 0; i < 70; ++i) captureUnhandled(Code::appStarted);
    EXPECT_TRUE(recordedCodes().isEmpty()) << "nothing is recorded before a reporter exists";

    CrashReporter reporter(log.get());
    CrashReporter::install(&reporter);
    const QStringList codes = recordedCodes();
    ASSERT_EQ(codes.size(), CrashReporter::kEarlyErrorLimit);
    EXPECT_EQ(codes[0], "uiFrameworkError");
    EXPECT_EQ(codes[1], "uncaughtAsyncError");
    EXPECT_EQ(codes.count(QStringLiteral("appStarted")), CrashReporter::kEarlyErrorLimit - 2);

    // The queue was emptied by the replay.
    CrashReporter second(log.get());
    CrashReporter::install(&second);
    EXPECT_EQ(recordedCodes().size(), CrashReporter::kEarlyErrorLimit);
}

TEST_F(CrashReporterTest, InstalledReporterRecordsAtOnceAndUninstallQueuesAgain) {
    CrashReporter reporter(log.get());
    CrashReporter::install(&reporter);
    EXPECT_EQ(CrashReporter::installed(), &reporter);
    captureUnhandled(Code::uncaughtAsyncError);
    EXPECT_EQ(recordedCodes(), QStringList{QStringLiteral("uncaughtAsyncError")});

    CrashReporter::uninstall();
    captureUnhandled(Code::uiFrameworkError);
    EXPECT_EQ(recordedCodes().size(), 1) << "after the shutdown codes wait in the queue";
}

TEST_F(CrashReporterTest, ReporterWithoutOrWithABrokenLogNeverFails) {
    const CrashReporter withoutLog(nullptr);
    EXPECT_NO_THROW(withoutLog.capture(Code::uncaughtAsyncError));

    log->close();
    const CrashReporter closed(log.get());
    EXPECT_NO_THROW(closed.capture(Code::uncaughtAsyncError));
}

TEST_F(CrashReporterTest, FrameworkErrorsBecomeCodesAndOtherMessagesPassThrough) {
    CrashReporter reporter(log.get());
    CrashReporter::install(&reporter);
    installErrorHooks();

    qWarning("a warning is not a framework error");
    qCritical("QPainter::begin: Paint device returned engine == 0");
    EXPECT_EQ(recordedCodes(), QStringList{QStringLiteral("uiFrameworkError")});

    // Off the UI thread the code is handed to the UI thread, where the log lives.
    clock.advanceMillis(61000);
    QThread* worker = QThread::create([] { qCritical("raised by a worker"); });
    worker->start();
    worker->wait();
    delete worker;
    // The worker has ended, so its hand-over is already posted here.
    testing::settle();
    EXPECT_EQ(recordedCodes().size(), 2);

    removeErrorHooks();
    clock.advanceMillis(61000);
    qCritical("after the hooks were removed (printed, not recorded)");
    QCoreApplication::processEvents();
    EXPECT_EQ(recordedCodes().size(), 2);
}

TEST_F(CrashReporterTest, GuardedCallbacksTurnEscapingExceptionsIntoCodes) {
    CrashReporter reporter(log.get());
    CrashReporter::install(&reporter);
    int calls = 0;
    auto callback = guarded([&calls](int value) {
        calls += value;
        throw std::runtime_error("escaped a timer callback");
    });
    EXPECT_NO_THROW(callback(2));
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(recordedCodes(), QStringList{QStringLiteral("uncaughtAsyncError")});
}

// An exception that nothing catches ends the process; on the way out its code
// is recorded. The child of the death test shares this test's folder.
TEST_F(CrashReporterTest, TerminateRecordsTheCodeBeforeTheProcessEnds) {
    GTEST_FLAG_SET(death_test_style, "fast");
    // The fork copies this thread alone: the log's writer is let finish
    // making the file first, so that it holds no lock the child then needs.
    log->flush();
    EXPECT_DEATH(
        {
            auto ownLog = DiagnosticEventLog::open(folder.path(), clock);
            CrashReporter reporter(ownLog.get());
            CrashReporter::install(&reporter);
            installErrorHooks();
            std::terminate();
        },
        "");
    EXPECT_EQ(recordedCodes(), QStringList{QStringLiteral("uncaughtAsyncError")});
}

}  // namespace
}  // namespace fenmor
