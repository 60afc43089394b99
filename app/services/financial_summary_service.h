#pragma once
// Balances, positions and the home page's totals, summed from the postings
// and entries on every call: nothing is stored or cached, so a result reflects
// every write committed before it (and, inside a transaction, that
// transaction's own rows). Only live entries (deleted_at NULL) count.

#include <QHash>
#include <QString>
#include <QtGlobal>
#include <optional>

#include "core/clock.h"
#include "core/utc_time.h"
#include "records/balance_records.h"
#include "records/enums.h"
#include "records/ledger_records.h"

namespace fenmor {

class AppDatabase;

// What a person lent to the user and still has to get back (borrowed), and
// what the user lent to them (lent): principals minus repayments, unclamped.
struct LoanPosition {
    qint64 borrowed = 0;
    qint64 lent = 0;
    bool operator==(const LoanPosition&) const = default;
};

class FinancialSummaryService {
public:
    explicit FinancialSummaryService(AppDatabase& database, const Clock& clock = SystemClock::instance());

    FinancialSummaryService(const FinancialSummaryService&) = delete;
    FinancialSummaryService& operator=(const FinancialSummaryService&) = delete;

    // Wallet id -> sum of its postings of live entries, whatever their kind or
    // role; one key per wallet with at least one such posting. A posting
    // whose entry row is gone is of no live entry, here and in custody.
    QHash<QString, qint64> walletPositions() const;
    qint64 walletPosition(const QString& walletId) const;

    // Owner id -> custody position: the sum of the postings for that owner of
    // live entries of role standard (loans and external transfers never
    // count). Positive: the user holds the owner's money; negative: the user
    // paid for the owner. One key per owner with at least one such posting.
    QHash<QString, qint64> custodyPositions() const;
    qint64 custodyPosition(const QString& ownerId) const;

    // Owner id -> loan position, summed from the amounts of the owner's live
    // entries; one key per owner with at least one live entry. The entry
    // `excludingEntryId` is left out (an edited entry is checked without its
    // old self).
    QHash<QString, LoanPosition> loanPositions(const std::optional<QString>& excludingEntryId = std::nullopt) const;

    // The ten totals at the moment `at` (none: now); the week starts on
    // `firstDayOfWeek` (1 Monday ... 7 Sunday; any integer is taken modulo 7).
    DashboardTotals dashboard(std::optional<UtcTime> at, qint64 firstDayOfWeek) const;
    // The same from positions already at hand (the repository keeps running
    // ones); only the period sums are read from the ledger.
    DashboardTotals dashboard(const QHash<QString, qint64>& walletPositions, const QHash<QString, qint64>& custody,
                              const QHash<QString, LoanPosition>& loans, std::optional<UtcTime> at,
                              qint64 firstDayOfWeek) const;

    // A live expense of role standard without an owner: the user's own spending.
    static bool isPersonalExpense(const FinanceEntry& entry);

private:
    // Sum of the amounts of the live standard entries without an owner of
    // `kind` with from <= occurred_at < to.
    qint64 personalTotal(EntryKind kind, UtcTime from, UtcTime to) const;

    AppDatabase& database_;
    const Clock& clock_;
};

}  // namespace fenmor
