/*
 * Converts between UTC instants and local calendar values with a zone read once, at construction.
 * Conversions in both directions take their offset from offsetSeconds, which fills a table of UTC
 * days as they are met; startOfDay keeps its results in a second table. Lookups therefore write to
 * unlocked state.
 */
#include "services/local_time_cache.h"

#include <climits>

namespace fenmor {

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
constexpr int kMixed = INT_MIN;

// Rounds down where C++ division truncates towards zero: -1 second must fall in day -1, but -1 /
// 86400 is 0, so 1 is taken off.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

LocalTimeCache::LocalTimeCache() : zone_(LocalCalendar::zone()) {}

int LocalTimeCache::zoneOffset(UtcTime instant) const {
    return zone_.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(instant.millis(), QTimeZone::utc()));
}

int LocalTimeCache::offsetSeconds(UtcTime instant) {
    const std::int64_t day = floorDiv(instant.seconds(), kSecondsPerDay);
    auto found = dayOffsets_.find(day);
    if (found == dayOffsets_.end()) {
        // Samples the day's first and last second; if they differ, kMixed is stored and each
        // instant of that day asks the zone itself.
        const int first = zoneOffset(UtcTime::fromSeconds(day * kSecondsPerDay));
        const int last = zoneOffset(UtcTime::fromSeconds((day + 1) * kSecondsPerDay - 1));
        found = dayOffsets_.emplace(day, first == last ? first : kMixed).first;
    }
    return found->second == kMixed ? zoneOffset(instant) : found->second;
}

LocalDateTime LocalTimeCache::toLocal(UtcTime instant) {
    return instant.addSeconds(offsetSeconds(instant)).utcFields();
}

QDate LocalTimeCache::dateOf(UtcTime instant) {
    const std::int64_t localDay = floorDiv(instant.seconds() + offsetSeconds(instant), kSecondsPerDay);
    // Julian day 2440588 is 1970-01-01.
    return QDate::fromJulianDay(localDay + 2440588);
}

UtcTime LocalTimeCache::fromLocal(const LocalDateTime& fields) {
    return LocalCalendar::resolveWallTime(fields, [this](UtcTime instant) { return offsetSeconds(instant); });
}

UtcTime LocalTimeCache::startOfDay(QDate date) {
    const qint64 key = date.toJulianDay();
    auto found = dayStarts_.constFind(key);
    if (found != dayStarts_.cend()) return *found;
    const UtcTime start = fromLocal(LocalDateTime::of(date));
    dayStarts_.insert(key, start);
    return start;
}

}  // namespace fenmor
