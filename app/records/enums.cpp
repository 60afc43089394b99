/*
 * Converts the ledger's enumerations to and from their stored names. Each enumeration has one
 * EnumNames table, and the position of a name in it is the numeric value of the enumerator. The
 * toString overloads index that table, the fromString specialisations search it, and describe puts
 * the type's name in front. The tables and the enum declarations therefore have to change
 * together.
 */
#include "records/enums.h"

#include <array>
#include <cstddef>

#include "core/errors.h"

namespace fenmor {

namespace {

// The names of each enumeration, in declaration order.
template <typename E>
struct EnumNames;

// A name's position must match its enumerator: transfer is the third in the enum, value 2, and
// reads values[2]. The compiler does not check the order, and a changed string no longer matches
// names already stored.
template <>
struct EnumNames<EntryKind> {
    static constexpr const char* type = "EntryKind";
    static constexpr std::array values = {"income", "expense", "transfer", "allocation", "settlement", "adjustment"};
};

template <>
struct EnumNames<FinancialRole> {
    static constexpr const char* type = "FinancialRole";
    static constexpr std::array values = {"standard",        "transferIn", "transferOut",  "borrow",
                                          "borrowRepayment", "lend",       "lendRepayment"};
};

template <>
struct EnumNames<OwnerKind> {
    static constexpr const char* type = "OwnerKind";
    static constexpr std::array values = {"person", "purpose"};
};

template <>
struct EnumNames<RecurrenceFrequency> {
    static constexpr const char* type = "RecurrenceFrequency";
    static constexpr std::array values = {"daily", "weekly", "monthly", "yearly"};
};

template <>
struct EnumNames<RecurringOccurrenceStatus> {
    static constexpr const char* type = "RecurringOccurrenceStatus";
    static constexpr std::array values = {"posted", "skipped", "failed", "pending"};
};

// The enum behind this table is declared in core/errors/data_exceptions.h, so a change there has
// to be followed here.
template <>
struct EnumNames<FinancialRangeBlockReason> {
    static constexpr const char* type = "FinancialRangeBlockReason";
    static constexpr std::array values = {"linkedBalance", "linkedLoan"};
};

template <typename E>
QString nameOf(E value) {
    // at() checks the index, so a value cast from a number outside the table throws
    // std::out_of_range instead of reading past the array.
    return QLatin1String(EnumNames<E>::values.at(static_cast<std::size_t>(value)));
}

template <typename E>
E valueNamed(const QString& name) {
    const auto& names = EnumNames<E>::values;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The match is exact and case-sensitive: "settlement" is found at i = 4 and becomes
        // EntryKind::settlement, while "Settlement" runs through the loop and fails.
        if (name == QLatin1String(names[i])) return static_cast<E>(i);
    }
    // Both arguments go into one arg() call, so a "%1" inside the unknown name is printed as it is
    // and not replaced in a second pass.
    throw FormatError(QStringLiteral("Unknown %1 name: \"%2\"").arg(QLatin1String(EnumNames<E>::type), name));
}

template <typename E>
QString describeValue(E value) {
    return QLatin1String(EnumNames<E>::type) + QLatin1Char('.') + nameOf(value);
}

}  // namespace

QString toString(EntryKind value) { return nameOf(value); }
QString toString(FinancialRole value) { return nameOf(value); }
QString toString(OwnerKind value) { return nameOf(value); }
QString toString(RecurrenceFrequency value) { return nameOf(value); }
QString toString(RecurringOccurrenceStatus value) { return nameOf(value); }
QString toString(FinancialRangeBlockReason value) { return nameOf(value); }

// The header only declares the general template. An enumeration without a specialisation of its
// own here fails to link.
template <>
EntryKind fromString<EntryKind>(const QString& name) {
    return valueNamed<EntryKind>(name);
}
template <>
FinancialRole fromString<FinancialRole>(const QString& name) {
    return valueNamed<FinancialRole>(name);
}
template <>
OwnerKind fromString<OwnerKind>(const QString& name) {
    return valueNamed<OwnerKind>(name);
}
template <>
RecurrenceFrequency fromString<RecurrenceFrequency>(const QString& name) {
    return valueNamed<RecurrenceFrequency>(name);
}
template <>
RecurringOccurrenceStatus fromString<RecurringOccurrenceStatus>(const QString& name) {
    return valueNamed<RecurringOccurrenceStatus>(name);
}
template <>
FinancialRangeBlockReason fromString<FinancialRangeBlockReason>(const QString& name) {
    return valueNamed<FinancialRangeBlockReason>(name);
}

QString describe(EntryKind value) { return describeValue(value); }
QString describe(FinancialRole value) { return describeValue(value); }
QString describe(OwnerKind value) { return describeValue(value); }
QString describe(RecurrenceFrequency value) { return describeValue(value); }
QString describe(RecurringOccurrenceStatus value) { return describeValue(value); }
QString describe(FinancialRangeBlockReason value) { return describeValue(value); }

}  // namespace fenmor
