// Writes made through FinanceRepository::write: the call comes back at once,
// pending, and the write is made on the writer thread, never on this
// thread's connection, in the order asked, durably, reported here with the
// change signal first; a failure there reaches the future. While another
// connection holds the ledger's write lock, as device sync's apply of a
// batch does, they wait for it there, up to the repository's limit.

#include <QFuture>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <vector>

#include "core/errors.h"
#include "core/setting_keys.h"
#include "database/sql.h"
#include "repositories/repository_test.h"
#include "support/event_loop.h"
#include "support/held_write_lock.h"

namespace fenmor {
namespace {

class QueuedWritesTest : public testing::RepositoryTest {
protected:
    void SetUp() override {
        repository->initialize();
        cash = *repository->setting(settings_keys::defaultWallet);
        record();
    }

    // The ledger's write lock, taken and kept by another connection.
    void holdLock() { holder = std::make_unique<testing::HeldWriteLock>(folder.path()); }
    void releaseLock(const char* end = "ROLLBACK") { holder->end(end); }

    // The commits made on this thread's connection from now on.
    int* countCommitsHere() {
        sqlite3_commit_hook(
            repository->database().connection().getHandle(),
            [](void* count) {
                ++*static_cast<int*>(count);
                return 0;
            },
            &commitsHere);
        return &commitsHere;
    }

    EntryDraft expense(qint64 amount, const QString& wallet) const {
        EntryDraft draft;
        draft.kind = EntryKind::expense;
        draft.amount = amount;
        draft.walletId = wallet;
        return draft;
    }
    QFuture<QString> save(qint64 amount) { return save(expense(amount, cash)); }
    QFuture<QString> save(const EntryDraft& draft) {
        return repository->write([draft](FinanceRepository& ledger) { return ledger.saveEntry(draft); });
    }

    void TearDown() override {
        if (!repository->isClosed()) {
            sqlite3_commit_hook(repository->database().connection().getHandle(), nullptr, nullptr);
        }
    }

