#include <QFileInfo>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <latch>
#include <thread>

#include "database/app_database.h"
#include "database/sql.h"
#include "database/wal_checkpointer.h"
#include "support/fault_vfs.h"
#include "support/test_support.h"

namespace fenmor {
namespace {

using testing::TempFolder;

// Each commit writes some 17 pages of 4 KiB: 60 commits cross the worker's
// threshold of 1,000 frames.
constexpr int kBlobBytes = 64 * 1024;

void createBlobs(AppDatabase& database) {
    sql::exec(database, "CREATE TABLE blobs (id INTEGER PRIMARY KEY, body BLOB NOT NULL)");
}

void commitBlob(AppDatabase& database) {
    database.transaction([&] { sql::exec(database, "INSERT INTO blobs (body) VALUES (randomblob(?))", kBlobBytes); });
}

qint64 blobCount(sql::Connection connection) {
    return sql::scalarInt(connection, "SELECT count(*) FROM blobs WHERE length(body) = ?", kBlobBytes).value_or(-1);
}

qint64 walBytes(const AppDatabase& database) { return QFileInfo(database.path() + QStringLiteral("-wal")).size(); }

// Which connections hand their checkpoints to a worker: only the UI one. The
// others already run on a worker thread and keep SQLite's own.
TEST(WalCheckpointerTest, OnlyTheLedgerConnectionHandsItsCheckpointsToTheWorker) {
    TempFolder folder;
    auto database = AppDatabase::open(folder.path());
    ASSERT_NE(database->checkpointer(), nullptr);
    auto other = database->openConnection();

    const struct {
        const char* name;
        AppDatabase* connection;
        qint64 automaticFrames;
        bool worker;
    } cases[] = {{"ledger", database.get(), 0, true}, {"openConnection", other.get(), 1000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sql::scalarInt(*c.connection, "PRAGMA wal_autocheckpoint"), c.automaticFrames);
        EXPECT_EQ(c.connection->checkpointer() != nullptr, c.worker);
        EXPECT_EQ(sql::scalarInt(*c.connection, "PRAGMA synchronous"), 2);  // FULL
    }

    // Closing stops the worker before the connection goes.
    database->close();
    EXPECT_EQ(database->checkpointer(), nullptr);
}

TEST(WalCheckpointerTest, TheWorkerCopiesTheLogOffTheCommittingThreadAndKeepsItShort) {
    TempFolder folder;
    auto database = AppDatabase::open(folder.path());
    createBlobs(*database);
    WalCheckpointer& checkpointer = *database->checkpointer();

    constexpr int commits = 150;  // some 10 MiB of log without copies
    int longest = 0;
    for (int i = 0; i < commits; ++i) {
        commitBlob(*database);
        longest = std::max(longest, checkpointer.counters().lastCommitFrames);
        checkpointer.waitUntilIdle();
    }
    const WalCheckpointer::Counters counters = checkpointer.counters();
    EXPECT_GE(counters.rounds, 2u);
    EXPECT_EQ(counters.completed, counters.rounds);
    EXPECT_EQ(counters.resets, 0u);
    EXPECT_EQ(counters.waits, 0u);
    EXPECT_NE(counters.lastRoundThread, std::thread::id());
    EXPECT_NE(counters.lastRoundThread, std::this_thread::get_id());
    // Each copy completes, so the next commit starts the log again: it never
    // holds much more than the threshold and one commit.
    EXPECT_LT(longest, 1000 + 2 * 20);
    EXPECT_LT(walBytes(*database), 5 * 1024 * 1024);
    EXPECT_EQ(blobCount(*database), commits);

    database->close();
    EXPECT_FALSE(QFileInfo::exists(folder.file(QStringLiteral("fenmor.sqlite-wal"))));
    auto reopened = AppDatabase::open(folder.path());
    EXPECT_EQ(blobCount(*reopened), commits);
}

// A worker's connection that writes as much as the ledger connection (the
// sync worker's) hands its checkpoints to the ledger's worker: its commits too
// only append to the log. Detached, or once that worker has stopped, it
// copies inside its own commits again, so the log still stays short.
TEST(WalCheckpointerTest, AnAttachedConnectionsLogIsCopiedByTheWorkerUntilItIsDetachedOrTheWorkerStops) {
    constexpr int commits = 150;  // some 10 MiB of log without copies
    const struct {
        const char* name;
        bool stopWorker;  // else detach
    } cases[] = {{"detached", false}, {"worker stopped", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        auto database = AppDatabase::open(folder.path());
        createBlobs(*database);
        WalCheckpointer& checkpointer = *database->checkpointer();
        auto other = database->openConnection();
        ASSERT_TRUE(checkpointer.attach(other->connection()));
        EXPECT_EQ(sql::scalarInt(*other, "PRAGMA wal_autocheckpoint"), 0);

        int longest = 0;
        for (int i = 0; i < commits; ++i) {
            commitBlob(*other);
            longest = std::max(longest, checkpointer.counters().lastCommitFrames);
            checkpointer.waitUntilIdle();
        }
        const WalCheckpointer::Counters counters = checkpointer.counters();
        EXPECT_GE(counters.rounds, 2u);
        EXPECT_EQ(counters.completed, counters.rounds);
        EXPECT_NE(counters.lastRoundThread, std::this_thread::get_id());
        EXPECT_LT(longest, 1000 + 2 * 20);

        if (c.stopWorker) {
            checkpointer.stop();
            EXPECT_FALSE(checkpointer.attach(database->openConnection()->connection()));
        } else {
            checkpointer.detach(other->connection());
        }
        EXPECT_EQ(sql::scalarInt(*other, "PRAGMA wal_autocheckpoint"), 1000);
        for (int i = 0; i < commits; ++i) {
            commitBlob(*other);
        }
        EXPECT_EQ(checkpointer.counters().rounds, counters.rounds);
        EXPECT_LT(walBytes(*database), 5 * 1024 * 1024);
        EXPECT_EQ(blobCount(*database), 2 * commits);
    }
}

TEST(WalCheckpointerTest, AReaderHoldingASnapshotPinsTheLogUntilItLetsGo) {
    TempFolder folder;
    auto database = AppDatabase::open(folder.path());
    createBlobs(*database);
    WalCheckpointer& checkpointer = *database->checkpointer();
    commitBlob(*database);

    SQLite::Database reader(database->path().toStdString(), SQLite::OPEN_READONLY);
    reader.exec("BEGIN");
    EXPECT_EQ(blobCount(reader), 1);

    constexpr int commits = 100;
    for (int i = 0; i < commits; ++i) {
        commitBlob(*database);
        checkpointer.waitUntilIdle();
    }
    // Every commit went through, the reader still sees its snapshot, and the
    // worker could not start the log again past it.
    EXPECT_EQ(blobCount(*database), commits + 1);
    EXPECT_EQ(blobCount(reader), 1);
    EXPECT_GT(checkpointer.counters().lastCommitFrames, 1500);
    EXPECT_EQ(checkpointer.counters().completed, 0u);
    EXPECT_GE(checkpointer.counters().rounds, 1u);

    reader.exec("COMMIT");
    // The next commit wakes the worker, which now copies the log whole; the
    // commit after it starts the log from the top.
    commitBlob(*database);
    checkpointer.waitUntilIdle();
    EXPECT_GE(checkpointer.counters().completed, 1u);
    commitBlob(*database);
    EXPECT_LT(checkpointer.counters().lastCommitFrames, 40);
    EXPECT_EQ(blobCount(reader), commits + 3);
}

// One write transaction after another, each begun while the worker still
// copies the one before, would never let the log start again. Once the log
// has reached the reset size, the next transaction waits for that copy
// first, and its commit starts the log from the top.
TEST(WalCheckpointerTest, AfterALongLogTheNextWriteWaitsForTheCopyAndStartsItAgain) {
    TempFolder folder;
    auto database = AppDatabase::open(folder.path());
    createBlobs(*database);
    WalCheckpointer& checkpointer = *database->checkpointer();
    // Some 260 frames a commit.
    auto commitLarge = [&] {
        database->transaction(
            [&] { sql::exec(*database, "INSERT INTO blobs (body) VALUES (randomblob(?))", 1024 * 1024); });
    };

    {
        // A reader pins the log while it grows past the reset size.
        SQLite::Database reader(database->path().toStdString(), SQLite::OPEN_READONLY);
        reader.exec("BEGIN");
        EXPECT_EQ(reader.execAndGet("SELECT count(*) FROM blobs").getInt(), 0);
        for (int i = 0; i < 40; ++i) {
            commitLarge();
        }
        EXPECT_GT(checkpointer.counters().lastCommitFrames, 10000);
        reader.exec("COMMIT");
    }
    // This commit wakes the worker to copy the whole log; the next one comes
    // at once, while the copy runs, and waits for it (unless it is done).
    commitLarge();
    const std::uint64_t waitsBefore = checkpointer.counters().waits;
    commitLarge();
    EXPECT_LE(checkpointer.counters().waits, waitsBefore + 1);
    // The log holds these two commits at most (the worker may have reset it
    // before the first, when its copy of the pinned log ended first).
    EXPECT_LT(checkpointer.counters().lastCommitFrames, 2 * 300);
    EXPECT_LE(walBytes(*database), 32 * 1024 * 1024);
    EXPECT_EQ(sql::scalarInt(*database, "SELECT count(*) FROM blobs"), 42);
}

// A log that reached the reset size is reset by the worker itself, without
// waiting for the writer's next commit.
TEST(WalCheckpointerTest, ALogPastTheResetSizeIsTruncatedByTheWorker) {
    TempFolder folder;
    const std::string path = folder.file(QStringLiteral("plain.sqlite")).toStdString();
    SQLite::Database writer(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    writer.exec("PRAGMA journal_mode = WAL");
    writer.exec("PRAGMA synchronous = FULL");
    writer.exec("CREATE TABLE blobs (id INTEGER PRIMARY KEY, body BLOB NOT NULL)");
    WalCheckpointer checkpointer(writer, path, {.wakeFrames = 50, .resetFrames = 200});
    auto commit = [&] { writer.exec("INSERT INTO blobs (body) VALUES (randomblob(65536))"); };

    // Below the wake size nothing happens.
    commit();
    checkpointer.waitUntilIdle();
    EXPECT_EQ(checkpointer.counters().rounds, 0u);

    // A reader pins the log while it grows past the reset size.
    {
        SQLite::Database reader(path, SQLite::OPEN_READONLY);
        reader.exec("BEGIN");
        EXPECT_EQ(reader.execAndGet("SELECT count(*) FROM blobs").getInt(), 1);
        for (int i = 0; i < 15; ++i) {
            commit();
            checkpointer.waitUntilIdle();
        }
        EXPECT_GT(checkpointer.counters().lastCommitFrames, 200);
        EXPECT_EQ(checkpointer.counters().resets, 0u);
        EXPECT_EQ(reader.execAndGet("SELECT count(*) FROM blobs").getInt(), 1);
        reader.exec("COMMIT");
    }
    commit();
    checkpointer.waitUntilIdle();
    EXPECT_EQ(checkpointer.counters().resets, 1u);
    EXPECT_EQ(QFileInfo(QString::fromStdString(path) + QStringLiteral("-wal")).size(), 0);
    EXPECT_EQ(writer.execAndGet("SELECT count(*) FROM blobs").getInt(), 17);

    // Stopped, the writer checkpoints inside its commits again.
    checkpointer.stop();
    EXPECT_EQ(writer.execAndGet("PRAGMA wal_autocheckpoint").getInt(), 1000);
}

// The ledger closes while the worker is copying the log: the copy stops, and
// the ledger that opens next holds every committed row.
TEST(WalCheckpointerTest, ClosingDuringACopyLosesNothing) {
    TempFolder folder;
    AppDatabase::open(folder.path())->close();  // the ledger exists before the VFS is swapped

    std::latch copying(1);
    std::atomic<WalCheckpointer*> watched{nullptr};
    {
        // The first write to the ledger file made on another thread than
        // this one is the checkpointer's copy into it.
        const std::thread::id testThread = std::this_thread::get_id();
        std::atomic<bool> held{false};
        const testing::FaultVfs::Scope disk;
        disk.vfs().setHook([&](testing::FileCall call, testing::FileRole file) {
            if (call != testing::FileCall::write || file != testing::FileRole::database ||
                std::this_thread::get_id() == testThread || held.exchange(true)) {
                return;
            }
            copying.count_down();
            // Hold the copy until the worker has been told to stop.
            while (!watched.load()->stopping()) {
                std::this_thread::yield();
            }
        });
        auto database = AppDatabase::open(folder.path());
        createBlobs(*database);
        ASSERT_NE(database->checkpointer(), nullptr);
        watched.store(database->checkpointer());
        constexpr int commits = 80;
        for (int i = 0; i < commits; ++i) {
            commitBlob(*database);
        }
        copying.wait();
        // What close() does first, taken apart to look at the worker.
        database->checkpointer()->stop();
        EXPECT_EQ(database->checkpointer()->counters().interrupted, 1u);
        EXPECT_EQ(database->checkpointer()->counters().completed, 0u);
        database->close();
        EXPECT_FALSE(QFileInfo::exists(folder.file(QStringLiteral("fenmor.sqlite-wal"))));
    }
    auto reopened = AppDatabase::open(folder.path());
    EXPECT_EQ(blobCount(*reopened), 80);
    EXPECT_EQ(sql::scalarText(*reopened, "PRAGMA integrity_check"), QStringLiteral("ok"));
}

}  // namespace
}  // namespace fenmor
