#include "records/loan_records.h"

namespace fenmor {

bool LoanRecord::isOverdue(UtcTime now) const {
    if (outstanding == 0 || !dueAt) return false;
    // Calendar days, not 24-hour spans: due 23:59 yesterday is overdue at 00:01.
    return LocalCalendar::dateOf(*dueAt) < LocalCalendar::dateOf(now);
}

}  // namespace fenmor
