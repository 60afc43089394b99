// The main of the test programs without widgets (the ledger core, the frame's
// services, the texts): a QCoreApplication, so that the event loop, queued
// calls and futures work, and nothing graphical can be reached by accident.
#include <QCoreApplication>
#include <gtest/gtest.h>

#include "support_main/finish.h"

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    fenmor::testing::finishTests(RUN_ALL_TESTS());
}
