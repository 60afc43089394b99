#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/utc_time.h"
#include "records/ledger_records.h"
#include "records/loan_records.h"
#include "records/maintenance_results.h"
#include "support/test_support.h"

namespace fenmor {
namespace {

using testing::id;

TEST(EntryDraftTest, EffectiveDestinationOwner) {
    struct Case {
        EntryKind kind;
        const char* ownerId;
        const char* destinationOwnerId;
        bool hasDestinationOwner;
        const char* expected;
    };
    const Case cases[] = {
        // Transfers: an explicit choice wins, even when it is the user's own money.
        {EntryKind::transfer, "alice", "bob", true, "bob"},
        {EntryKind::transfer, "alice", nullptr, true, nullptr},
        // Without one, a given destination owner, else the source owner.
        {EntryKind::transfer, "alice", "bob", false, "bob"},
        {EntryKind::transfer, "alice", nullptr, false, "alice"},
        {EntryKind::transfer, nullptr, nullptr, false, nullptr},
        // Only transfers have a destination side.
        {EntryKind::income, "alice", "bob", true, nullptr},
        {EntryKind::expense, "alice", "bob", false, nullptr},
        {EntryKind::allocation, "alice", nullptr, false, nullptr},
        {EntryKind::settlement, "alice", "bob", true, nullptr},
        {EntryKind::adjustment, "alice", "bob", false, nullptr},
    };
    for (const auto& c : cases) {
        EntryDraft draft;
        draft.kind = c.kind;
        draft.ownerId = id(c.ownerId);
        draft.destinationOwnerId = id(c.destinationOwnerId);
        draft.hasDestinationOwner = c.hasDestinationOwner;
        EXPECT_EQ(effectiveDestinationOwnerId(draft), id(c.expected))
            << describe(c.kind).toStdString() << " owner=" << (c.ownerId ? c.ownerId : "none")
            << " destination=" << (c.destinationOwnerId ? c.destinationOwnerId : "none")
            << " explicit=" << c.hasDestinationOwner;
    }
}

LoanRecord loanDue(std::optional<UtcTime> dueAt, qint64 outstanding = 5000) {
    LoanRecord loan;
    loan.id = QStringLiteral("loan");
    loan.direction = FinancialRole::lend;
    loan.originalAmount = 5000;
    loan.outstanding = outstanding;
    loan.dueAt = dueAt;
    return loan;
}

TEST(LoanRecordTest, OverdueFromTheNextLocalDay) {
    // Local Cairo times: two minutes apart across midnight, and on the same UTC day.
    const UtcTime now = LocalCalendar::at(QDate(2026, 3, 5), 0, 1);
    EXPECT_TRUE(loanDue(LocalCalendar::at(QDate(2026, 3, 4), 23, 59)).isOverdue(now));
    EXPECT_TRUE(loanDue(LocalCalendar::at(QDate(2026, 1, 1), 12, 0)).isOverdue(now));
    // Due today, earlier or later than now, is not overdue yet.
    EXPECT_FALSE(loanDue(LocalCalendar::startOfDay(QDate(2026, 3, 5))).isOverdue(now));
    EXPECT_FALSE(loanDue(LocalCalendar::at(QDate(2026, 3, 5), 23, 59)).isOverdue(now));
    EXPECT_FALSE(loanDue(LocalCalendar::at(QDate(2026, 3, 6), 0, 0)).isOverdue(now));
}

TEST(LoanRecordTest, OverdueOnADayWithoutMidnight) {
    // Cairo's clocks went from 00:00 to 01:00 on 2023-04-28; the day starts at 01:00.
    const UtcTime now = LocalCalendar::startOfDay(QDate(2023, 4, 28));
    EXPECT_TRUE(loanDue(LocalCalendar::at(QDate(2023, 4, 27), 23, 59)).isOverdue(now));
    EXPECT_FALSE(loanDue(now).isOverdue(now));
}

TEST(LoanRecordTest, OnlyAnOutstandingAmountWithADueDateCanBeOverdue) {
    const UtcTime now = LocalCalendar::at(QDate(2026, 3, 5), 12, 0);
    const UtcTime lastYear = LocalCalendar::at(QDate(2025, 3, 5), 12, 0);
    EXPECT_FALSE(loanDue(lastYear, 0).isOverdue(now));
    EXPECT_FALSE(loanDue(std::nullopt).isOverdue(now));
    // Overpaid loans still count as open.
    EXPECT_TRUE(loanDue(lastYear, -1).isOverdue(now));
}

TEST(IntegrityReportTest, HealthyOnlyWithoutIssuesAndMissingFiles) {
    EXPECT_TRUE(IntegrityReport{}.isHealthy());
    EXPECT_FALSE((IntegrityReport{{QStringLiteral("Posting total mismatch")}, {}}).isHealthy());
    EXPECT_FALSE((IntegrityReport{{}, {QStringLiteral("entry-1")}}).isHealthy());
}

}  // namespace
}  // namespace fenmor
