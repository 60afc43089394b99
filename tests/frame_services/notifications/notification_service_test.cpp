// The notification service: its start, the refresh and its passes over a small
// ledger on a fixed clock in Cairo's zone, the tap path and the switches.

#include <gtest/gtest.h>

#include <QTimeZone>

#include "frame_services/notifications/notification_service.h"
#include "support/entries_fixture.h"
#include "support/ledger_rows.h"
#include "support/manual_time.h"
#include "support/recording_notification_gateway.h"

namespace fenmor::testing {
namespace {

class NotificationServiceTest : public EntriesFixture {
public:
    void SetUp() override {
        LocalCalendar::setZone(QTimeZone("Africa/Cairo"));
        EntriesFixture::SetUp();
        auto recording = std::make_unique<RecordingNotificationGateway>();
        gateway = recording.get();
        service = std::make_unique<NotificationService>(repository.get(), nullptr, std::move(recording));
    }
    void TearDown() override {
        service->dispose();
        service.reset();
        LocalCalendar::resetZone();
    }
    void enable() { repository->setSetting(QStringLiteral("notifications_enabled"), QStringLiteral("true")); }
    void at(int year, int month, int day, int hour, int minute = 0) {
        clock.set(local(year, month, day, hour, minute));
    }
    std::vector<int> refresh() {
        const std::size_t before = gateway->shown.size();
        service->refreshDebtReminders();
        std::vector<int> ids;
        for (std::size_t i = before; i < gateway->shown.size(); ++i) ids.push_back(gateway->shown[i].id);
        return ids;
    }
    // A loan of 500 from Amal due at noon on the local day given.
    QString loanDue(int year, int month, int day, FinancialRole role = FinancialRole::borrow) {
        EntryDraft d = role == FinancialRole::borrow ? borrow(500, amal) : lend(500, amal);
        d.dueAt = local(year, month, day, 12);
        d.occurredAt = local(2025, 3, 1, 10);
        return save(d);
    }

