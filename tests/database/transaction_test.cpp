/*
 * Exercises nested transactions and after-commit callbacks on a real SQLite file, then the sql
 * helpers that bind and read values. The fixture opens a ledger with a scratch table t; tests add
 * rows with insert(), read them back with ids(), and let queue() note in ran which callbacks fired
 * and in what order. Throwing at different depths shows which rows and callbacks survive.
 */
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include "core/errors.h"
#include "database/app_database.h"
#include "database/sql.h"
#include "support/test_support.h"

namespace fenmor {
namespace {

using testing::TempFolder;

class TransactionTest : public ::testing::Test {
protected:
    void SetUp() override {
        database = AppDatabase::open(folder.path());
        sql::exec(*database, "CREATE TABLE t (id INTEGER PRIMARY KEY, label TEXT)");
    }

    // The id is the primary key, so inserting the same one twice makes the statement fail; the
    // rollback test uses this.
    void insert(int id) { sql::exec(*database, "INSERT INTO t (id, label) VALUES (?, 'x')", id); }
    QStringList ids() {
        QStringList result;
        auto rows = sql::query(*database, "SELECT id FROM t ORDER BY id");
        while (rows.executeStep()) {
            result << QString::number(sql::integer(rows, 0));
        }
        return result;
    }
    // Queues a callback that records `name` when it runs.
    void queue(const char* name) {
        // Only the pointer is captured, so name must outlive the callback; the tests pass string
        // literals.
        database->afterCommit([this, name] { ran << QString::fromLatin1(name); });
    }

