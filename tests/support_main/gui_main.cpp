// The main of the widget test programs: a QApplication on the offscreen
// platform unless the environment names another.
#include <QApplication>
#include <gtest/gtest.h>

#include "support_main/finish.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    fenmor::testing::finishTests(RUN_ALL_TESTS());
}
