// The guided tour in the main frame: taking up requests, the step machine,
// the pages it shows, the spotlight over the real pages and its input guard.

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <QWindow>
#include <condition_variable>
#include <future>
#include <mutex>

#include "frame_services/diagnostics/diagnostic_event_log.h"
#include "support/manual_time.h"
#include "support/shown_text.h"
#include "ui/onboarding/onboarding_gate.h"
#include "ui/report_wait.h"
#include "ui/shell_fixture.h"
#include "ui/tour/tour_engine.h"
#include "ui/tour/tour_positioning.h"
#include "ui/tour/tutorial_spotlight.h"
#include "ui/tour/tutorial_steps.h"

namespace fenmor {
namespace {

using namespace std::chrono_literals;

// Drives the shell's tour through requests, overlay buttons and keys, then checks the page, step,
// lit rectangle, stored setting and event log. Time is moved by hand: the helpers act, settle the
// event loop and let frames pass, because a step's rectangle is found and measured only after the
// step is shown. The tour is read through the shell on each call, since a test may build a new
// frame halfway. In most tests the entry sheet is just a call recorded in sheetCalls, which the
// test closes itself.
class TourEngineTest : public testing::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        log_ = DiagnosticEventLog::open(logFolder_.path());
        // A plain pointer into log_, which owns the log; it is set here so that it is in place
        // before a test builds its window.
        eventLog_ = log_.get();
    }

    TourEngine& tour() const { return *shell_->tour(); }
    // Needs an overlay to exist: the engine's pointer is null in the quick entry section, so tests
    // of that case ask tour().spotlight() instead.
    TutorialSpotlight& spotlight() const { return *tour().spotlight(); }

    // Lets the frames pass that a step needs to be found and measured.
    void frames(int count = 8) {
        // The search looks once when it starts and once more per kFrame, so a count of kAttempts +
        // 2 outlasts a search that finds nothing.
        time_.advance(TourPositioning::kFrame * count);
        settle();
    }
    void start(const QString& section) {
        tutorial_->start(section);
        settle();
        frames();
    }
    void press(QPushButton* button) {
        QTest::mouseClick(button, Qt::LeftButton);
        settle();
        frames();
    }
    void key(Qt::Key key) {
        // keyClick needs a widget; the shell stands in when nothing has the focus.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : shell_, key);
        settle();
        frames();
    }
    std::optional<QRect> measured(const QString& key) const {
        // Works the expected rectangle out afresh from the live widget, in the stack's
        // coordinates. Call it after the frames have passed, and assert that it holds a value: two
        // empty results would also compare equal.
        return measureTourTarget(find(key), find(QStringLiteral("app-shell-stack")));
    }
    QList<DiagnosticEventCode> tourCodes() const {
        QList<DiagnosticEventCode> result;
        for (const DiagnosticEvent& event : log_->entries()) {
            if (event.code == DiagnosticEventCode::tutorialReplayed ||
                event.code == DiagnosticEventCode::tutorialSkipped) {
                // Prepending turns round the order in which entries() lists the events.
                result.prepend(event.code);
            }
        }
        return result;
    }
    std::optional<QString> completed() const { return repository_->setting(settings_keys::tutorialCompletedSections); }

    testing::ManualTime time_;
    testing::TempFolder logFolder_;
    std::unique_ptr<DiagnosticEventLog> log_;
};

