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

}  // namespace fenmor
