// Finding, scrolling to and measuring a tour target on a small widget tree.

#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <tuple>

#include "support/event_loop.h"
#include "support/manual_time.h"
#include "support/windows.h"
#include "ui/kit/reduced_motion.h"
#include "ui/tour/tour_positioning.h"
#include "ui/tour/tutorial_spotlight.h"

namespace fenmor {
namespace {

using namespace std::chrono_literals;

class TourPositioningTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::ReducedMotion::setOverride(true);
        window_ = std::make_unique<QWidget>();
        window_->resize(400, 300);
        auto* column = new QVBoxLayout(window_.get());
        column->setContentsMargins(10, 20, 10, 0);
        for (const char* name : {"entry-kindness", "entry-kind-expense", "entry-amount", "entry-amount-container"}) {
            auto* row = new QWidget(window_.get());
            row->setObjectName(QString::fromLatin1(name));
            row->setFixedHeight(30);
            column->addWidget(row);
        }
        column->addStretch(1);
        window_->show();
        EXPECT_TRUE(testing::isExposedNow(window_.get()));
    }
    void TearDown() override { ui::ReducedMotion::setOverride(std::nullopt); }

    struct Outcome {
        bool done = false;
        std::optional<QRect> rect;
    };
    TourPositioner* run(const QString& key, TourKeyMatch match, Outcome& outcome, QWidget* root = nullptr,
                        const QWidget* floating = nullptr) {
        auto* positioner = new TourPositioner(
            {.root = root ? root : window_.get(),
             .frame = window_.get(),
             .key = key,
             .match = match,
             .floating = floating},
            [&outcome](std::optional<QRect> rect) {
                outcome.done = true;
                outcome.rect = rect;
            },
            window_.get());
        positioner->start();
        return positioner;
    }

    testing::ManualTime time_;
    std::unique_ptr<QWidget> window_;
};

TEST_F(TourPositioningTest, KeysMatchExactlyOrByADashedPrefix) {
    struct Row {
        const char* key;
        TourKeyMatch match;
        const char* found;  // nullptr: nothing
    };
    for (const Row& row : {
             // The type picker of an expense is found by its prefix; "entry-kindness" is no kind.
             Row{"entry-kind", TourKeyMatch::keyOrDashed, "entry-kind-expense"},
             Row{"entry-kind", TourKeyMatch::exact, nullptr},
             // The amount block by its exact key, not the amount field before it.
             Row{"entry-amount-container", TourKeyMatch::keyOrDashed, "entry-amount-container"},
             Row{"entry-amount", TourKeyMatch::keyOrDashed, "entry-amount"},
             Row{"entry-owner", TourKeyMatch::keyOrDashed, nullptr},
             Row{"", TourKeyMatch::keyOrDashed, nullptr},
         }) {
        SCOPED_TRACE(row.key);
        QWidget* found = findTourTarget(window_.get(), QString::fromLatin1(row.key), row.match);
        EXPECT_EQ(found ? found->objectName() : QString(), row.found ? QString::fromLatin1(row.found) : QString());
    }
}

TEST_F(TourPositioningTest, AHiddenControlOrOneInsideTheSkippedTreeIsNoTarget) {
    QWidget* amount = window_->findChild<QWidget*>(QStringLiteral("entry-amount-container"));
    amount->hide();
    EXPECT_EQ(findTourTarget(window_.get(), QStringLiteral("entry-amount-container"), TourKeyMatch::exact), nullptr);
    amount->show();
    TutorialSpotlight spotlight(window_.get());
    auto* inside = new QWidget(&spotlight);
    inside->setObjectName(QStringLiteral("entry-owner"));
    spotlight.show();
    EXPECT_EQ(findTourTarget(window_.get(), QStringLiteral("entry-owner"), TourKeyMatch::exact, &spotlight), nullptr);
    EXPECT_EQ(findTourTarget(window_.get(), QStringLiteral("entry-owner"), TourKeyMatch::exact), inside);
}

TEST_F(TourPositioningTest, AFoundTargetIsMeasuredInTheFramesCoordinates) {
    Outcome outcome;
    run(QStringLiteral("entry-kind"), TourKeyMatch::keyOrDashed, outcome);
    ASSERT_TRUE(outcome.done);
    QWidget* kind = window_->findChild<QWidget*>(QStringLiteral("entry-kind-expense"));
    EXPECT_EQ(outcome.rect, QRect(kind->mapTo(window_.get(), QPoint(0, 0)), kind->size()));
    EXPECT_EQ(outcome.rect->left(), 10);
}

