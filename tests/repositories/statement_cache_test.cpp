// The prepared statements kept per connection: reused, never shared between
// two readers at once, and holding nothing open once handed back.

#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>

#include "database/sql.h"
#include "repositories/repository_test.h"
#include "repositories/statement_cache.h"
#include "support/test_support.h"

namespace fenmor::testing {
namespace {

class StatementCacheTest : public ::testing::Test {
protected:
    StatementCacheTest() : db(folder.file("cache.sqlite").toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE) {
        db.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT)");
        db.exec("INSERT INTO t (id, name) VALUES (1, 'one'), (2, 'two'), (3, 'three')");
    }
    ~StatementCacheTest() override { cache.clear(); }

    QStringList names(const char* text) {
        QStringList result;
        StatementCache::Handle rows = cache.prepare(db, text);
        while (rows.executeStep()) result.append(sql::text(rows, 0));
        return result;
    }

    TempFolder folder;
    SQLite::Database db;
    StatementCache cache;
};

TEST_F(StatementCacheTest, ReusesAStatementAndStartsItAfreshEachTime) {
    const SQLite::Statement* first = nullptr;
    {
        StatementCache::Handle row = cache.prepare(db, "SELECT name FROM t WHERE id = ?");
        first = &*row;
        sql::bindAll(*row, 2);
        ASSERT_TRUE(row.executeStep());
        EXPECT_EQ(sql::text(row, 0), QStringLiteral("two"));
        // Handed back with rows left and a value bound.
    }
    StatementCache::Handle again = cache.prepare(db, "SELECT name FROM t WHERE id = ?");
    EXPECT_EQ(&*again, first);
    // Its value was cleared: NULL matches no id.
    EXPECT_FALSE(again.executeStep());
    EXPECT_EQ(cache.size(), 1u);
}

TEST_F(StatementCacheTest, TheSameTextReadTwiceAtOnceGetsTwoStatements) {
    const char* text = "SELECT name FROM t ORDER BY id";
    QStringList pairs;
    StatementCache::Handle outer = cache.prepare(db, text);
    while (outer.executeStep()) {
        const QString name = sql::text(outer, 0);
        // The inner read must not move the outer one's position.
        pairs.append(name + QLatin1Char('/') + names(text).join(QLatin1Char(',')));
    }
    EXPECT_EQ(pairs, (QStringList{"one/one,two,three", "two/one,two,three", "three/one,two,three"}));
    EXPECT_EQ(cache.size(), 1u);
}

TEST_F(StatementCacheTest, KeepsAtMostItsCapacityDroppingTheOldestUse) {
    const auto text = [](std::size_t i) { return "SELECT " + std::to_string(i); };
    for (std::size_t i = 0; i < StatementCache::kCapacity; ++i) {
        StatementCache::Handle handle = cache.prepare(db, text(i));
    }
    const SQLite::Statement* kept = &*cache.prepare(db, text(0));  // used again: now the newest
    { StatementCache::Handle extra = cache.prepare(db, text(StatementCache::kCapacity)); }
    EXPECT_EQ(cache.size(), StatementCache::kCapacity);
    EXPECT_EQ(&*cache.prepare(db, text(0)), kept);
}

TEST_F(StatementCacheTest, AClearWhileAStatementIsLentOutLeavesItReadable) {
    StatementCache::Handle rows = cache.prepare(db, "SELECT name FROM t ORDER BY id");
    ASSERT_TRUE(rows.executeStep());
    cache.clear();
    ASSERT_TRUE(rows.executeStep());
    EXPECT_EQ(sql::text(rows, 0), QStringLiteral("two"));
    EXPECT_EQ(cache.size(), 0u);
}

// A kept statement that still held its read of the file would pin the
// connection to an old state of the ledger: a write committed by another
// connection (device sync's, a restore's) would never be seen.
class KeptStatementsTest : public RepositoryTest {};

TEST_F(KeptStatementsTest, AReadSeesWhatAnotherConnectionCommittedAfterIt) {
    repository->initialize();
    EntryDraft draft;
    draft.kind = EntryKind::expense;
    draft.amount = 500;
    draft.walletId = repository->wallets().first().id;
    draft.description = QStringLiteral("before");
    const QString id = repository->saveEntry(draft);
    ASSERT_EQ(repository->entryById(id)->description, QStringLiteral("before"));

    {
        SQLite::Database other(repository->database().path().toStdString(), SQLite::OPEN_READWRITE);
        sql::exec(other, "UPDATE entries SET description = 'after' WHERE id = ?", id);
    }
    EXPECT_EQ(repository->entryById(id)->description, QStringLiteral("after"));
    const QList<FinanceEntry> all = repository->entries();
    ASSERT_EQ(all.size(), 1);
    EXPECT_EQ(all.first().description, QStringLiteral("after"));
    EXPECT_EQ(repository->setting(settings_keys::currency), QStringLiteral("EGP"));

    // And the connection still closes with its statements kept.
    repository->close();
    EXPECT_TRUE(repository->isClosed());
}

}  // namespace
}  // namespace fenmor::testing
