#pragma once
// The statements of the ledger tables: the tables and indexes of the first
// schema version, and what each later version adds to them.

#include <string>
#include <vector>

namespace fenmor {

// The statements that bring the ledger tables from version - 1 to `version`:
// for 1 the first tables and indexes, for 2 to 6 the statements of that
// upgrade step (its data updates included, which change nothing on an empty
// ledger). Version 6 also converts old loan entries and version 7 adds the
// sync tables; those parts are not statements of this list. Empty for any
// other version.
const std::vector<std::string>& ledgerStatementsOfVersion(int version);

// Every statement of a new version-7 database, in the order they run: the
// ledger statements of versions 1 to 6, then the sync tables and triggers.
std::vector<std::string> schemaStatements();

// Indexes that exist only to keep the balance reads fast on a large ledger
// (covering indexes of the postings sums, the loan sums and the lookups of the
// few entries a sum leaves out), and the journal's per-block counts of live
// rows with the triggers that keep them (filled from the journal when the
// table is made). They change no stored format and no backup or sync message,
// so they are not part of any schema version: both the create and the upgrade
// path add them ("IF NOT EXISTS") after their own statements.
const std::vector<std::string>& performanceIndexStatements();

// Performance indexes that earlier builds made and this one no longer keeps:
// a ledger that still has one loses it when it is opened.
const std::vector<std::string>& retiredPerformanceIndexes();

}  // namespace fenmor
