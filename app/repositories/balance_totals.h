#pragma once
// The running balance totals of the ledger file (database/ledger_totals.h)
// as the repository reads them, so that the wallet balances, owner positions
// and the home page's totals do not sum every posting of a large ledger on
// each call. The triggers that keep them run on every connection, so a write
// committed by another one (device sync's worker, a restore) is in them
// already: nothing is rebuilt after it.
//
// Before the totals are used they are checked: every table and trigger must
// be there and no write may have marked them stale (a row replaced through a
// key conflict). When they fail that, they are filled again from the tables;
// when that cannot be done at that moment (inside a transaction, where a
// rollback would take the new totals with it), the caller gets none and sums
// the tables itself.

#include <QHash>
#include <QString>
#include <optional>

#include "services/financial_summary_service.h"

namespace fenmor {

class AppDatabase;

class BalanceTotals {
public:
    explicit BalanceTotals(AppDatabase& database);
    ~BalanceTotals();

    BalanceTotals(const BalanceTotals&) = delete;
    BalanceTotals& operator=(const BalanceTotals&) = delete;

    // The maps of FinancialSummaryService::walletPositions, custodyPositions
    // and loanPositions (no exclusion), or none when the totals cannot be
    // trusted or filled now.
    std::optional<QHash<QString, qint64>> walletPositions();
    std::optional<QHash<QString, qint64>> custodyPositions();
    std::optional<QHash<QString, LoanPosition>> loanPositions();

    // Whether the narrow index of the entries' searched texts (description,
    // notes, tags) is there for a search to read instead of every entry row.
    bool searchTextsReady();

    // Fills the totals again when they are missing or stale and the
    // connection is outside a transaction; true when they can be read.
    // Called by each read above.
    bool ready();

private:
    bool intact();
    // One position per key from a kept table of (key, total, postings).
    QHash<QString, qint64> keptPositions(const char* query);

    AppDatabase& database_;
};

}  // namespace fenmor