    QString cash;
    std::unique_ptr<testing::HeldWriteLock> holder;
    int commitsHere = 0;
};

// The commit, with its sync to the disk, never holds this thread, whether
// the lock is free or not.
TEST_F(QueuedWritesTest, OnAFreeLockTheWriteStillComesBackPendingAndCommitsOnTheWriterThread) {
    const int before = repository->revision();
    const int* commits = countCommitsHere();
    int revisionWhenFinished = -1;
    QFuture<QString> saved = save(1200);
    EXPECT_FALSE(saved.isFinished()) << "the write was made on this thread";
    EXPECT_EQ(repository->queuedWrites(), 1);
    saved.then([&](const QString&) { revisionWhenFinished = repository->revision(); });
    ASSERT_TRUE(testing::waitUntil([&] { return saved.isFinished() && revisionWhenFinished >= 0; }));
    ASSERT_EQ(saved.resultCount(), 1);
    EXPECT_EQ(revisionWhenFinished, before + 1) << "the change signal came first";
    EXPECT_EQ(repository->entryById(saved.result())->amount, 1200);
    EXPECT_EQ(repository->queuedWrites(), 0);
    EXPECT_EQ(*commits, 0) << "committed on this thread's connection";

    // A refusal is the future's failure, and nothing moved.
    QFuture<QString> refused = save(expense(500, QStringLiteral("no-such-wallet")));
    EXPECT_FALSE(refused.isFinished());
    ASSERT_TRUE(testing::waitUntil([&] { return refused.isFinished(); }));
    EXPECT_THROW(refused.waitForFinished(), ArgumentError);
    EXPECT_EQ(repository->revision(), before + 1);
    EXPECT_EQ(*commits, 0);
}

TEST_F(QueuedWritesTest, AWriteThatMeetsAHeldLockComesBackPendingAndIsMadeInOrderOnceItIsFree) {
    const int before = repository->revision();
    holdLock();
    QFuture<QString> first = save(1000);
    // The second would find the lock free as soon as it is released: it
    // waits behind the first all the same.
    QFuture<void> setting = repository->write(
        [](FinanceRepository& ledger) { ledger.setSetting(settings_keys::savedTags, QStringLiteral("[\"a\"]")); });
    QFuture<QString> second = save(2000);
    EXPECT_FALSE(first.isFinished()) << "the call did not wait for the lock";
    EXPECT_FALSE(setting.isFinished());
    EXPECT_FALSE(second.isFinished());
    EXPECT_EQ(repository->queuedWrites(), 3);
    testing::settle();
    EXPECT_TRUE(repository->entries().isEmpty()) << "nothing written while the lock is held";
    EXPECT_EQ(repository->revision(), before);

    // What each saw when its future finished, in the order they finished.
    std::vector<std::pair<int, int>> finished;  // revision, entries
    const auto note = [&] { finished.emplace_back(repository->revision(), int(repository->entries().size())); };
    first.then([&](const QString&) { note(); });
    second.then([&](const QString&) { note(); });
    releaseLock();
    ASSERT_TRUE(testing::waitUntil([&] { return second.isFinished(); }));
    testing::settle();

    EXPECT_EQ(repository->queuedWrites(), 0);
    // Each future finished after its own change signal, the first first.
    ASSERT_EQ(finished.size(), 2u);
    EXPECT_EQ(finished[0], std::make_pair(before + 1, 1));
    EXPECT_EQ(finished[1], std::make_pair(before + 3, 2));
    EXPECT_EQ(seen.back(), before + 3);
    EXPECT_TRUE(setting.isFinished());
    EXPECT_EQ(repository->setting(settings_keys::savedTags), QStringLiteral("[\"a\"]"));

    // This connection reads what the writer's wrote: the rows, in the order
    // made, and the balance from the running totals.
    const QList<FinanceEntry> entries = repository->entries();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].id, second.result());
    EXPECT_EQ(entries[1].id, first.result());
    const std::vector<testing::AuditRow> audit = auditRows();
    ASSERT_GE(audit.size(), 2u);
    EXPECT_EQ(audit[audit.size() - 2].entityId, first.result());
    EXPECT_EQ(audit.back().entityId, second.result());
    EXPECT_EQ(repository->walletPosition(cash), -3000);

    // The queue is empty again; the next write goes the same way.
    QFuture<QString> next = save(10);
    EXPECT_FALSE(next.isFinished());
    ASSERT_TRUE(testing::waitUntil([&] { return next.isFinished(); }));
    EXPECT_EQ(repository->walletPosition(cash), -3010);
}

// A write queued behind a lock that another connection keeps past the
// repository's limit (30 s in the product, shortened here) fails as busy and
// writes nothing; the write behind it runs once the lock is free.
TEST_F(QueuedWritesTest, AWriteWaitingPastTheLockLimitFailsAsBusyAndWritesNothing) {
    const int before = repository->revision();
    repository->setWriteLockWait(std::chrono::milliseconds(50));
    holdLock();
    QFuture<QString> refused = save(900);
    ASSERT_TRUE(testing::waitUntil([&] { return refused.isFinished(); }));
    EXPECT_EQ(refused.resultCount(), 0);
    EXPECT_THROW(refused.waitForFinished(), WriteLockHeld);
    releaseLock();
    EXPECT_TRUE(repository->entries().isEmpty());
    EXPECT_EQ(repository->revision(), before);

    repository->setWriteLockWait(std::chrono::milliseconds(AppDatabase::lockWaitMs));
    QFuture<QString> next = save(300);
    ASSERT_TRUE(testing::waitUntil([&] { return next.isFinished(); }));
    ASSERT_EQ(next.resultCount(), 1);
    EXPECT_EQ(repository->entryById(next.result())->amount, 300);
}

