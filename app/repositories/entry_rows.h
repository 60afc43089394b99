#pragma once
// Reading entry rows fast. The entry lists can be tens of thousands of rows
// long and are read on the UI thread, so rows are read by position straight
// from the statement, and stored times in the repository's own text form
// are read without the general ISO-8601 parser. Any other text takes the
// general path, so the result is always that of readFinanceEntry().

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>

#include "records/ledger_records.h"

namespace fenmor::entry_rows {

// The entry columns, in table order, as a select list ("e." before each name
// when `table` is "e"); read() expects them at positions first..first+17.
std::string columns(const char* table = nullptr);

FinanceEntry read(SQLite::Statement& row, int first = 0);

// Reads many rows of one query. The texts that repeat from row to row
// (wallet, owner and category ids, descriptions, tags) share one string each
// instead of one copy per row.
class Reader {
public:
    FinanceEntry read(SQLite::Statement& row, int first = 0);

private:
    QString shared(const SQLite::Column& column);
    QHash<QByteArray, QString> texts_;
};

// Every row of `statement` (positioned before its first row) that reads, in
// order: one that does not (rows::readable) is left out.
QList<FinanceEntry> readAll(SQLite::Statement& statement);

// A stored time: the fast path for "YYYY-MM-DDTHH:MM:SS.mmmZ" and
// "YYYY-MM-DDTHH:MM:SS.mmmuuuZ", else UtcTime::parse (FormatError
// "Invalid date format" when the text does not read).
UtcTime storedTime(const char* text, int length);

}  // namespace fenmor::entry_rows
