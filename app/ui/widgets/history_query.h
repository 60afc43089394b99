#pragma once
// The entry list behind a money card, and the loan lists behind the borrowed
// and lent totals: the home page builds these queries and the history sheets
// show them.

#include <QList>
#include <QString>
#include <optional>
#include <set>

#include "core/utc_time.h"
#include "records/balance_records.h"
#include "records/enums.h"
#include "records/ledger_records.h"

namespace fenmor {

// The filters of a card's entry list. The repository applies kind, period,
// owner and personalOnly; the list narrows the rest (narrowHistory).
struct HistoryQuery {
    QString title;
    bool allocatedOnly = false;
    bool cashFlowOnly = false;
    std::optional<UtcTime> from{};
    std::optional<UtcTime> until{};
    std::optional<EntryKind> kind{};
    std::optional<QString> ownerId{};
    bool personalOnly = false;
    std::optional<std::set<FinancialRole>> roles{};
    bool operator==(const HistoryQuery&) const = default;
};

// Keeps, in turn, the entries with an owner (allocatedOnly), the personal
// cash-flow entries (cashFlowOnly: income or expense, role standard, no
// owner) and the entries whose role is in `roles`; the order stays.
QList<FinanceEntry> narrowHistory(const QList<FinanceEntry>& entries, const HistoryQuery& query);

// The list of one side of the loan positions: a person's borrowings and their
// repayments, or their lendings and theirs.
HistoryQuery loanHistoryQuery(const QString& ownerName, const QString& ownerId, bool borrowed);

// The positions listed on one side: borrowed (or lent) above 0, in the
// repository's order.
QList<OwnerFinancialPosition> loanPositionsOf(const QList<OwnerFinancialPosition>& positions, bool borrowed);

}  // namespace fenmor
