/*
 * Pins the text form of the record enumerations. A shared template checks the listed values for
 * their number, their stored name and the way back from that name. Further tests check that a name
 * which does not match exactly throws FormatError, and that describe() puts the enumeration's name
 * in front of the value's.
 */
#include "records/enums.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/errors.h"

namespace fenmor {
namespace {

// Every value with its stored name, in declaration order.
template <typename E>
void expectStoredNames(const std::vector<std::pair<E, const char*>>& values) {
    // Counts along with the list, so the rows must stand in declaration order and the enumerators
    // must run from 0 without gaps.
    int index = 0;
    for (const auto& [value, name] : values) {
        // A value inserted in the middle of an enumeration shows up here: the rows after it are
        // then one number too low. A new enumerator needs a row of its own, since the loop sees
        // only what is listed.
        EXPECT_EQ(static_cast<int>(value), index++) << name;
        EXPECT_EQ(toString(value).toStdString(), name);
        // The round trip catches a name that is written one way and read another. An unknown name
        // throws instead of returning, which ends the test at that row.
        EXPECT_EQ(fromString<E>(QString::fromLatin1(name)), value) << name;
    }
}

TEST(EnumsTest, StoresEveryValueByItsExactName) {
    // The enumeration is spelled out because the compiler cannot deduce E from a nested braced
    // list.
    expectStoredNames<EntryKind>({{EntryKind::income, "income"},
                                  {EntryKind::expense, "expense"},
                                  {EntryKind::transfer, "transfer"},
                                  {EntryKind::allocation, "allocation"},
                                  {EntryKind::settlement, "settlement"},
                                  {EntryKind::adjustment, "adjustment"}});
    expectStoredNames<FinancialRole>({{FinancialRole::standard, "standard"},
                                      {FinancialRole::transferIn, "transferIn"},
                                      {FinancialRole::transferOut, "transferOut"},
                                      {FinancialRole::borrow, "borrow"},
                                      {FinancialRole::borrowRepayment, "borrowRepayment"},
                                      {FinancialRole::lend, "lend"},
                                      {FinancialRole::lendRepayment, "lendRepayment"}});
    expectStoredNames<OwnerKind>({{OwnerKind::person, "person"}, {OwnerKind::purpose, "purpose"}});
    expectStoredNames<RecurrenceFrequency>({{RecurrenceFrequency::daily, "daily"},
                                            {RecurrenceFrequency::weekly, "weekly"},
                                            {RecurrenceFrequency::monthly, "monthly"},
                                            {RecurrenceFrequency::yearly, "yearly"}});
    expectStoredNames<RecurringOccurrenceStatus>({{RecurringOccurrenceStatus::posted, "posted"},
                                                  {RecurringOccurrenceStatus::skipped, "skipped"},
                                                  {RecurringOccurrenceStatus::failed, "failed"},
                                                  {RecurringOccurrenceStatus::pending, "pending"}});
    expectStoredNames<FinancialRangeBlockReason>({{FinancialRangeBlockReason::linkedBalance, "linkedBalance"},
                                                  {FinancialRangeBlockReason::linkedLoan, "linkedLoan"}});
}

TEST(EnumsTest, UnknownNamesFailToRead) {
    // Names are matched exactly: no case folding, no trimming, no other enum's names.
    for (const char* name : {"", "Income", " income", "income ", "borrow_repayment", "person", "EntryKind.income"}) {
        // "person" is a valid OwnerKind name and "EntryKind.income" is what describe() returns, so
        // neither another enumeration's names nor the diagnostic form can be read back. The quotes
        // in the message make the empty name and the stray spaces visible.
        EXPECT_THROW(fromString<EntryKind>(QString::fromLatin1(name)), FormatError) << '"' << name << '"';
    }
    // Differs from the stored "borrowRepayment" only in one capital letter.
    EXPECT_THROW(fromString<FinancialRole>(QStringLiteral("borrowrepayment")), FormatError);
    EXPECT_THROW(fromString<OwnerKind>(QStringLiteral("income")), FormatError);
    EXPECT_THROW(fromString<RecurrenceFrequency>(QStringLiteral("hourly")), FormatError);
    EXPECT_THROW(fromString<RecurringOccurrenceStatus>(QStringLiteral("done")), FormatError);
    // "linked" begins both names of this enumeration, so a match on the beginning is refused too.
    EXPECT_THROW(fromString<FinancialRangeBlockReason>(QStringLiteral("linked")), FormatError);
}

TEST(EnumsTest, DiagnosticFormNamesTheEnumeration) {
    // The part after the dot is the same text that toString() gives, so renaming a stored name
    // changes this form as well.
    EXPECT_EQ(describe(EntryKind::income).toStdString(), "EntryKind.income");
    EXPECT_EQ(describe(FinancialRole::borrowRepayment).toStdString(), "FinancialRole.borrowRepayment");
    EXPECT_EQ(describe(OwnerKind::purpose).toStdString(), "OwnerKind.purpose");
    EXPECT_EQ(describe(RecurrenceFrequency::yearly).toStdString(), "RecurrenceFrequency.yearly");
    EXPECT_EQ(describe(RecurringOccurrenceStatus::pending).toStdString(), "RecurringOccurrenceStatus.pending");
    EXPECT_EQ(describe(FinancialRangeBlockReason::linkedLoan).toStdString(), "FinancialRangeBlockReason.linkedLoan");
}

}  // namespace
}  // namespace fenmor
