// The financial reset and the range delete on a worker, and the range
// delete's preview on the pool: the work happens on a connection of its own,
// the UI repository's change signal follows a success only, its running
// totals follow the other connection's commit, one run at a time per
// repository, and failures keep their type with nothing changed.

#include <gtest/gtest.h>

#include "core/errors.h"
#include "core/errors/data_exceptions.h"
#include "repositories/financial_deletion_worker.h"
#include "support/event_loop.h"
#include "support/maintenance_fixture.h"

namespace fenmor {
namespace {

using K = EntryKind;
using testing::utc;
using testing::waitUntil;

class DeletionWorkerTest : public testing::MaintenanceTest {
public:
    void SetUp() override { rows().wallet(kCash, QStringLiteral("Cash")); }

    QString add(K kind, qint64 amount, UtcTime at) {
        return entry({.kind = kind, .amount = amount, .wallet = kCash, .occurredAt = at});
    }
    // Records the revisions handed out from now on (not the one a new subscriber gets at once).
    void recordFromNow() {
        record();
        testing::settle();
        seen.clear();
    }
    qint64 cashBalance() {
        for (const WalletBalance& balance : repository->walletBalances()) {
            if (balance.wallet.id == kCash) return balance.balance;
        }
        return -1;
    }

    // Waits for the future; its result, or the failure's text.
    template <class T>
    std::variant<T, std::string> outcome(QFuture<T> future) {
        EXPECT_TRUE(waitUntil([&] { return future.isFinished(); }));
        try {
            return future.result();
        } catch (const FinancialRangeDeleteException& error) {
            return "blocked: " + toString(error.reason).toStdString();
        } catch (const std::exception& error) {
            return std::string(error.what());
        }
    }
    // The same for work that reports back to no one through the event loop:
    // it is waited for on the pool instead.
    template <class T>
    std::variant<T, std::string> outcomeOfPoolWork(QFuture<T> future) {
        try {
            future.waitForFinished();
        } catch (...) {
            // outcome() reads the failure.
        }
        return outcome(future);
    }
};

TEST_F(DeletionWorkerTest, ResetOnAWorkerErasesRaisesOneChangeAndTheBalancesFollow) {
    add(K::income, 500, kBefore);
    add(K::expense, 200, kInside);
    EXPECT_EQ(cashBalance(), 300);  // the running totals are built now
    recordFromNow();

    const auto result = outcome(resetFinancialDataOnWorker(*repository));
    ASSERT_TRUE(std::holds_alternative<FinancialResetResult>(result)) << std::get<std::string>(result);
    EXPECT_TRUE(std::get<FinancialResetResult>(result).report.isHealthy());
    EXPECT_EQ(count("entries"), 0);
    EXPECT_EQ(seen, std::vector<int>{repository->revision()});
    EXPECT_EQ(cashBalance(), 0) << "the totals kept on this connection follow the other one's commit";
    EXPECT_FALSE(financialDeletionRunning(*repository));
}

TEST_F(DeletionWorkerTest, RangeDeleteOnAWorkerDeletesTheSettledPeriod) {
    add(K::income, 500, kBefore);
    add(K::income, 100, kInside);
    add(K::expense, 100, kInside);
    recordFromNow();

    const auto result = outcome(deleteFinancialRangeOnWorker(*repository, kFrom, kUntil));
    ASSERT_TRUE(std::holds_alternative<FinancialRangeDeleteResult>(result)) << std::get<std::string>(result);
    EXPECT_EQ(std::get<FinancialRangeDeleteResult>(result).deletedCount, 2);
    EXPECT_EQ(count("entries"), 1);
    EXPECT_EQ(cashBalance(), 500);
    EXPECT_EQ(seen, std::vector<int>{repository->revision()});
}

TEST_F(DeletionWorkerTest, FailuresKeepTheirTypeChangeNothingAndRaiseNothing) {
    add(K::income, 100, kInside);  // money still held: the period cannot go
    const auto before = fingerprint();
    recordFromNow();

    EXPECT_EQ(std::get<std::string>(outcome(deleteFinancialRangeOnWorker(*repository, kFrom, kUntil))),
              "blocked: linkedBalance");
    EXPECT_EQ(std::get<std::string>(outcome(deleteFinancialRangeOnWorker(*repository, kUntil, kFrom))),
              "Invalid argument(s): The end date must be after the start date");
    EXPECT_EQ(fingerprint(), before);
    EXPECT_TRUE(seen.empty());
    EXPECT_FALSE(financialDeletionRunning(*repository));
}

TEST_F(DeletionWorkerTest, OneRunAtATimeForARepository) {
    add(K::income, 100, kInside);
    add(K::expense, 100, kInside);

    // Every call is decided when it is made; the first run cannot finish
    // while another connection holds the write lock.
    std::unique_ptr<AppDatabase> blocker = db().openConnection();
    blocker->connection().exec("BEGIN IMMEDIATE");
    QFuture<FinancialRangeDeleteResult> first = deleteFinancialRangeOnWorker(*repository, kFrom, kUntil);
    EXPECT_TRUE(financialDeletionRunning(*repository));
    QFuture<FinancialResetResult> reset = resetFinancialDataOnWorker(*repository);
    QFuture<FinancialRangeDeleteResult> second = deleteFinancialRangeOnWorker(*repository, kFrom, kUntil);
    EXPECT_EQ(std::get<std::string>(outcome(reset)), "Bad state: Financial reset already running");
    EXPECT_EQ(std::get<std::string>(outcome(second)), "Bad state: Financial deletion already running");
    blocker->connection().exec("ROLLBACK");
    const auto done = outcome(first);
    ASSERT_TRUE(std::holds_alternative<FinancialRangeDeleteResult>(done));
    EXPECT_EQ(std::get<FinancialRangeDeleteResult>(done).deletedCount, 2);
    EXPECT_EQ(count("entries"), 0);
    EXPECT_FALSE(financialDeletionRunning(*repository));
}

// Loans cut by the range's edges: one borrowed on the range's first instant
// and repaid by its last (beside a soft-deleted repayment that does not
// count), one lent the instant before the range and repaid inside it, one
// lent inside and repaid on the range's end instant, which is outside.
TEST_F(DeletionWorkerTest, ThePreviewOnAWorkerTellsWhatTheDeleteThenDeletes) {
    using R = FinancialRole;
    const QString amal = QStringLiteral("amal");
    rows().owner(amal, QStringLiteral("Amal"));
    const UtcTime lastInstant = kUntil.addMillis(-1);
    const QString borrowed = openLoan(R::borrow, 100, kCash, amal, kFrom);
    repay(borrowed, R::borrow, 60, kCash, amal, kInside);
    repay(borrowed, R::borrow, 10, kCash, amal, kInside, kInside.addSeconds(60));
    repay(borrowed, R::borrow, 40, kCash, amal, lastInstant);
    const QString lentBefore = openLoan(R::lend, 50, kCash, amal, kFrom.addMillis(-1));
    repay(lentBefore, R::lend, 50, kCash, amal, kInside);
    const QString lentInside = openLoan(R::lend, 70, kCash, amal, kInside);
    repay(lentInside, R::lend, 70, kCash, amal, kUntil);
    add(K::income, 25, kUntil.addSeconds(86400 * 40));
    add(K::expense, 25, kUntil.addSeconds(86400 * 40));
    add(K::income, 500, kBefore.addSeconds(-86400 * 30));  // money held before every range

    using Preview = std::pair<int, std::string>;  // the count, and the reason or "none"
    const auto told = [](const FinancialRangeDeletePreview& p) {
        return Preview{p.entryCount, p.blockReason ? toString(*p.blockReason).toStdString() : "none"};
    };
    const struct {
        const char* what;
        UtcTime from, until;
        Preview expected;
    } cases[] = {
        {"the month: a repayment without its principal", kFrom, kUntil, {6, "linkedLoan"}},
        {"only the first instant: a principal without its repayments", kFrom, kFrom.addMillis(1), {1, "linkedLoan"}},
        {"from the end instant: a repayment alone", kUntil, kUntil.addSeconds(86400), {1, "linkedLoan"}},
        {"every loan whole and settled", kFrom.addMillis(-1), kUntil.addMillis(1), {8, "none"}},
        {"a settled pair later on", kUntil.addSeconds(86400), kUntil.addSeconds(86400 * 60), {2, "none"}},
        {"the money held before", kBefore.addSeconds(-86400 * 31), kFrom.addMillis(-1), {1, "linkedBalance"}},
        {"nothing in it", kBefore, kFrom.addMillis(-1), {0, "none"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto onWorker = outcomeOfPoolWork(repository->previewFinancialRangeAsync(c.from, c.until));
        ASSERT_TRUE(std::holds_alternative<FinancialRangeDeletePreview>(onWorker)) << std::get<std::string>(onWorker);
        EXPECT_EQ(told(std::get<FinancialRangeDeletePreview>(onWorker)), c.expected);
        EXPECT_EQ(told(repository->previewFinancialRange(c.from, c.until)), c.expected);
    }
    EXPECT_EQ(std::get<std::string>(outcomeOfPoolWork(repository->previewFinancialRangeAsync(kUntil, kFrom))),
              "Invalid argument(s): The end date must be after the start date");

    // The preview answers while a deletion holds the write lock, and the
    // delete then removes exactly the entries it counted.
    std::unique_ptr<AppDatabase> blocker = db().openConnection();
    blocker->connection().exec("BEGIN IMMEDIATE");
    const auto held =
        outcomeOfPoolWork(repository->previewFinancialRangeAsync(kFrom.addMillis(-1), kUntil.addMillis(1)));
    blocker->connection().exec("ROLLBACK");
    ASSERT_TRUE(std::holds_alternative<FinancialRangeDeletePreview>(held));
    const qint64 entriesBefore = count("entries");
    const auto deleted = outcome(deleteFinancialRangeOnWorker(*repository, kFrom.addMillis(-1), kUntil.addMillis(1)));
    ASSERT_TRUE(std::holds_alternative<FinancialRangeDeleteResult>(deleted)) << std::get<std::string>(deleted);
    EXPECT_EQ(std::get<FinancialRangeDeleteResult>(deleted).deletedCount,
              std::get<FinancialRangeDeletePreview>(held).entryCount);
    EXPECT_EQ(count("entries"), entriesBefore - std::get<FinancialRangeDeletePreview>(held).entryCount);
    EXPECT_EQ(cashBalance(), 500);
}

}  // namespace
}  // namespace fenmor
