#pragma once
// The enumerations the ledger stores by name. A value is stored in the
// database, backups and sync payloads by its exact value name ("borrowRepayment")
// and read back with fromString<E>, which fails with a FormatError on any other
// name. describe() gives the diagnostic form "EntryKind.income".

#include <QString>

#include "core/errors/data_exceptions.h"  // FinancialRangeBlockReason, beside the failure that carries it

namespace fenmor {

enum class EntryKind { income, expense, transfer, allocation, settlement, adjustment };

enum class FinancialRole { standard, transferIn, transferOut, borrow, borrowRepayment, lend, lendRepayment };

enum class OwnerKind { person, purpose };

enum class RecurrenceFrequency { daily, weekly, monthly, yearly };

enum class RecurringOccurrenceStatus { posted, skipped, failed, pending };

QString toString(EntryKind value);
QString toString(FinancialRole value);
QString toString(OwnerKind value);
QString toString(RecurrenceFrequency value);
QString toString(RecurringOccurrenceStatus value);
QString toString(FinancialRangeBlockReason value);

// The value whose name is exactly `name`; FormatError for any other text.
template <typename E>
E fromString(const QString& name);

template <>
EntryKind fromString<EntryKind>(const QString& name);
template <>
FinancialRole fromString<FinancialRole>(const QString& name);
template <>
OwnerKind fromString<OwnerKind>(const QString& name);
template <>
RecurrenceFrequency fromString<RecurrenceFrequency>(const QString& name);
template <>
RecurringOccurrenceStatus fromString<RecurringOccurrenceStatus>(const QString& name);
template <>
FinancialRangeBlockReason fromString<FinancialRangeBlockReason>(const QString& name);

QString describe(EntryKind value);
QString describe(FinancialRole value);
QString describe(OwnerKind value);
QString describe(RecurrenceFrequency value);
QString describe(RecurringOccurrenceStatus value);
QString describe(FinancialRangeBlockReason value);

}  // namespace fenmor
