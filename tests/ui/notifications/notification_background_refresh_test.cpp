// The notification settings page and the loan reminder control over a service
// started as the application starts it: their refreshes read the ledger on a
// worker. What they schedule is what the direct refresh would; the page and
// the control stay busy until that result is in; requests that arrive while a
// refresh runs share one more cycle, and none of them is lost.

#include <QThreadPool>
#include <algorithm>
#include <functional>

#include "database/sql.h"
#include "frame_services/notifications/notification_vocabulary.h"
#include "support/manual_time.h"
#include "ui/kit/toggle_switch.h"
#include "ui/notifications/notification_fixture.h"
#include "ui/notifications/notification_settings_screen.h"
#include "ui/widgets/loan_reminder_control.h"

namespace fenmor::testing {
namespace {

class BackgroundRefreshTest : public NotificationPagesTest {
protected:
    BackgroundRefreshTest() { startsInBackground_ = true; }

    void SetUp() override {
        NotificationPagesTest::SetUp();
        repository->setSetting(notification_keys::enabled, QStringLiteral("true"));
        // Two loans from Amal due on Saturday 15 March: the first one's
        // reminder is due today at 09:00, the second one's comes on Friday.
        soon_ = loanDue("2025-03-15T10:00:00Z");
        later_ = loanDue("2025-03-15T10:00:00Z");
        repository->setSetting(loanReminderKey(soon_), QStringLiteral("3"));
        repository->setSetting(loanReminderKey(later_), QStringLiteral("1"));
        root_ = openWith(withService());
        page_ = new NotificationSettingsScreen(withService(), root_);
        root_->layout()->addWidget(page_);
        settle();
        ASSERT_TRUE(idle());
        // What the start-up's own refresh would show is shown; the tests
        // look at what their changes add.
        service_->refreshInBackground();
        ASSERT_TRUE(waitUntil([this] { return idle(); }));
        shownAtStart_ = gateway_->shown.size();
    }

