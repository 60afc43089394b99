/*
 * Checks that the counts of live journal rows kept per block in sync_change_blocks agree with the
 * rows of sync_changes. appendRows writes batches straight into the journal, and
 * expectCountsMatchTheRows compares kept and counted figures, by block and after a range of
 * cursors. The first test runs a list of writes on one ledger and compares after each; the steps
 * name sequences that earlier steps wrote or changed, so their order matters. The second takes the
 * table and its triggers away, then opens the ledger twice to see the counts rebuilt once.
 */
#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <stdexcept>

#include "database/app_database.h"
#include "database/sql.h"
#include "database/sync_bookkeeping.h"
#include "support/test_support.h"

namespace fenmor {
namespace {

using testing::TempFolder;

// Sequences per block. A row belongs to block sequence >> journalBlockBits, so block - 1 is the
// last sequence of block 0 and block is the first of block 1.
constexpr qint64 block = qint64(1) << journalBlockBits;

// Appends `count` journal rows of `type`, each `supersededEvery`-th of them
// (when above zero) written as superseded.
void appendRows(AppDatabase& db, int count, const char* type, int supersededEvery = 0) {
    // The recursion emits 1 before it tests the limit, so the smallest batch is one row. With
    // count 300 and supersededEvery 3, rows 3, 6 and so on to 300 are superseded: 100 superseded,
    // 200 live.
    sql::exec(db,
              "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?1)"
              " INSERT INTO sync_changes (change_id, entity_type, entity_id, operation, origin_device_id,"
              " created_at, superseded)"
              " SELECT lower(hex(randomblob(16))), ?2, 'e' || i, 'update', 'peer', '2024-03-15T10:00:00.000Z',"
              " CASE WHEN ?3 > 0 AND i % ?3 = 0 THEN 1 ELSE 0 END FROM n",
              count, type, supersededEvery);
}

// "block:live" for every block holding live rows, from the kept counts and
// from the rows themselves.
QStringList keptBlocks(AppDatabase& db) {
    QStringList blocks;
    // Blocks whose count has dropped to 0 are skipped, because the GROUP BY in countedBlocks
    // yields no line for a block without live rows.
    for (auto q = sql::query(db, "SELECT block, live FROM sync_change_blocks WHERE live != 0 ORDER BY block");
         q.executeStep();) {
        blocks << QStringLiteral("%1:%2").arg(sql::integer(q, 0)).arg(sql::integer(q, 1));
    }
    return blocks;
}

QStringList countedBlocks(AppDatabase& db) {
    QStringList blocks;
    // NOT INDEXED keeps SQLite from answering out of an index, so the expected figures come from
    // the table's own rows.
    for (auto q = sql::query(db,
                             "SELECT sequence >> ?, COUNT(*) FROM sync_changes NOT INDEXED WHERE superseded = 0"
                             " GROUP BY 1 ORDER BY 1",
                             journalBlockBits);
         q.executeStep();) {
        blocks << QStringLiteral("%1:%2").arg(sql::integer(q, 0)).arg(sql::integer(q, 1));
    }
    return blocks;
}

// The kept counts against the rows, block by block and after cursors at the
// block edges, the journal's ends and beyond them.
void expectCountsMatchTheRows(AppDatabase& db) {
    EXPECT_EQ(keptBlocks(db), countedBlocks(db));
    EXPECT_EQ(sql::scalarInt(db, "SELECT COUNT(*) FROM sync_change_blocks WHERE live < 0"), 0);
    // MAX over an empty journal is NULL. With 0 in its place the cursors around the end become -1,
    // 0 and 1.
    const qint64 last = sql::scalarInt(db, "SELECT MAX(sequence) FROM sync_changes").value_or(0);
    // The two qint64 limits exercise cursor arithmetic at its extremes, and 5000 and 5000 + block
    // lie where one step moves rows to.
    const qint64 cursors[] = {std::numeric_limits<qint64>::min(),
                              -5,
                              0,
                              1,
                              block - 1,
                              block,
                              block + 1,
                              2 * block - 1,
                              2 * block,
                              2 * block + 1,
                              5000,
                              5000 + block,
                              last - 1,
                              last,
                              last + 1,
                              std::numeric_limits<qint64>::max()};
    for (const qint64 cursor : cursors) {
        // The comparison is strict: a live row whose sequence equals the cursor is not counted.
        EXPECT_EQ(
            liveJournalRowsAfter(db, cursor),
            sql::scalarInt(db, "SELECT COUNT(*) FROM sync_changes NOT INDEXED WHERE sequence > ? AND superseded = 0",
                           cursor))
            << "after " << cursor;
    }
}

struct JournalStep {
    const char* what;
    std::function<void(AppDatabase&)> apply;
};

// Every kind of write the journal sees, one after the other on one ledger:
// the counts must stay those of the rows after each.
TEST(JournalCountsTest, TheBlockCountsFollowEveryWriteToTheJournal) {
    TempFolder folder;
    auto database = AppDatabase::open(folder.path());
    AppDatabase& db = *database;
    // Runs body in a transaction and throws out of it. The exception has to reach the caller, and
    // both the rows and their counts have to be back at their former values afterwards.
    const auto rolledBack = [](AppDatabase& d, const std::function<void()>& body) {
        EXPECT_THROW(d.transaction([&] {
            body();
            throw std::runtime_error("rolled back");
        }),
                     std::runtime_error);
    };
    // The sequences named below assume numbering from 1: the first step fills 1 to 2 * block + 52,
    // the second goes on from 2 * block + 53.
    const std::vector<JournalStep> steps = {
        {"rows over three blocks", [](AppDatabase& d) { appendRows(d, int(2 * block + 52), "entries"); }},
        {"rows written superseded", [](AppDatabase& d) { appendRows(d, 300, "postings", 3); }},
        {"superseded across a block edge",
         [](AppDatabase& d) {
             // Eleven rows, four in block 0 and seven in block 1, so one statement must lower two
             // counts by different amounts.
             sql::exec(d, "UPDATE sync_changes SET superseded = 1 WHERE sequence BETWEEN ? AND ?", block - 4,
                       block + 6);
         }},
        {"superseded again, and other columns changed",
         [](AppDatabase& d) {
             // These three rows are superseded already, so no count may drop a second time.
             sql::exec(d, "UPDATE sync_changes SET superseded = 1 WHERE sequence BETWEEN ? AND ?", block - 2, block);
             sql::exec(d, "UPDATE sync_changes SET payload_json = '{}', operation = 'create' WHERE sequence < ?",
                       block + 20);
         }},
        {"live again",
         [](AppDatabase& d) {
             // The third row is the third of the postings batch, which was written superseded
             // rather than updated to it.
             sql::exec(d, "UPDATE sync_changes SET superseded = 0 WHERE sequence IN (?, ?, ?)", block - 1, block,
                       2 * block + 55);
         }},
        {"moved to other blocks, live and superseded",
         [](AppDatabase& d) {
             // The first three rows are live and must leave one count and join another. The last,
             // sixth of the postings batch, is superseded and must change neither.
             sql::exec(d, "UPDATE sync_changes SET sequence = sequence + 5000 WHERE sequence IN (1, ?, ?, ?)", block,
                       2 * block + 54, 2 * block + 58);
         }},
        {"single rows at block edges deleted",
         [](AppDatabase& d) {
             // Row block + 1 is still superseded, so its deletion leaves the count of block 1
             // alone; the other three are live and each lowers its block by one.
             sql::exec(d, "DELETE FROM sync_changes WHERE sequence IN (?, ?, ?, ?)", block - 1, block + 1,
                       2 * block - 1, 2 * block);
         }},
        {"the rows of one type deleted", [](AppDatabase& d) { clearSyncJournal(d, {QStringLiteral("postings")}); }},
        {"rows rolled back", [&](AppDatabase& d) { rolledBack(d, [&] { appendRows(d, 40, "entries"); }); }},
        {"a clear rolled back", [&](AppDatabase& d) { rolledBack(d, [&] { clearSyncJournal(d); }); }},
        {"rows written while capture is off",
         [](AppDatabase& d) {
             // appendRows inserts into the journal itself, so the counts must follow with capture
             // off too. It is switched on again for the steps after this one.
             setCaptureEnabled(d, false);
             appendRows(d, 50, "wallets", 4);
             setCaptureEnabled(d, true);
         }},
        {"the whole journal cleared", [](AppDatabase& d) { clearSyncJournal(d); }},
        {"rows after the clear", [](AppDatabase& d) { appendRows(d, int(block + 6), "entries", 7); }},
        {"a clear inside a transaction, then rows",
         [](AppDatabase& d) {
             d.transaction([&] {
                 clearSyncJournal(d);
                 appendRows(d, 3, "owners");
             });
         }},
    };
    for (const JournalStep& step : steps) {
        SCOPED_TRACE(step.what);
        step.apply(db);
        expectCountsMatchTheRows(db);
    }
    // Only the three owners rows of the last step remain, all live.
    EXPECT_EQ(liveJournalRowsAfter(db, 0), 3);
}

// A ledger of this version made before the counts existed gets the table and
// its triggers on open, filled from its journal once: opened again, nothing
// is added to what the triggers keep.
TEST(JournalCountsTest, ALedgerWithoutTheCountsGetsThemFilledOnceOnOpen) {
    TempFolder folder;
    {
        auto database = AppDatabase::open(folder.path());
        appendRows(*database, int(2 * block + 30), "entries", 5);
        sql::exec(*database, "DELETE FROM sync_changes WHERE sequence BETWEEN ? AND ?", block - 3, block + 3);
        SQLite::Database& db = database->connection();
        // These triggers sit on sync_changes, so dropping the counts table alone would leave them
        // behind, writing to a table that is gone.
        for (const char* trigger :
             {"sync_change_blocks_insert", "sync_change_blocks_delete", "sync_change_blocks_update"}) {
            db.exec(std::string("DROP TRIGGER ") + trigger);
        }
        db.exec("DROP TABLE sync_change_blocks");
        // Nothing counts these 20 rows as they are written; only a fill from the journal itself
        // can include them.
        appendRows(*database, 20, "postings");
    }
    // The first open creates and fills the counts. A second fill on the next open would double
    // them and fail the comparison.
    for (int open = 1; open <= 2; ++open) {
        SCOPED_TRACE(open);
        auto database = AppDatabase::open(folder.path());
        EXPECT_EQ(database->migratedFromVersion(), std::nullopt);
        EXPECT_EQ(sql::scalarInt(*database,
                                 "SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger'"
                                 " AND tbl_name = 'sync_changes'"),
                  3);
        expectCountsMatchTheRows(*database);
        appendRows(*database, 10, "entries");
        // Row 7 is live on the first pass and superseded already on the second, where the count
        // must stay put.
        sql::exec(*database, "UPDATE sync_changes SET superseded = 1 WHERE sequence = 7");
        expectCountsMatchTheRows(*database);
    }
}

}  // namespace
}  // namespace fenmor
