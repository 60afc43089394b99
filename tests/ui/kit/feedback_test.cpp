/*
 * Checks the passing messages shown over the window: snack bars, which wait in a queue and show
 * one at a time, and banners, where a new one replaces the old at once. Time moves only when a
 * test calls time_.advance(), so the tests can look just before and exactly at a deadline. Both
 * kinds come from host(), and the stacking tests compare their layers with pages, sheets, dialogs
 * and a lock. Since current() changes with each message and is null when none shows, it is asked
 * again after every change.
 */
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include "support/manual_time.h"
#include "ui/kit/dialog_frame.h"
#include "ui/kit/kit_fixture.h"
#include "ui/kit/snack_bar_queue.h"
#include "ui/kit/top_banner.h"

namespace fenmor::ui {
namespace {

using namespace std::chrono_literals;
using testing::KitTest;

class FeedbackTest : public KitTest {
protected:
    SnackBarQueue& snacks() const { return host().snackBars(); }
    TopBanner& banner() const { return host().banner(); }
    // Gives an empty string both for a missing layer and for a missing label, so a failed lookup
    // fails the comparison instead of crashing. Tests for a message that has gone therefore check
    // current() against null.
    static QString messageOf(const QWidget* layer, const char* label) {
        const auto* text = layer ? layer->findChild<QLabel*>(label) : nullptr;
        return text ? text->text() : QString();
    }
    QString snackText() const { return messageOf(snacks().current(), "snack-bar-message"); }
    QString bannerText() const { return messageOf(banner().current(), "top-banner-message"); }

