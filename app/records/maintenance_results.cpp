/*
 * Counts a report as healthy only when it holds no finding.
 */
#include "records/maintenance_results.h"

namespace fenmor {

bool IntegrityReport::isHealthy() const {
    return issues.isEmpty() && missingAttachments.isEmpty() && unreadableRecords.isEmpty() && !runningTotalsDiffer;
}

}  // namespace fenmor
