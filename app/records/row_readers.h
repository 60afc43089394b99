#pragma once
// Reading records from query rows. Columns are found by name; enumeration
// names and stored times that do not read fail the whole read with a
// FormatError, so a damaged row is never returned half-read.

#include <QString>
#include <optional>
#include <type_traits>

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>

#include "core/errors.h"
#include "core/utc_time.h"
#include "records/enums.h"
#include "records/ledger_records.h"

namespace fenmor::rows {

QString text(const SQLite::Column& column);
// None for NULL.
std::optional<QString> optionalText(const SQLite::Column& column);
// A stored ISO-8601 time; FormatError "Invalid date format" when it does not parse.
UtcTime utcTime(const SQLite::Column& column);
// None for NULL, else as utcTime().
std::optional<UtcTime> optionalUtcTime(const SQLite::Column& column);
// The `active` columns: the integer 1 is true, every other value false.
bool activeFlag(const SQLite::Column& column);

template <typename E>
E enumValue(const SQLite::Column& column) {
    return fromString<E>(text(column));
}

// The record `read` makes of the current row, or none when a column of the
// row does not read (the readers' FormatError): a list leaves such a row out
// rather than fail as a whole, so that one damaged row (from an older build,
// or another program) leaves the rest of its table readable; the integrity
// check names it.
template <class Read>
auto readable(Read&& read, SQLite::Statement& row) -> std::optional<std::invoke_result_t<Read&, SQLite::Statement&>> {
    try {
        return read(row);
    } catch (const FormatError&) {
        return std::nullopt;
    }
}

}  // namespace fenmor::rows

namespace fenmor {

// One row of `entries`, read by column name.
FinanceEntry readFinanceEntry(SQLite::Statement& row);

// One row of `wallets`, `owners` or `categories`, read by column name;
// `sort_order` only orders the rows and is not kept.
Wallet readWallet(SQLite::Statement& row);
Owner readOwner(SQLite::Statement& row);
Category readCategory(SQLite::Statement& row);

}  // namespace fenmor
