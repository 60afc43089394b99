#pragma once
// Running totals of the balances on the repository's connection, so that the
// wallet balances, owner positions and the home page's totals do not sum
// every posting of a large ledger on each call.
//
// The totals live in TEMP tables (connection-local, never in the ledger
// file) and are kept by TEMP triggers on entries and postings, so every
// write made on this connection moves them in the same statement: the
// repository's own writes, the restore and sync paths with capture off, and
// raw SQL alike; a rolled-back write rolls its totals back with it. Three
// cases a trigger cannot see are caught before the totals are used, and the
// totals are then built again from the tables:
//   - a write committed by another connection (PRAGMA data_version moves);
//   - a row replaced through a key conflict (INSERT OR REPLACE deletes the
//     old row without a delete trigger), marked by a BEFORE trigger;
//   - triggers or tables of the totals gone (a dropped and recreated table).
// When the totals cannot be built at that moment (inside a transaction, where
// a rollback would take the new tables with it), the caller gets none and
// sums the tables itself.
//
// Beside the totals, a copy of each entry's searched texts (description,
// notes, tags) by rowid, made at the first search and kept the same way,
// lets the entry search read a small table instead of every entry row
// (searchTextsReady).
//
// The sums are exactly those of FinancialSummaryService: a posting counts for
// its wallet unless its entry is soft-deleted; for its owner unless its entry
// has a loan or external-transfer role or is a soft-deleted standard entry; a
// loan pair sums the amounts of an owner's live entries.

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
    // trusted or built now.
    std::optional<QHash<QString, qint64>> walletPositions();
    std::optional<QHash<QString, qint64>> custodyPositions();
    std::optional<QHash<QString, LoanPosition>> loanPositions();

    // Whether temp.fenmor_entry_texts holds the texts of every entry now;
    // made on the first call (the home page needs no search, and copying the
    // texts of a large ledger is most of the cost of making the totals).
    bool searchTextsReady();

    // Builds the totals when they are missing or can no longer be trusted
    // and the connection is outside a transaction; true when they can be
    // read. Called by each read above.
    bool ready();

private:
    void build();
    void buildTexts();
    bool intact();
    // One position per key from a kept table of (key, total, postings).
    QHash<QString, qint64> keptPositions(const char* query);

    AppDatabase& database_;
    bool built_ = false;
    bool textsBuilt_ = false;
    qint64 dataVersion_ = 0;
};

}  // namespace fenmor