TEST_F(TourEngineTest, BackIsOffOnTheFirstStepNextBecomesFinishOnTheLastAndFinishingRecordsTheSection) {
    show();
    start(QStringLiteral("home"));
    // Taken from the step table, so the test keeps working when the section gains or loses a step.
    const int count = int(stepsForSection(QStringLiteral("home")).size());
    ASSERT_TRUE(tour().isRunning());
    EXPECT_TRUE(spotlight().isVisible());
    EXPECT_EQ(tour().stepIndex(), 0);
    EXPECT_FALSE(spotlight().backButton()->isEnabled());
    EXPECT_EQ(spotlight().nextButton()->text(), QStringLiteral("Next"));
    EXPECT_EQ(spotlight().positionLabel()->text(), testing::shownText("Step [[1]] of [[%1]]").arg(count));
    EXPECT_EQ(spotlight().titleLabel()->text(), QStringLiteral("Total Money"));

    press(spotlight().nextButton());
    EXPECT_EQ(tour().stepIndex(), 1);
    EXPECT_TRUE(spotlight().backButton()->isEnabled());
    press(spotlight().backButton());
    EXPECT_EQ(tour().stepIndex(), 0);
    tour().moveTour(-1);  // nothing before the first step
    EXPECT_EQ(tour().stepIndex(), 0);

    // Starts at 1 because step 0 is already shown: with five steps, four presses lead to index 4,
    // and the press after the loop is the one that finishes.
    for (int i = 1; i < count; ++i) press(spotlight().nextButton());
    EXPECT_EQ(tour().stepIndex(), count - 1);
    EXPECT_EQ(spotlight().nextButton()->text(), QStringLiteral("Finish"));
    press(spotlight().nextButton());
    EXPECT_FALSE(tour().isRunning());
    EXPECT_FALSE(spotlight().isVisible());
    EXPECT_EQ(completed(), QStringLiteral("home"));
    // Finishing logs nothing of its own; the one event comes from the start.
    EXPECT_EQ(tourCodes(), QList<DiagnosticEventCode>{DiagnosticEventCode::tutorialReplayed});
}

TEST_F(TourEngineTest, EnterMovesOnAndFinishesWhileEscapeAndSkipEndAsSkippedWithoutWriting) {
    show();
    // Enter walks the whole section and finishes it.
    start(QStringLiteral("wallets"));
    const int count = int(tour().steps().size());
    // One press per step: all but the last move on, and the last one finishes.
    for (int i = 0; i < count; ++i) key(Qt::Key_Return);
    EXPECT_FALSE(tour().isRunning());
    EXPECT_EQ(completed(), QStringLiteral("wallets"));

    struct Row {
        const char* how;
        std::function<void()> skip;
    };
    for (const Row& row : {Row{"escape", [this] { key(Qt::Key_Escape); }},
                           Row{"skip button", [this] { press(spotlight().skipButton()); }}}) {
        SCOPED_TRACE(row.how);
        // A known value, so that a skip which wrote "people" after all would show up as a
        // difference.
        repository_->setSetting(settings_keys::tutorialCompletedSections, QStringLiteral("wallets"));
        // The log is kept from row to row, so the skips are compared by their increase and not by
        // their total.
        const int skippedBefore = int(tourCodes().count(DiagnosticEventCode::tutorialSkipped));
        start(QStringLiteral("people"));
        ASSERT_TRUE(tour().isRunning());
        row.skip();
        EXPECT_FALSE(tour().isRunning());
        EXPECT_EQ(completed(), QStringLiteral("wallets"));
        EXPECT_EQ(tourCodes().count(DiagnosticEventCode::tutorialSkipped), skippedBefore + 1);
    }
}

TEST_F(TourEngineTest, TheFullTourShowsEachStepsPageOpensTheEntrySheetAndReturnsToThePageItStartedOn) {
    show();
    // The tour has to come back to this page, whichever page its last step shows.
    shell_->selectPage(ShellPage::wallets);
    start(QStringLiteral("full"));
    const std::vector<TutorialStep> steps = stepsForSection(QStringLiteral("full"));
    ASSERT_EQ(tour().steps().size(), steps.size());
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(steps[i].id.toStdString());
        ASSERT_EQ(tour().stepIndex(), int(i));
        EXPECT_EQ(shell_->currentPage(), steps[i].page);
        if (steps[i].id == QStringLiteral("quick_entry.amount")) {
            // The sheet takes over: no overlay of the frame, no Enter binding.
            ASSERT_EQ(sheetCalls.size(), 1u);
            EXPECT_EQ(sheetCalls[0].kind, EntryKind::expense);
            EXPECT_TRUE(sheetCalls[0].tutorial);
            EXPECT_TRUE(tour().entrySheetStep());
            EXPECT_FALSE(spotlight().isVisible());
            // Closing the sheet without an entry counts as moving on: the next round expects index
            // i + 1 although Next was not pressed.
            sheetCalls[0].close(std::nullopt);
            settle();
            frames();
            continue;
        }
        EXPECT_TRUE(spotlight().isVisible());
        press(spotlight().nextButton());
    }
    EXPECT_FALSE(tour().isRunning());
    EXPECT_EQ(shell_->currentPage(), ShellPage::wallets);
    EXPECT_EQ(completed(), QStringLiteral("full"));
}

