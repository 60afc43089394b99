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
//   ledger_totals_state   (stale, pending, entry_rows, schema_cookie)
// A row whose count fell to zero stays (at zero) until the totals are filled
// again; readers skip it.
//
// Two cases the triggers cannot follow mark the totals stale instead, and the
// next reader outside a transaction fills them again: a row replaced through
// a key conflict (INSERT OR REPLACE deletes the old row without its delete
// trigger), and a bulk load that suspended the triggers (a restore fills them
// itself before it commits).
//
// What no trigger sees is looked for when the ledger opens
// (ledgerTotalsVouched): a build or program that knows nothing of the totals
// (an earlier Fenmor that dropped and made again every trigger around its
// restore, a writer with the triggers off, an edit of a totals row). Every
// change of the schema moves SQLite's schema cookie; the totals keep the
// cookie of the schema they were last vouched for under, and each change
// this build makes stamps the new one (stampLedgerTotals). The entry rows
// are counted, and every table of totals is compared with the sums of the
// tables: the wallets', custody's and the loans'.
//
// The sums are exactly those of FinancialSummaryService: a posting counts for
// its wallet while its entry row is there and not soft-deleted; for its owner
// while its entry row is there, without a loan or external-transfer role and,
// for a standard entry, not soft-deleted; a loan pair sums the amounts of an
// owner's live entries. A posting whose entry row is gone counts nowhere.

#include <SQLiteCpp/Database.h>
#include <optional>
#include <string>
#include <vector>

namespace fenmor {

// The tables, their key indexes and the triggers, every statement "IF NOT
// EXISTS"; a table is filled from the ledger in the statement that makes it.
std::vector<std::string> ledgerTotalsStatements();

// The names of every object above, for a reader that checks they are all there.
const std::vector<std::string>& ledgerTotalsObjects();

// Whether the totals can be trusted as they stand: every object as this
// build makes it, one state row not marked stale, the entry rows counted as
// the table holds them, the schema cookie the totals were stamped with, and
// the wallet, custody and loan sums of the tables equal to the totals key
// for key. The sums read every posting from a covering index; the postings
// whose entry row is gone are looked for only when the sums disagree. Run as
// the ledger opens, and again off the UI thread when another program
// committed to the file while it was open.
bool ledgerTotalsVouched(SQLite::Database& connection);

// For the integrity check: none when a reader would sum the totals again
// before using them (an object missing, or marked stale); otherwise whether
// every object is as made and the totals equal the sums of the tables.
std::optional<bool> ledgerTotalsAgreeWithLedger(SQLite::Database& connection);

// Marks the totals stale: the next reader outside a transaction, or the next
// open, sums them again.
void markLedgerTotalsStale(SQLite::Database& connection);

// Records the current schema cookie as the one the totals are vouched for
// under. Called inside the transaction of each schema change this build makes
// once the totals are right, after its last statement that changes the schema.
void stampLedgerTotals(SQLite::Database& connection);

// Drops an object of the totals found in another form, makes what is
// missing, empties the totals and sums them again from the tables, clearing
// the stale mark and stamping the schema cookie. Runs on the caller's
// connection, inside the caller's transaction when there is one.
void refillLedgerTotals(SQLite::Database& connection);

}  // namespace fenmor
