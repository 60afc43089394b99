// The help and tutorial page: its entries, replaying a section from it over
// the main frame, and resetting the progress.

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "frame_services/diagnostics/diagnostic_event_log.h"
#include "support/manual_time.h"
#include "ui/kit/dialog_frame.h"
#include "ui/shell_fixture.h"
#include "ui/tour/tour_engine.h"
#include "ui/tour/tour_positioning.h"
#include "ui/tour/tutorial_help_screen.h"
#include "ui/tour/tutorial_steps.h"

namespace fenmor {
namespace {

// Drives the help page by mouse through the shell of the base fixture. openHelp() has to run
// before choose(), which looks for its card in the route on top.
class TutorialHelpTest : public testing::ShellTest {
protected:
    // Opens the help page from the settings page: page 5 on a wide window,
    // the pushed settings page on a narrow one.
    void openHelp(bool wide) {
        if (wide) {
            shell_->selectPage(ShellPage::settings);
        } else {
            QTest::mouseClick(find<QToolButton>(QStringLiteral("mobile-settings")), Qt::LeftButton);
        }
        settle();
        QWidget* help = nullptr;
        // More than one widget can carry this name, and a hidden one is no use for a click, so the
        // visible one is picked.
        for (QWidget* tile : window_->findChildren<QWidget*>(QStringLiteral("settings-help"))) {
            if (tile->isVisible()) help = tile;
        }
        ASSERT_NE(help, nullptr);
        QTest::mouseClick(help, Qt::LeftButton);
        settle();
        // Confirms that the help page is on top, because the tests go on to search topRoute() for
        // its cards and buttons.
        ASSERT_EQ(topRouteKey(), QStringLiteral("tutorial-help-page"));
    }
    // Clicks the card named after the section, for example tutorial-section-wallets. The section
    // must be one that the page lists, since the widget found is clicked without a check.
    void choose(const QString& section) {
        QTest::mouseClick(topRoute()->findChild<QAbstractButton*>(QStringLiteral("tutorial-section-") + section),
                          Qt::LeftButton);
        settle();
        // The clock moves only by hand, so the tour's timed work needs these eight frames before a
        // test looks at the result.
        time_.advance(TourPositioning::kFrame * 8);
        settle();
    }