TEST_F(TourEngineTest, TheEndLeavesEveryPageScrolledAsTheTourFoundIt) {
    show();
    window_->resize(1100, 420);  // short: the home steps scroll the page down
    settle();
    auto* home = find<QScrollArea>(QStringLiteral("dashboard-scroll"));
    ASSERT_NE(home, nullptr);
    // Without room to scroll, the position would be 0 at the end whatever the tour did.
    ASSERT_GT(home->verticalScrollBar()->maximum(), 0);
    for (const bool finish : {true, false}) {
        SCOPED_TRACE(finish ? "finished" : "skipped");
        home->verticalScrollBar()->setValue(0);
        start(QStringLiteral("home"));
        int furthest = 0;
        // Stops on the last step, so that both rows end the tour from the same place, one by
        // Finish and one by Skip.
        for (int i = 0; i + 1 < int(tour().steps().size()); ++i) {
            press(spotlight().nextButton());
            // Twice the scroll time, so that the position is read at rest and not on its way.
            time_.advance(TourPositioning::kScroll * 2);
            frames();
            // Keeps the maximum, as a later step may scroll back up.
            furthest = std::max(furthest, home->verticalScrollBar()->value());
        }
        EXPECT_GT(furthest, 0) << "the tour scrolled home";
        if (finish) {
            press(spotlight().nextButton());
        } else {
            press(spotlight().skipButton());
        }
        ASSERT_FALSE(tour().isRunning());
        EXPECT_EQ(home->verticalScrollBar()->value(), 0);
    }
}

TEST_F(TourEngineTest, TheQuickEntrySectionEndsAsCompletedWhenTheSheetCloses) {
    show();
    start(QStringLiteral("quick_entry"));
    ASSERT_EQ(sheetCalls.size(), 1u);
    EXPECT_EQ(shell_->currentPage(), ShellPage::home);
    // The section's only step belongs to the sheet, so the frame never had to make an overlay.
    EXPECT_EQ(tour().spotlight(), nullptr);
    // With no step after the sheet, closing it finishes the section, and the section is recorded
    // as completed.
    sheetCalls[0].close(std::nullopt);
    settle();
    EXPECT_FALSE(tour().isRunning());
    EXPECT_EQ(completed(), QStringLiteral("quick_entry"));
}

TEST_F(TourEngineTest, ALateReturnFromTheEntrySheetChangesNothing) {
    show();
    start(QStringLiteral("full"));
    // Arriving at this step is what opens the sheet, so the loop stops there with exactly one call
    // recorded.
    while (tour().steps().at(std::size_t(tour().stepIndex())).id != QStringLiteral("quick_entry.amount")) {
        tour().moveTour(+1);
        frames();
    }
    ASSERT_EQ(sheetCalls.size(), 1u);
    // A new request replaces the tour while the sheet is open.
    tutorial_->start(QStringLiteral("people"));
    settle();
    frames();
    ASSERT_EQ(tour().section(), QStringLiteral("people"));
    // This callback belongs to the replaced tour. If the new one took it as its own, "people"
    // would move from step 0 to step 1.
    sheetCalls[0].close(std::nullopt);
    settle();
    EXPECT_EQ(tour().stepIndex(), 0);
    EXPECT_EQ(tour().section(), QStringLiteral("people"));
}

TEST_F(TourEngineTest, TheCutOutLiesOverTheTargetAndTheCardAvoidsIt) {
    show();
    start(QStringLiteral("home"));
    tour().moveTour(+2);  // home.expense
    frames();
    // Pins the index to its step, so that a change in the step order fails here and not in the
    // geometry below.
    ASSERT_EQ(tour().steps()[2].targetKey, QStringLiteral("home-add-expense"));
    const std::optional<QRect> expected = measured(QStringLiteral("home-add-expense"));
    ASSERT_TRUE(expected);
    EXPECT_EQ(tour().targetRect(), expected);
    EXPECT_EQ(spotlight().target(), expected);
    const QRect card = spotlight().card()->geometry();
    EXPECT_FALSE(card.intersects(*expected));
    // Compares two yes-or-no answers: the card touches the top margin exactly when the placement
    // rule says so. This holds for either side.
    EXPECT_EQ(card.top() == TutorialSpotlight::kCardMargin,
              TutorialSpotlight::cardAtTop(expected, spotlight().height()));
    EXPECT_LE(card.width(), TutorialSpotlight::kCardMaxWidth);
}

