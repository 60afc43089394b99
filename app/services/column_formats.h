#pragma once
// What the ledger's readers make of the columns of the synced tables beyond
// what their schema holds: the times they parse, the amounts they add up and
// the enumerations they read a text as. One table serves the check of a
// record a device sends (sync/sync_record_rules.h), so that no row lands
// that the readers cannot read, and the integrity check, which names such a
// row already stored (by an older build, or another program).

#include <QByteArrayView>
#include <QString>
#include <QtGlobal>
#include <vector>

namespace fenmor {

enum class ColumnFormat {
    time,                 // a stored time, as UtcTime::tryParse reads it
    amount,               // an integer from 1 to LedgerRules::kMaximumAmount
    delta,                // a non-zero integer of at most that magnitude
    entryKind,            // an EntryKind name
    financialRole,        // a FinancialRole name
    ownerKind,            // an OwnerKind name
    recurrenceFrequency,  // a RecurrenceFrequency name
    loanDirection,        // "borrow" or "lend", read as a FinancialRole
};

struct FormattedColumn {
    QString name;
    ColumnFormat format;
};

// The columns of `table` whose values the readers parse or add up, in table
// order; none for a table whose columns they take as they are (and for the
// settings, whose every synced value has a reader that falls back to its
// default).
const std::vector<FormattedColumn>& formattedColumnsOf(const QString& table);

// Whether the value is of the format's type: an integer for amount and
// delta, a text for the others.
bool isIntegerFormat(ColumnFormat format);

// Whether a value of the format's type reads as the format. An amount above
// the ledger's largest is refused as the ledger refuses it everywhere: sums
// of such amounts overflow.
bool readsAs(ColumnFormat format, const QString& text);
bool readsAs(ColumnFormat format, qint64 value);
// A stored text, as its UTF-8 bytes: the times in the ledger's own form are
// read without the general parser, as the entry lists read them.
bool readsAs(ColumnFormat format, QByteArrayView utf8);

}  // namespace fenmor
