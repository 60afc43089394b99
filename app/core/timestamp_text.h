#pragma once
// A stored time written out plainly, the same wherever it is shown or logged.

#include <QString>

#include "core/utc_time.h"

namespace fenmor {

// The local wall time, "YYYY-MM-DD HH:MM:SS.mmm", with three more digits when
// the microseconds are not zero; the same whatever the display settings say.
QString localTimestampText(UtcTime instant);

}  // namespace fenmor
