#include "core/utc_time.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "support/test_support.h"

namespace fenmor {
namespace {

using testing::utc;

TEST(UtcTimeTest, WritesBothStoredForms) {
    EXPECT_EQ(UtcTime::fromMillis(0).toIsoText(), "1970-01-01T00:00:00.000Z");
    EXPECT_EQ(utc("2026-03-05T09:07:01.250Z").toIsoText(), "2026-03-05T09:07:01.250Z");
    const UtcTime micro = utc("2026-03-05T09:07:01.250000Z").addMicros(17);
    EXPECT_EQ(micro.toIsoText(), "2026-03-05T09:07:01.250017Z");
    EXPECT_EQ(micro.toIsoTextMillis(), "2026-03-05T09:07:01.250Z");
    EXPECT_EQ(UtcTime::fromMicros(-1).toIsoText(), "1969-12-31T23:59:59.999999Z");
}

TEST(UtcTimeTest, ReadsIsoTextInItsForms) {
    struct Case {
        const char* text;
        const char* utcText;
    };
    const Case cases[] = {
        {"2026-03-05T09:07:01.250Z", "2026-03-05T09:07:01.250Z"},
        {"2026-03-05T09:07:01.250017Z", "2026-03-05T09:07:01.250017Z"},
        {"2026-03-05T09:07:01.2500179Z", "2026-03-05T09:07:01.250017Z"},
        {"2026-03-05T09:07:01Z", "2026-03-05T09:07:01.000Z"},
        {"2026-03-05 09:07:01Z", "2026-03-05T09:07:01.000Z"},
        {"2026-03-05T09:07:01+02:00", "2026-03-05T07:07:01.000Z"},
        {"2026-03-05T09:07:01-0130", "2026-03-05T10:37:01.000Z"},
        // Without a zone the text is a local (Cairo, UTC+2 in March) time.
        {"2026-03-05T09:07:01", "2026-03-05T07:07:01.000Z"},
        {"2026-03-05", "2026-03-04T22:00:00.000Z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UtcTime::parse(QString::fromLatin1(c.text)).toIsoText(), c.utcText) << c.text;
    }
}

TEST(UtcTimeTest, RefusesMalformedText) {
    for (const char* text : {"", "2026-13-01T00:00:00Z", "2026-02-30T00:00:00Z", "2026-03-05T24:00:00Z", "yesterday",
                             "2026-03-05T09:07:01.Z", "2026-03-05T09:07:01ZZ"}) {
        EXPECT_FALSE(UtcTime::tryParse(QString::fromLatin1(text)).has_value()) << text;
    }
    try {
        UtcTime::parse(QStringLiteral("nope"));
        FAIL();
    } catch (const FormatError& error) {
        EXPECT_STREQ(error.what(), "FormatException: Invalid date format");
    }
}

// ISO allows years of up to six digits, but 64-bit microseconds since 1970
// reach only some 292,000 years either way: reading a farther year overflowed.
TEST(UtcTimeTest, RefusesYearsTheInstantCannotHold) {
    // The last two are inside the bound as written but beyond it in UTC: an
    // offset ahead of UTC puts the first in the year before, one behind puts
    // the other in the year after (a local time in Cairo did the same).
    for (const char* text : {"452024-03-15T10", "+999999-12-31T23:59:59Z", "-999999-01-01", "+290001-01-01Z",
                             "-290000-01-01T00:00+02:00", "+290000-12-31T23:59:59-01:00"}) {
        EXPECT_FALSE(UtcTime::tryParse(QString::fromLatin1(text)).has_value()) << text;
    }
    for (const char* text : {"+290000-12-31T23:59:59.999999Z", "-290000-01-01T00:00:00.000Z"}) {
        const std::optional<UtcTime> read = UtcTime::tryParse(QString::fromLatin1(text));
        ASSERT_TRUE(read.has_value()) << text;
        EXPECT_EQ(UtcTime::tryParse(read->toIsoText()), read) << text;
    }
}

// Years outside 0 to 9999 are written so that they read back as the same instant.
TEST(UtcTimeTest, WritesYearsBeyondFourDigitsReadably) {
    struct Case {
        const char* text;
        const char* written;
    };
    const Case cases[] = {
        {"-0001-03-01T12:00:00Z", "-0001-03-01T12:00:00.000Z"},
        {"0000-01-01T00:00:00Z", "0000-01-01T00:00:00.000Z"},
        {"+012345-06-07T08:09:10.5Z", "12345-06-07T08:09:10.500Z"},
    };
    for (const auto& c : cases) {
        const UtcTime read = UtcTime::parse(QString::fromLatin1(c.text));
        EXPECT_EQ(read.toIsoText(), c.written) << c.text;
        EXPECT_EQ(UtcTime::parse(read.toIsoText()), read) << c.text;
    }
}

TEST(LocalCalendarTest, DayWithoutMidnightStartsAfterTheGap) {
    // Africa/Cairo moved its clocks from 00:00 to 01:00 on 2023-04-28.
    const UtcTime start = LocalCalendar::startOfDay(QDate(2023, 4, 28));
    EXPECT_EQ(start.toIsoText(), "2023-04-27T22:00:00.000Z");
    const LocalDateTime local = start.toLocal();
    EXPECT_EQ(local.date(), QDate(2023, 4, 28));
    EXPECT_EQ(local.hour, 1);
    EXPECT_EQ(LocalCalendar::dateOf(start.addMicros(-1)), QDate(2023, 4, 27));
    // The day before ends at the gap, so it keeps its 24 hours.
    const UtcTime dayBefore = LocalCalendar::startOfDay(QDate(2023, 4, 27));
    EXPECT_EQ(start.seconds() - dayBefore.seconds(), 24 * 3600);
    // The short day itself lasts 23 hours.
    EXPECT_EQ(LocalCalendar::nextMidnight(start).seconds() - start.seconds(), 23 * 3600);
}

TEST(LocalCalendarTest, RoundTripsWallTimesAcrossTheYear) {
    for (const QDate day : {QDate(2023, 1, 15), QDate(2023, 4, 27), QDate(2023, 4, 29), QDate(2023, 10, 26),
                            QDate(2023, 10, 27), QDate(2024, 2, 29)}) {
        for (int hour : {0, 1, 9, 23}) {
            const UtcTime instant = LocalCalendar::at(day, hour, 30);
            const LocalDateTime back = instant.toLocal();
            EXPECT_EQ(back.date(), day) << day.toString(Qt::ISODate).toStdString() << " " << hour;
            EXPECT_EQ(back.hour, hour);
            EXPECT_EQ(back.minute, 30);
        }
    }
}

TEST(LocalCalendarTest, OverlapTakesTheEarlierInstant) {
    // On 2023-10-26 at 24:00 EEST Cairo went back to 23:00 EET: 23:30 happened twice.
    const UtcTime first = LocalCalendar::at(QDate(2023, 10, 26), 23, 30);
    EXPECT_EQ(first.toIsoText(), "2023-10-26T20:30:00.000Z");
}

}  // namespace
}  // namespace fenmor
