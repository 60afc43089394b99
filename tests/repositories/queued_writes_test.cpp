// Writes made through FinanceRepository::write while another connection
// holds the ledger's write lock, as device sync's apply of a batch does: the
// call comes back at once, pending, and the write is made on the writer
// thread once the lock is free, in the order asked, durably, reported here
// with the change signal first; a failure there reaches the future.

#include <QDir>
#include <QFuture>
#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <vector>

#include "core/errors.h"
#include "core/setting_keys.h"
#include "database/sql.h"
#include "repositories/repository_test.h"
#include "support/event_loop.h"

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
    void holdLock() {
        holder = std::make_unique<SQLite::Database>(
            QDir(folder.path()).filePath(QString::fromLatin1(AppDatabase::fileName)).toStdString(),
            SQLite::OPEN_READWRITE);
        holder->exec("BEGIN IMMEDIATE");
    }
    void releaseLock(const char* end = "ROLLBACK") { holder->exec(end); }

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

    QString cash;
    std::unique_ptr<SQLite::Database> holder;
};

TEST_F(QueuedWritesTest, OnAFreeLockTheWriteIsMadeBeforeTheCallReturns) {
    const int before = repository->revision();
    QFuture<QString> saved = save(1200);
    ASSERT_TRUE(saved.isFinished());
    EXPECT_EQ(repository->queuedWrites(), 0);
    ASSERT_EQ(saved.resultCount(), 1);
    EXPECT_EQ(repository->entryById(saved.result())->amount, 1200);
    EXPECT_EQ(repository->revision(), before + 1);

    // A refusal is the finished future's failure, and nothing moved.
    QFuture<QString> refused = save(expense(500, QStringLiteral("no-such-wallet")));
    ASSERT_TRUE(refused.isFinished());
    EXPECT_THROW(refused.waitForFinished(), ArgumentError);
    EXPECT_EQ(repository->revision(), before + 1);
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

    // The queue is empty again: the next write is made at once.
    EXPECT_TRUE(save(10).isFinished());
}

TEST_F(QueuedWritesTest, AFailureOfAQueuedWriteReachesItsFutureAndTheNextWriteStillRuns) {
    const int before = repository->revision();
    holdLock();
    // The other writer archives the wallet the save names, then lets go.
    holder->exec("UPDATE wallets SET active = 0 WHERE id = '" + cash.toStdString() + "'");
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
        return sql::scalarText(*holder, "SELECT value FROM settings WHERE key = ?", key);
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
    holder->exec("UPDATE settings SET value = 'light' WHERE key = 'theme'");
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
