/*
 * Checks how a request for a tour reaches its listeners. TutorialController::start raises a
 * counter, stores the section and emits tourRequested within the same call, so a connected
 * listener finds signal and state in agreement. A listener that connects later is not told of
 * earlier requests and has to read requestCount() and section() for itself.
 */
#include "ui/tour/tutorial_controller.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <vector>

namespace fenmor {
namespace {

TEST(TutorialControllerTest, EveryStartIsANewRequestSeenAtOnce) {
    TutorialController controller;
    EXPECT_EQ(controller.requestCount(), 0);
    EXPECT_FALSE(controller.section().has_value());

    QStringList heard;
    // The context object of the connection: its destruction cuts the connection, and it goes
    // before the list that the lambda writes to.
    QObject listener;
    QObject::connect(&controller, &TutorialController::tourRequested, &listener,
                     [&](int request, const QString& section) {
                         // Called synchronously, with the controller already updated.
                         EXPECT_EQ(request, controller.requestCount());
                         EXPECT_EQ(controller.section(), section);
                         heard << QStringLiteral("%1:%2").arg(request).arg(section);
                     });

    controller.start(QStringLiteral("home"));
    EXPECT_EQ(heard, QStringList{QStringLiteral("1:home")});
    // Asking for the same section again is not swallowed; only the number tells "2:home" from
    // "1:home".
    controller.start(QStringLiteral("home"));
    EXPECT_EQ(heard, (QStringList{QStringLiteral("1:home"), QStringLiteral("2:home")}));
    controller.start(QStringLiteral("full"));
    EXPECT_EQ(controller.requestCount(), 3);
    EXPECT_EQ(controller.section(), QStringLiteral("full"));
    EXPECT_EQ(heard.size(), 3);
}

TEST(TutorialControllerTest, ALateListenerFindsThePendingRequestByTheCounter) {
    TutorialController controller;
    controller.start(QStringLiteral("debt"));

    std::vector<int> heard;
    QObject listener;
    QObject::connect(&controller, &TutorialController::tourRequested, &listener,
                     [&](int request, const QString&) { heard.push_back(request); });
    // Connecting replays nothing; the counter tells the listener a request is waiting.
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(controller.requestCount(), 1);
    EXPECT_EQ(controller.section(), QStringLiteral("debt"));

    controller.start(QStringLiteral("debt"));
    // The first number heard is 2, since request 1 was made before the connection.
    EXPECT_EQ(heard, std::vector<int>{2});
}

}  // namespace
}  // namespace fenmor
