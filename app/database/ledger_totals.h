#pragma once
// Running totals of the balances, kept in the ledger file by ordinary
// triggers on entries and postings, so that the wallet balances, owner
// positions and the home page's totals do not sum every posting of a large
// ledger on each read, and so that every connection's writes move them: the
// repository's own, device sync's and the restore's on connections of their
// own, and raw SQL alike. A trigger runs inside the statement that fires it,
// so the totals commit and roll back with the write, and each connection
// reads the totals of the snapshot it reads the rows of.
//
// The tables (filled from the ledger when they are made, see
// performanceIndexStatements) change no schema version, stored format,
// backup or sync message:
//   ledger_wallet_totals  (wallet_id, total, postings)
//   ledger_custody_totals (owner_id, total, postings)
//   ledger_loan_totals    (owner_id, borrowed, lent, entries)
//   ledger_totals_state   (stale)
// A row whose count fell to zero stays (at zero) until the totals are filled
// again; readers skip it.
//
// Two cases the triggers cannot follow mark the totals stale instead, and the
// next reader outside a transaction fills them again: a row replaced through
// a key conflict (INSERT OR REPLACE deletes the old row without its delete
// trigger), and a bulk load that suspended the triggers (a restore fills them
// itself before it commits).
//
// The sums are exactly those of FinancialSummaryService: a posting counts for
// its wallet unless its entry is soft-deleted; for its owner unless its entry
// has a loan or external-transfer role or is a soft-deleted standard entry; a
// loan pair sums the amounts of an owner's live entries.

#include <SQLiteCpp/Database.h>
#include <string>
#include <vector>

namespace fenmor {

// The tables, their key indexes and the triggers, every statement "IF NOT
// EXISTS"; a table is filled from the ledger in the statement that makes it.
std::vector<std::string> ledgerTotalsStatements();

// The names of every object above, for a reader that checks they are all there.
const std::vector<std::string>& ledgerTotalsObjects();

// Whether a trigger of the totals is there with another text than the one
// made now (a ledger last opened by an earlier build), and its replacement by
// the current text: the totals stay as they are, since every text keeps them
// alike. Run on open, as the missing objects are made, inside a transaction.
bool ledgerTotalsTriggersOutdated(SQLite::Database& connection);
void replaceOutdatedLedgerTotalsTriggers(SQLite::Database& connection);

// Empties the totals and sums them again from the tables, clearing the stale
// mark; makes what is missing first. Runs on the caller's connection, inside
// the caller's transaction when there is one; replaces outdated triggers.
void refillLedgerTotals(SQLite::Database& connection);

}  // namespace fenmor