    ManualTime time;
    RecordingNotificationGateway* gateway = nullptr;
    std::unique_ptr<NotificationService> service;
};

TEST_F(NotificationServiceTest, NothingRunsBeforeTheStartAndAFailedStartCanBeRetried) {
    enable();
    service->refreshDebtReminders();
    EXPECT_EQ(gateway->initializeCalls, 0);
    gateway->failInitialize = true;
    EXPECT_ANY_THROW(service->initialize());
    EXPECT_FALSE(service->isInitialized());
    gateway->failInitialize = false;
    service->initialize();
    EXPECT_TRUE(service->isInitialized());
    service->initialize();
    EXPECT_EQ(gateway->initializeCalls, 2);
}

TEST_F(NotificationServiceTest, ATapPublishesOnlyPayloadsTheFrameCanRoute) {
    service->initialize();
    const std::pair<const char*, bool> cases[] = {
        {"recurring:t1:1736064000000", true}, {"home", true}, {"conflicts", true}, {"settings", false}, {"", false}};
    for (const auto& [payload, published] : cases) {
        service->setTappedPayload(std::nullopt);
        gateway->tap(QString::fromLatin1(payload));
        EXPECT_EQ(service->tappedPayload().has_value(), published) << payload;
    }
}

TEST_F(NotificationServiceTest, SwitchingOnAsksForPermissionFirst) {
    gateway->grantPermission = false;
    EXPECT_FALSE(service->enableNotifications());
    EXPECT_TRUE(service->isInitialized());
    EXPECT_EQ(repository->setting(QStringLiteral("notifications_enabled")), std::nullopt);
    gateway->grantPermission = true;
    EXPECT_TRUE(service->enableNotifications());
    EXPECT_EQ(repository->setting(QStringLiteral("notifications_enabled")), QStringLiteral("true"));
    service->setEnabled();
    EXPECT_EQ(repository->setting(QStringLiteral("notifications_enabled")), QStringLiteral("false"));
}

TEST_F(NotificationServiceTest, LeadDaysReadStrictly) {
    const std::pair<std::optional<QString>, std::optional<int>> cases[] = {
        {std::nullopt, std::nullopt}, {QStringLiteral("none"), std::nullopt}, {QStringLiteral("366"), std::nullopt},
        {QStringLiteral("-1"), std::nullopt}, {QStringLiteral("abc"), std::nullopt}, {QStringLiteral(" 3"), std::nullopt},
        {QStringLiteral("0"), 0}, {QStringLiteral("365"), 365}, {QStringLiteral("+3"), 3},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(reminderLeadDays(text), expected) << text.value_or("-").toStdString();
}

TEST_F(NotificationServiceTest, ALoanReminderComesAtNineOnTheLeadDayOnce) {
    enable();
    const QString loan = loanDue(2025, 5, 10);
    repository->setSetting(loanReminderKey(loan), QStringLiteral("3"));
    at(2025, 5, 7, 8, 59);
    service->initialize();
    EXPECT_TRUE(gateway->shown.empty());
    // Planned for later: an upcoming item in the inbox.
    ASSERT_EQ(service->inbox()->items().size(), 1u);
    const InboxNotification upcoming = service->inbox()->items()[0];
    EXPECT_TRUE(upcoming.upcoming);
    EXPECT_EQ(upcoming.at, local(2025, 5, 7, 9));
    EXPECT_EQ(upcoming.payload, "loan:" + loan);
    EXPECT_EQ(upcoming.title, "Debt due reminder");
    EXPECT_EQ(upcoming.body, "5.00 EGP owed to Amal is due on May 10, 2025.");

    at(2025, 5, 7, 9);
    EXPECT_EQ(refresh(), std::vector<int>{debtNotificationId(loan)});
    EXPECT_TRUE(refresh().empty());
    EXPECT_EQ(service->inbox()->items().size(), 1u);
    EXPECT_FALSE(service->inbox()->items()[0].upcoming);
    EXPECT_EQ(service->inbox()->unreadCount(), 1);
}

TEST_F(NotificationServiceTest, LoanRemindersThatNeverCome) {
    enable();
    struct Case {
        const char* name;
        std::optional<QString> lead;
        bool repaid;
    };
    const Case cases[] = {{"no lead", std::nullopt, false},
                          {"none", QStringLiteral("none"), false},
                          {"out of range", QStringLiteral("366"), false},
                          {"settled", QStringLiteral("0"), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString loan = loanDue(2025, 5, 10);
        if (c.lead) repository->setSetting(loanReminderKey(loan), *c.lead);
        if (c.repaid) save(borrowRepayment(500, amal, loan));
    }
    // More than 30 days late: never shown.
    const QString old = loanDue(2025, 3, 1);
    repository->setSetting(loanReminderKey(old), QStringLiteral("0"));
    at(2025, 5, 10, 10);
    service->initialize();
    EXPECT_TRUE(gateway->shown.empty());
    EXPECT_TRUE(service->inbox()->items().empty());
}

TEST_F(NotificationServiceTest, RemindersStayAtNineAcrossCairosClockChanges) {
    enable();
    // Cairo moved its clocks forward at midnight into 25 April 2025 and back at
    // midnight into 31 October 2025.
    const std::pair<int, int> dueDays[] = {{4, 27}, {11, 2}};
    for (const auto& [month, day] : dueDays) {
        const QString loan = loanDue(2025, month, day);
        repository->setSetting(loanReminderKey(loan), QStringLiteral("5"));
    }
    at(2025, 4, 1, 10);
    service->initialize();
    const auto items = service->inbox()->items();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].at, local(2025, 10, 28, 9));
    EXPECT_EQ(items[1].at, local(2025, 4, 22, 9));
    EXPECT_EQ(LocalCalendar::toLocal(items[0].at).hour, 9);
    EXPECT_EQ(LocalCalendar::toLocal(items[1].at).hour, 9);
}

TEST_F(NotificationServiceTest, RecurringRemindersTheDayBeforeAndOnTheDay) {
    enable();
    FinanceRepository::RecurringTemplateFields fields;
    fields.name = QStringLiteral("Rent");
    fields.draft = expense(1000);
    fields.nextDue = local(2025, 5, 10, 0, 30);
    const QString rent = repository->saveRecurringTemplate(fields);
    at(2025, 5, 8, 10);
    service->initialize();
    auto items = service->inbox()->items();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].sourceId, recurringDueNotificationId(rent));
    EXPECT_EQ(items[0].at, local(2025, 5, 10, 9));
    EXPECT_EQ(items[0].body, "Review and post Rent in Fenmor.");
    EXPECT_EQ(items[1].sourceId, recurringTomorrowNotificationId(rent));
    EXPECT_EQ(items[1].at, local(2025, 5, 9, 9));
    EXPECT_EQ(items[1].payload,
              "recurring:" + rent + ":" + QString::number(local(2025, 5, 10, 0, 30).millis()));

