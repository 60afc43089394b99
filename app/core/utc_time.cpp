/*
 * Converts between microseconds since 1970 in UTC, calendar fields and ISO text. Fields and
 * instants meet in two inverse day-count functions, so no zone rule enters that arithmetic. Text
 * is matched, range-checked and only then computed, because the arithmetic itself checks nothing.
 * Local conversions take their offset from one process-wide zone setting, which falls back to the
 * system's zone.
 */
#include "core/utc_time.h"

#include <QRegularExpression>

#include "core/errors.h"

namespace fenmor {

namespace {

constexpr std::int64_t kMicrosPerSecond = 1000000;
constexpr std::int64_t kSecondsPerDay = 86400;
// 64-bit microseconds reach some 292,000 years either side of 1970; texts of
// years beyond this bound (ISO allows six digits) name instants that cannot
// be held, and reading them would overflow. The margin covers zone offsets
// and the day either side that local-time reading looks at.
constexpr int kLargestYear = 290000;

// Days since 1970-01-01 of a proleptic Gregorian date.
constexpr std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, which puts the leap day last; January and February belong to
    // the year before.
    y -= m <= 2;
    // Subtracting 399 makes the division round down for negative years: -1 falls in era -1, not 0.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Days since 1 March. The fraction yields the days before each month: April is month 1 here,
    // and (153 + 2) / 5 is March's 31.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // A 400-year era has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01, which
    // therefore gives 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The inverse of daysFromCivil, with the same eras and March-based years.
constexpr void civilFromDays(std::int64_t z, int& year, int& month, int& day) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days before dividing by 365, so the era's last day, 146096, stays in year
    // 399 instead of starting year 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(y + (month <= 2));
}

// The month must be 1 to 12, since it indexes the table.
int daysInMonth(int year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) return 29;
    return days[month - 1];
}

// Reads the fields as if they were UTC; any offset is the caller's to apply.
std::int64_t wallMicros(const LocalDateTime& f) {
    const std::int64_t days = daysFromCivil(f.year, static_cast<unsigned>(f.month), static_cast<unsigned>(f.day));
    return (days * kSecondsPerDay + f.hour * 3600LL + f.minute * 60LL + f.second) * kMicrosPerSecond + f.microsecond;
}

// Zero-padded to `width` digits, a minus sign before them for a negative value.
QString pad(std::int64_t value, int width) {
    // The sign is not counted in the width: -5 padded to 4 gives "-0005".
    const QString digits = QString::number(value < 0 ? -value : value).rightJustified(width, QLatin1Char('0'));
    return value < 0 ? QLatin1Char('-') + digits : digits;
}

std::optional<QTimeZone>& zoneOverride() {
    static std::optional<QTimeZone> zone;
    return zone;
}

}  // namespace

UtcTime UtcTime::fromUtcFields(const LocalDateTime& fields) { return UtcTime(wallMicros(fields)); }

UtcTime UtcTime::fromQDateTime(const QDateTime& value) { return fromMillis(value.toMSecsSinceEpoch()); }

LocalDateTime UtcTime::utcFields() const {
    // The remainders below must not be negative, so the quotients have to round down: one
    // microsecond before 1970 is second -1 plus 999999 microseconds, 23:59:59.999999 on
    // 1969-12-31.
    const std::int64_t totalSeconds = floorDiv(micros_, kMicrosPerSecond);
    const std::int64_t days = floorDiv(totalSeconds, kSecondsPerDay);
    const std::int64_t secondOfDay = totalSeconds - days * kSecondsPerDay;
    LocalDateTime f;
    civilFromDays(days, f.year, f.month, f.day);
    f.hour = static_cast<int>(secondOfDay / 3600);
    f.minute = static_cast<int>(secondOfDay / 60 % 60);
    f.second = static_cast<int>(secondOfDay % 60);
    f.microsecond = static_cast<int>(micros_ - totalSeconds * kMicrosPerSecond);
    return f;
}

QString UtcTime::toIsoTextMillis() const {
    const LocalDateTime f = utcFields();
    return pad(f.year, 4) + QLatin1Char('-') + pad(f.month, 2) + QLatin1Char('-') + pad(f.day, 2) + QLatin1Char('T') +
           pad(f.hour, 2) + QLatin1Char(':') + pad(f.minute, 2) + QLatin1Char(':') + pad(f.second, 2) +
           QLatin1Char('.') + pad(f.microsecond / 1000, 3) + QLatin1Char('Z');
}

QString UtcTime::toIsoText() const {
    const int subMillis = utcFields().microsecond % 1000;
    QString text = toIsoTextMillis();
    // Goes in before the closing "Z": ".123Z" with 456 left over becomes ".123456Z".
    if (subMillis != 0) text.insert(text.size() - 1, pad(subMillis, 3));
    return text;
}

LocalDateTime UtcTime::toLocal() const { return LocalCalendar::toLocal(*this); }

