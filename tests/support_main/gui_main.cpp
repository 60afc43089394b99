// The main of the widget test programs: a QApplication on the offscreen
// platform unless the environment names another.
#include <QApplication>
#include <QThreadPool>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    // The pool's threads end before the process does: a pooled thread that
    // outlives OpenSSL's clean-up at exit frees its thread-local state twice.
    QThreadPool::globalInstance()->waitForDone();
    return status;
}