TEST_F(TourEngineTest, AMissingTargetLeavesTheWholeFrameDimmedWithTheCardAtTheBottomAndNextStillWorks) {
    show();
    // The tile stays on the page, but under a name the search does not know.
    find(QStringLiteral("home-add-expense"))->setObjectName(QStringLiteral("renamed"));
    start(QStringLiteral("home"));
    tour().moveTour(+2);
    frames(TourPositioning::kAttempts + 2);
    EXPECT_EQ(tour().stepIndex(), 2);
    EXPECT_EQ(tour().targetRect(), std::nullopt);
    // QRect::bottom() is the last row inside, hence the extra 1: a card ending 16 above the end of
    // a 700 high overlay has its bottom at 683.
    EXPECT_EQ(spotlight().card()->geometry().bottom(), spotlight().height() - TutorialSpotlight::kCardMargin - 1);
    press(spotlight().nextButton());
    EXPECT_EQ(tour().stepIndex(), 3);
    // The failed search does not carry over: the next step finds its own target.
    EXPECT_EQ(tour().targetRect(), measured(QStringLiteral("home-add-income")));
}

// Holds the thread pool's one thread, so that a report asked for meanwhile
// stays on its worker until release().
class HeldPool {
public:
    // Empties the pool, narrows it to one thread and fills that thread with a task that sleeps
    // until release(). It returns only once the task is running; otherwise a report could get the
    // thread first.
    HeldPool() : pool_(*QThreadPool::globalInstance()), before_(pool_.maxThreadCount()) {
        pool_.waitForDone();
        pool_.setMaxThreadCount(1);
        std::promise<void> started;
        std::future<void> running = started.get_future();
        pool_.start([this, &started] {
            started.set_value();
            std::unique_lock lock(mutex_);
            // The condition covers a release() that comes before the wait, as well as wake-ups
            // without cause.
            wake_.wait(lock, [this] { return released_; });
        });
        running.wait();
    }
    // Also runs when a failed assertion leaves the test early. The release must come first, since
    // waitForDone() would otherwise wait for the sleeping task for ever.
    ~HeldPool() {
        release();
        pool_.waitForDone();
        pool_.setMaxThreadCount(before_);
    }
    void release() {
        {
            // The flag changes under the lock, so the sleeper cannot miss it between its check and
            // its wait. The destructor's second call merely sets it again.
            const std::lock_guard lock(mutex_);
            released_ = true;
        }
        wake_.notify_all();
    }

private:
    // Must stay declared before before_, which is initialised from it.
    QThreadPool& pool_;
    int before_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool released_ = false;
};

TEST_F(TourEngineTest, TheReportsStepWaitsForAReportOnItsWorkerAndThenLightsUpItsTarget) {
    show();
    // Painting fills large areas on the same pool: nothing is painted while
    // it is held.
    shell_->window()->setUpdatesEnabled(false);
    // Taken before the section starts, so that the report it asks for has to queue behind the
    // sleeping task.
    HeldPool held;
    start(QStringLiteral("reports"));
    // Long enough for a whole search to run out. The target must still light up later, without the
    // step being shown again.
    frames(TourPositioning::kAttempts + 2);
    ASSERT_EQ(shell_->currentPage(), ShellPage::reports);
    const auto* reports = qobject_cast<const ReportsScreen*>(shell_->builtPage(ShellPage::reports));
    ASSERT_NE(reports, nullptr);
    ASSERT_TRUE(reports->isComputing());
    EXPECT_EQ(shell_->findChild<QWidget*>(QStringLiteral("tutorial-reports-summary")), nullptr);
    EXPECT_EQ(tour().targetRect(), std::nullopt);

    held.release();
    shell_->window()->setUpdatesEnabled(true);
    ASSERT_TRUE(testing::settleReports(shell_));
    frames();
    EXPECT_EQ(tour().stepIndex(), 0);
    const std::optional<QRect> expected = measured(QStringLiteral("tutorial-reports-summary"));
    ASSERT_TRUE(expected);
    EXPECT_EQ(tour().targetRect(), expected);
    EXPECT_EQ(spotlight().target(), expected);
}