TEST_F(TourPositioningTest, AMissingTargetIsLookedForSixFramesThenGivesNoRectangle) {
    Outcome outcome;
    QPointer<TourPositioner> positioner = run(QStringLiteral("entry-owner"), TourKeyMatch::keyOrDashed, outcome);
    for (int attempt = 1; attempt < TourPositioning::kAttempts; ++attempt) {
        ASSERT_FALSE(outcome.done) << attempt;
        EXPECT_EQ(positioner->attemptsMade(), attempt);
        time_.advance(TourPositioning::kFrame);
    }
    EXPECT_TRUE(outcome.done);
    EXPECT_EQ(outcome.rect, std::nullopt);
    // Nothing keeps running after the last attempt.
    time_.advance(1s);
    EXPECT_EQ(time_.running(), 0);
}

TEST_F(TourPositioningTest, ATargetThatAppearsWithinTheAttemptsIsFound) {
    auto* late = new QWidget(window_.get());
    late->setObjectName(QStringLiteral("entry-owner-cash"));
    late->setGeometry(50, 200, 80, 20);
    Outcome outcome;
    run(QStringLiteral("entry-owner"), TourKeyMatch::keyOrDashed, outcome);
    time_.advance(TourPositioning::kFrame * 3);
    EXPECT_FALSE(outcome.done);
    late->show();
    time_.advance(TourPositioning::kFrame);
    ASSERT_TRUE(outcome.done);
    EXPECT_EQ(outcome.rect, QRect(50, 200, 80, 20));
}

TEST_F(TourPositioningTest, ScrollsJustFarEnoughToShowTheTargetAndKeepsATallOnesTopInSight) {
    auto* area = new QScrollArea(window_.get());
    area->setGeometry(0, 0, 300, 200);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    content->setFixedSize(300, 1000);
    for (auto [name, top, height] :
         {std::tuple{"near", 50, 40}, std::tuple{"far", 600, 40}, std::tuple{"tall", 300, 500}}) {
        auto* child = new QWidget(content);
        child->setObjectName(QString::fromLatin1(name));
        child->setGeometry(0, top, 100, height);
    }
    area->setWidget(content);
    area->show();
    area->raise();
    testing::settle();
    QScrollBar* bar = area->verticalScrollBar();

    struct Row {
        const char* key;
        int from;
        int to;        // the scroll position afterwards
        int shownTop;  // the target's top in the frame afterwards
    };
    for (const Row& row : {
             // The view is 200 high; 16 inside each edge is kept clear, so
             // that the lit outline is drawn whole.
             Row{"near", 0, 0, 50},      // already shown: no move
             Row{"far", 0, 456, 144},    // its bottom (640) comes to 184, 16 above the view's end
             Row{"near", 440, 34, 16},   // above the start: back to 16 below it
             Row{"tall", 0, 284, 16},    // taller than the view: its top stays 16 below the start
             Row{"far", 1000, 584, 16},  // the position is clamped at the far end first
         }) {
        SCOPED_TRACE(std::string(row.key) + " from " + std::to_string(row.from));
        bar->setValue(row.from);
        Outcome outcome;
        run(QString::fromLatin1(row.key), TourKeyMatch::exact, outcome, area);
        ASSERT_TRUE(outcome.done);
        EXPECT_EQ(bar->value(), row.to);
        ASSERT_TRUE(outcome.rect);
        EXPECT_EQ(outcome.rect->top(), row.shownTop);
    }
}

TEST_F(TourPositioningTest, AControlFloatingOverTheViewsEndKeepsTheTargetAboveIt) {
    auto* area = new QScrollArea(window_.get());
    area->setGeometry(0, 0, 300, 200);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    content->setFixedSize(300, 1000);
    for (auto [name, top] : {std::tuple{"near", 50}, std::tuple{"under", 120}, std::tuple{"far", 600}}) {
        auto* child = new QWidget(content);
        child->setObjectName(QString::fromLatin1(name));
        child->setGeometry(0, top, 100, 40);
    }
    area->setWidget(content);
    area->show();
    // The add button: 56 high, over the view's lower end, beside the targets.
    auto* button = new QWidget(window_.get());
    button->setGeometry(220, 130, 56, 56);
    button->show();
    button->raise();
    testing::settle();
    QScrollBar* bar = area->verticalScrollBar();

    // For the tour the view ends 16 above the button, at 114.
    struct Row {
        const char* key;
        bool buttonShown;
        int to;
        int shownTop;
    };
    for (const Row& row : {
             Row{"near", true, 0, 50},     // ends at 90: clear of it, no move
             Row{"under", true, 46, 74},   // ends at 160, under the button: moved up by 46
             Row{"far", true, 526, 74},    // its bottom comes to 114, not to the view's end
             Row{"far", false, 456, 144},  // a hidden button covers nothing: 16 above the view's end
         }) {
        SCOPED_TRACE(std::string(row.key) + (row.buttonShown ? " with the button" : " without it"));
        button->setVisible(row.buttonShown);
        bar->setValue(0);
        Outcome outcome;
        run(QString::fromLatin1(row.key), TourKeyMatch::exact, outcome, area, button);
        ASSERT_TRUE(outcome.done);
        EXPECT_EQ(bar->value(), row.to);
        ASSERT_TRUE(outcome.rect);
        EXPECT_EQ(outcome.rect->top(), row.shownTop);
    }
}

