// The setting `first_day_week` is read by the dashboard totals, the home
// page's periods, the report analytics, the reports page's periods and the
// spending review. Each stored text must start the week on the same day in
// all of them. Tests run in Africa/Cairo.

#include <gtest/gtest.h>

#include "frame_services/notifications/notification_service.h"
#include "services/analytics.h"
#include "support/entries_fixture.h"
#include "support/event_loop.h"
#include "support/recording_notification_gateway.h"
#include "ui/app_services.h"
#include "ui/home/dashboard_screen_model.h"
#include "ui/providers/app_providers.h"
#include "ui/reports/reports_screen_model.h"

namespace fenmor::testing {
namespace {

class FirstDayOfWeekTest : public EntriesFixture {};

TEST_F(FirstDayOfWeekTest, EveryReaderStartsTheWeekOnTheSameDay) {
    // Wednesday 12 March 2025, 10:00. One expense at 09:00 on each of the
    // seven days up to today, 2^k on the k-th day back, so a week's total
    // names the day it started on; one more a few weeks earlier gives the
    // spending review something to compare with.
    const QDate today(2025, 3, 12);
    const UtcTime now = LocalCalendar::at(today, 10, 0);
    for (int back = 0; back < 7; ++back) {
        EntryDraft d = expense(qint64{1} << back);
        d.occurredAt = LocalCalendar::at(today.addDays(-back), 9, 0);
        save(d);
    }
    EntryDraft earlier = expense(1000);
    earlier.occurredAt = LocalCalendar::at(QDate(2025, 2, 25), 9, 0);
    save(earlier);
    clock.set(now);
    repository->setSetting(notification_keys::enabled, QStringLiteral("true"));

    struct Case {
        std::optional<QString> stored;
        QDate weekStart;
    };
    const QDate monday(2025, 3, 10);
    const Case cases[] = {
        {std::nullopt, monday},
        {QString(), monday},
        {QStringLiteral("0"), QDate(2025, 3, 9)},  // Sunday: 0 is 7 modulo 7
        {QStringLiteral("1"), monday},
        {QStringLiteral("7"), QDate(2025, 3, 9)},
        {QStringLiteral("8"), monday},
        {QStringLiteral("-1"), QDate(2025, 3, 8)},  // Saturday
        {QStringLiteral("x"), monday},
        {QStringLiteral(" 3"), today},
        {QStringLiteral("3.5"), monday},
        {QStringLiteral("99999999999999999999"), monday},  // beyond 64 bits: not a number
    };
    for (const Case& c : cases) {
        const std::string label = c.stored ? "\"" + c.stored->toStdString() + "\"" : "absent";
        SCOPED_TRACE(label);
        // The absent case comes first, before anything is stored.
        if (c.stored) repository->setSetting(settings_keys::firstDayWeek, *c.stored);
        const qint64 spentSinceStart = (qint64{1} << (c.weekStart.daysTo(today) + 1)) - 1;

        EXPECT_EQ(repository->dashboard(now).spentWeek, spentSinceStart);
        EXPECT_EQ(dashboardPeriods(now, c.stored).weekStart, LocalCalendar::startOfDay(c.weekStart));
        EXPECT_EQ(reportPeriods(now, {}, firstDayOfWeekFrom(c.stored)).weekStartDate, c.weekStart);

        AppServices services;
        services.repository = repository.get();
        AppProviders providers(services);
        const auto report = providers.reportAnalytics({});
        // The report is computed on a worker: wait for its answer.
        ASSERT_TRUE(waitUntil([&] { return !report->value().isLoading(); }));
        ASSERT_TRUE(report->value().hasData());
        EXPECT_EQ(report->value().data()->week, spentSinceStart);

        // The spending review of the running week comes at 23:59 of its last day.
        NotificationService notifications(repository.get(), nullptr, std::make_unique<RecordingNotificationGateway>());
        notifications.initialize();
        std::optional<UtcTime> weekReview;
        for (const InboxNotification& item : notifications.inbox()->items()) {
            if (item.upcoming && item.sourceId == spendingReviewNotificationId(SpendingPeriod::week)) {
                weekReview = item.at;
            }
        }
        EXPECT_EQ(weekReview, LocalCalendar::at(c.weekStart.addDays(6), 23, 59));
        notifications.dispose();
    }
}

}  // namespace
}  // namespace fenmor::testing