TEST_F(TourEngineTest, OnlyThePositioningOfTheLastShownStepSetsTheRectangle) {
    show();
    start(QStringLiteral("home"));
    // Two quick presses: step 1's positioning never lands.
    QTest::mouseClick(spotlight().nextButton(), Qt::LeftButton);
    // Plain clicks and not press(), which would let frames pass and so complete step 1's
    // positioning.
    QTest::mouseClick(spotlight().nextButton(), Qt::LeftButton);
    EXPECT_EQ(tour().targetRect(), std::nullopt);
    // Created after the clicks, so the step changes are not counted. The single signal is step 2's
    // rectangle; a second one would mean that step 1's had landed too.
    QSignalSpy changes(&tour(), &TourEngine::changed);
    frames();
    EXPECT_EQ(tour().stepIndex(), 2);
    EXPECT_EQ(tour().targetRect(), measured(QStringLiteral("home-add-expense")));
    EXPECT_EQ(changes.count(), 1);
}

TEST_F(TourEngineTest, AResizeMovesTheCutOutWithTheTarget) {
    show(1100);
    start(QStringLiteral("home"));
    tour().moveTour(+3);  // home.income
    frames();
    const std::optional<QRect> before = tour().targetRect();
    ASSERT_TRUE(before);
    resize(760);
    frames();
    const std::optional<QRect> after = measured(QStringLiteral("home-add-income"));
    ASSERT_TRUE(after);
    // Makes sure that the target really moved; otherwise a rectangle left over from before the
    // resize would pass the next check.
    EXPECT_NE(*after, *before);
    EXPECT_EQ(tour().targetRect(), after);
    // The overlay lies in the stack's own coordinates and covers it from corner to corner.
    EXPECT_EQ(spotlight().geometry(), find(QStringLiteral("app-shell-stack"))->rect());
}

TEST_F(TourEngineTest, TheOverlayTakesTapsAndShortcutsMeantForTheFrame) {
    show();
    start(QStringLiteral("home"));
    tour().moveTour(+2);  // the expense tile, which opens the sheet when tapped
    frames();
    ASSERT_TRUE(tour().targetRect());
    // Mapped from the stack to the window because the click goes to the native window. Qt then
    // picks the receiver by position, so the overlay can catch it; a click sent straight to the
    // tile would bypass the overlay.
    const QPoint centre = find(QStringLiteral("app-shell-stack"))->mapTo(window_.get(), tour().targetRect()->center());
    QTest::mouseClick(window_->windowHandle(), Qt::LeftButton, {}, centre);
    QTest::keySequence(QApplication::focusWidget() ? QApplication::focusWidget() : shell_,
                       QKeySequence(Qt::CTRL | Qt::Key_N));
    settle();
    EXPECT_TRUE(sheetCalls.empty());
    EXPECT_TRUE(tour().isRunning());
    // Tab stays on the card.
    for (int i = 0; i < 4; ++i) {
        // The focus widget is asked for again each time, as every Tab may move it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_TRUE(spotlight().isAncestorOf(QApplication::focusWidget()));
    }

    key(Qt::Key_Escape);
    // The counter-check: the same shortcut opens the sheet once the tour is over, so it was the
    // overlay that held it back before.
    QTest::keySequence(QApplication::focusWidget() ? QApplication::focusWidget() : shell_,
                       QKeySequence(Qt::CTRL | Qt::Key_N));
    settle();
    EXPECT_EQ(sheetCalls.size(), 1u);
}

TEST_F(TourEngineTest, ARequestIsTakenUpOnceAcrossFramesAndAnUnknownSectionConsumesIt) {
    show();
    start(QStringLiteral("home"));
    ASSERT_TRUE(tour().isRunning());
    key(Qt::Key_Escape);

    // A new frame (after unlocking) does not replay the tour.
    show();
    // tour() now means the new frame's engine, while the count of handled requests lives in
    // tutorial_ and outlasts the old frame.
    frames();
    EXPECT_FALSE(tour().isRunning());

    start(QStringLiteral("no-such-section"));
    EXPECT_FALSE(tour().isRunning());
    // Equal counts mean that nothing is left waiting to be taken up later.
    EXPECT_EQ(tutorial_->handledCount(), tutorial_->requestCount());

    start(QStringLiteral("home"));
    EXPECT_TRUE(tour().isRunning());
    // The unknown section leaves no event. The outer parentheses keep the macro from splitting the
    // list at its commas.
    EXPECT_EQ(tourCodes(),
              (QList<DiagnosticEventCode>{DiagnosticEventCode::tutorialReplayed, DiagnosticEventCode::tutorialSkipped,
                                          DiagnosticEventCode::tutorialReplayed}));
}