    testing::ManualTime time_;
};

TEST_F(TutorialHelpTest, ListsEverySectionInOrderThenTheResetButton) {
    show(1100);
    openHelp(true);
    // The page puts the full tour first, while tutorialSections() names the same ten sections with
    // "full" at the end.
    const QStringList expected = {QStringLiteral("full"),         QStringLiteral("home"),
                                  QStringLiteral("transactions"), QStringLiteral("wallets"),
                                  QStringLiteral("people"),       QStringLiteral("reports"),
                                  QStringLiteral("quick_entry"),  QStringLiteral("debt"),
                                  QStringLiteral("sync"),         QStringLiteral("backup_security")};
    EXPECT_EQ(TutorialHelpScreen::sections(), expected);
    const QStringList titles = {QStringLiteral("Full App Tour"), QStringLiteral("Home"),
                                QStringLiteral("Transactions"),  QStringLiteral("Wallets"),
                                QStringLiteral("People"),        QStringLiteral("Reports"),
                                QStringLiteral("Quick Entry"),   QStringLiteral("Debt"),
                                QStringLiteral("Sync"),          QStringLiteral("Backup & Security")};
    QList<QAbstractButton*> cards;
    for (auto* button : topRoute()->findChildren<QAbstractButton*>()) {
        if (button->objectName().startsWith(QStringLiteral("tutorial-section-"))) cards.append(button);
    }
    // Stops the test on a wrong count, because the loop below uses one index for the cards, the
    // names and the titles.
    ASSERT_EQ(cards.size(), expected.size());
    // The search returns widgets in the order of the object tree, so they are sorted by height to
    // check what a reader sees from top to bottom. y() is relative to the parent, so this order,
    // and the check of the reset button below, count on a common parent.
    std::sort(cards.begin(), cards.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
    for (qsizetype i = 0; i < cards.size(); ++i) {
        EXPECT_EQ(cards[i]->objectName(), QStringLiteral("tutorial-section-") + expected[i]);
        EXPECT_EQ(cards[i]->text(), titles[i]);
        // Every section of the page has steps to show.
        EXPECT_FALSE(stepsForSection(expected[i]).empty()) << expected[i].toStdString();
    }
    auto* reset = topRoute()->findChild<QPushButton*>(QStringLiteral("tutorial-reset-progress"));
    ASSERT_NE(reset, nullptr);
    EXPECT_EQ(reset->text(), QStringLiteral("Reset Tutorial Progress"));
    EXPECT_GT(reset->y(), cards.last()->y());
}

// On a wide window settings is the frame's current page, so the tour returns there. On a narrow
// one settings is only pushed over the frame, whose current page is still home, so home comes
// back.
TEST_F(TutorialHelpTest, ASectionStartsOverTheMainFrameAndTheTourReturnsToThePageShownBefore) {
    struct Row {
        const char* name;
        int width;
        ShellPage pageAfter;  // the frame page shown again at the end
    };
    for (const Row& row : {Row{"wide window, settings as a frame page", 1100, ShellPage::settings},
                           Row{"narrow window, pushed settings page", 600, ShellPage::home}}) {
        SCOPED_TRACE(row.name);
        show(row.width);
        // The two widths lie on either side of kCompactBelow, which decides how openHelp() reaches
        // the settings page.
        openHelp(row.width >= AppShell::kCompactBelow);
        choose(QStringLiteral("wallets"));
        // The help page and the pushed settings page are gone.
        EXPECT_EQ(navigator().depth(), 0);
        ASSERT_TRUE(shell_->tour()->isRunning());
        EXPECT_EQ(shell_->tour()->section(), QStringLiteral("wallets"));
        // Both steps of this section, wallets.list and wallets.add, are on the wallets page. The
        // second move below passes the last step, ends the tour and brings the earlier page back.
        EXPECT_EQ(shell_->currentPage(), ShellPage::wallets);
        while (shell_->tour()->isRunning()) shell_->tour()->moveTour(+1);
        EXPECT_EQ(shell_->currentPage(), row.pageAfter);
    }
}

TEST_F(TutorialHelpTest, TheSameSectionChosenTwiceStartsTwiceAndRecordsEachReplay) {
    testing::TempFolder logs;
    const auto log = DiagnosticEventLog::open(logs.path());
    // Set before show(), so that the log is in place when the shell opens. The fixture gets a
    // plain pointer; the test keeps the ownership.
    eventLog_ = log.get();
    show(1100);
    for (int round = 0; round < 2; ++round) {
        openHelp(true);
        choose(QStringLiteral("people"));
        ASSERT_TRUE(shell_->tour()->isRunning()) << round;
        // Ends the tour before the next round, so that a tour left running cannot satisfy the
        // check there.
        shell_->tour()->endTour(false);
    }
    int replays = 0;
    // Each comparison adds 0 or 1, so only the replay events are counted and others in the log do
    // not matter.
    for (const DiagnosticEvent& event : log->entries()) replays += event.code == DiagnosticEventCode::tutorialReplayed;
    EXPECT_EQ(replays, 2);
}

TEST_F(TutorialHelpTest, ResettingAsksFirstThenClearsTheFinishedSections) {
    show(1100);
    struct Row {
        const char* name;
        bool confirm;
        const char* stored;  // before
        const char* after;
    };
    for (const Row& row :
         {Row{"cancelled", false, "home,wallets", "home,wallets"}, Row{"confirmed", true, "home,wallets", ""},
          Row{"confirmed with nothing finished", true, "", ""}}) {
        SCOPED_TRACE(row.name);
        // Written straight to the repository, so each row begins with its own value whatever the
        // row before left behind.
        repository_->setSetting(settings_keys::tutorialCompletedSections, QString::fromLatin1(row.stored));
        openHelp(true);
        // The message of an earlier confirmed row could still be on show and would be taken for
        // this row's answer.
        snacks().hideCurrent();
        settle();
        QTest::mouseClick(topRoute()->findChild<QPushButton*>(QStringLiteral("tutorial-reset-progress")),
                          Qt::LeftButton);
        settle();
        auto* dialog = qobject_cast<ui::DialogFrame*>(topRoute());
        ASSERT_NE(dialog, nullptr);
        bool asked = false;
        for (const QLabel* label : dialog->findChildren<QLabel*>()) {
            // Searches the text of each label, so the question may stand in whichever label of the
            // dialog holds it.
            asked |= label->text() ==
                     QStringLiteral("Reset tutorial progress? Your financial data and settings will stay unchanged.");
        }
        EXPECT_TRUE(asked);
        EXPECT_EQ(dialog->actionButton()->text(), QStringLiteral("Reset Tutorial Progress"));
        QTest::mouseClick(row.confirm ? dialog->actionButton() : dialog->cancelButton(), Qt::LeftButton);
        settle();
        EXPECT_EQ(repository_->setting(settings_keys::tutorialCompletedSections), QString::fromLatin1(row.after));
        // The message follows the confirmation and not the stored value: it also appears when
        // there was nothing to clear, and stays away after a cancel.
        EXPECT_EQ(shown(QStringLiteral("tutorial-reset-done")), row.confirm);
        // Either answer closes the dialog alone and leaves the help page on top.
        EXPECT_EQ(topRouteKey(), QStringLiteral("tutorial-help-page"));
        // The next row opens the help page again from the frame, so nothing may stay pushed over
        // it.
        navigator().closeAll();
        settle();
    }
}

}  // namespace
}  // namespace fenmor