    at(2025, 5, 9, 9);
    EXPECT_EQ(refresh(), std::vector<int>{recurringTomorrowNotificationId(rent)});
    repository->setSetting(QStringLiteral("notifications_recurring"), QStringLiteral("false"));
    refresh();
    items = service->inbox()->items();
    ASSERT_EQ(items.size(), 1u);  // the future item left, the shown one stayed
    EXPECT_FALSE(items[0].upcoming);
}

TEST_F(NotificationServiceTest, BudgetAlertsAtEightyAndAHundredPercentOncePerPeriod) {
    enable();
    const QString groceries = category(QStringLiteral("category.groceries"));
    const QString budget = repository->saveBudget(1000, groceries, local(2025, 5, 1, 0));
    at(2025, 5, 10, 10);
    service->initialize();
    const std::pair<qint64, std::vector<int>> steps[] = {
        {799, {}},
        {1, {budgetNotificationId(budget, 80)}},
        {0, {}},
        {200, {budgetNotificationId(budget, 100)}},
        {5, {}},
    };
    for (const auto& [spend, expected] : steps) {
        if (spend > 0) {
            EntryDraft d = expense(spend);
            d.categoryId = groceries;
            d.occurredAt = local(2025, 5, 9, 12);
            save(d);
        }
        EXPECT_EQ(refresh(), expected) << spend;
    }
    EXPECT_EQ(gateway->shown.back().body, "Groceries has reached 100% of its budget.");
    EXPECT_EQ(gateway->shown.back().payload, "budget:" + budget);
}

TEST_F(NotificationServiceTest, BalanceAlertsCompareWithTheLastSnapshot) {
    const QString wallet = addWallet(QStringLiteral("Pocket"));
    at(2025, 5, 10, 10);
    EntryDraft fill = income(100);
    fill.walletId = wallet;
    fill.occurredAt = local(2025, 5, 10, 9);
    save(fill);
    enable();
    service->initialize();  // the first snapshot alerts nothing
    EXPECT_TRUE(gateway->shown.empty());
    EntryDraft spend = expense(100);
    spend.walletId = wallet;
    spend.occurredAt = local(2025, 5, 10, 9, 30);
    save(spend);
    EXPECT_EQ(refresh(), std::vector<int>{walletDepletedNotificationId(wallet)});
    EXPECT_EQ(gateway->shown.back().body, "Pocket has reached zero or below.");
    EXPECT_TRUE(refresh().empty());

    // A new loan is an increase of the whole amount; repaying it fully is its own alert.
    const QString loan = loanDue(2025, 6, 1);
    EXPECT_EQ(refresh(), std::vector<int>{debtIncreasedNotificationId(loan)});
    // Repaid from the bank, which was at zero already: only the loan alerts.
    EntryDraft repay = borrowRepayment(500, amal, loan);
    repay.walletId = bank;
    save(repay);
    EXPECT_EQ(refresh(), std::vector<int>{loanRepaidNotificationId(loan)});
}

TEST_F(NotificationServiceTest, RatingTable) {
    const std::pair<qint64, SpendingRating> cases[] = {{0, SpendingRating::excellent},  {80, SpendingRating::excellent},
                                                       {81, SpendingRating::moderate},  {120, SpendingRating::moderate},
                                                       {121, SpendingRating::high}};
    for (const auto& [current, rating] : cases) EXPECT_EQ(rateSpending(current, {100, 100, 100}), rating) << current;
    EXPECT_THROW(rateSpending(1, {1, 2}), ArgumentError);
    EXPECT_THROW(rateSpending(1, {1, -2, 3}), ArgumentError);
}

TEST_F(NotificationServiceTest, PeriodStartsAreLocalMidnights) {
    // Friday 25 April 2025 began at 01:00 in Cairo: the clocks jumped from 00:00.
    const UtcTime fridayNoon = local(2025, 4, 25, 12);
    EXPECT_EQ(NotificationService::spendingPeriodStart(SpendingPeriod::day, fridayNoon, 1),
              utc("2025-04-24T22:00:00.000Z"));
    // Week from Saturday (6); on Monday 28 April it began two days before.
    EXPECT_EQ(NotificationService::spendingPeriodStart(SpendingPeriod::week, local(2025, 4, 28, 12), 6),
              local(2025, 4, 26, 0));
    // Default Monday on a Sunday: six days before, across the clock change.
    EXPECT_EQ(NotificationService::spendingPeriodStart(SpendingPeriod::week, local(2025, 4, 27, 12), 1),
              local(2025, 4, 21, 0));
    EXPECT_EQ(NotificationService::previousSpendingPeriod(SpendingPeriod::month, local(2025, 1, 1, 0)),
              local(2024, 12, 1, 0));
    EXPECT_EQ(NotificationService::nextSpendingPeriod(SpendingPeriod::month, local(2025, 12, 1, 0)),
              local(2026, 1, 1, 0));
}