TEST_F(QueuedWritesTest, AFailureOfAQueuedWriteReachesItsFutureAndTheNextWriteStillRuns) {
    const int before = repository->revision();
    holdLock();
    // The other writer archives the wallet the save names, then lets go.
    holder->connection().exec("UPDATE wallets SET active = 0 WHERE id = '" + cash.toStdString() + "'");
    QFuture<QString> refused = save(700);
    QFuture<void> next = repository->write(
        [](FinanceRepository& ledger) { ledger.setSetting(settings_keys::savedTags, QStringLiteral("[\"b\"]")); });
    ASSERT_FALSE(refused.isFinished());
    releaseLock("COMMIT");
    ASSERT_TRUE(testing::waitUntil([&] { return next.isFinished(); }));

    ASSERT_TRUE(refused.isFinished());
    EXPECT_EQ(refused.resultCount(), 0);
    EXPECT_THROW(refused.waitForFinished(), ArgumentError);
    EXPECT_TRUE(repository->entries().isEmpty());
    EXPECT_EQ(repository->revision(), before + 1) << "only the setting's commit moved it";
    EXPECT_EQ(repository->setting(settings_keys::savedTags), QStringLiteral("[\"b\"]"));
}

// A setting written while the lock is held reads as written here at once,
// so that what this thread decides next sees it; the file has it once the
// queue ran, in the order written, and from then on the table answers.
TEST_F(QueuedWritesTest, ASettingWrittenWhileTheLockIsHeldReadsAsWrittenHereUntilItLands) {
    const int before = repository->revision();
    holdLock();
    QFuture<void> choice = repository->setSettingAsync(settings_keys::theme, QStringLiteral("dark"));
    QFuture<void> marker = repository->setSettingQuietlyAsync(notification_keys::balanceSnapshot, QStringLiteral("{}"));
    QFuture<void> later =
        repository->setSettingQuietlyAsync(notification_keys::balanceSnapshot, QStringLiteral("{\"a\":1}"));
    EXPECT_FALSE(choice.isFinished()) << "the call did not wait for the lock";
    EXPECT_FALSE(marker.isFinished());
    EXPECT_EQ(repository->queuedWrites(), 3);
    EXPECT_EQ(repository->setting(settings_keys::theme), QStringLiteral("dark"));
    EXPECT_EQ(repository->setting(notification_keys::balanceSnapshot), QStringLiteral("{\"a\":1}"));
    const auto stored = [&](const QString& key) {
        return sql::scalarText(holder->connection(), "SELECT value FROM settings WHERE key = ?", key);
    };
    EXPECT_EQ(stored(settings_keys::theme), std::nullopt) << "not in the file yet";

    // The currency has its own write: refused at once, never queued.
    const std::optional<QString> currencyBefore = repository->setting(settings_keys::currency);
    QFuture<void> currency = repository->setSettingAsync(settings_keys::currency, QStringLiteral("USD"));
    ASSERT_TRUE(currency.isFinished());
    EXPECT_THROW(currency.waitForFinished(), ArgumentError);
    EXPECT_EQ(repository->queuedWrites(), 3);
    EXPECT_EQ(repository->setting(settings_keys::currency), currencyBefore);

    releaseLock();
    ASSERT_TRUE(testing::waitUntil([&] { return later.isFinished(); }));
    testing::settle();
    EXPECT_EQ(repository->revision(), before + 1) << "only the choice moved it";
    EXPECT_EQ(stored(settings_keys::theme), QStringLiteral("dark"));
    EXPECT_EQ(stored(notification_keys::balanceSnapshot), QStringLiteral("{\"a\":1}"));
    // The table answers again: another connection's change reads through.
    holder->connection().exec("UPDATE settings SET value = 'light' WHERE key = 'theme'");
    EXPECT_EQ(repository->setting(settings_keys::theme), QStringLiteral("light"));
}

TEST_F(QueuedWritesTest, ClosingWaitsForTheQueuedWritesAndHandsOutTheirOutcomes) {
    holdLock();
    QFuture<QString> saved = save(4200);
    ASSERT_FALSE(saved.isFinished());
    releaseLock();
    repository->close();
    ASSERT_TRUE(saved.isFinished());
    ASSERT_EQ(saved.resultCount(), 1);

    FinanceRepository reopened(AppDatabase::open(folder.path()), clock);
    ASSERT_TRUE(reopened.entryById(saved.result()).has_value());
    EXPECT_EQ(reopened.entryById(saved.result())->amount, 4200);
}

}  // namespace
}  // namespace fenmor