    QString loanDue(const char* due) {
        EntryDraft d = draft(EntryKind::income, FinancialRole::borrow, 20000, amal, "2025-03-01T08:00:00Z");
        d.dueAt = utc(due);
        const QString principal = repository->saveEntry(d);
        for (const LoanRecord& loan : repository->loans()) {
            if (loan.principalEntryId == principal) return loan.id;
        }
        ADD_FAILURE() << "no loan for the entry";
        return {};
    }
    LoanReminderControl* showControl(const QString& loanId) {
        auto* control = new LoanReminderControl(withService(), loanId, root_);
        root_->layout()->addWidget(control);
        settle();
        return control;
    }
    bool idle() const { return !service_->isRefreshing() && !page_->isBusy(); }
    // Upcoming reminders in the inbox, by the id of their alert.
    std::vector<int> upcoming() const {
        std::vector<int> ids;
        for (const InboxNotification& item : service_->inbox()->items()) {
            if (item.upcoming) ids.push_back(item.sourceId);
        }
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    std::vector<int> shownSinceStart() const {
        std::vector<int> ids;
        for (std::size_t i = shownAtStart_; i < gateway_->shown.size(); ++i) ids.push_back(gateway_->shown[i].id);
        return ids;
    }
    // A direct refresh after the background one adds nothing: the background
    // one scheduled all of it, from a read that saw the change.
    void expectDirectRefreshAddsNothing() {
        const std::vector<InboxNotification> items = service_->inbox()->items();
        const std::size_t shown = gateway_->shown.size();
        service_->refreshDebtReminders();
        EXPECT_EQ(gateway_->shown.size(), shown);
        EXPECT_EQ(service_->inbox()->items(), items);
    }
    QString message() const { return page_->message().value_or(QStringLiteral("<none>")); }

    ManualTime time;
    QWidget* root_ = nullptr;
    NotificationSettingsScreen* page_ = nullptr;
    QString soon_;
    QString later_;
    std::size_t shownAtStart_ = 0;
};

struct PageChange {
    const char* name;
    // What the user does on the page; the click starts the refresh.
    std::function<void(NotificationSettingsScreen&)> act;
    // Whether the loan reminder coming on Friday is still planned afterwards.
    bool fridayPlanned;
    // Whether the daily cap alert is shown.
    bool capShown;
    const char* message;
};

void PrintTo(const PageChange& c, std::ostream* os) { *os << c.name; }

class PageChangeTest : public BackgroundRefreshTest, public ::testing::WithParamInterface<PageChange> {};

TEST_P(PageChangeTest, SchedulesWhatTheDirectRefreshWouldOnceTheReadIsBack) {
    const PageChange c = GetParam();
    expense(5000, "2025-03-12T07:00:00Z");
    EXPECT_EQ(upcoming(), std::vector<int>{debtNotificationId(later_)});
    const int failures = failuresLogged();

    c.act(*page_);
    // Nothing is applied on the UI thread before the writer thread has
    // written the change and the worker's read is back, and the page shows
    // it is still at work.
    EXPECT_TRUE(repository->queuedWrites() > 0 || service_->isRefreshing());
    EXPECT_TRUE(page_->isBusy());
    EXPECT_FALSE(page_->masterSwitch()->isEnabled());
    EXPECT_EQ(message(), "<none>");
    EXPECT_EQ(upcoming(), std::vector<int>{debtNotificationId(later_)});
    EXPECT_EQ(service_->refreshes, 0) << "the direct refresh is not what the page asked for";

    ASSERT_TRUE(waitUntil([this] { return idle(); }));
    EXPECT_EQ(upcoming(), c.fridayPlanned ? std::vector<int>{debtNotificationId(later_)} : std::vector<int>{});
    EXPECT_EQ(shownSinceStart(), c.capShown ? std::vector<int>{dailyCapNotificationId} : std::vector<int>{});
    EXPECT_EQ(message(), c.message);
    EXPECT_TRUE(page_->masterSwitch()->isEnabled());
    EXPECT_TRUE(find<QPushButton>("save-alert-limits")->isEnabled());
    EXPECT_EQ(failuresLogged(), failures);
    expectDirectRefreshAddsNothing();
}

INSTANTIATE_TEST_SUITE_P(Changes, PageChangeTest,
                         ::testing::Values(PageChange{"debtRemindersOff",
                                                      [](NotificationSettingsScreen& page) {
                                                          page.categorySwitch(notification_keys::debt)->click();
                                                      },
                                                      false, false, "<none>"},
                                           PageChange{"notificationsOff",
                                                      [](NotificationSettingsScreen& page) { page.setMaster(false); },
                                                      false, false, "<none>"},
                                           PageChange{"dailyCapBelowTodaysSpending",
                                                      [](NotificationSettingsScreen& page) {
                                                          page.dailyCapField()->setText(QStringLiteral("40"));
                                                          page.saveLimits();
                                                      },
                                                      true, true, "Alert limits saved."}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BackgroundRefreshTest, ALoanReminderChoiceShowsWhileItsRefreshRunsAndHoldsOnceItIsIn) {
    LoanReminderControl* control = showControl(later_);
    EXPECT_EQ(control->dropDown()->currentText(), "One day before");
    // A week ahead of Saturday is last Saturday: the reminder is due now.
    control->choose(QStringLiteral("7"));
    EXPECT_TRUE(control->isBusy());
    EXPECT_FALSE(control->dropDown()->isEnabled());
    EXPECT_EQ(control->dropDown()->currentText(), "One week before") << "the choice, not the old value, while it runs";
    EXPECT_TRUE(shownSinceStart().empty());
    EXPECT_EQ(repository->setting(loanReminderKey(later_)), "7");

    ASSERT_TRUE(waitUntil([&] { return !control->isBusy() && idle(); }));
    EXPECT_EQ(shownSinceStart(), std::vector<int>{debtNotificationId(later_)});
    EXPECT_TRUE(upcoming().empty());
    EXPECT_EQ(control->value(), "7");
    EXPECT_EQ(control->dropDown()->currentText(), "One week before");
    EXPECT_TRUE(control->dropDown()->isEnabled());
    EXPECT_EQ(control->errorText(), std::nullopt);
    EXPECT_EQ(service_->refreshes, 0);
    expectDirectRefreshAddsNothing();
}

// The page's change starts a refresh; its read is done before the two loan
// choices are written, so only a later cycle can see them. The page hears
// after the first cycle, each control after the cycle that read its choice.
TEST_F(BackgroundRefreshTest, ChangesWhileARefreshRunsAreEachReadByALaterCycleAndNoneIsLost) {
    const QString third = loanDue("2025-03-15T10:00:00Z");
    // The new loan's own alert (its debt increased) is not what this looks at.
    service_->refreshInBackground();
    ASSERT_TRUE(waitUntil([this] { return idle(); }));
    shownAtStart_ = gateway_->shown.size();
    LoanReminderControl* laterControl = showControl(later_);
    LoanReminderControl* thirdControl = showControl(third);
    const std::uint64_t cycles = service_->cycles();
    std::optional<std::pair<bool, bool>> busyAtFirstShow;  // the page's, the controls'
    gateway_->onShow = [&](const LocalNotification&) {
        if (!busyAtFirstShow) {
            busyAtFirstShow = {page_->isBusy(), laterControl->isBusy() && thirdControl->isBusy()};
        }
    };

    page_->categorySwitch(notification_keys::budget)->click();
    // The refresh starts once the writer thread has written the switch.
    ASSERT_TRUE(detail::runUntil([this] { return service_->isRefreshing(); }, std::chrono::seconds(60)));
    QThreadPool::globalInstance()->waitForDone();  // the first cycle's read is over
    laterControl->choose(QStringLiteral("7"));
    thirdControl->choose(QStringLiteral("3"));
    EXPECT_TRUE(laterControl->isBusy());
    EXPECT_TRUE(thirdControl->isBusy());

    ASSERT_TRUE(waitUntil([&] { return idle() && !laterControl->isBusy() && !thirdControl->isBusy(); }));
    // Each choice asks for its cycle once the writer thread has written it:
    // the second is in before the cycle the first asked for reads, or it
    // asks for one more.
    EXPECT_GE(service_->cycles(), cycles + 2);
    EXPECT_LE(service_->cycles(), cycles + 3);
    std::vector<int> shown = shownSinceStart();
    std::sort(shown.begin(), shown.end());
    std::vector<int> expected{debtNotificationId(later_), debtNotificationId(third)};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(shown, expected);
    ASSERT_TRUE(busyAtFirstShow.has_value());
    EXPECT_FALSE(busyAtFirstShow->first) << "the page's own cycle was already in";
    EXPECT_TRUE(busyAtFirstShow->second) << "the controls wait for the cycle that read their choices";
    EXPECT_EQ(repository->setting(notification_keys::budget), "false");
    EXPECT_EQ(laterControl->value(), "7");
    EXPECT_EQ(thirdControl->value(), "3");
    expectDirectRefreshAddsNothing();
}

TEST_F(BackgroundRefreshTest, AFailedBackgroundRefreshIsToldAndLeavesEveryControlUsable) {
    LoanReminderControl* control = showControl(later_);
    const int failures = failuresLogged();
    // The worker's read of the recurring templates fails.
    sql::exec(repository->database(), "ALTER TABLE recurring_templates RENAME TO recurring_away");

    page_->categorySwitch(notification_keys::spending)->click();
    ASSERT_TRUE(waitUntil([this] { return idle(); }));
    EXPECT_EQ(repository->setting(notification_keys::spending), "false") << "the write itself stays";
    EXPECT_TRUE(message().startsWith("Fenmor could not start or update notifications."));
    EXPECT_EQ(failuresLogged(), failures + 1) << "recorded by the service";
    EXPECT_TRUE(page_->categorySwitch(notification_keys::spending)->isEnabled());

    control->choose(QStringLiteral("7"));
    ASSERT_TRUE(waitUntil([&] { return !control->isBusy() && idle(); }));
    EXPECT_EQ(control->errorText(), "The operation could not finish. Try again and check both devices.");
    EXPECT_EQ(control->dropDown()->currentText(), "One day before") << "the previous choice is shown again";
    EXPECT_EQ(control->value(), "1");
    EXPECT_EQ(repository->setting(loanReminderKey(later_)), "7");
    EXPECT_TRUE(control->dropDown()->isEnabled());

    // Mended, the next changes go through and clear both messages.
    sql::exec(repository->database(), "ALTER TABLE recurring_away RENAME TO recurring_templates");
    control->choose(QStringLiteral("3"));
    ASSERT_TRUE(waitUntil([&] { return !control->isBusy() && idle(); }));
    EXPECT_EQ(control->errorText(), std::nullopt);
    EXPECT_EQ(control->value(), "3");
    page_->saveLimits();
    ASSERT_TRUE(waitUntil([this] { return idle(); }));
    EXPECT_EQ(message(), "Alert limits saved.");
}

}  // namespace
}  // namespace fenmor::testing
