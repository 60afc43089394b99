// The next due time after a post or skip in Africa/Cairo, where the clocks
// change at midnight (2023: forward on 28 April at 00:00, back on 26 October
// at 24:00). Daily and weekly steps are exact counts of seconds, so their wall
// time moves an hour across a change; monthly and yearly steps are calendar
// steps that keep the wall time.

#include <QUuid>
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
    // clang-format off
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
        {"daily over the spring change moves to 09:00 and stays there", Frequency::daily, {2023, 4, 27, 8, 0},
         {QStringLiteral("2023-04-28 09:00:00.000000"), QStringLiteral("2023-04-29 09:00:00.000000")}},
        {"daily over the autumn change moves to 07:00", Frequency::daily, {2023, 10, 26, 8, 0},
         {QStringLiteral("2023-10-27 07:00:00.000000"), QStringLiteral("2023-10-28 07:00:00.000000")}},
        {"daily into the hour that is repeated in autumn, then out of it", Frequency::daily, {2023, 10, 25, 23, 30},
         {QStringLiteral("2023-10-26 23:30:00.000000"), QStringLiteral("2023-10-27 22:30:00.000000")}},
        {"daily over the midnight gap", Frequency::daily, {2023, 4, 27, 0, 30},
         {QStringLiteral("2023-04-28 01:30:00.000000"), QStringLiteral("2023-04-29 01:30:00.000000")}},
        {"weekly over the spring change", Frequency::weekly, {2023, 4, 24, 8, 0},
         {QStringLiteral("2023-05-01 09:00:00.000000"), QStringLiteral("2023-05-08 09:00:00.000000")}},
        {"weekly over the autumn change", Frequency::weekly, {2023, 10, 23, 8, 0},
         {QStringLiteral("2023-10-30 07:00:00.000000")}},
        {"monthly over the autumn change keeps the wall time", Frequency::monthly, {2023, 10, 10, 8, 0},
         {QStringLiteral("2023-11-10 08:00:00.000000")}},
        // 00:30 does not exist on 28 April 2023: the wall time after the gap.
        {"monthly into the midnight gap", Frequency::monthly, {2023, 3, 28, 0, 30},
         {QStringLiteral("2023-04-28 01:30:00.000000"), QStringLiteral("2023-05-28 01:30:00.000000")}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(advances(c.frequency, c.first, static_cast<int>(c.expected.size())), c.expected);
    }
}

// What a paired phone computes from the same rule: the step in seconds and
// the entry id of the next occurrence, which hashes that instant's UTC text.
TEST_F(RecurringAdvanceTest, DayAndWeekStepsAreExactSecondsAndTheNextIdHashesThatInstant) {
    struct Case {
        const char* label;
        Frequency frequency;
        Wall first;
        qint64 seconds;
        const char* nextDueUtc;
    };
    const std::vector<Case> cases = {
        {"spring day", Frequency::daily, {2023, 4, 27, 8, 0}, 86400, "2023-04-28T06:00:00.000Z"},
        {"autumn day", Frequency::daily, {2023, 10, 26, 8, 0}, 86400, "2023-10-27T05:00:00.000Z"},
        {"ordinary day", Frequency::daily, {2023, 6, 1, 8, 0}, 86400, "2023-06-02T05:00:00.000Z"},
        {"spring week", Frequency::weekly, {2023, 4, 24, 8, 0}, 604800, "2023-05-01T06:00:00.000Z"},
        {"autumn week", Frequency::weekly, {2023, 10, 23, 8, 0}, 604800, "2023-10-30T05:00:00.000Z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const UtcTime due = at(c.first);
        const QString id = addTemplate(due, c.frequency);
        repository->skipRecurring(id, due);
        const UtcTime next = templateById(id)->nextDue;
        EXPECT_EQ(next.micros() - due.micros(), c.seconds * 1000000);
        EXPECT_EQ(next.toIsoText(), QString::fromLatin1(c.nextDueUtc));
        const QString posted = repository->postRecurring(id, next);
        EXPECT_EQ(posted, QUuid::createUuidV5(QUuid(QStringLiteral("6ba7b811-9dad-11d1-80b4-00c04fd430c8")),
                                              QStringLiteral("fenmor-recurring-v2:") + id + QLatin1Char('|') +
                                                  QString::fromLatin1(c.nextDueUtc))
                              .toString(QUuid::WithoutBraces));
    }
}

}  // namespace
}  // namespace fenmor::testing
