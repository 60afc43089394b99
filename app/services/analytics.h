#pragma once
// The report of a period, computed in memory from lists the caller has read.
// No database, no state: the same lists give the same snapshot.

#include <QList>
#include <optional>

#include "core/utc_time.h"
#include "models/ledger_records.h"
#include "models/report_records.h"

namespace fenmor {

class Analytics final {
public:
    Analytics() = delete;

    // The report of the entries whose occurred time lies in [from, until) (each
    // bound optional), as seen at `now` or, for a range that has ended, at its
    // last instant. `firstDayOfWeek` is 1 = Monday to 7 = Sunday; any integer
    // is read modulo 7. Only live entries of role standard count: expenses and
    // income without an owner as the user's own, expenses with an owner in
    // byPerson only. One pass over the entries.
    static AnalyticsSnapshot calculate(const QList<FinanceEntry>& entries, const QList<Category>& categories,
                                       const QList<Owner>& owners, const QList<Wallet>& wallets, UtcTime now,
                                       qint64 firstDayOfWeek, std::optional<UtcTime> from = std::nullopt,
                                       std::optional<UtcTime> until = std::nullopt);
};

}  // namespace fenmor
