#pragma once
// The core's own instant: UTC, 64-bit microseconds since the Unix epoch.
// Stored times keep microseconds (a peer may write them and the recurring
// occurrence id hashes the exact text); QDateTime keeps only milliseconds.

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <QTimeZone>
#include <algorithm>
#include <compare>
#include <cstdint>
#include <optional>

namespace fenmor {

// Calendar fields of a wall-clock time, as read off a clock in some zone.
struct LocalDateTime {
    int year = 1970;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int microsecond = 0;

    QDate date() const { return QDate(year, month, day); }
    QTime time() const { return QTime(hour, minute, second, microsecond / 1000); }
    static LocalDateTime of(QDate date, int hour = 0, int minute = 0, int second = 0, int microsecond = 0) {
        return {date.year(), date.month(), date.day(), hour, minute, second, microsecond};
    }
    auto operator<=>(const LocalDateTime&) const = default;
};

class UtcTime {
public:
    constexpr UtcTime() = default;

    static constexpr UtcTime fromMicros(std::int64_t micros) { return UtcTime(micros); }
    static constexpr UtcTime fromMillis(std::int64_t millis) { return UtcTime(millis * 1000); }
    static constexpr UtcTime fromSeconds(std::int64_t seconds) { return UtcTime(seconds * 1000000); }
    // The instant of calendar fields read as UTC.
    static UtcTime fromUtcFields(const LocalDateTime& fields);
    static UtcTime fromQDateTime(const QDateTime& value);

    // Reads ISO-8601 text: a date, optionally a time ("T" or a blank between)
    // with up to six fraction digits kept, and "Z" or an offset; text without a
    // zone is local time. Fails with the format error "Invalid date format".
    static UtcTime parse(const QString& text);
    static std::optional<UtcTime> tryParse(const QString& text);

    constexpr std::int64_t micros() const { return micros_; }
    // Whole milliseconds, rounded towards the past.
    constexpr std::int64_t millis() const { return floorDiv(micros_, 1000); }
    constexpr std::int64_t seconds() const { return floorDiv(micros_, 1000000); }

    // "YYYY-MM-DDTHH:MM:SS.mmmZ", with three more digits when the microseconds are not zero.
    QString toIsoText() const;
    // Always "YYYY-MM-DDTHH:MM:SS.mmmZ" (sub-millisecond digits dropped).
    QString toIsoTextMillis() const;

    LocalDateTime utcFields() const;
    // Wall-clock fields in the local zone (see LocalCalendar).
    LocalDateTime toLocal() const;
    QDate localDate() const { return toLocal().date(); }
    // A QDateTime of this instant in UTC (milliseconds only).
    QDateTime toQDateTime() const;

    constexpr UtcTime addMicros(std::int64_t v) const { return UtcTime(micros_ + v); }
    constexpr UtcTime addMillis(std::int64_t v) const { return UtcTime(micros_ + v * 1000); }
    constexpr UtcTime addSeconds(std::int64_t v) const { return UtcTime(micros_ + v * 1000000); }

    constexpr auto operator<=>(const UtcTime&) const = default;

private:
    constexpr explicit UtcTime(std::int64_t micros) : micros_(micros) {}
    static constexpr std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
        return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
    }
    std::int64_t micros_ = 0;
};

// Local calendar work (midnights, day and week starts, 09:00, 00:01) goes
// through here. Some days have no local midnight (Africa/Cairo, 2023-04-28,
// the clocks jump from 00:00 to 01:00): a wall-clock time inside a gap maps to
// the first instant after the gap, and one inside an overlap to the earlier
// instant, so every local day has a well-defined start.
namespace LocalCalendar {

// The zone used for "local"; the system zone unless a test set another.
QTimeZone zone();
void setZone(const QTimeZone& zone);
void resetZone();

// Seconds east of UTC at this instant in the local zone.
int offsetSeconds(UtcTime instant);

// The one rule for a wall-clock time in a zone whose offset at an instant
// `offsetAt` gives (seconds east of UTC): the instant that reads as that wall
// time, the earlier one in an overlap; inside a gap, the first instant after
// it (00:30 in a 00:00->01:00 gap becomes 01:30). fromLocal() uses it with the
// local zone, LocalTimeCache with its kept offsets.
template <class OffsetAt>
UtcTime resolveWallTime(const LocalDateTime& fields, OffsetAt&& offsetAt) {
    constexpr std::int64_t kSecondsPerDay = 86400;
    const UtcTime wall = UtcTime::fromUtcFields(fields);
    // Zones change their offset at most once a day, so the offsets in force
    // a day either side bound every candidate; an instant is a match when
    // reading it back gives the same wall time.
    const int before = offsetAt(wall.addSeconds(-kSecondsPerDay));
    const int after = offsetAt(wall.addSeconds(kSecondsPerDay));
    const UtcTime early = wall.addSeconds(-std::max(before, after));
    const UtcTime late = wall.addSeconds(-std::min(before, after));
    for (const UtcTime candidate : {early, late}) {
        if (candidate.addSeconds(offsetAt(candidate)) == wall) return candidate;
    }
    // In a gap: the wall time read with the offset from before the gap lands
    // after the transition.
    return wall.addSeconds(-before);
}
UtcTime fromLocal(const LocalDateTime& fields);
LocalDateTime toLocal(UtcTime instant);
QDate dateOf(UtcTime instant);
// The first instant of the local calendar day.
UtcTime startOfDay(QDate date);
// The local wall-clock time on that day (after a gap when it falls in one).
UtcTime at(QDate date, int hour, int minute, int second = 0);
// The start of the local day after the one holding `instant`.
UtcTime nextMidnight(UtcTime instant);

}  // namespace LocalCalendar

}  // namespace fenmor
