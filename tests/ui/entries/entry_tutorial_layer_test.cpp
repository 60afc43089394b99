// The entry sheet's tour layer: the field walk over a live sheet, its
// positioning and its input guard.

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include "support/manual_time.h"
#include "ui/entries/entry_sheet_fixture.h"
#include "ui/entries/entry_tutorial_layer.h"
#include "ui/tour/tour_positioning.h"
#include "ui/tour/tutorial_spotlight.h"
#include "ui/tour/tutorial_steps.h"

namespace fenmor {
namespace {

// Runs the guided tour laid over an entry sheet that is opened with the tutorial option, and
// checks its highlighted area, its buttons and keys, and how it closes. A test opens the sheet
// through openTour and then drives the card with press, which clicks, settles and lets manual time
// pass so that positioning can finish. Expected positions are measured again from the live sheet
// instead of being written down as numbers. The results, the navigator and the repository then
// show whether the sheet closed and whether anything was saved.
class EntryTutorialLayerTest : public testing::EntrySheetWidgetTest {
protected:
    EntryTutorialLayer* openTour(EntryKind kind = EntryKind::expense) {
        EntrySheetOptions options;
        options.tutorial = true;
        open(kind, options);
        frames();
        return find<EntryTutorialLayer>(QStringLiteral("entry-tutorial-layer"));
    }
    // Positioning runs on frames of manual time, so a step's rectangle is only read after time_
    // has moved. Two frames more than kAttempts pass, which also covers a step whose control is
    // never found.
    void frames(int count = TourPositioning::kAttempts + 2) {
        time_.advance(TourPositioning::kFrame * count);
        settle();
    }
    void press(QPushButton* button) {
        QTest::mouseClick(button, Qt::LeftButton);
        settle();
        frames();
    }
    // Where the step's control is, found as a user sees it.
    static std::optional<QRect> expected(EntryTutorialLayer* layer) {
        // The index comes from the layer itself, and at() throws for a step outside the list, so a
        // wrong index fails the test instead of reading past the end.
        const TutorialStep& step = quickEntryFieldSteps().at(std::size_t(layer->stepIndex()));
        return measureTourTarget(findTourTarget(layer->sheet(), step.targetKey, TourKeyMatch::keyOrDashed), layer);
    }

    testing::ManualTime time_;
};

TEST_F(EntryTutorialLayerTest, WalksTheSevenFieldsOfANewExpenseAndFinishCloses) {
    EntryTutorialLayer* layer = openTour();
    ASSERT_NE(layer, nullptr);
    TutorialSpotlight* spotlight = layer->spotlight();
    const std::vector<TutorialStep>& steps = quickEntryFieldSteps();
    ASSERT_EQ(steps.size(), 7u);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(steps[i].id.toStdString());
        ASSERT_EQ(layer->stepIndex(), int(i));
        // Every field of a new expense is there to be highlighted.
        ASSERT_NE(findTourTarget(layer->sheet(), steps[i].targetKey, TourKeyMatch::keyOrDashed), nullptr);
        EXPECT_TRUE(layer->targetRect());
        EXPECT_EQ(layer->targetRect(), expected(layer));
        EXPECT_EQ(spotlight->target(), layer->targetRect());
        EXPECT_EQ(spotlight->backButton()->isEnabled(), i > 0);
        EXPECT_EQ(spotlight->nextButton()->text(),
                  i + 1 == steps.size() ? QStringLiteral("Finish") : QStringLiteral("Next"));
        // Next is not pressed on the last step, because there the same button reads Finish and
        // would close the sheet before the checks below.
        if (i + 1 < steps.size()) press(spotlight->nextButton());
    }
    // The step's key is only the stem of the control's name: keyOrDashed lets "entry-kind" find
    // the control named "entry-kind-expense".
    EXPECT_EQ(findTourTarget(layer->sheet(), QStringLiteral("entry-kind"), TourKeyMatch::keyOrDashed)->objectName(),
              QStringLiteral("entry-kind-expense"));
    // The loop ended on index 6. Back leads to 5, the first Next returns to 6, and the second
    // press hits Finish.
    press(spotlight->backButton());
    EXPECT_EQ(layer->stepIndex(), 5);
    press(spotlight->nextButton());
    press(spotlight->nextButton());
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], std::nullopt);
    EXPECT_EQ(navigator().depth(), 0);
    EXPECT_TRUE(repository_->entries().isEmpty());
}

