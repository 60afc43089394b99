// The loan reads: outstanding amounts, repayments, and the loans of an entry.

#include "support/entries_fixture.h"

namespace fenmor::testing {
namespace {

// Drives the loan reads of the repository against a ledger built through its own save and delete
// calls. Unless a test names the loan, a repayment is saved with the person alone and is expected
// to land on that person's open loan of the same direction.
class LoanReadTest : public EntriesFixture {
protected:
    // Reduces loans to their ids in the given order, so one comparison checks which loans came
    // back and how they are sorted.
    QStringList idsOf(const QList<LoanRecord>& loans) const {
        QStringList out;
        for (const LoanRecord& loan : loans) out.append(loan.id);
        return out;
    }
};

TEST_F(LoanReadTest, ALoanWithItsOutstandingAmount) {
    EntryDraft d = lend(1000, amal);
    d.walletId = bank;
    d.description = QStringLiteral("Laptop");
    d.notes = QStringLiteral("pay back monthly");
    d.dueAt = utc("2025-06-01T21:00:00.000Z");
    // The entry occurs on 1 March, while createdAt is expected below as 10 March 08:00. Keeping
    // the two apart shows that createdAt does not come from occurredAt.
    d.occurredAt = utc("2025-03-01T10:00:00.000Z");
    const QString id = save(d);
    // No loan is named, so this has to find Amal's loan by itself. The sum is 1000 - 300 = 700;
    // counting the deleted 200 as well would give 500.
    save(lendRepayment(300, amal));
    const QString deleted = save(lendRepayment(200, amal));
    repository->deleteEntry(deleted);

    const QList<LoanRecord> loans = repository->loans();
    ASSERT_EQ(loans.size(), 1);
    const LoanRecord& loan = loans.first();
    EXPECT_EQ(loan.id, id);
    // A loan shares its id with the entry that opened it, which is why the other tests pass the id
    // returned by save straight to the loan reads.
    EXPECT_EQ(loan.principalEntryId, id);
    EXPECT_EQ(loan.personId, amal);
    EXPECT_EQ(loan.walletId, bank);
    EXPECT_EQ(loan.title, QStringLiteral("Laptop"));
    EXPECT_EQ(loan.notes, QStringLiteral("pay back monthly"));
    EXPECT_EQ(loan.direction, FinancialRole::lend);
    EXPECT_EQ(loan.originalAmount, 1000);
    // The soft-deleted repayment no longer counts.
    EXPECT_EQ(loan.outstanding, 700);
    EXPECT_EQ(loan.createdAt, utc("2025-03-10T08:00:00.000Z"));
    EXPECT_EQ(loan.dueAt, utc("2025-06-01T21:00:00.000Z"));
}

TEST_F(LoanReadTest, TheListOrderAndThePersonFilter) {
    const QString badr = addOwner(QStringLiteral("Badr"), OwnerKind::person);
    const QString older = saveAt(borrow(100, amal), "2025-03-01T10:00:00.000Z");
    const QString newer = saveAt(lend(100, badr), "2025-03-05T10:00:00.000Z");
    // Both loans of 1 March occur at the same instant. One millisecond on the clock sets their
    // saving times apart, and the later saved one is expected first.
    clock.advanceMillis(1);
    const QString sameTimeLater = saveAt(lend(50, amal), "2025-03-01T10:00:00.000Z");
    // A settled loan stays listed.
    save(borrowRepayment(100, amal, older));

    // Latest occurrence first: 5 March, then the two of 1 March with the later saved one ahead.
    EXPECT_EQ(idsOf(repository->loans()), QStringList({newer, sameTimeLater, older}));
    EXPECT_EQ(idsOf(repository->loans(amal)), QStringList({sameTimeLater, older}));
    // The last of Amal's loans is the older one, repaid in full: 100 - 100 = 0.
    EXPECT_EQ(repository->loans(amal).last().outstanding, 0);
    EXPECT_TRUE(repository->loans(trip).isEmpty());
}

TEST_F(LoanReadTest, TheGroupCountsOfOnePersonMatchTheirListedLoans) {
    using Counts = FinanceRepository::LoanGroupCounts;
    const QString badr = addOwner(QStringLiteral("Badr"), OwnerKind::person);
    // A person without loans gets zero counts, not an error.
    EXPECT_EQ(repository->loanGroupCounts(amal), Counts{}) << "no loans yet";
    const QString settledBorrow = save(borrow(100, amal));
    save(borrowRepayment(100, amal, settledBorrow));
    const QString partlyRepaid = save(lend(300, amal));
    save(lendRepayment(100, amal, partlyRepaid));
    // These two stay open and make up youOwe = 2. The 300 lent with 100 repaid still has 200 open
    // and counts under owesYou.
    save(borrow(70, amal));
    save(borrow(80, amal));
    // A deleted repayment no longer settles its loan; a deleted principal
    // takes its loan out.
    const QString reopened = save(lend(40, amal));
    // The repayment is saved and deleted at once, so the 40 is open again. That loan and the
    // partly repaid one give owesYou = 2.
    repository->deleteEntry(save(lendRepayment(40, amal, reopened)));
    repository->deleteEntry(save(borrow(90, amal)));
    save(lend(500, badr));

    EXPECT_EQ(repository->loanGroupCounts(amal), (Counts{.youOwe = 2, .owesYou = 2, .settled = 1}));
    EXPECT_EQ(repository->loanGroupCounts(badr), (Counts{.youOwe = 0, .owesYou = 1, .settled = 0}));
    EXPECT_EQ(repository->loanGroupCounts(trip), Counts{});
    // The groups neither overlap nor leave a loan out: 2 + 2 + 1 = 5 listed loans. The deleted 90
    // is in neither figure.
    EXPECT_EQ(repository->loans(amal).size(), 5);
}

TEST_F(LoanReadTest, OneLoanByIdIsItsRowOfTheListAndNoneOnceGone) {
    EntryDraft d = lend(1000, amal);
    d.walletId = bank;
    d.description = QStringLiteral("Laptop");
    d.dueAt = utc("2025-06-01T21:00:00.000Z");
    const QString lent = save(d);
    const QString repayment = save(lendRepayment(300, amal));
    const QString borrowed = save(borrow(80, amal));

    const QList<LoanRecord> listed = repository->loans();
    // Three entries were saved but only two open a loan. The size is asserted first because an
    // empty list would let the loop below pass without checking anything.
    ASSERT_EQ(listed.size(), 2);
    for (const LoanRecord& loan : listed) {
        // Names the loan in a failure message, since the same expectations run for each one.
        SCOPED_TRACE(loan.id.toStdString());
        const std::optional<LoanRecord> one = repository->loanById(loan.id);
        // Must be an assertion that stops the test, as the lines below dereference the optional.
        ASSERT_TRUE(one.has_value());
        EXPECT_EQ(one->id, loan.id);
        EXPECT_EQ(one->principalEntryId, loan.principalEntryId);
        EXPECT_EQ(one->personId, loan.personId);
        EXPECT_EQ(one->walletId, loan.walletId);
        EXPECT_EQ(one->title, loan.title);
        EXPECT_EQ(one->notes, loan.notes);
        EXPECT_EQ(one->direction, loan.direction);
        EXPECT_EQ(one->originalAmount, loan.originalAmount);
        EXPECT_EQ(one->outstanding, loan.outstanding);
        EXPECT_EQ(one->createdAt, loan.createdAt);
        EXPECT_EQ(one->dueAt, loan.dueAt);
    }
    EXPECT_EQ(repository->loanById(lent)->outstanding, 700);
    EXPECT_FALSE(repository->loanById(QStringLiteral("missing")).has_value());
    EXPECT_FALSE(repository->loanById(repayment).has_value()) << "a repayment is no loan";
    // A soft-deleted principal takes its loan out of the list, and so here.
    repository->deleteEntry(borrowed);
    EXPECT_FALSE(repository->loanById(borrowed).has_value());
}

TEST_F(LoanReadTest, RepaymentsOfALoan) {
    const QString loan = save(borrow(500, amal));
    const QString first = saveAt(borrowRepayment(100, amal), "2025-03-02T10:00:00.000Z");
    const QString second = saveAt(borrowRepayment(150, amal), "2025-03-04T10:00:00.000Z");
    const QString gone = saveAt(borrowRepayment(50, amal), "2025-03-05T10:00:00.000Z");
    repository->deleteEntry(gone);

    const QList<LoanPaymentRecord> payments = repository->loanRepayments(loan);
    // The deleted repayment of 50 is left out, although it is the latest of the three.
    ASSERT_EQ(payments.size(), 2);
    // Repayments come latest first, so 4 March stands before 2 March.
    EXPECT_EQ(payments.at(0).entry.id, second);
    EXPECT_EQ(payments.at(0).appliedAmount, 150);
    EXPECT_EQ(payments.at(1).entry.id, first);
    EXPECT_EQ(payments.at(1).entry.financialRole, FinancialRole::borrowRepayment);
    EXPECT_TRUE(repository->loanRepayments(QStringLiteral("missing")).isEmpty());
}

TEST_F(LoanReadTest, LinksOfDeletedEntriesStillCountAsRepayments) {
    const QString loan = save(borrow(500, amal));
    EXPECT_FALSE(repository->loanHasRepayments(loan));
    const QString repayment = save(borrowRepayment(100, amal));
    repository->deleteEntry(repayment);
    // Deleting the repayment entry leaves its link behind, and this question is answered from the
    // link. The amounts behave differently: there a deleted repayment no longer counts.
    EXPECT_TRUE(repository->loanHasRepayments(loan));
    // A loan whose principal is soft-deleted (as a peer may bring it) leaves
    // the lists but keeps its links.
    sql::exec(db(), "UPDATE entries SET deleted_at = '2025-03-10T09:00:00.000Z' WHERE id = ?", loan);
    EXPECT_TRUE(repository->loanHasRepayments(loan));
    EXPECT_TRUE(repository->loans().isEmpty());
    EXPECT_TRUE(repository->loansForEntry(loan).isEmpty());
    // The repayment still has its link, but the loan it leads to has a deleted principal and is
    // therefore left out.
    EXPECT_TRUE(repository->loansForEntry(repayment).isEmpty());
}

TEST_F(LoanReadTest, TheLoansOfAnEntry) {
    const QString loanA = saveAt(borrow(50, amal), "2025-03-01T10:00:00.000Z");
    const QString loanB = saveAt(borrow(50, amal), "2025-03-02T10:00:00.000Z");
    // Names loanA explicitly, because Amal has two open loans of 50 that could take the 30.
    const QString repayment = save(borrowRepayment(30, amal, loanA));
    const QString plain = save(expense(10));

    // The principal leads to its own loan and a repayment to the loan it pays; a plain expense
    // leads to none.
    EXPECT_EQ(idsOf(repository->loansForEntry(loanA)), QStringList({loanA}));
    EXPECT_EQ(idsOf(repository->loansForEntry(repayment)), QStringList({loanA}));
    EXPECT_TRUE(repository->loansForEntry(plain).isEmpty());

    // A repayment split over both loans by the old-loan conversion.
    sql::exec(db(), "INSERT INTO loan_repayment_links (entry_id, loan_id, amount) VALUES (?, ?, 10)", repayment, loanB);
    // With two links the loans follow the order of the loan list: loanB of 2 March before loanA of
    // 1 March.
    EXPECT_EQ(idsOf(repository->loansForEntry(repayment)), QStringList({loanB, loanA}));
}

}  // namespace
}  // namespace fenmor::testing