TEST_F(NotificationServiceTest, TheMidnightTimerFiresAtOneMinutePastMidnightLocal) {
    at(2025, 4, 24, 23, 0);
    service->initialize();
    // The night the clocks jump: 00:01 on 25 April is 01:01 wall time after the gap,
    // which is still exactly one hour and one minute of real time away.
    ASSERT_TRUE(service->midnightTimerDue().has_value());
    EXPECT_EQ(*service->midnightTimerDue(), LocalCalendar::at(QDate(2025, 4, 25), 0, 1));
    clock.set(*service->midnightTimerDue());
    time.advance(std::chrono::milliseconds(service->midnightTimerDue()->millis() - local(2025, 4, 24, 23).millis()));
    // The refresh it started armed the timer for the next night.
    EXPECT_EQ(*service->midnightTimerDue(), local(2025, 4, 26, 0, 1));
}

TEST_F(NotificationServiceTest, DailyReviewAndCap) {
    enable();
    // Three earlier days of 100 each, then 150 on 4 January.
    for (int day = 1; day <= 3; ++day) {
        EntryDraft d = expense(100);
        d.occurredAt = local(2025, 1, day, 12);
        save(d);
    }
    EntryDraft d = expense(150);
    d.occurredAt = local(2025, 1, 4, 12);
    save(d);
    repository->setSetting(QStringLiteral("notification_daily_spending_cap"), QStringLiteral("5000"));
    at(2025, 1, 5, 8);
    service->initialize();
    ASSERT_FALSE(gateway->shown.empty());
    const LocalNotification review = gateway->shown.front();
    EXPECT_EQ(review.id, spendingReviewNotificationId(SpendingPeriod::day));
    EXPECT_EQ(review.title, "Daily spending: high");
    EXPECT_EQ(review.body, "You spent 1.50 EGP; the average of the previous three periods was 1.00 EGP.");
    EXPECT_EQ(review.at, local(2025, 1, 4, 23, 59));
    EXPECT_EQ(repository->setting(QStringLiteral("notification_spending_review_day")), "2025-01-04T00:00:00.000");
    EXPECT_TRUE(refresh().empty());

    EntryDraft big = expense(4999);
    big.occurredAt = local(2025, 1, 5, 7);
    save(big);
    EXPECT_TRUE(refresh().empty());
    EntryDraft one = expense(1);
    one.occurredAt = local(2025, 1, 5, 7, 30);
    save(one);
    EXPECT_EQ(refresh(), std::vector<int>{dailyCapNotificationId});
    EXPECT_EQ(repository->setting(QStringLiteral("notification_spending_cap_last")), "2025-1-5");
    EXPECT_TRUE(refresh().empty());
}

TEST_F(NotificationServiceTest, SyncFailureRule) {
    const UtcTime t0 = utc("2025-05-10T10:00:00.000Z");
    EXPECT_FALSE(shouldNotifySyncFailure(2, t0, std::nullopt));
    EXPECT_TRUE(shouldNotifySyncFailure(3, t0, std::nullopt));
    EXPECT_FALSE(shouldNotifySyncFailure(3, t0.addSeconds(5 * 3600), t0));
    EXPECT_TRUE(shouldNotifySyncFailure(3, t0.addSeconds(6 * 3600), t0));
}

TEST_F(NotificationServiceTest, SyncFailureAlertsOnlyWithALastError) {
    enable();
    at(2025, 5, 10, 10);
    service->initialize();
    service->refreshSyncAlertsFrom({0, 5, std::nullopt});
    EXPECT_TRUE(gateway->shown.empty());
    service->refreshSyncAlertsFrom({0, 3, QStringLiteral("timeout")});
    EXPECT_EQ(gateway->shownIds(), std::vector<int>{syncFailuresNotificationId});
    clock.advanceMillis(5LL * 3600 * 1000);
    service->refreshSyncAlertsFrom({0, 4, QStringLiteral("timeout")});
    EXPECT_EQ(gateway->shown.size(), 1u);
    clock.advanceMillis(1LL * 3600 * 1000);
    service->refreshSyncAlertsFrom({0, 4, QStringLiteral("timeout")});
    EXPECT_EQ(gateway->shown.size(), 2u);
    EXPECT_EQ(gateway->shown.back().payload, "sync");
}

}  // namespace
}  // namespace fenmor::testing
