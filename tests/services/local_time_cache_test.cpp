#include "services/local_time_cache.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace fenmor {
namespace {

using testing::utc;

// The cache must give LocalCalendar's answers, above all on the days when
// Cairo's clocks change at midnight (2023-04-28 has none, 2023-10-26 lasts 25 hours).
TEST(LocalTimeCacheTest, AgreesWithLocalCalendar) {
    LocalTimeCache cache;
    for (const char* around : {"2023-04-27T21:00:00Z", "2023-10-26T19:30:00Z", "2024-06-15T09:00:00Z"}) {
        const UtcTime start = utc(around);
        // Every 7.5 minutes over six hours, then back again so cached days are reused.
        for (int pass = 0; pass < 2; ++pass) {
            for (int step = 0; step <= 48; ++step) {
                const UtcTime t = start.addSeconds(step * 450LL).addMicros(pass);
                EXPECT_EQ(cache.offsetSeconds(t), LocalCalendar::offsetSeconds(t)) << t.toIsoText().toStdString();
                EXPECT_EQ(cache.toLocal(t), LocalCalendar::toLocal(t)) << t.toIsoText().toStdString();
                EXPECT_EQ(cache.dateOf(t), LocalCalendar::dateOf(t)) << t.toIsoText().toStdString();
            }
        }
    }
    for (QDate day(2023, 1, 1); day < QDate(2024, 1, 1); day = day.addDays(1)) {
        EXPECT_EQ(cache.startOfDay(day), LocalCalendar::startOfDay(day)) << day.toString(Qt::ISODate).toStdString();
    }
    EXPECT_EQ(cache.startOfDay(QDate(2023, 4, 28)), utc("2023-04-27T22:00:00Z"));
    EXPECT_EQ(cache.startOfDay(QDate(2023, 10, 27)), utc("2023-10-26T22:00:00Z"));
    // The repeated hour reads as the earlier instant, as LocalCalendar chooses.
    const LocalDateTime repeated = LocalDateTime::of(QDate(2023, 10, 26), 23, 30);
    EXPECT_EQ(cache.fromLocal(repeated), LocalCalendar::fromLocal(repeated));
    const UtcTime beforeEpoch = utc("1969-12-31T23:59:59.999999Z");
    EXPECT_EQ(cache.dateOf(beforeEpoch), LocalCalendar::dateOf(beforeEpoch));
}

}  // namespace
}  // namespace fenmor
