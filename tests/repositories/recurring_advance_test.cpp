// The next due time after a post or skip, on the local calendar of
// Africa/Cairo, where the clocks change at midnight (2023: forward on
// 28 April at 00:00, back on 26 October at 24:00).

#include <gtest/gtest.h>

#include "support/recurring_fixture.h"

namespace fenmor::testing {
namespace {

using Frequency = RecurrenceFrequency;

struct Wall {
    int year, month, day, hour, minute, second = 0, micro = 0;
};

QString wallText(const LocalDateTime& t) {
    return QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d.%06d", t.year, t.month, t.day, t.hour, t.minute, t.second,
                             t.microsecond);
}

class RecurringAdvanceTest : public RecurringFixture {
protected:
    static UtcTime at(const Wall& w) { return local(w.year, w.month, w.day, w.hour, w.minute, w.second, w.micro); }

    // Skips the occurrences one after another and returns the due times
    // that follow, as local wall times.
    std::vector<QString> advances(Frequency frequency, const Wall& first, int steps) {
        UtcTime due = at(first);
        const QString id = addTemplate(due, frequency);
        std::vector<QString> result;
        for (int i = 0; i < steps; ++i) {
            repository->skipRecurring(id, due);
            due = templateById(id)->nextDue;
            // What is stored is the instant's UTC text.
            EXPECT_EQ(storedNextDue(id), due.toIsoText());
            result.push_back(wallText(LocalCalendar::toLocal(due)));
        }
        return result;
    }
};

TEST_F(RecurringAdvanceTest, NextDueTimes) {
    struct Case {
        const char* label;
        Frequency frequency;
        Wall first;
        std::vector<QString> expected;
    };
    const std::vector<Case> cases = {
        {"monthly from the 31st clamps to the 28th and stays there", Frequency::monthly, {2025, 1, 31, 9, 30},
         {QStringLiteral("2025-02-28 09:30:00.000000"), QStringLiteral("2025-03-28 09:30:00.000000"),
          QStringLiteral("2025-04-28 09:30:00.000000")}},
        {"monthly from December goes to January", Frequency::monthly, {2025, 12, 15, 10, 0},
         {QStringLiteral("2026-01-15 10:00:00.000000")}},
        {"monthly drops seconds and microseconds", Frequency::monthly, {2025, 1, 10, 9, 30, 45, 123456},
         {QStringLiteral("2025-02-10 09:30:00.000000")}},
        {"monthly into summer time keeps the wall time", Frequency::monthly, {2023, 4, 15, 9, 0},
         {QStringLiteral("2023-05-15 09:00:00.000000")}},
        {"yearly from 29 February", Frequency::yearly, {2024, 2, 29, 8, 0},
         {QStringLiteral("2025-02-28 08:00:00.000000"), QStringLiteral("2026-02-28 08:00:00.000000")}},
        {"yearly from the 31st", Frequency::yearly, {2024, 7, 31, 20, 45},
         {QStringLiteral("2025-07-28 20:45:00.000000")}},
        {"daily keeps seconds and microseconds", Frequency::daily, {2025, 3, 1, 9, 0, 5, 123456},
         {QStringLiteral("2025-03-02 09:00:05.123456"), QStringLiteral("2025-03-03 09:00:05.123456")}},
        {"daily across the end of a month and year", Frequency::daily, {2025, 12, 31, 23, 59},
         {QStringLiteral("2026-01-01 23:59:00.000000")}},
        {"daily over the spring change stays at 08:00", Frequency::daily, {2023, 4, 27, 8, 0},
         {QStringLiteral("2023-04-28 08:00:00.000000"), QStringLiteral("2023-04-29 08:00:00.000000")}},
        {"daily over the autumn change stays at 08:00", Frequency::daily, {2023, 10, 26, 8, 0},
         {QStringLiteral("2023-10-27 08:00:00.000000")}},
        {"daily at the hour that is repeated in autumn", Frequency::daily, {2023, 10, 25, 23, 30},
         {QStringLiteral("2023-10-26 23:30:00.000000"), QStringLiteral("2023-10-27 23:30:00.000000")}},
        // 00:30 does not exist on 28 April 2023: the first wall time after the gap.
        {"daily into the midnight gap", Frequency::daily, {2023, 4, 27, 0, 30},
         {QStringLiteral("2023-04-28 01:30:00.000000")}},
        {"weekly over the spring change", Frequency::weekly, {2023, 4, 24, 8, 0},
         {QStringLiteral("2023-05-01 08:00:00.000000"), QStringLiteral("2023-05-08 08:00:00.000000")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(advances(c.frequency, c.first, static_cast<int>(c.expected.size())), c.expected);
    }
}

TEST_F(RecurringAdvanceTest, ADayAcrossAChangeOfTheClocksIsNot24Hours) {
    struct Case {
        const char* label;
        Frequency frequency;
        Wall first;
        qint64 hours;
    };
    const std::vector<Case> cases = {
        {"spring day", Frequency::daily, {2023, 4, 27, 8, 0}, 23},
        {"autumn day", Frequency::daily, {2023, 10, 26, 8, 0}, 25},
        {"ordinary day", Frequency::daily, {2023, 6, 1, 8, 0}, 24},
        {"spring week", Frequency::weekly, {2023, 4, 24, 8, 0}, 7 * 24 - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const UtcTime due = at(c.first);
        const QString id = addTemplate(due, c.frequency);
        repository->skipRecurring(id, due);
        EXPECT_EQ(templateById(id)->nextDue.micros() - due.micros(), c.hours * 3600 * 1000000);
    }
}

}  // namespace
}  // namespace fenmor::testing