    // Declared before database so that it is destroyed after it: the connection closes before the
    // folder goes.
    TempFolder folder;
    std::unique_ptr<AppDatabase> database;
    QStringList ran;
};

TEST_F(TransactionTest, CommitsTheBodyAndReturnsItsValue) {
    EXPECT_FALSE(database->inTransaction());
    const int value = database->transaction([&] {
        EXPECT_TRUE(database->inTransaction());
        insert(1);
        return 42;
    });
    EXPECT_EQ(value, 42);
    EXPECT_FALSE(database->inTransaction());
    EXPECT_EQ(ids(), QStringList{"1"});

    QString label = QStringLiteral("kept");
    // The explicit return type keeps the lambda from returning a copy, and equal addresses show
    // that transaction() passes the reference through.
    QString& same = database->transaction([&]() -> QString& { return label; });
    EXPECT_EQ(&same, &label);
}

TEST_F(TransactionTest, AnExceptionRollsBackItsLevelAndPropagates) {
    EXPECT_THROW(database->transaction([&] {
        insert(1);
        throw ArgumentError("refused");
    }),
                 ArgumentError);
    EXPECT_FALSE(database->inTransaction());
    EXPECT_TRUE(ids().isEmpty());

    // A nested failure that the outer body handles costs only the nested work.
    database->transaction([&] {
        insert(1);
        try {
            database->transaction([&] {
                insert(2);
                // This level ends normally, yet row 3 is undone with the level around it. Rows 1
                // and 4 belong to the outer body and stay.
                database->transaction([&] { insert(3); });
                throw StateError("inner");
            });
        } catch (const StateError&) {
        }
        EXPECT_TRUE(database->inTransaction());
        insert(4);
    });
    EXPECT_EQ(ids(), (QStringList{"1", "4"}));

    // A nested failure that is not handled takes the whole transaction along.
    EXPECT_THROW(database->transaction([&] {
        insert(5);
        database->transaction([&] {
            insert(6);
            throw StateError("inner");
        });
    }),
                 StateError);
    EXPECT_EQ(ids(), (QStringList{"1", "4"}));

    // A failing statement behaves like any other exception.
    EXPECT_THROW(database->transaction([&] {
        insert(7);
        // Row 1 is already committed, so this breaks the primary key, and row 7 is rolled back
        // along with it.
        insert(1);
    }),
                 SQLite::Exception);
    EXPECT_EQ(ids(), (QStringList{"1", "4"}));
    EXPECT_FALSE(database->inTransaction());
}

TEST_F(TransactionTest, CallbacksRunAfterTheOutermostCommitInOrder) {
    database->transaction([&] {
        queue("a");
        database->transaction([&] {
            queue("b");
            // The innermost level is finished when ran is checked next, but its callback still
            // waits for the outermost commit.
            database->transaction([&] { queue("c"); });
            EXPECT_TRUE(ran.isEmpty());
        });
        queue("d");
        EXPECT_TRUE(ran.isEmpty());
    });
    EXPECT_EQ(ran, (QStringList{"a", "b", "c", "d"}));

    // Outside a transaction a callback runs at once.
    ran.clear();
    queue("now");
    EXPECT_EQ(ran, QStringList{"now"});
}

TEST_F(TransactionTest, ARolledBackLevelDropsOnlyItsOwnCallbacks) {
    database->transaction([&] {
        queue("outer");
        try {
            database->transaction([&] {
                queue("inner");
                // When this level ends, its callback passes to the level around it and is dropped
                // when that one throws.
                database->transaction([&] { queue("innermost"); });
                throw StateError("inner");
            });
        } catch (const StateError&) {
        }
        database->transaction([&] { queue("sibling"); });
    });
    EXPECT_EQ(ran, (QStringList{"outer", "sibling"}));

    ran.clear();
    EXPECT_THROW(database->transaction([&] {
        queue("lost");
        database->transaction([&] { queue("lost too"); });
        throw StateError("outer");
    }),
                 StateError);
    EXPECT_TRUE(ran.isEmpty());
}

TEST_F(TransactionTest, ACallbackSeesTheCommittedDataAndMayWriteAgain) {
    database->transaction([&] {
        insert(1);
        database->afterCommit([&] {
            // The outermost transaction is already over when the callback runs, so the one opened
            // below is a new outermost transaction with its own commit.
            EXPECT_FALSE(database->inTransaction());
            EXPECT_EQ(ids(), QStringList{"1"});
            database->transaction([&] { insert(2); });
        });
    });
    EXPECT_EQ(ids(), (QStringList{"1", "2"}));
}

TEST_F(TransactionTest, AFailedCommitRollsBackAndDropsTheCallbacks) {
    // A deferred foreign key is checked at commit and not at the insert, which makes the commit
    // itself fail.
    sql::exec(*database, "CREATE TABLE child (parent INTEGER REFERENCES t(id) DEFERRABLE INITIALLY DEFERRED)");
    EXPECT_THROW(database->transaction([&] {
        insert(1);
        // No row in t has id 99, so this statement succeeds and the error appears only once the
        // body has finished.
        sql::exec(*database, "INSERT INTO child VALUES (99)");
        queue("never");
    }),
                 SQLite::Exception);
    EXPECT_FALSE(database->inTransaction());
    EXPECT_TRUE(ran.isEmpty());
    EXPECT_TRUE(ids().isEmpty());
    // The connection is usable again.
    database->transaction([&] { insert(2); });
    EXPECT_EQ(ids(), QStringList{"2"});
}

TEST_F(TransactionTest, TheOutermostLevelTakesTheWriteLockAtOnce) {
    // A second connection is needed because SQLite's write lock works between connections.
    SQLite::Database other(database->path().toStdString(), SQLite::OPEN_READWRITE);
    database->transaction([&] {
        // Nothing written yet, and another writer is already kept out.
        EXPECT_THROW(other.exec("BEGIN IMMEDIATE"), SQLite::Exception);
    });
    // Succeeds only if the commit released the lock; the ROLLBACK then gives it up again.
    other.exec("BEGIN IMMEDIATE");
    other.exec("ROLLBACK");
}

TEST_F(TransactionTest, ClosingIsRefusedInsideATransaction) {
    // The refusal is caught inside the body, so the transaction still commits and the close below
    // can succeed.
    database->transaction([&] { EXPECT_THROW(database->close(), StateError); });
    database->close();
    EXPECT_THROW(database->transaction([] {}), StateError);
}

TEST(SqlHelpersTest, BindsEveryKindOfValue) {
    TempFolder folder;
    auto database = AppDatabase::open(folder.path());
    // Columns without a declared type leave integers, reals and text as they were bound, so
    // typeof() reveals how each value was passed.
    sql::exec(*database, "CREATE TABLE v (a, b, c, d, e, f, g, h, i)");
    const std::optional<QString> none;
    const std::optional<QString> some = QStringLiteral("يوم");
    sql::exec(*database, "INSERT INTO v VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)", QStringLiteral("نص"), "text", none, some,
              qint64{1000000000000}, 7, true, 2.5, nullptr);
    // Binds a std::string and a bool in the WHERE clause too; the row is found only if true
    // compares equal to the stored 1.
    auto row =
        sql::query(*database, "SELECT a, b, c, d, e, typeof(e), f, g, typeof(g), h, i FROM v WHERE b = ? AND g = ?",
                   std::string("text"), true);
    ASSERT_TRUE(row.executeStep());
    EXPECT_EQ(sql::text(row, 0), QStringLiteral("نص"));
    EXPECT_EQ(sql::text(row, 1), QStringLiteral("text"));
    EXPECT_EQ(sql::optionalText(row, 2), std::nullopt);
    EXPECT_EQ(sql::optionalText(row, 3), some);
    EXPECT_EQ(sql::integer(row, 4), 1000000000000);
    EXPECT_EQ(sql::text(row, 5), QStringLiteral("integer"));
    EXPECT_EQ(sql::integer(row, 6), 7);
    EXPECT_EQ(sql::integer(row, 7), 1);
    EXPECT_EQ(sql::text(row, 8), QStringLiteral("integer"));
    EXPECT_EQ(row.getColumn(9).getDouble(), 2.5);
    EXPECT_EQ(sql::optionalInteger(row, 10), std::nullopt);

    // A value is never SQL: text that looks like a statement is stored as is.
    const QString hostile = QStringLiteral("x'); DROP TABLE v; --");
    // exec returns the number of rows changed, here the single row of v.
    EXPECT_EQ(sql::exec(*database, "UPDATE v SET a = ?", hostile), 1);
    EXPECT_EQ(sql::scalarText(*database, "SELECT a FROM v"), hostile);
    EXPECT_EQ(sql::scalarInt(*database, "SELECT count(*) FROM v WHERE a = ?", hostile), 1);
    // A query that yields no row gives nullopt, not 0.
    EXPECT_EQ(sql::scalarInt(*database, "SELECT a FROM v WHERE 0"), std::nullopt);
    EXPECT_TRUE(sql::exists(*database, "SELECT 1 FROM v WHERE f = ?", 7));
    EXPECT_FALSE(sql::exists(*database, "SELECT 1 FROM v WHERE f = ?", 8));
}

}  // namespace
}  // namespace fenmor
