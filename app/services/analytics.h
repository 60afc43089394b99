#pragma once
// The report of a period, computed in memory from lists the caller has read.
// No database, no state: the same lists give the same snapshot.

#include <QDate>
#include <QList>
#include <optional>

#include "core/utc_time.h"
#include "records/ledger_records.h"
#include "records/report_records.h"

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
    // The same over what the report reads of the live entries of role
    // standard (FinanceRepository::reportEntries), in the order the entry
    // list gives them: the same entries give the same snapshot.
    static AnalyticsSnapshot calculateReport(const QList<ReportEntry>& entries, const QList<Category>& categories,
                                             const QList<Owner>& owners, const QList<Wallet>& wallets, UtcTime now,
                                             qint64 firstDayOfWeek, std::optional<UtcTime> from = std::nullopt,
                                             std::optional<UtcTime> until = std::nullopt);

    // The moment a report is seen from: now, or the last instant of a range
    // that ended before now.
    static UtcTime referenceTime(UtcTime now, std::optional<UtcTime> until);

    // The keys of the day and week series. Whatever reads a series back by
    // day or week asks these, so it finds the key the series was built with.
    // A day's key is the start of its local day; a week's key, seen from one
    // of its days, is that day's key less whole 86,400 s days back to the
    // week's first day (so a week that holds a clock change has two keys, one
    // for the days on either side of the change).
    static UtcTime dayKey(QDate day);
    static UtcTime weekKey(QDate day, qint64 firstDayOfWeek);
    static UtcTime weekKeyFrom(UtcTime dayKey, QDate day, qint64 firstDayOfWeek);
    // Whole days from `day` back to the first day of its week (0 to 6); any
    // integer first day is read modulo 7.
    static int daysIntoWeek(QDate day, qint64 firstDayOfWeek);
};

}  // namespace fenmor