QDateTime UtcTime::toQDateTime() const { return QDateTime::fromMSecsSinceEpoch(millis(), QTimeZone::utc()); }

std::optional<UtcTime> UtcTime::tryParse(const QString& text) {
    // Groups 1 to 3 are the date, 4 to 7 the time, 8 a "Z" and 9 to 11 an offset. A zone is
    // accepted only after a time, so a bare date is read as local midnight.
    static const QRegularExpression shape(
        QStringLiteral("^([+-]?\\d{4,6})-(\\d\\d)-(\\d\\d)"
                       "(?:[T ](\\d\\d)(?::?(\\d\\d)(?::?(\\d\\d)(?:[.,](\\d+))?)?)?"
                       "\\s?(?:([zZ])|([+-])(\\d\\d)(?::?(\\d\\d))?)?)?$"));
    const auto m = shape.match(text);
    if (!m.hasMatch()) return std::nullopt;
    LocalDateTime f;
    f.year = m.captured(1).toInt();
    f.month = m.captured(2).toInt();
    f.day = m.captured(3).toInt();
    f.hour = m.captured(4).isEmpty() ? 0 : m.captured(4).toInt();
    f.minute = m.captured(5).isEmpty() ? 0 : m.captured(5).toInt();
    f.second = m.captured(6).isEmpty() ? 0 : m.captured(6).toInt();
    // Padded on the right because the digits are a fraction: ".5" is 500000 microseconds.
    if (!m.captured(7).isEmpty()) {
        // Six digits are kept; further digits are below the resolution and dropped.
        f.microsecond = m.captured(7).left(6).leftJustified(6, QLatin1Char('0')).toInt();
    }
    // The order matters: the month is tested before daysInMonth uses it as an index. Hour 24 and
    // second 60 are refused.
    if (f.year < -kLargestYear || f.year > kLargestYear || f.month < 1 || f.month > 12 || f.day < 1 ||
        f.day > daysInMonth(f.year, f.month) || f.hour > 23 || f.minute > 59 || f.second > 59) {
        return std::nullopt;
    }
    UtcTime instant;
    if (!m.captured(8).isEmpty()) {
        instant = fromUtcFields(f);
    } else if (!m.captured(9).isEmpty()) {
        const int hours = m.captured(10).toInt();
        const int minutes = m.captured(11).isEmpty() ? 0 : m.captured(11).toInt();
        if (hours > 23 || minutes > 59) return std::nullopt;
        // An offset says how far local time is ahead of UTC, so it is subtracted: 12:00+02:00 is
        // 10:00Z.
        const std::int64_t offset = (hours * 3600LL + minutes * 60LL) * (m.captured(9) == QLatin1String("-") ? -1 : 1);
        instant = fromUtcFields(f).addSeconds(-offset);
    } else {
        instant = LocalCalendar::fromLocal(f);
    }
    // A local or offset time at the bound can fall in the year beyond it in
    // UTC, which is written in that year and would not read back.
    const int utcYear = instant.utcFields().year;
    // For example, 290000-12-31T23:30-01:00 passes the first check but falls in 290001 in UTC.
    if (utcYear < -kLargestYear || utcYear > kLargestYear) return std::nullopt;
    return instant;
}

UtcTime UtcTime::parse(const QString& text) {
    if (auto value = tryParse(text)) return *value;
    throw FormatError(QStringLiteral("Invalid date format"));
}

namespace LocalCalendar {

// Looked up on each call, so setZone and resetZone act from the next conversion on.
QTimeZone zone() { return zoneOverride() ? *zoneOverride() : QTimeZone::systemTimeZone(); }
void setZone(const QTimeZone& zone) { zoneOverride() = zone; }
void resetZone() { zoneOverride().reset(); }

// The offset in force at this very instant, so daylight saving is followed.
int offsetSeconds(UtcTime instant) {
    return zone().offsetFromUtc(QDateTime::fromMSecsSinceEpoch(instant.millis(), QTimeZone::utc()));
}

// Shifts the instant by its offset and reads the result as UTC fields, which are then the wall
// time.
LocalDateTime toLocal(UtcTime instant) { return instant.addSeconds(offsetSeconds(instant)).utcFields(); }

// Passes the offset function, not one offset, because the offset depends on the instant still
// being sought.
UtcTime fromLocal(const LocalDateTime& fields) { return resolveWallTime(fields, offsetSeconds); }

QDate dateOf(UtcTime instant) { return toLocal(instant).date(); }

UtcTime startOfDay(QDate date) { return fromLocal(LocalDateTime::of(date)); }

UtcTime at(QDate date, int hour, int minute, int second) {
    return fromLocal(LocalDateTime::of(date, hour, minute, second));
}

// Steps by calendar date, not by 24 hours, since a day on which the clocks change can last 23 or
// 25.
UtcTime nextMidnight(UtcTime instant) { return startOfDay(dateOf(instant).addDays(1)); }

}  // namespace LocalCalendar

}  // namespace fenmor
