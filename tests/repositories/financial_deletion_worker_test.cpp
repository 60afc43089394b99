// The financial reset and the range delete on a worker: the work happens on a
// connection of its own, the UI repository's change signal follows a success
// only, its running totals follow the other connection's commit, one run at a
// time per repository, and failures keep their type with nothing changed.

#include <gtest/gtest.h>

#include "core/errors.h"
#include "records/exceptions.h"
#include "repositories/financial_deletion_worker.h"
#include "support/event_loop.h"
#include "support/maintenance_fixture.h"

namespace fenmor {
namespace {

using K = EntryKind;
using testing::utc;
using testing::waitUntil;

const QString kCash = QStringLiteral("cash");
const UtcTime kFrom = utc("2024-03-01T00:00:00.000Z");
const UtcTime kUntil = utc("2024-04-01T00:00:00.000Z");
const UtcTime kInside = utc("2024-03-10T12:00:00.000Z");
const UtcTime kBefore = utc("2024-02-10T12:00:00.000Z");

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

}  // namespace
}  // namespace fenmor
