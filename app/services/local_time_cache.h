#pragma once
// Local calendar answers for many instants at once, as a report over a whole
// ledger needs them. Each answer equals LocalCalendar's; the zone is looked up
// once and the offset of every UTC day seen is kept, so visiting 100,000
// entries costs a few thousand zone look-ups instead of one per entry.
// One cache serves one computation on one thread.

#include <QDate>
#include <QHash>
#include <QTimeZone>
#include <unordered_map>

#include "core/utc_time.h"

namespace fenmor {

class LocalTimeCache {
public:
    LocalTimeCache();

    int offsetSeconds(UtcTime instant);
    LocalDateTime toLocal(UtcTime instant);
    QDate dateOf(UtcTime instant);
    // The first instant of the local day (after the gap on a day without midnight).
    UtcTime startOfDay(QDate date);
    UtcTime fromLocal(const LocalDateTime& fields);

private:
    int zoneOffset(UtcTime instant) const;

    QTimeZone zone_;
    // UTC day number -> the offset in force all day, or kMixed for a day that
    // holds a transition (zones change their offset at most once a day).
    std::unordered_map<std::int64_t, int> dayOffsets_;
    QHash<qint64, UtcTime> dayStarts_;  // by Julian day
};

}  // namespace fenmor
