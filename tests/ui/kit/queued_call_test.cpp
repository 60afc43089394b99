#include "ui/kit/queued_call.h"

#include <QCoreApplication>
#include <QObject>
#include <gtest/gtest.h>
#include <memory>

namespace fenmor::ui {
namespace {

// A page as the pages hold it: the queued call is a member of its context.
struct Page : QObject {
    int calls = 0;
    QueuedCall rebuilds{this, [this] { ++calls; }};
};

void nextTurn() { QCoreApplication::processEvents(); }

TEST(QueuedCallTest, RequestsBeforeTheNextTurnRunOnceAndLaterOnesAgain) {
    Page page;
    page.rebuilds.schedule();
    page.rebuilds.schedule();
    page.rebuilds.schedule();
    EXPECT_EQ(page.calls, 0);  // never inside the signal that asked for it
    EXPECT_TRUE(page.rebuilds.isQueued());
    nextTurn();
    EXPECT_EQ(page.calls, 1);
    EXPECT_FALSE(page.rebuilds.isQueued());

    page.rebuilds.schedule();
    nextTurn();
    EXPECT_EQ(page.calls, 2);
}

TEST(QueuedCallTest, ACancelledCallDoesNotRunButTheNextRequestDoesOnce) {
    Page page;
    page.rebuilds.schedule();
    page.rebuilds.cancel();  // the page rebuilt at once
    nextTurn();
    EXPECT_EQ(page.calls, 0);

    // Asked again while the cancelled turn is still pending: one call in all.
    page.rebuilds.schedule();
    page.rebuilds.cancel();
    page.rebuilds.schedule();
    nextTurn();
    EXPECT_EQ(page.calls, 1);
}

TEST(QueuedCallTest, NothingRunsOnceItsContextIsGone) {
    int calls = 0;
    auto context = std::make_unique<QObject>();
    auto call = std::make_unique<QueuedCall>(context.get(), [&calls] { ++calls; });
    call->schedule();
    call.reset();
    context.reset();
    nextTurn();
    EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace fenmor::ui
