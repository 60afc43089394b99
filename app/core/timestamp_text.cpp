/*
 * Writes an instant as local wall time.
 */
#include "core/timestamp_text.h"

namespace fenmor {

QString localTimestampText(UtcTime instant) {
    const LocalDateTime local = LocalCalendar::toLocal(instant);
    QString text = QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d.%03d", local.year, local.month, local.day,
                                     local.hour, local.minute, local.second, local.microsecond / 1000);
    // Zero-padded, so 123005 microseconds read ".123005" and not ".1235".
    if (local.microsecond % 1000 != 0) text += QString::asprintf("%03d", local.microsecond % 1000);
    return text;
}

}  // namespace fenmor
