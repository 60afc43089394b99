#pragma once
// Date and time display text. Follows DisplaySettings::dateStyle and
// DisplaySettings::useArabicDigits at every call.

#include <QDateTime>
#include <QString>

#include "core/utc_time.h"

namespace fenmor {

class DateText final {
public:
    DateText() = delete;

    // "2026-03-05" ("iso"), "05/03/2026" ("dmy") or "03/05/2026" ("mdy"); with
    // `time`, a blank and "HH:MM" follow. The fields are written as passed.
    static QString format(const LocalDateTime& value, bool time = false);
    // The fields of the QDateTime as it is passed (no zone conversion).
    static QString format(const QDateTime& value, bool time = false);
    // The instant in the local zone.
    static QString format(UtcTime value, bool time = false);

    // "HH:MM" on a 24-hour clock.
    static QString time(const LocalDateTime& value);
    static QString time(const QDateTime& value);
    static QString time(UtcTime value);
};

}  // namespace fenmor
