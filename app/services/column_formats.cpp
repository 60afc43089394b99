/*
 * Lists which columns of a table hold parsed or summed values, and tests single values against a
 * column's format. A caller takes the columns from formattedColumnsOf, lets isIntegerFormat choose
 * between integer and text, and passes the value to the matching readsAs overload. A value handed
 * to the overload of the other type is refused, not converted. The column table is built on the
 * first call and does not change afterwards.
 */
#include "services/column_formats.h"

#include <map>

#include "core/errors.h"
#include "core/utc_time.h"
#include "records/enums.h"
#include "repositories/entry_rows.h"
#include "services/ledger_rules.h"

namespace fenmor {
namespace {

// Runs the real conversion and turns its FormatError into false, so the accepted names cannot
// drift from those the readers accept. Other exceptions pass through.
template <typename E>
bool names(const QString& text) {
    try {
        fromString<E>(text);
        return true;
    } catch (const FormatError&) {
        return false;
    }
}

}  // namespace

const std::vector<FormattedColumn>& formattedColumnsOf(const QString& table) {
    using F = ColumnFormat;
    // clang-format off
    static const std::map<QString, std::vector<FormattedColumn>> columns = {
        {QStringLiteral("owners"), {{QStringLiteral("kind"), F::ownerKind}}},
        {QStringLiteral("entries"), {{QStringLiteral("kind"), F::entryKind},
                                     {QStringLiteral("amount"), F::amount},
                                     {QStringLiteral("occurred_at"), F::time},
                                     {QStringLiteral("created_at"), F::time},
                                     {QStringLiteral("updated_at"), F::time},
                                     {QStringLiteral("deleted_at"), F::time},
                                     {QStringLiteral("financial_role"), F::financialRole}}},
        {QStringLiteral("postings"), {{QStringLiteral("delta"), F::delta}}},
        {QStringLiteral("loans"), {{QStringLiteral("direction"), F::loanDirection},
                                   {QStringLiteral("due_at"), F::time},
                                   {QStringLiteral("created_at"), F::time}}},
        {QStringLiteral("loan_repayment_links"), {{QStringLiteral("amount"), F::amount}}},
        {QStringLiteral("recurring_templates"), {{QStringLiteral("kind"), F::entryKind},
                                                 {QStringLiteral("amount"), F::amount},
                                                 {QStringLiteral("frequency"), F::recurrenceFrequency},
                                                 {QStringLiteral("next_due"), F::time}}},
        {QStringLiteral("budgets"), {{QStringLiteral("amount"), F::amount},
                                     {QStringLiteral("starts_at"), F::time},
                                     {QStringLiteral("ends_at"), F::time}}},
    };
    // clang-format on
    static const std::vector<FormattedColumn> none;
    // Both branches are lvalues of the same const type, so the result refers to a static vector
    // and stays valid after the call. An unknown table gets the shared empty one, which callers
    // can loop over without a test.
    const auto found = columns.find(table);
    return found == columns.end() ? none : found->second;
}

// Must agree with the readsAs overloads: the formats named here are the ones the integer overload
// can accept and the text overload always refuses.
bool isIntegerFormat(ColumnFormat format) { return format == ColumnFormat::amount || format == ColumnFormat::delta; }

bool readsAs(ColumnFormat format, const QString& text) {
    switch (format) {
        case ColumnFormat::time: return UtcTime::tryParse(text).has_value();
        case ColumnFormat::entryKind: return names<EntryKind>(text);
        case ColumnFormat::financialRole: return names<FinancialRole>(text);
        case ColumnFormat::ownerKind: return names<OwnerKind>(text);
        case ColumnFormat::recurrenceFrequency: return names<RecurrenceFrequency>(text);
        // Compared with the two names directly, because names<FinancialRole> would let the other
        // roles through as well.
        case ColumnFormat::loanDirection:
            return text == toString(FinancialRole::borrow) || text == toString(FinancialRole::lend);
        // Digits in a text do not count as an integer, so "5" is refused.
        case ColumnFormat::amount:
        case ColumnFormat::delta: return false;
    }
    return false;
}

// Only times take the separate path; the other formats are decoded and go to the QString overload.
// The size travels with the pointer because a view need not end in a null byte.
bool readsAs(ColumnFormat format, QByteArrayView utf8) {
    if (format != ColumnFormat::time) return readsAs(format, QString::fromUtf8(utf8));
    try {
        entry_rows::storedTime(utf8.data(), static_cast<int>(utf8.size()));
        return true;
    } catch (const FormatError&) {
        return false;
    }
}

bool readsAs(ColumnFormat format, qint64 value) {
    switch (format) {
        case ColumnFormat::amount: return value >= LedgerRules::kMinimumAmount && value <= LedgerRules::kMaximumAmount;
        // Bounded on both sides without negating, so the most negative value cannot overflow.
        case ColumnFormat::delta:
            // If the maximum were 1000, then -1000 and 1000 would pass while 0 and 1001 would
            // fail.
            return value != 0 && value >= -LedgerRules::kMaximumAmount && value <= LedgerRules::kMaximumAmount;
        default: return false;
    }
}

}  // namespace fenmor