TEST_F(TourEngineTest, ARequestDuringATourReplacesItAndReturnsToThePageShownThen) {
    show();
    shell_->selectPage(ShellPage::reports);
    start(QStringLiteral("wallets"));
    EXPECT_EQ(shell_->currentPage(), ShellPage::wallets);
    start(QStringLiteral("people"));
    EXPECT_EQ(tour().section(), QStringLiteral("people"));
    EXPECT_EQ(tour().stepIndex(), 0);
    key(Qt::Key_Escape);
    // Wallets was on show when the second request came; reports, where the first tour began, is
    // forgotten.
    EXPECT_EQ(shell_->currentPage(), ShellPage::wallets);
}

TEST_F(TourEngineTest, TheRealEntrySheetOpensWithItsTourLayerAndTheFramesTourGoesOnWhenItCloses) {
    show(1100, true, false);
    start(QStringLiteral("full"));
    while (tour().steps().at(std::size_t(tour().stepIndex())).id != QStringLiteral("quick_entry.amount")) {
        tour().moveTour(+1);
        frames();
    }
    const int sheetStep = tour().stepIndex();
    auto* layer = find(QStringLiteral("entry-tutorial-layer"));
    ASSERT_NE(layer, nullptr);
    ASSERT_TRUE(layer->isVisible());
    EXPECT_FALSE(spotlight().isVisible());
    // Searched for under the layer, so a button of the frame's own overlay cannot be picked up
    // instead.
    auto* skip = layer->findChild<QPushButton*>(QStringLiteral("tutorial-skip"));
    ASSERT_NE(skip, nullptr);
    QTest::mouseClick(skip, Qt::LeftButton);
    settle();
    frames();
    EXPECT_EQ(navigator().depth(), 0);
    // Skip inside the sheet ends only the sheet's part: the frame's tour goes on by one step
    // instead of stopping.
    EXPECT_EQ(tour().stepIndex(), sheetStep + 1);
    EXPECT_TRUE(spotlight().isVisible());
    EXPECT_TRUE(repository_->entries().isEmpty());
}

TEST_F(TourEngineTest, TheOnboardingHandsOverToTheFullTourInTheNewMainFrame) {
    // Has to be stored before the gate is built, so that the gate opens with the onboarding and
    // not the main frame.
    repository_->setSetting(settings_keys::onboardingVersion, QStringLiteral("0"));
    QWidget* central = buildWindow(1100, 720);
    // The gate is handed a function and not a finished shell, so the main frame can be made when
    // it is needed.
    auto* gate = new OnboardingGate(
        services(), [this](const AppServices& s, QWidget* parent) { return new AppShell(s, fakes(), parent); },
        central);
    central->layout()->addWidget(gate);
    window_->show();
    settle();
    ASSERT_TRUE(gate->isShowingOnboarding());
    // Goes on to the last page, index kPageCount - 1, where the button that starts the tour is
    // pressed.
    while (gate->page() < OnboardingGate::kPageCount - 1) {
        QTest::mouseClick(gate->findChild<QPushButton*>(QStringLiteral("onboarding-next")), Qt::LeftButton);
        settle();
    }
    QTest::mouseClick(gate->findChild<QPushButton*>(QStringLiteral("onboarding-start-tour")), Qt::LeftButton);
    settle();
    frames();
    // The fixture did not build this shell, so shell_ is set by hand; tour() reads it in the
    // checks below.
    shell_ = qobject_cast<AppShell*>(gate->mainFrame());
    ASSERT_NE(shell_, nullptr);
    ASSERT_TRUE(tour().isRunning());
    EXPECT_EQ(tour().section(), QStringLiteral("full"));
    EXPECT_EQ(tour().stepIndex(), 0);
    EXPECT_TRUE(tour().targetRect());
}

}  // namespace
}  // namespace fenmor
