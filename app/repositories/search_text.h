#pragma once
// The text search of the entry list, made cheap on a large ledger.
//
// A search is a LIKE "%text%" over each entry's description, notes and tags
// and over the names of its wallet, owners and category. Two things make
// that slow over tens of thousands of rows: a name subquery probed by every
// row, and SQLite's general LIKE matcher. So the names are matched first in
// their own small tables (matchingIds), and when the text holds nothing
// LIKE treats specially, the three entry columns are matched by
// fenmor_contains, a plain substring test that folds ASCII letters exactly
// as LIKE does and so finds the same rows.

#include <QString>
#include <optional>
#include <variant>
#include <vector>

#include "database/sql.h"

struct sqlite3;

namespace fenmor::search_text {

using Value = std::variant<QString, qint64>;
using Ids = std::vector<Value>;

// The ids of `statement` (one "?" for the LIKE pattern), each as stored
// (text or integer); none when an id has another storage class, which could
// not be bound back unchanged. NULL ids are left out: they match nothing.
std::optional<Ids> matchingIds(sql::Connection database, const char* statement, const QString& pattern);

// Adds fenmor_contains(needle, text...) to the connection: 1 when any text
// holds the needle, ASCII letters folded (the needle comes folded), 0 when
// none does, NULL when none does and one is NULL; a BLOB matches nothing
// where SQLite's LIKE does not match blobs.
void addContainsFunction(sqlite3* connection);

// Whether fenmor_contains(foldedNeedle(search), x) finds what x LIKE
// "%search%" finds on this connection: no "%", "_", NUL or U+FFFD in the
// text, and a pattern within the connection's LIKE pattern length limit
// (past which LIKE fails, and must be left to fail).
bool containsMatchesLike(sqlite3* connection, const QString& search);

// The search with its ASCII letters in lower case, nothing else changed.
QString foldedNeedle(const QString& search);

}  // namespace fenmor::search_text
