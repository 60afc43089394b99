// The loan read of the notification passes: the same loans, order and
// outstanding amounts as the full loan records.

#include <map>

#include "repositories/loan_balance_reads.h"
#include "support/entries_fixture.h"

namespace fenmor::testing {
namespace {

class LoanBalanceReadTest : public EntriesFixture {
protected:
    // Every field the shaped read has, side by side with the full records.
    void expectSameAsLoanRecords() {
        const QList<LoanRecord> records = repository->loans();
        const QList<LoanBalance> balances = readLoanBalances(repository->database());
        ASSERT_EQ(balances.size(), records.size());
        for (qsizetype i = 0; i < records.size(); ++i) {
            const LoanRecord& record = records.at(i);
            const LoanBalance& balance = balances.at(i);
            SCOPED_TRACE(record.title.toStdString());
            EXPECT_EQ(balance.id, record.id);
            EXPECT_EQ(balance.personId, record.personId);
            EXPECT_EQ(balance.title, record.title);
            EXPECT_EQ(balance.direction, record.direction);
            EXPECT_EQ(balance.outstanding, record.outstanding);
            const std::optional<UtcTime> due =
                balance.dueAtText ? std::optional<UtcTime>(UtcTime::parse(*balance.dueAtText)) : std::nullopt;
            EXPECT_EQ(due, record.dueAt);
        }
    }

    QString loan(EntryDraft d, const char* title, const char* occurred, std::optional<const char*> due) {
        d.description = QString::fromUtf8(title);
        if (due) d.dueAt = utc(*due);
        return saveAt(d, occurred);
    }
};

TEST_F(LoanBalanceReadTest, MatchesTheLoanRecordsOverVariedLoans) {
    const QString badr = addOwner(QStringLiteral("Badr"), OwnerKind::person);
    const QString repaid = loan(borrow(500, amal), "repaid", "2025-01-05T10:00:00.000Z", "2025-02-01T10:00:00.000Z");
    const QString partly = loan(lend(1000, badr), "partly repaid", "2025-02-01T10:00:00.000Z", std::nullopt);
    // Overdue: due before the fixture's clock with something outstanding.
    const QString overdue = loan(lend(300, amal), "overdue", "2025-02-01T10:00:00.000Z", "2025-03-01T10:00:00.000Z");
    const QString untouched = loan(borrow(70, badr), "no repayment", "2025-02-20T10:00:00.000Z", std::nullopt);
    const QString split = loan(borrow(400, amal), "split repayment", "2025-02-25T10:00:00.000Z", std::nullopt);
    const QString gone = loan(borrow(90, amal), "principal deleted", "2025-03-01T10:00:00.000Z", std::nullopt);

    save(borrowRepayment(500, amal, repaid));
    save(lendRepayment(300, badr, partly));
    repository->deleteEntry(save(lendRepayment(200, badr, partly)));  // no longer counts
    save(lendRepayment(50, amal, overdue));
    const QString shared = save(borrowRepayment(100, amal, split));
    // A repayment split over two loans by the old-loan conversion.
    sql::exec(db(), "INSERT INTO loan_repayment_links (entry_id, loan_id, amount) VALUES (?, ?, 30)", shared, overdue);
    // A loan whose principal is soft-deleted, as a peer may bring it: gone
    // from both reads, its repayment link kept.
    save(borrowRepayment(40, amal, gone));
    sql::exec(db(), "UPDATE entries SET deleted_at = '2025-03-10T09:00:00.000Z' WHERE id = ?", gone);

    const QList<LoanBalance> balances = readLoanBalances(repository->database());
    std::map<QString, qint64> outstanding;
    for (const LoanBalance& balance : balances) outstanding[balance.id] = balance.outstanding;
    EXPECT_EQ(outstanding,
              (std::map<QString, qint64>{{repaid, 0}, {partly, 700}, {overdue, 220}, {untouched, 70}, {split, 300}}));
    expectSameAsLoanRecords();
}

TEST_F(LoanBalanceReadTest, KeepsTheLoanListOrder) {
    // Newest principal first, then the later created at the same time, then by id.
    const QString older = saveAt(borrow(100, amal), "2025-03-01T10:00:00.000Z");
    const QString newer = saveAt(lend(100, amal), "2025-03-05T10:00:00.000Z");
    clock.advanceMillis(1);
    const QString sameTimeLater = saveAt(lend(50, amal), "2025-03-01T10:00:00.000Z");
    const QString sameTimeSameCreation = saveAt(lend(60, amal), "2025-03-01T10:00:00.000Z");

    QStringList ids;
    for (const LoanBalance& balance : readLoanBalances(repository->database())) ids.append(balance.id);
    QStringList tied{sameTimeLater, sameTimeSameCreation};
    tied.sort();
    EXPECT_EQ(ids, QStringList({newer, tied[0], tied[1], older}));
    expectSameAsLoanRecords();
}

TEST_F(LoanBalanceReadTest, NoLoansReadsEmpty) {
    save(expense(10));
    EXPECT_TRUE(readLoanBalances(repository->database()).isEmpty());
}

}  // namespace
}  // namespace fenmor::testing
