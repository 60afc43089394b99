/*
 * Builds and applies the filters of the history lists. narrowHistory makes one pass over loaded
 * entries, in which each filter that is set may drop an entry; loanHistoryQuery sets only title,
 * owner and roles, leaving kind and period open.
 */
#include "ui/widgets/history_query.h"

namespace fenmor {

QList<FinanceEntry> narrowHistory(const QList<FinanceEntry>& entries, const HistoryQuery& query) {
    QList<FinanceEntry> kept;
    for (const FinanceEntry& entry : entries) {
        // The filters add up: allocatedOnly together with cashFlowOnly keeps nothing, since one
        // needs an owner and the other forbids it.
        if (query.allocatedOnly && !entry.ownerId) continue;
        if (query.cashFlowOnly) {
            const bool incomeOrExpense = entry.kind == EntryKind::income || entry.kind == EntryKind::expense;
            if (!incomeOrExpense || entry.financialRole != FinancialRole::standard || entry.ownerId) continue;
        }
        // Unset roles let every role pass; an empty set lets none pass.
        if (query.roles && !query.roles->contains(entry.financialRole)) continue;
        kept.append(entry);
    }
    return kept;
}

HistoryQuery loanHistoryQuery(const QString& ownerName, const QString& ownerId, bool borrowed) {
    HistoryQuery query;
    query.title = ownerName;
    query.ownerId = ownerId;
    query.roles = borrowed ? std::set<FinancialRole>{FinancialRole::borrow, FinancialRole::borrowRepayment}
                           : std::set<FinancialRole>{FinancialRole::lend, FinancialRole::lendRepayment};
    return query;
}

QList<OwnerFinancialPosition> loanPositionsOf(const QList<OwnerFinancialPosition>& positions, bool borrowed) {
    QList<OwnerFinancialPosition> kept;
    for (const OwnerFinancialPosition& position : positions) {
        if ((borrowed ? position.borrowed : position.lent) > 0) kept.append(position);
    }
    return kept;
}

}  // namespace fenmor
