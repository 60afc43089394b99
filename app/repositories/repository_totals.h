/*
 * Answers a request for wallet, custody or loan positions from the kept totals when they have an
 * answer, and otherwise has the summary service work it out.
 */
#pragma once
// The repository's running totals (balance_totals.h) with the summary
// service as the fallback; private to the repository's own files.

#include "repositories/balance_totals.h"
#include "repositories/finance_repository.h"
#include "services/financial_summary_service.h"

namespace fenmor {

struct FinanceRepository::Totals {
    Totals(AppDatabase& database, const FinancialSummaryService& summary) : running(database), summary(summary) {}

    QHash<QString, qint64> walletPositions() {
        // Only an absent optional leads to the summary; a kept but empty hash is returned as it
        // is.
        if (std::optional<QHash<QString, qint64>> kept = running.walletPositions()) return std::move(*kept);
        return summary.walletPositions();
    }
    QHash<QString, qint64> custodyPositions() {
        if (std::optional<QHash<QString, qint64>> kept = running.custodyPositions()) return std::move(*kept);
        return summary.custodyPositions();
    }
    QHash<QString, LoanPosition> loanPositions() {
        if (std::optional<QHash<QString, LoanPosition>> kept = running.loanPositions()) return std::move(*kept);
        return summary.loanPositions();
    }

    BalanceTotals running;
    // Held by reference, so the service must outlive this object.
    const FinancialSummaryService& summary;
};

}  // namespace fenmor
