#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include "core/errors.h"
#include "database/app_database.h"
#include "database/schema.h"
#include "database/sql.h"
#include "database/sync_schema.h"
#include "ledger_fixtures.h"
#include "support/test_support.h"

namespace fenmor {
namespace {

using testing::TempFolder;

// Sorts its own copy, which lets the expected names below be grouped by topic. The lists are
// compared element by element, so testing::objectNames() has to deliver its names in this same
// order.
QStringList sorted(QStringList list) {
    list.sort();
    return list;
}

// Expects opening `folder`'s ledger to fail with exactly `message` and to
// leave the file's bytes and the folder's files as they were.
void expectRefusedUntouched(const TempFolder& folder, const QString& message) {
    const QString path = folder.file(QStringLiteral("fenmor.sqlite"));
    // The digest and the file list must be taken before open(), as they are the state the later
    // checks compare with.
    const QByteArray before = testing::fileDigest(path);
    const QStringList filesBefore = testing::filesIn(folder.path());
    try {
        AppDatabase::open(folder.path());
        ADD_FAILURE() << "opened";
    } catch (const StateError& error) {
        // text() carries the "Bad state: " prefix, so callers pass it as part of the message.
        // Another exception type is not caught here and fails the test.
        EXPECT_EQ(error.text(), message);
    }
    EXPECT_EQ(testing::fileDigest(path), before);
    // The list also shows a -wal, -shm or -journal file that SQLite may have left beside the
    // ledger.
    EXPECT_EQ(testing::filesIn(folder.path()), filesBefore);
    EXPECT_FALSE(QDir(folder.file(QStringLiteral("migration_recovery"))).exists());
}

// Pins down the complete schema of a new ledger. The name lists are compared for equality, so a
// table, index or trigger that is added, renamed or removed needs the same change here.
TEST(DatabaseOpenTest, CreatesANewLedgerAtVersion7) {
    TempFolder folder;
    auto database = AppDatabase::open(folder.path());
    // The reference is of use only while the database is open; after close(), connection() throws.
    SQLite::Database& db = database->connection();

    EXPECT_TRUE(database->wasCreated());
    EXPECT_EQ(database->migratedFromVersion(), std::nullopt);
    EXPECT_EQ(database->path(), folder.file(QStringLiteral("fenmor.sqlite")));
    EXPECT_EQ(database->documentsDir(), folder.path());
    EXPECT_EQ(sql::scalarInt(db, "PRAGMA user_version"), 7);
    EXPECT_EQ(sql::scalarInt(db, "PRAGMA foreign_keys"), 1);
    // WAL mode is recorded in the file itself, unlike foreign_keys and synchronous, which belong
    // to the connection.
    EXPECT_EQ(sql::scalarText(db, "PRAGMA journal_mode"), QStringLiteral("wal"));
    EXPECT_EQ(sql::scalarInt(db, "PRAGMA synchronous"), 2);  // FULL

    EXPECT_EQ(testing::objectNames(db, "table"),
              sorted({"wallets", "owners", "categories", "entries", "postings", "settings", "audit_log",
                      "recurring_templates", "budgets", "loans", "loan_repayment_links", "sync_local", "sync_changes",
                      "sync_entity_heads", "sync_peers", "sync_conflicts", "sync_aliases", "sync_attachments",
                      "sync_change_blocks",
                      // the running balance totals
                      "ledger_wallet_totals", "ledger_custody_totals", "ledger_loan_totals", "ledger_totals_state"}));
    EXPECT_EQ(testing::objectNames(db, "index"),
              sorted({"entries_date", "entries_deleted", "postings_entry", "postings_wallet", "postings_owner",
                      "recurring_due", "budgets_category", "entries_financial_role", "wallets_system_key",
                      "categories_system_key", "entries_destination_owner", "loans_person_direction",
                      "loan_repayment_loan", "sync_changes_entity", "sync_conflicts_open",
                      // performance indexes
                      "postings_wallet_delta", "postings_owner_entry_delta", "postings_entry_movement",
                      "entries_role_id", "entries_owner_loan", "entries_id_live", "entries_deleted_id",
                      "entries_occurred_created", "entries_owner_recent", "entries_destination_owner_recent",
                      "entries_category_recent", "entries_wallet_recent", "entries_destination_wallet_recent",
                      "sync_changes_group", "sync_changes_live", "sync_changes_superseded",
                      "sync_changes_live_attachments", "sync_changes_tombstones", "entries_attachment", "audit_log_at",
                      "sync_change_blocks_block", "loan_repayment_loan_amount", "entries_search_texts",
                      "ledger_wallet_totals_key", "ledger_custody_totals_key", "ledger_loan_totals_key"}));

    QStringList triggers;
    // The expected names are built from syncedTableColumns(): a synced table named settings gives
    // sync_settings_insert, sync_settings_update and sync_settings_delete.
    for (const SyncedTable& table : syncedTableColumns()) {
        for (const char* op : {"insert", "update", "delete"}) {
            triggers << QStringLiteral("sync_%1_%2").arg(table.name, QLatin1String(op));
        }
    }
    // Ten synced tables with three triggers each. The fixed number matters because the names come
    // from the program's own table list: a table lost there would otherwise drop out of the
    // expected names unnoticed.
    EXPECT_EQ(triggers.size(), 30);
    // The journal's live rows counted per block.
    triggers << "sync_change_blocks_insert"
             << "sync_change_blocks_delete"
             << "sync_change_blocks_update";
    // The running balance totals, kept on entries and postings.
    for (const char* row : {"entry", "posting"}) {
        for (const char* what : {"insert", "delete", "update", "rekey", "replace", "replaced", "upserted"}) {
            // Two row kinds with seven names each give 14, such as ledger_totals_entry_insert and
            // ledger_totals_posting_upserted.
            triggers << QStringLiteral("ledger_totals_%1_%2").arg(QLatin1String(row), QLatin1String(what));
        }
    }
    // ...and the count of the entry rows beside them.
    triggers << "ledger_totals_entry_counted"
             << "ledger_totals_entry_uncounted";
    // 30 sync triggers, 3 for the blocks, 14 for the totals and 2 for the entry count make 49
    // names.
    EXPECT_EQ(testing::objectNames(db, "trigger"), sorted(triggers));

    auto local = sql::query(db,
                            "SELECT singleton, device_id, device_name, enabled, capture_enabled,"
                            " needs_reconciliation FROM sync_local");
    ASSERT_TRUE(local.executeStep());
    EXPECT_EQ(sql::integer(local, 0), 1);
    // The id differs from ledger to ledger, so only its form can be checked: 32 lowercase hex
    // digits. The reopening test checks that it stays the same.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(sql::text(local, 1)).hasMatch())
        << sql::text(local, 1).toStdString();
    // Qt treats a null and an empty QString as equal, so this holds for either.
    EXPECT_EQ(sql::text(local, 2), QString());
    // enabled and capture_enabled are separate flags: a new ledger starts with the first off and
    // the second on.
    EXPECT_EQ(sql::integer(local, 3), 0);
    EXPECT_EQ(sql::integer(local, 4), 1);
    EXPECT_EQ(sql::integer(local, 5), 0);
    // A second step that finds nothing proves that sync_local holds exactly one row.
    EXPECT_FALSE(local.executeStep());

    // A new ledger's journal starts empty; the first-run seed fills it.
    EXPECT_EQ(sql::scalarInt(db, "SELECT count(*) FROM sync_changes"), 0);
    EXPECT_EQ(sql::scalarInt(db, "SELECT count(*) FROM sync_change_blocks"), 0);
    EXPECT_FALSE(QDir(folder.file(QStringLiteral("migration_recovery"))).exists());
}

TEST(DatabaseOpenTest, SchemaStatementsAreTheWholeNewSchemaInOrder) {
    // The sum is 73. The first figure is the first version, the next five are the steps to
    // versions 2, 3, 4, 5 and 6, and 40 are the sync statements. A statement added to one of these
    // parts needs its figure raised here.
    const std::vector<std::string> statements = schemaStatements();
    // Twelve of the first version, the steps to 2..6, and the sync statements.
    EXPECT_EQ(statements.size(), 12u + 4u + 2u + 6u + 5u + 4u + 40u);
    EXPECT_EQ(syncSchemaStatements().size(), 40u);
    EXPECT_TRUE(statements.front().starts_with("CREATE TABLE wallets"));
    // SQLite refuses a trigger on a table that does not exist yet, so the triggers have to come
    // after the tables they watch.
    EXPECT_TRUE(statements.back().starts_with("CREATE TRIGGER sync_settings_delete"));
}

TEST(DatabaseOpenTest, ReopensAVersion7LedgerWithoutCopyOrUpgrade) {
    TempFolder folder;
    QString deviceId;
    {
        // The block ends the first handle before the second open, so everything checked below was
        // read back from the file.
        auto database = AppDatabase::open(folder.path());
        deviceId = sql::scalarText(*database, "SELECT device_id FROM sync_local").value();
        sql::exec(*database, "INSERT INTO settings (key, value) VALUES ('theme', 'dark')");
        database->close();
        EXPECT_FALSE(database->isOpen());
        // After close() a call for the connection throws StateError instead of handing out a
        // reference to a closed one.
        EXPECT_THROW(database->connection(), StateError);
    }
    auto database = AppDatabase::open(folder.path());
    EXPECT_FALSE(database->wasCreated());
    EXPECT_EQ(database->migratedFromVersion(), std::nullopt);
    // The device id is made once with the ledger and kept; opening again must not draw a new one.
    EXPECT_EQ(sql::scalarText(*database, "SELECT device_id FROM sync_local"), deviceId);
    EXPECT_EQ(sql::scalarText(*database, "SELECT value FROM settings WHERE key = 'theme'"), QStringLiteral("dark"));
    // SQLite does not store foreign_keys in the file, so every open has to switch it on again.
    EXPECT_EQ(sql::scalarInt(*database, "PRAGMA foreign_keys"), 1);
    EXPECT_FALSE(QDir(folder.file(QStringLiteral("migration_recovery"))).exists());
}

TEST(DatabaseOpenTest, AVersion7LedgerWithoutTheListIndexesGetsThemOnOpen) {
    TempFolder folder;
    // The status counts and the integrity check name the partial ones in
    // their queries, so a ledger without them could not be read at all.
    const std::vector<const char*> dropped = {
        "entries_wallet_recent",   "postings_wallet_delta",         "entries_occurred_created", "sync_changes_live",
        "sync_changes_superseded", "sync_changes_live_attachments", "sync_changes_tombstones",  "entries_attachment"};
    {
        auto database = AppDatabase::open(folder.path());
        sql::exec(*database, "INSERT INTO settings (key, value) VALUES ('theme', 'dark')");
        for (const char* name : dropped) {
            // An index name cannot be bound as a parameter, so it is joined into the statement;
            // the lookup below compares it as a value and can bind it.
            database->connection().exec(std::string("DROP INDEX ") + name);
        }
    }
    auto database = AppDatabase::open(folder.path());
    // Putting indexes back does not count as an upgrade: the version was 7 and stays 7. open()
    // therefore cannot go by the version number alone to decide whether the indexes are complete.
    EXPECT_EQ(database->migratedFromVersion(), std::nullopt);
    EXPECT_EQ(sql::scalarInt(*database, "PRAGMA user_version"), 7);
    for (const char* name : dropped) {
        EXPECT_TRUE(
            sql::exists(*database, "SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?", std::string(name)))
            << name;
    }
    // The row written before the indexes were dropped shows that the ledger was repaired in place,
    // not made anew.
    EXPECT_EQ(sql::scalarText(*database, "SELECT value FROM settings WHERE key = 'theme'"), QStringLiteral("dark"));
    EXPECT_FALSE(QDir(folder.file(QStringLiteral("migration_recovery"))).exists());
}

TEST(DatabaseOpenTest, AVersion7LedgerLosesTheIndexesThisBuildNoLongerKeepsOnOpen) {
    TempFolder folder;
    // As an earlier build made them: each is the leading column of a longer one.
    const std::vector<std::string> retired = {
        "CREATE INDEX entries_wallet ON entries(wallet_id)",
        "CREATE INDEX entries_destination_wallet ON entries(destination_wallet_id)",
        "CREATE INDEX entries_category ON entries(category_id)",
    };
    {
        auto database = AppDatabase::open(folder.path());
        sql::exec(*database, "INSERT INTO settings (key, value) VALUES ('theme', 'dark')");
        // An index whose columns lead a longer index answers no lookup that the longer one could
        // not, yet each write has to maintain it.
        for (const std::string& statement : retired) database->connection().exec(statement);
    }
    auto database = AppDatabase::open(folder.path());
    EXPECT_EQ(database->migratedFromVersion(), std::nullopt);
    // The removal has to match whole names: entries_wallet is also the start of
    // entries_wallet_recent, which must stay.
    for (const char* name : {"entries_wallet", "entries_destination_wallet", "entries_category"}) {
        EXPECT_FALSE(
            sql::exists(*database, "SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?", std::string(name)))
            << name;
    }
    // The longer ones that take their place are there.
    for (const char* name : {"entries_wallet_recent", "entries_destination_wallet_recent", "entries_category_recent"}) {
        EXPECT_TRUE(
            sql::exists(*database, "SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?", std::string(name)))
            << name;
    }
    EXPECT_EQ(sql::scalarText(*database, "SELECT value FROM settings WHERE key = 'theme'"), QStringLiteral("dark"));
}

TEST(DatabaseOpenTest, AnEmptyExistingFileIsCreatedInPlace) {
    TempFolder folder;
    QFile empty(folder.file(QStringLiteral("fenmor.sqlite")));
    // Opening for writing creates the file, and closing it at once leaves it with no bytes. SQLite
    // takes such a file for an empty database.
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();

    auto database = AppDatabase::open(folder.path());
    // wasCreated() tells whether the file was missing, not whether the schema was just written.
    // Here the file existed, so it is false although all tables are new.
    EXPECT_FALSE(database->wasCreated());
    EXPECT_EQ(database->migratedFromVersion(), std::nullopt);
    EXPECT_EQ(sql::scalarInt(*database, "PRAGMA user_version"), 7);
    EXPECT_EQ(sql::scalarInt(*database, "SELECT count(*) FROM sync_local"), 1);
    EXPECT_FALSE(QDir(folder.file(QStringLiteral("migration_recovery"))).exists());
}

TEST(DatabaseOpenTest, ForeignKeysAreEnforced) {
    TempFolder folder;
    auto database = AppDatabase::open(folder.path());
    // The entry and the wallet do not exist, and either one breaks a reference. The NULL owner
    // breaks none, since SQLite does not check a NULL foreign key.
    EXPECT_THROW(sql::exec(*database,
                           "INSERT INTO postings (id, entry_id, wallet_id, owner_id, delta)"
                           " VALUES ('p', 'no-entry', 'no-wallet', NULL, 5)"),
                 SQLite::Exception);
}

TEST(DatabaseOpenTest, RefusesAFileFromANewerVersionAndLeavesIt) {
    TempFolder folder;
    {
        // Written through SQLiteCpp directly, because AppDatabase would stamp its own version. The
        // block closes the connection before the digest is taken.
        SQLite::Database newer(folder.file(QStringLiteral("fenmor.sqlite")).toStdString(),
                               SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        // With a wallets table present it is the version that causes the refusal, not the check
        // for files that are no ledger.
        newer.exec("CREATE TABLE wallets (id TEXT PRIMARY KEY)");
        newer.exec("PRAGMA user_version = 8");
    }
    expectRefusedUntouched(folder, QStringLiteral("Bad state: Unsupported database schema version 8"));
}

TEST(DatabaseOpenTest, RefusesFilesThatAreNoLedgerAndLeavesThem) {
    struct Case {
        const char* name;
        // Writes the case's file at the path it is given; the loop calls it once, in a fresh
        // folder.
        std::function<void(const QString& path)> write;
        const char* message;
    };
    const auto writeBytes = [](const QByteArray& bytes) {
        // The bytes are captured by value because the returned function runs after the argument is
        // gone. A failing ASSERT inside leaves only this inner function, not the test.
        return [bytes](const QString& path) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        };
    };
    const auto writeSqlite = [](std::vector<std::string> statements) {
        // The statements are copied for the same reason, and the connection closes when the
        // function returns, before the file is examined.
        return [statements](const QString& path) {
            SQLite::Database other(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
            for (const auto& statement : statements) {
                other.exec(statement);
            }
        };
    };
    // The damaged header has the correct 16 opening bytes, so a look at those alone would accept
    // it; the NUL is appended separately because the literal ends before it. The other
    // application's database has version 0, while the last case claims version 3, which open() can
    // upgrade in a real ledger, so the missing ledger tables must decide.
    const Case cases[] = {
        {"text file", writeBytes(QByteArray("these are not the pages of a database\n").repeated(200)),
         "Bad state: Ledger database file is damaged or not a database: file is not a database"},
        {"damaged header", writeBytes(QByteArray("SQLite format 3").append('\0').append(QByteArray(4080, '\x7f'))),
         "Bad state: Ledger database file is damaged or not a database: file is not a database"},
        {"another application's database", writeSqlite({"CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT)"}),
         "Bad state: Database file is not a Fenmor ledger"},
        {"a versioned database without ledger tables",
         writeSqlite({"CREATE TABLE notes (id INTEGER PRIMARY KEY)", "PRAGMA user_version = 3"}),
         "Bad state: Database file is not a Fenmor ledger"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        c.write(folder.file(QStringLiteral("fenmor.sqlite")));
        expectRefusedUntouched(folder, QString::fromLatin1(c.message));
    }
}

TEST(DatabaseOpenTest, RefusesATruncatedLedgerAndLeavesIt) {
    TempFolder folder;
    // Closing the last connection moves the write-ahead log into the main file, so the file holds
    // the whole ledger before it is cut.
    AppDatabase::open(folder.path())->close();
    QFile file(folder.file(QStringLiteral("fenmor.sqlite")));
    ASSERT_GT(file.size(), 8192);
    // The first 4096 bytes still contain an intact SQLite header, so the file looks like a
    // database until the missing part is noticed.
    ASSERT_TRUE(file.resize(4096));

    const QByteArray before = testing::fileDigest(file.fileName());
    try {
        AppDatabase::open(folder.path());
        ADD_FAILURE() << "opened";
    } catch (const StateError& error) {
        // Only the start is compared: the message goes on with the reason for the failure, as in
        // the full texts of the test above.
        EXPECT_TRUE(error.text().startsWith(QStringLiteral("Bad state: Ledger database file is damaged")))
            << error.text().toStdString();
    }
    EXPECT_EQ(testing::fileDigest(file.fileName()), before);
}

// A start that was cut off in the middle of a write (power loss) leaves a
// journal that only a writer may roll back; the next start must still open
// the file, at its last committed state.
TEST(DatabaseOpenTest, RecoversAnInterruptedWriteBeforeUpgrading) {
    // The first folder holds the ledger being written, the second receives the files as they stand
    // in mid-transaction.
    TempFolder original;
    TempFolder crashed;
    const QString path = original.file(QStringLiteral("fenmor.sqlite"));
    {
        // Version 3 makes the later open do two things in order: roll back the interrupted write,
        // then upgrade.
        auto db = testing::createLegacyLedger(path, 3);
        db->exec(
            "INSERT INTO wallets VALUES ('w', 'Cash', 'EGP', 'cash', '0xff000000', 'wallet', '', 0, 1,"
            " '2024-01-01T00:00:00.000Z', '2024-01-01T00:00:00.000Z')");
        // 400 rows of 200 characters are at least 80,000 bytes, far more than the small cache set
        // below can hold.
        for (int i = 0; i < 400; ++i) {
            sql::exec(*db,
                      "INSERT INTO audit_log VALUES (?, '2024-01-01T00:00:00.000Z', 'create', 'wallet', 'w', NULL,"
                      " ?)",
                      QStringLiteral("a%1").arg(i), QString(200, QLatin1Char('x')));
        }
        // With room for five pages SQLite must write changed pages into the main file before the
        // commit, after saving the old ones in the journal. With a larger cache the copied file
        // might contain no uncommitted data, and there would be nothing to roll back.
        db->exec("PRAGMA cache_size = 5");
        db->exec("BEGIN IMMEDIATE");
        db->exec("UPDATE audit_log SET after_json = 'changed but never committed'");
        db->exec("UPDATE wallets SET name = 'Never'");
        // The files as a crash at this moment leaves them.
        ASSERT_TRUE(QFile::exists(path + QStringLiteral("-journal")));
        // The transaction is still open here, so the copy contains uncommitted pages and makes
        // sense only together with the journal copied next.
        ASSERT_TRUE(QFile::copy(path, crashed.file(QStringLiteral("fenmor.sqlite"))));
        ASSERT_TRUE(
            QFile::copy(path + QStringLiteral("-journal"), crashed.file(QStringLiteral("fenmor.sqlite-journal"))));
        // This has to follow both copies, because a rollback restores the main file and finishes
        // the journal.
        db->exec("ROLLBACK");
    }

    auto database = AppDatabase::open(crashed.path());
    // A value of 3 shows that the upgrade ran from the recovered ledger instead of a new one being
    // made.
    EXPECT_EQ(database->migratedFromVersion(), 3);
    EXPECT_EQ(sql::scalarText(*database, "SELECT name FROM wallets"), QStringLiteral("Cash"));
    // No uncommitted text may be left, and the next line checks that all 400 committed rows are
    // still there.
    EXPECT_EQ(sql::scalarInt(*database, "SELECT count(*) FROM audit_log WHERE after_json LIKE 'changed%'"), 0);
    EXPECT_EQ(sql::scalarInt(*database, "SELECT count(*) FROM audit_log"), 400);
    // The journal must be gone after the rollback: played back later, it would put old pages over
    // the upgraded ones.
    EXPECT_FALSE(QFile::exists(crashed.file(QStringLiteral("fenmor.sqlite-journal"))));
}

// A new ledger that could not be written leaves no empty file behind, so the
// next start still knows the ledger is new.
TEST(DatabaseOpenTest, AFailedCreateLeavesNoFile) {
    TempFolder folder;
    // The journal cannot be written where a folder stands in its place.
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("fenmor.sqlite-journal")));
    // The failure arrives as SQLite's own exception, not as the StateError used for files that are
    // refused.
    EXPECT_THROW(AppDatabase::open(folder.path()), SQLite::Exception);
    EXPECT_FALSE(QFile::exists(folder.file(QStringLiteral("fenmor.sqlite"))));

    // With the obstacle removed, the same folder must work as if the first attempt had not
    // happened.
    ASSERT_TRUE(QDir(folder.path()).rmdir(QStringLiteral("fenmor.sqlite-journal")));
    auto database = AppDatabase::open(folder.path());
    // An empty file left by the failed attempt would give false here, as in the test with an
    // existing empty file.
    EXPECT_TRUE(database->wasCreated());
}

TEST(DatabaseOpenTest, CreatesTheDocumentsFolderWhenMissing) {
    TempFolder folder;
    const QString documents = folder.file(QStringLiteral("Documents"));
    // open() is given a path that does not exist yet, so it has to make the folder before SQLite
    // can create a file in it.
    auto database = AppDatabase::open(documents);
    EXPECT_TRUE(database->wasCreated());
    EXPECT_TRUE(QFile::exists(QDir(documents).filePath(QStringLiteral("fenmor.sqlite"))));
}

}  // namespace
}  // namespace fenmor
