#include "ui/kit/queued_call.h"

#include <QCoreApplication>
#include <QObject>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QWidget>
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

// A page of a stack as the frame keeps it, whose redraw waits while it is hidden.
struct StackPage : QWidget {
    int calls = 0;
    // Whether the page was shown when its redraw ran.
    bool shownAtCall = false;
    QueuedCall redraws{this,
                       [this] {
                           ++calls;
                           shownAtCall = isVisible();
                       },
                       WhenHidden::waitsForShow};
};

struct Stack {
    QWidget window;
    QStackedWidget* pages = new QStackedWidget(&window);
    StackPage* front = new StackPage;
    StackPage* back = new StackPage;
    Stack() {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(pages);
        pages->addWidget(front);
        pages->addWidget(back);
        pages->setCurrentWidget(front);
    }
};

TEST(QueuedCallTest, AHiddenPagesCallWaitsForItsShowAndRunsThenOnce) {
    for (const bool windowShown : {true, false}) {
        SCOPED_TRACE(windowShown ? "window shown" : "window not shown yet");
        Stack stack;
        if (windowShown) stack.window.show();
        nextTurn();
        stack.back->redraws.schedule();
        stack.back->redraws.schedule();
        nextTurn();
        nextTurn();
        EXPECT_EQ(stack.back->calls, 0) << "nobody sees the page behind";
        EXPECT_TRUE(stack.back->redraws.isQueued());

        // The page shown runs it within the switch itself, before a paint.
        stack.pages->setCurrentWidget(stack.back);
        EXPECT_EQ(stack.back->calls, windowShown ? 1 : 0);
        if (windowShown) {
            EXPECT_TRUE(stack.back->shownAtCall);
        }
        stack.pages->setCurrentWidget(stack.front);
        stack.pages->setCurrentWidget(stack.back);
        nextTurn();
        EXPECT_EQ(stack.back->calls, windowShown ? 1 : 0) << "one show, one call";
        if (!windowShown) {
            // Never shown: the window's first show brings it.
            stack.window.show();
            EXPECT_EQ(stack.back->calls, 1);
        }
        EXPECT_FALSE(stack.back->redraws.isQueued());
    }
}

TEST(QueuedCallTest, AShownPageRunsOnTheNextTurnAndOneHiddenMeanwhileWaits) {
    Stack stack;
    stack.window.show();
    nextTurn();
    stack.front->redraws.schedule();
    EXPECT_EQ(stack.front->calls, 0);
    nextTurn();
    EXPECT_EQ(stack.front->calls, 1);

    // Asked for while shown, hidden before its turn: it waits for the show.
    stack.front->redraws.schedule();
    stack.pages->setCurrentWidget(stack.back);
    nextTurn();
    EXPECT_EQ(stack.front->calls, 1);
    stack.pages->setCurrentWidget(stack.front);
    EXPECT_EQ(stack.front->calls, 2);

    // A cancelled wait runs nothing at the show.
    stack.pages->setCurrentWidget(stack.back);
    stack.front->redraws.schedule();
    stack.front->redraws.cancel();
    stack.pages->setCurrentWidget(stack.front);
    nextTurn();
    EXPECT_EQ(stack.front->calls, 2);
}

TEST(QueuedCallTest, APageThatIsAWindowOfItsOwnRunsAsBefore) {
    StackPage page;
    page.redraws.schedule();
    nextTurn();
    EXPECT_EQ(page.calls, 1);
}

}  // namespace
}  // namespace fenmor::ui
