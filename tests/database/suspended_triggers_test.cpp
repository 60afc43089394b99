/*
 * Checks that SuspendedTriggers drops the triggers of the named tables, in the main and the temp
 * schema, and that they return unchanged through restore() or a rollback. The fixture records both
 * schemas once its triggers exist, and each test compares against those records. Triggers write to
 * the log table, so its row count tells which of them ran.
 */
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/suspended_triggers.h"

namespace fenmor {
namespace {

std::vector<std::string> schemaOf(SQLite::Database& db, const char* schema) {
    std::vector<std::string> rows;
    // COALESCE is needed because SQLite stores NULL as the sql of automatic indexes, and joining
    // text with NULL would make the whole row NULL.
    SQLite::Statement q(db, std::string("SELECT type || '|' || name || '|' || COALESCE(sql, '') FROM ") + schema +
                                ".sqlite_master ORDER BY type, name");
    while (q.executeStep()) rows.push_back(q.getColumn(0).getString());
    return rows;
}

int count(SQLite::Database& db, const char* table) {
    return db.execAndGet(std::string("SELECT COUNT(*) FROM ") + table).getInt();
}

class SuspendedTriggersTest : public ::testing::Test {
protected:
    void SetUp() override {
        db.exec("CREATE TABLE rows (id INTEGER PRIMARY KEY)");
        db.exec("CREATE TABLE other (id INTEGER PRIMARY KEY)");
        db.exec("CREATE TABLE log (what TEXT)");
        db.exec(
            "CREATE TRIGGER rows_insert AFTER INSERT ON rows WHEN 1 = 1 BEGIN INSERT INTO log VALUES ('main'); END");
        db.exec("CREATE TRIGGER other_insert AFTER INSERT ON other BEGIN INSERT INTO log VALUES ('other'); END");
        // A connection's own trigger on a ledger table, as the running totals keep.
        db.exec(
            "CREATE TEMP TRIGGER rows_totals   AFTER INSERT ON main.rows BEGIN INSERT INTO log VALUES ('temp'); END");
        mainBefore = schemaOf(db, "main");
        tempBefore = schemaOf(db, "temp");
    }

    // An in-memory database gives each test its own tables and triggers.
    SQLite::Database db{":memory:", SQLite::OPEN_READWRITE};
    std::vector<std::string> mainBefore;
    std::vector<std::string> tempBefore;
};

TEST_F(SuspendedTriggersTest, TriggersOfTheTablesAreOutWhileSuspendedAndBackWordForWord) {
    db.exec("BEGIN");
    SuspendedTriggers triggers(db, {"rows"});
    EXPECT_EQ(triggers.count(), 2u);
    db.exec("INSERT INTO rows (id) VALUES (1)");
    db.exec("INSERT INTO other (id) VALUES (1)");
    EXPECT_EQ(count(db, "log"), 1);  // only the trigger of the other table ran
    triggers.restore();
    db.exec("COMMIT");

    EXPECT_EQ(schemaOf(db, "main"), mainBefore);
    // SQLite leaves the word TEMP out of the trigger text it stores, so the schemas are compared
    // apart to catch a trigger restored into the wrong one.
    EXPECT_EQ(schemaOf(db, "temp"), tempBefore);  // still the connection's own, not the file's
    db.exec("INSERT INTO rows (id) VALUES (2)");
    // One row from before, plus one each from rows_insert and rows_totals.
    EXPECT_EQ(count(db, "log"), 3);
}

TEST_F(SuspendedTriggersTest, RollbackBringsTheDroppedTriggersBack) {
    db.exec("BEGIN");
    {
        // Goes out of scope without restore(), so the rollback alone has to bring all three
        // triggers back.
        SuspendedTriggers triggers(db, {"rows", "other"});
        EXPECT_EQ(triggers.count(), 3u);
        EXPECT_EQ(schemaOf(db, "temp").size(), 0u);
    }
    db.exec("ROLLBACK");

    EXPECT_EQ(schemaOf(db, "main"), mainBefore);
    EXPECT_EQ(schemaOf(db, "temp"), tempBefore);
}

}  // namespace
}  // namespace fenmor