    // A member, so it is in place before a test body shows its first message and outlasts that
    // body.
    fenmor::testing::ManualTime time_;
};

TEST_F(FeedbackTest, SnackBarsShowOneAtATimeInTheOrderGiven) {
    snacks().show({.message = "Saved", .iconName = "check_circle", .duration = 80ms});
    snacks().show({.message = "Saved again", .duration = 80ms});
    snacks().show({.message = "Third", .duration = 80ms});
    EXPECT_EQ(snackText(), "Saved");
    // The one on screen is not counted: three were given, one shows, two wait.
    EXPECT_EQ(snacks().waiting(), 2);
    time_.advance(79ms);
    EXPECT_EQ(snackText(), "Saved");
    time_.advance(1ms);
    EXPECT_EQ(snackText(), QString("Saved again"));
    // Moves the queue on at once, with none of the second message's 80 ms used up.
    snacks().hideCurrent();
    EXPECT_EQ(snackText(), "Third");
    // The third message's time counts from when it appeared, not from when it was queued: it came
    // up at 80 ms and leaves at 160.
    time_.advance(80ms);
    EXPECT_EQ(snacks().current(), nullptr);
    EXPECT_EQ(snacks().waiting(), 0);
}

TEST_F(FeedbackTest, ASnackBarActionRunsOnceAfterTheSnackBarHasGone) {
    QStringList log;
    // The log records whether a snack bar still showed while the action ran. It must read "no", so
    // that a message shown from inside the action appears at once instead of queueing behind the
    // old one.
    snacks().show({.message = "Saved", .duration = 5s, .actionLabel = "Undo", .onAction = [&] {
                       log << QStringLiteral("undo, shown: %1").arg(snacks().current() ? "yes" : "no");
                       // A failed undo reports through the same queue.
                       snacks().show({.message = "Operation failed"});
                   }});
    auto* undo = snacks().current()->findChild<QPushButton*>("snack-bar-action");
    ASSERT_NE(undo, nullptr);
    EXPECT_EQ(undo->text(), "Undo");
    QTest::mouseClick(undo, Qt::LeftButton);
    // Comparing the whole list also proves that the action ran just once.
    EXPECT_EQ(log, QStringList{"undo, shown: no"});
    EXPECT_EQ(snackText(), "Operation failed");
}

TEST_F(FeedbackTest, ASnackBarSitsOnTheTopPageUnderTheSheetsAboveIt) {
    navigator().pushPage<bool>(new QLabel("page"), {});
    snacks().show({.message = "Saved"});
    QWidget* snack = snacks().current();
    const QList<OverlayLayer*> withPage = host().layers();
    // The host lists its layers from bottom to top, so the last one is uppermost.
    EXPECT_EQ(withPage.last(), snack);
    // Not modal: it takes no focus and covers only its own strip at the bottom.
    EXPECT_LT(snack->geometry().height(), central()->height() / 4);
    EXPECT_GT(snack->geometry().top(), central()->height() / 2);

    navigator().showSheet<bool>(new QLabel("sheet"), {});
    const QList<OverlayLayer*> withSheet = host().layers();
    // Checked twice, in the host's own list and by the widgets' stacking, since the two must
    // agree.
    EXPECT_LT(withSheet.indexOf(static_cast<OverlayLayer*>(snack)), withSheet.indexOf(host().topModalLayer()));
    EXPECT_LT(zOf(snack), zOf(host().topModalLayer()));
    // A page pushed now carries the snack bar above it.
    navigator().pushPage<bool>(new QLabel("second page"), {});
    EXPECT_GT(zOf(snack), zOf(host().topModalLayer()));
}

TEST_F(FeedbackTest, ANewBannerReplacesTheOldOneAndTheOldTimerLeavesItAlone) {
    banner().show({.message = "First failure", .kind = BannerKind::error, .duration = 60ms});
    const int firstSerial = banner().serial();
    EXPECT_EQ(banner().current()->objectName(), "top-banner");
    banner().show(
        {.message = "Second failure", .kind = BannerKind::error, .duration = 400ms, .objectName = "top-error-notice"});
    // Each shown banner raises the serial by one, so a replacement can be told from the banner
    // before it.
    EXPECT_EQ(banner().serial(), firstSerial + 1);
    EXPECT_EQ(bannerText(), "Second failure");
    flush();
    // Counted after flush(), by which time the replaced banner's layer must have left the window.
    EXPECT_EQ(central()->findChildren<OverlayLayer*>().size(), 1);
    time_.advance(150ms);  // past the first banner's 60 ms
    EXPECT_EQ(bannerText(), "Second failure");
    // 150 and 249 make 399 ms, one short of the second banner's 400; the last step reaches it.
    time_.advance(249ms);
    EXPECT_EQ(bannerText(), "Second failure");
    time_.advance(1ms);
    EXPECT_EQ(banner().current(), nullptr);
}

TEST_F(FeedbackTest, TheCloseButtonHidesTheBannerAtOnce) {
    // No time passes in this test, so only the click can take the banner down.
    banner().show({.message = "Saved", .closeTooltip = "Close", .closeObjectName = "banner-close"});
    auto* close = banner().current()->findChild<QToolButton*>("banner-close");
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->toolTip(), "Close");
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_EQ(banner().current(), nullptr);
    banner().hide();  // nothing shown: nothing happens
    EXPECT_EQ(banner().current(), nullptr);
}

TEST_F(FeedbackTest, TheBannerLiesAboveDialogsAndSheetsAndUnderTheLock) {
    navigator().showSheet<bool>(new QLabel("sheet"), {});
    navigator().showDialog<bool>(new DialogFrame({.title = "Edit", .cancelLabel = "Cancel", .actionLabel = "Save"}));
    banner().show({.message = "Saved", .kind = BannerKind::success});
    QWidget* shown = banner().current();
    EXPECT_GT(zOf(shown), zOf(host().topModalLayer()));
    EXPECT_GE(shown->y(), 0);
    EXPECT_LT(shown->geometry().bottom(), central()->height() / 3);
    EXPECT_LE(shown->width(), 640);

    // A dialog opened after the banner still lies under it.
    navigator().showDialog<bool>(new DialogFrame({.title = "Second"}));
    EXPECT_GT(zOf(shown), zOf(host().topModalLayer()));

    auto* lock = new OverlayLayer(OverlayBand::lock);
    lock->setAutoFillBackground(true);
    host().addLayer(lock);
    EXPECT_GT(zOf(lock), zOf(shown));
    // A banner shown while locked stays under the lock screen.
    banner().show({.message = "Later"});
    EXPECT_GT(zOf(lock), zOf(banner().current()));
    // The banner shown last does not count as modal, so the lock remains the top modal layer.
    EXPECT_EQ(host().topModalLayer(), lock);
}

TEST_F(FeedbackTest, WithMotionTheBannerSlidesInAndWithoutItLandsAtOnce) {
    banner().show({.message = "Saved"});
    // Taken while motion is still reduced, so this is the final place at once; it serves as the
    // reference for the sliding banner below.
    const QRect landed = banner().current()->geometry();
    banner().hide();
    // Must come before the next show(), which then starts above the landing place.
    ReducedMotion::setOverride(false);
    banner().show({.message = "Saved"});
    EXPECT_LT(banner().current()->y(), landed.y());
    time_.advance(100ms);
    EXPECT_NE(banner().current()->geometry(), landed) << "still sliding";
    // Brings the total to 300 ms, by which the slide has ended.
    time_.advance(200ms);
    EXPECT_EQ(banner().current()->geometry(), landed);
}

}  // namespace
}  // namespace fenmor::ui