TEST_F(TourPositioningTest, TheScrollIsAnimatedAndTheRectangleMeasuredAfterIt) {
    ui::ReducedMotion::setOverride(false);
    auto* area = new QScrollArea(window_.get());
    area->setGeometry(0, 0, 300, 200);
    area->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget;
    content->setFixedSize(280, 1000);
    auto* far = new QWidget(content);
    far->setObjectName(QStringLiteral("far"));
    far->setGeometry(0, 600, 100, 40);
    area->setWidget(content);
    area->show();
    area->raise();
    testing::settle();
    Outcome outcome;
    run(QStringLiteral("far"), TourKeyMatch::exact, outcome, area);
    // Measured once the scroll has come to rest, not before.
    time_.advance(100ms);
    EXPECT_FALSE(outcome.done);
    time_.advance(200ms);
    ASSERT_TRUE(outcome.done);
    EXPECT_EQ(area->verticalScrollBar()->value(), 456);  // its bottom 16 above the view's end
    EXPECT_EQ(outcome.rect, QRect(0, 144, 100, 40));
}

TEST_F(TourPositioningTest, ADroppedRunNeverAnswers) {
    Outcome outcome;
    QPointer<TourPositioner> positioner = run(QStringLiteral("entry-owner"), TourKeyMatch::exact, outcome);
    delete positioner.data();
    time_.advance(1s);
    EXPECT_FALSE(outcome.done);
}

TEST(TutorialSpotlightPlacement, TheCardSitsAtTheTopOnlyForATargetCentredAtOrBelow48Percent) {
    struct Row {
        std::optional<QRect> target;
        bool top;
    };
    // Height 1000: the line lies at 480.
    for (const Row& row :
         {Row{std::nullopt, false}, Row{QRect(0, 470, 10, 20), true}, Row{QRect(0, 469, 10, 20), false},
          Row{QRect(0, 900, 10, 20), true}, Row{QRect(0, 0, 10, 20), false}}) {
        SCOPED_TRACE(row.target ? row.target->top() : -1);
        EXPECT_EQ(TutorialSpotlight::cardAtTop(row.target, 1000), row.top);
    }
}

// The card never hides the lit part of its target: over a 700 high overlay,
// it changes sides when only the other one holds it, and a target too tall
// for either side is lit from its top down to just above the card.
TEST(TutorialSpotlightPlacement, TheCardStandsClearOfWhatIsLit) {
    struct Row {
        const char* what;
        std::optional<QRect> target;
        int cardHeight;
        int cardTop;
        std::optional<QRect> lit;
    };
    const QRect small(0, 100, 10, 20);
    const QRect low(0, 400, 10, 20);
    const QRect band(0, 330, 10, 30);  // centred just below the 48 % line
    const QRect list(0, 80, 10, 500);
    const QRect deep(0, 330, 10, 370);
    for (const Row& row : {
             Row{"no target", std::nullopt, 200, 484, std::nullopt},
             Row{"high: below it", small, 200, 484, small},
             Row{"low: above it", low, 200, 16, low},
             Row{"no room above: below it", band, 300, 384, band},
             Row{"a whole list: its top lit above the card", list, 200, 484, QRect(0, 80, 10, 382)},
             Row{"too little left to light: as the rule says", deep, 300, 16, deep},
         }) {
        SCOPED_TRACE(row.what);
        const TutorialSpotlight::Placement placement = TutorialSpotlight::place(row.target, 700, row.cardHeight);
        EXPECT_EQ(placement.cardTop, row.cardTop);
        EXPECT_EQ(placement.lit, row.lit);
        if (row.lit && row.target != deep) {
            const QRect card(0, placement.cardTop, 10, row.cardHeight);
            EXPECT_FALSE(card.intersects(TutorialSpotlight::cutOut(*placement.lit).toAlignedRect()));
        }
    }
}

}  // namespace
}  // namespace fenmor
