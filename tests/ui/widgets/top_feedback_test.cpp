/*
 * Raises success, error and saved notices from a widget and checks what the overlay host then
 * shows: its current banner, or the snack bar at the head of a queue. A new banner replaces the
 * one before it, while saved notices wait their turn. The fixture reads both back by object name
 * and steps time by hand, so the expiry test is exact to the millisecond. A widget outside a host
 * gets no notice.
 */
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include "support/manual_time.h"
#include "ui/kit/dialog_frame.h"
#include "ui/kit/kit_fixture.h"
#include "ui/kit/snack_bar_queue.h"
#include "ui/kit/top_banner.h"
#include "ui/widgets/top_feedback.h"

namespace fenmor {
namespace {

using namespace std::chrono_literals;
using ui::testing::KitTest;

class TopFeedbackTest : public KitTest {
protected:
    QWidget* banner() const { return host().banner().current(); }
    // Empty when no banner is up or it has no message label, so a missing banner fails a text
    // comparison instead of crashing.
    QString bannerText() const {
        const auto* label = banner() ? banner()->findChild<QLabel*>("top-banner-message") : nullptr;
        return label ? label->text() : QString();
    }
    QString snackText() const {
        QWidget* current = host().snackBars().current();
        const auto* label = current ? current->findChild<QLabel*>("snack-bar-message") : nullptr;
        return label ? label->text() : QString();
    }

    fenmor::testing::ManualTime time_;
};

TEST_F(TopFeedbackTest, SuccessAndErrorShowTheirOwnKeyedBanner) {
    TopFeedback::success(field_, "Attachment saved");
    ASSERT_NE(banner(), nullptr);
    EXPECT_EQ(banner()->objectName(), "top-success-notice");
    EXPECT_EQ(bannerText(), "Attachment saved");
    EXPECT_EQ(banner()->findChild<QToolButton*>("top-notice-close")->toolTip(), "Close");

    TopFeedback::error(field_, "Choose a wallet");
    flush();
    EXPECT_EQ(banner()->objectName(), "top-error-notice");
    EXPECT_EQ(bannerText(), "Choose a wallet");
    // Counted after flush(): one layer left means the replaced success banner's layer is gone too.
    EXPECT_EQ(central()->findChildren<ui::OverlayLayer*>().size(), 1);
}

TEST_F(TopFeedbackTest, ASecondErrorReplacesTheFirstAndStaysItsFullFiveSeconds) {
    TopFeedback::error(field_, "First");
    time_.advance(2500ms);
    TopFeedback::error(field_, "Second");
    // Past the first banner's 5 s, the second is still there.
    time_.advance(4000ms);
    EXPECT_EQ(bannerText(), "Second");
    // The second banner is 4000 ms old here; 999 more make 4999, and the last millisecond
    // completes its 5 s.
    time_.advance(999ms);
    EXPECT_EQ(bannerText(), "Second");
    time_.advance(1ms);
    EXPECT_EQ(banner(), nullptr);
}

TEST_F(TopFeedbackTest, TheCloseButtonRemovesTheBannerAtOnce) {
    TopFeedback::success(field_, "Saved");
    QTest::mouseClick(banner()->findChild<QToolButton*>("top-notice-close"), Qt::LeftButton);
    EXPECT_EQ(banner(), nullptr);
}

TEST_F(TopFeedbackTest, ABannerLiesAboveAnOpenDialog) {
    navigator().showDialog<bool>(
        new ui::DialogFrame({.title = "Edit", .cancelLabel = "Cancel", .actionLabel = "Save"}));
    // The error is raised from the dialog's own layer, as a form inside the dialog would do it.
    QWidget* insideDialog = host().topModalLayer();
    TopFeedback::error(insideDialog, "Choose a person");
    EXPECT_GT(zOf(banner()), zOf(host().topModalLayer()));
}

TEST_F(TopFeedbackTest, OutsideAnOverlayHostNothingIsShown) {
    // A widget without a parent has no overlay host above it.
    QWidget loose;
    TopFeedback::error(&loose, "Nowhere");
    showSavedFeedback(&loose, AppLocalizations::active());
    EXPECT_EQ(banner(), nullptr);
    EXPECT_EQ(host().snackBars().current(), nullptr);
}

TEST_F(TopFeedbackTest, SavedFeedbackWaitsBehindTheShownSnackBarAndTwoSavesShowTwice) {
    host().snackBars().show({.message = "Earlier", .duration = 100ms});
    showSavedFeedback(field_, AppLocalizations::active());
    showSavedFeedback(field_, AppLocalizations::active());
    EXPECT_EQ(snackText(), "Earlier");
    EXPECT_EQ(host().snackBars().waiting(), 2);
    time_.advance(100ms);
    EXPECT_EQ(snackText(), QString("Saved"));
    EXPECT_EQ(host().snackBars().current()->objectName(), "saved-feedback");
    EXPECT_EQ(host().snackBars().current()->findChild<QPushButton*>("snack-bar-action"), nullptr);
    host().snackBars().hideCurrent();
    EXPECT_EQ(snackText(), "Saved");
    // Both notices read the same, so the empty queue is what shows that this is the second one.
    EXPECT_EQ(host().snackBars().waiting(), 0);
}

TEST_F(TopFeedbackTest, SavedFeedbackSpeaksTheLanguageGiven) {
    // Built directly and passed in, so the text has to come from the argument and not from the
    // active language.
    const AppLocalizationsAr arabic;
    showSavedFeedback(field_, arabic);
    EXPECT_EQ(snackText(), QString::fromUtf8("تم الحفظ"));
}

}  // namespace
}  // namespace fenmor
