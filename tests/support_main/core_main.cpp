// The main of the test programs without widgets (the ledger core, the frame's
// services, the texts): a QCoreApplication, so that the event loop, queued
// calls and futures work, and nothing graphical can be reached by accident.
#include <QCoreApplication>
#include <QThreadPool>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    // The pool's threads end before the process does: a pooled thread that
    // outlives OpenSSL's clean-up at exit frees its thread-local state twice.
    QThreadPool::globalInstance()->waitForDone();
    return status;
}
