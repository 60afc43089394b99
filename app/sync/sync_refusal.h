#pragma once
// The one table of the error codes a device receives for each reason a
// refusing failure carries (docs/sync-protocol.md); the reasons and the
// failures that carry them are in core/errors/sync_refused.h.

#include <QString>

#include "core/errors/sync_refused.h"

namespace fenmor {

// The wire code of a reason.
QString syncRefusalCode(SyncRefusal reason);

}  // namespace fenmor
