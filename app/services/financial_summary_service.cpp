#include "services/financial_summary_service.h"

#include <QDate>

#include "database/app_database.h"
#include "database/sql.h"

namespace fenmor {

// How these sums stay fast on a large ledger: every grouped sum first adds up
// all postings from a covering index and then takes away the postings of the
// few entries that do not count (soft-deleted ones, and for custody the loan
// and external-transfer roles), instead of joining every posting to its entry.
// Postings whose entry row is gone are taken away too; finding them looks up
// each posting's entry, the one step that reads every posting with its entry.
// A count beside each sum tells whether any counted posting is left, so a key
// whose postings were all left out disappears. The planner has no statistics
// to go by, so the joins are fixed with CROSS JOIN (the entries first), the
// few deleted entries are found through their index, and the unary "+" keeps
// the planner off indexes that match nearly every row (deleted_at IS NULL,
// financial_role = 'standard', owner_id IS NULL).

namespace {

constexpr qint64 kSecondsPerDay = 86400;

// The postings whose entry row is gone (a file another program changed with
// foreign keys off): they count in no balance. Looking them up reads the
// entry of every posting summed, as the direct join of one owner's custody
// does.
constexpr const char* kWithoutEntryRow = " WHERE NOT EXISTS (SELECT 1 FROM entries e WHERE e.id = p.entry_id)";

struct KeyedSum {
    qint64 sum = 0;
    qint64 count = 0;  // postings that make up the sum
};

// Adds the grouped (key, sum, count) rows of `statement` to `sums`, each
// multiplied by `sign`.
void addGrouped(SQLite::Statement statement, QHash<QString, KeyedSum>& sums, int sign) {
    while (statement.executeStep()) {
        KeyedSum& entry = sums[sql::text(statement, 0)];
        entry.sum += sign * sql::integer(statement, 1);
        entry.count += sign * sql::integer(statement, 2);
    }
}

QHash<QString, qint64> countedOnly(const QHash<QString, KeyedSum>& sums) {
    QHash<QString, qint64> result;
    for (auto it = sums.cbegin(); it != sums.cend(); ++it) {
        if (it.value().count > 0) {
            result.insert(it.key(), it.value().sum);
        }
    }
    return result;
}

// The non-negative remainder, for any first day of the week however large or
// negative.
qint64 daysSinceWeekStart(int weekday, qint64 firstDayOfWeek) { return ((weekday - firstDayOfWeek % 7) % 7 + 7) % 7; }

}  // namespace

FinancialSummaryService::FinancialSummaryService(AppDatabase& database, const Clock& clock)
    : database_(database), clock_(clock) {}

QHash<QString, qint64> FinancialSummaryService::walletPositions() const {
    QHash<QString, KeyedSum> sums;
    addGrouped(sql::query(database_, "SELECT wallet_id, SUM(delta), COUNT(*) FROM postings GROUP BY wallet_id"), sums,
               1);
    addGrouped(sql::query(database_,
                          "SELECT p.wallet_id, SUM(p.delta), COUNT(*) FROM entries e INDEXED BY entries_deleted"
                          " CROSS JOIN postings p ON p.entry_id = e.id"
                          " WHERE e.deleted_at IS NOT NULL GROUP BY p.wallet_id"),
               sums, -1);
    addGrouped(sql::query(database_, std::string("SELECT p.wallet_id, SUM(p.delta), COUNT(*) FROM postings p") +
                                         kWithoutEntryRow + " GROUP BY p.wallet_id"),
               sums, -1);
    return countedOnly(sums);
}

qint64 FinancialSummaryService::walletPosition(const QString& walletId) const {
    const qint64 all =
        sql::scalarInt(database_, "SELECT COALESCE(SUM(delta), 0) FROM postings WHERE wallet_id = ?", walletId)
            .value_or(0);
    const qint64 deleted = sql::scalarInt(database_,
                                          "SELECT COALESCE(SUM(p.delta), 0) FROM entries e INDEXED BY entries_deleted"
                                          " CROSS JOIN postings p ON p.entry_id = e.id"
                                          " WHERE e.deleted_at IS NOT NULL AND +p.wallet_id = ?",
                                          walletId)
                               .value_or(0);
    const qint64 orphaned = sql::scalarInt(database_,
                                           std::string("SELECT COALESCE(SUM(p.delta), 0) FROM postings p") +
                                               kWithoutEntryRow + " AND p.wallet_id = ?",
                                           walletId)
                                .value_or(0);
    return all - deleted - orphaned;
}

QHash<QString, qint64> FinancialSummaryService::custodyPositions() const {
    QHash<QString, KeyedSum> sums;
    addGrouped(sql::query(database_,
                          "SELECT owner_id, SUM(delta), COUNT(*) FROM postings"
                          " WHERE owner_id IS NOT NULL GROUP BY owner_id"),
               sums, 1);
    // Entries of the other roles, live or deleted...
    addGrouped(sql::query(database_,
                          "SELECT p.owner_id, SUM(p.delta), COUNT(*) FROM entries e"
                          " CROSS JOIN postings p ON p.entry_id = e.id"
                          " WHERE e.financial_role IN ('transferIn', 'transferOut', 'borrow', 'borrowRepayment',"
                          " 'lend', 'lendRepayment') AND p.owner_id IS NOT NULL GROUP BY p.owner_id"),
               sums, -1);
    // ...and the deleted ones of role standard, so that no entry is taken away twice.
    addGrouped(sql::query(database_,
                          "SELECT p.owner_id, SUM(p.delta), COUNT(*) FROM entries e INDEXED BY entries_deleted"
                          " CROSS JOIN postings p ON p.entry_id = e.id"
                          " WHERE e.deleted_at IS NOT NULL AND +e.financial_role = 'standard'"
                          " AND p.owner_id IS NOT NULL GROUP BY p.owner_id"),
               sums, -1);
    addGrouped(sql::query(database_, std::string("SELECT p.owner_id, SUM(p.delta), COUNT(*) FROM postings p") +
                                         kWithoutEntryRow + " AND p.owner_id IS NOT NULL GROUP BY p.owner_id"),
               sums, -1);
    return countedOnly(sums);
}

qint64 FinancialSummaryService::custodyPosition(const QString& ownerId) const {
    // One owner's postings are few next to the whole ledger: join them directly.
    return sql::scalarInt(database_,
                          "SELECT COALESCE(SUM(p.delta), 0) FROM postings p"
                          " CROSS JOIN entries e ON e.id = p.entry_id"
                          " WHERE p.owner_id = ? AND e.deleted_at IS NULL AND e.financial_role = 'standard'",
                          ownerId)
        .value_or(0);
}

QHash<QString, LoanPosition> FinancialSummaryService::loanPositions(
    const std::optional<QString>& excludingEntryId) const {
    static const std::string sums =
        "SELECT owner_id,"
        " SUM(CASE financial_role WHEN 'borrow' THEN amount WHEN 'borrowRepayment' THEN -amount ELSE 0 END),"
        " SUM(CASE financial_role WHEN 'lend' THEN amount WHEN 'lendRepayment' THEN -amount ELSE 0 END)"
        " FROM entries WHERE owner_id IS NOT NULL AND +deleted_at IS NULL";
    SQLite::Statement statement =
        excludingEntryId ? sql::query(database_, sums + " AND id <> ? GROUP BY owner_id", *excludingEntryId)
                         : sql::query(database_, sums + " GROUP BY owner_id");
    QHash<QString, LoanPosition> positions;
    while (statement.executeStep()) {
        positions.insert(sql::text(statement, 0), {sql::integer(statement, 1), sql::integer(statement, 2)});
    }
    return positions;
}

qint64 FinancialSummaryService::personalTotal(EntryKind kind, UtcTime from, UtcTime to) const {
    // The bounds in the stored text form, so that an entry at exactly a bound
    // compares equal to it.
    return sql::scalarInt(database_,
                          "SELECT COALESCE(SUM(amount), 0) FROM entries"
                          " WHERE occurred_at >= ? AND occurred_at < ? AND kind = ?"
                          " AND +financial_role = 'standard' AND +owner_id IS NULL AND +deleted_at IS NULL",
                          from.toIsoText(), to.toIsoText(), toString(kind))
        .value_or(0);
}

DashboardTotals FinancialSummaryService::dashboard(std::optional<UtcTime> at, qint64 firstDayOfWeek) const {
    return dashboard(walletPositions(), custodyPositions(), loanPositions(), at, firstDayOfWeek);
}

DashboardTotals FinancialSummaryService::dashboard(const QHash<QString, qint64>& wallets,
                                                   const QHash<QString, qint64>& custody,
                                                   const QHash<QString, LoanPosition>& loans, std::optional<UtcTime> at,
                                                   qint64 firstDayOfWeek) const {
    const UtcTime moment = at.value_or(clock_.now());

    // Today begins at the local midnight of the moment's date (after the gap
    // on a day without one). The day and the week are then exact counts of
    // seconds from there, not calendar days: on a day with a change of the
    // clocks they reach an hour into the next day or end an hour before it,
    // as a paired phone that follows the same rule counts them. The month
    // runs from one local midnight of the 1st to the next.
    const QDate todayDate = LocalCalendar::dateOf(moment);
    const UtcTime today = LocalCalendar::startOfDay(todayDate);
    const UtcTime weekStart =
        today.addSeconds(-kSecondsPerDay * daysSinceWeekStart(todayDate.dayOfWeek(), firstDayOfWeek));
    const QDate monthStart(todayDate.year(), todayDate.month(), 1);

    DashboardTotals totals;
    for (qint64 position : wallets) {
        totals.physical += position;
    }
    for (qint64 position : custody) {
        if (position > 0) {
            totals.held += position;
        } else if (position < 0) {
            totals.advanced -= position;
        }
    }
    for (const LoanPosition& loan : loans) {
        if (loan.borrowed > 0) {
            totals.borrowed += loan.borrowed;
        }
        if (loan.lent > 0) {
            totals.lent += loan.lent;
        }
    }
    totals.personal = totals.physical - totals.held - totals.borrowed;

    const UtcTime monthFrom = LocalCalendar::startOfDay(monthStart);
    const UtcTime monthTo = LocalCalendar::startOfDay(monthStart.addMonths(1));
    totals.spentToday = personalTotal(EntryKind::expense, today, today.addSeconds(kSecondsPerDay));
    totals.spentWeek = personalTotal(EntryKind::expense, weekStart, weekStart.addSeconds(7 * kSecondsPerDay));
    totals.spentMonth = personalTotal(EntryKind::expense, monthFrom, monthTo);
    totals.incomeMonth = personalTotal(EntryKind::income, monthFrom, monthTo);
    return totals;
}

bool FinancialSummaryService::isPersonalExpense(const FinanceEntry& entry) {
    return !entry.deletedAt && entry.kind == EntryKind::expense && entry.financialRole == FinancialRole::standard &&
           !entry.ownerId;
}

}  // namespace fenmor