TEST_F(EntryTutorialLayerTest, EnterMovesOnWhereverTheFocusSitsOnTheCardAndFinishesAtTheLast) {
    EntryTutorialLayer* layer = openTour();
    ASSERT_NE(layer, nullptr);
    TutorialSpotlight* spotlight = layer->spotlight();
    const int count = int(quickEntryFieldSteps().size());
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(results.empty());
        ASSERT_EQ(layer->stepIndex(), i);
        // Every button of the card in turn, Skip included: Enter is Next.
        QPushButton* focused = i % 2 == 0 ? spotlight->nextButton() : spotlight->skipButton();
        focused->setFocus(Qt::TabFocusReason);
        // Steps 2 and 5 send the keypad's Enter and the others Return, and step 5 does so while
        // Skip has the focus. If Skip acted on the key, the sheet would close and the check for
        // empty results would fail on the next turn.
        QTest::keyClick(focused, i % 3 == 2 ? Qt::Key_Enter : Qt::Key_Return);
        settle();
        frames();
    }
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], std::nullopt);
    EXPECT_TRUE(repository_->entries().isEmpty());
}

TEST_F(EntryTutorialLayerTest, SkipClosesTheSheetWithoutAResult) {
    EntryTutorialLayer* layer = openTour();
    ASSERT_NE(layer, nullptr);
    press(layer->spotlight()->nextButton());
    press(layer->spotlight()->skipButton());
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], std::nullopt);
}

TEST_F(EntryTutorialLayerTest, AFieldNotShownForATransferGetsNoCutOutButTheCardStillMovesOn) {
    EntryTutorialLayer* layer = openTour(EntryKind::transfer);
    ASSERT_NE(layer, nullptr);
    press(layer->spotlight()->nextButton());
    press(layer->spotlight()->nextButton());
    // Pins the order of the steps, since the checks below mean something only if index 2 is the
    // owner field.
    ASSERT_EQ(quickEntryFieldSteps()[2].targetKey, QStringLiteral("entry-owner"));
    EXPECT_EQ(layer->stepIndex(), 2);
    EXPECT_EQ(layer->targetRect(), std::nullopt);
    EXPECT_TRUE(layer->spotlight()->card()->isVisible());
    press(layer->spotlight()->nextButton());
    EXPECT_EQ(layer->stepIndex(), 3);
}

TEST_F(EntryTutorialLayerTest, TheSheetUnderTheSpotlightTakesNoTypingAndNoTaps) {
    EntryTutorialLayer* layer = openTour();
    ASSERT_NE(layer, nullptr);
    auto* amount = find<QLineEdit>(QStringLiteral("entry-amount"));
    ASSERT_NE(amount, nullptr);
    // Even a field that holds the focus gets no keys.
    amount->setFocus();
    QTest::keyClicks(amount, QStringLiteral("125"));
    settle();
    EXPECT_TRUE(amount->text().isEmpty());
    // The focus given to the amount field above has returned to the card.
    EXPECT_TRUE(layer->spotlight()->isAncestorOf(QApplication::focusWidget()));
    // The save button, tapped through the cut-out, does nothing.
    while (layer->stepIndex() < 6) press(layer->spotlight()->nextButton());
    ASSERT_TRUE(layer->targetRect());
    const QPoint centre = layer->mapTo(window_.get(), layer->targetRect()->center());
    // The click goes to the native window, so Qt picks the receiving widget by position as it does
    // for a real tap. A click sent straight to the button would bypass the layer that is under
    // test.
    QTest::mouseClick(window_->windowHandle(), Qt::LeftButton, {}, centre);
    settle();
    EXPECT_TRUE(results.empty());
    EXPECT_TRUE(repository_->entries().isEmpty());
}

TEST_F(EntryTutorialLayerTest, AResizeMeasuresTheControlAgain) {
    EntryTutorialLayer* layer = openTour();
    ASSERT_NE(layer, nullptr);
    press(layer->spotlight()->nextButton());  // the amount block, which spans the sheet's width
    const std::optional<QRect> before = layer->targetRect();
    ASSERT_TRUE(before);
    window_->resize(700, 900);
    settle();
    frames();
    EXPECT_EQ(layer->targetRect(), expected(layer));
    // Shows that the new size really changed the control's rectangle; otherwise a stale
    // measurement could also pass the comparison above.
    EXPECT_NE(layer->targetRect(), before);
}

}  // namespace
}  // namespace fenmor
