/*
 * Builds ledger files of schema versions 1 to 6, opens them through AppDatabase and checks what
 * the upgrade to version 7 leaves on disk. Helpers fill an old file with sample rows and dump its
 * tables, so that the state before and after can be compared, while the expected schema is read
 * from a newly created ledger. The failure tests compare digests of the file around a start that
 * throws, and several tests look at the copies in migration_recovery. A test that upgrades an old
 * file first ends the scope holding its own connection, so the upgrade meets a closed file.
 */
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include "core/clock.h"
#include "core/errors.h"
#include "database/app_database.h"
#include "database/migrations.h"
#include "database/pre_migration_copy.h"
#include "database/sql.h"
#include "database/sync_schema.h"
#include "ledger_fixtures.h"
#include "support/test_support.h"

namespace fenmor {
namespace {

using testing::TempFolder;
using testing::utc;

// One fixed time for the sample rows, in the text form the ledger stores, bound wherever a
// statement has a time placeholder.
const char* const kTime = "2024-01-01T00:00:00.000Z";

// Tables present at the given old version, so that dumps ask only for what exists there: 7 names
// for version 1, 9 for versions 2 to 5 and 11 from version 6.
QStringList ledgerTables(int version) {
    QStringList tables = {"wallets", "owners", "categories", "entries", "postings", "settings", "audit_log"};
    if (version >= 2) {
        tables << "recurring_templates"
               << "budgets";
    }
    if (version >= 6) {
        tables << "loans"
               << "loan_repayment_links";
    }
    return tables;
}

// A few rows of every table the version has, written with the columns of
// the first version where the table existed.
void insertSampleRows(SQLite::Database& db, int version) {
    sql::exec(db,
              "INSERT INTO wallets (id, name, currency, type, color, icon, notes, sort_order, active, created_at,"
              " updated_at) VALUES ('w1', 'Cash', 'EGP', 'cash', '0xff112233', 'wallet', '', 0, 1, ?, ?),"
              " ('w2', 'Bank', 'EGP', 'bank', '0xff445566', 'bank', 'salary', 1, 1, ?, ?)",
              kTime, kTime, kTime, kTime);
    sql::exec(db,
              "INSERT INTO owners (id, name, kind, color, icon, notes, sort_order, active, created_at, updated_at)"
              " VALUES ('o1', 'Sara', 'person', '0xff000000', 'person', '', 0, 1, ?, ?)",
              kTime, kTime);
    sql::exec(db,
              "INSERT INTO categories (id, name, parent_id, color, icon, notes, sort_order, active, created_at,"
              " updated_at) VALUES ('c1', 'Food', NULL, '0xff000000', 'food', '', 0, 1, ?, ?)",
              kTime, kTime);
    // The two entries cover both posting shapes: the expense of 2500 has one posting of -2500, and
    // the transfer of 1000 has two, -1000 on w1 and 1000 on w2, which add up to zero.
    sql::exec(db,
              "INSERT INTO entries (id, kind, amount, occurred_at, wallet_id, destination_wallet_id, owner_id,"
              " category_id, description, notes, location, tags, attachment_path, created_at, updated_at,"
              " deleted_at) VALUES"
              " ('e1', 'expense', 2500, ?, 'w1', NULL, NULL, 'c1', 'Lunch', '', '', '', NULL, ?, ?, NULL),"
              " ('e2', 'transfer', 1000, ?, 'w1', 'w2', 'o1', NULL, '', '', '', '', NULL, ?, ?, NULL)",
              kTime, kTime, kTime, kTime, kTime, kTime);
    sql::exec(db,
              "INSERT INTO postings (id, entry_id, wallet_id, owner_id, delta) VALUES"
              " ('p1', 'e1', 'w1', NULL, -2500), ('p2', 'e2', 'w1', 'o1', -1000), ('p3', 'e2', 'w2', 'o1', 1000)");
    // One of these two settings is local and stays out of the sync journal; the journal count in
    // the upgrade test relies on exactly one of them being counted.
    sql::exec(db, "INSERT INTO settings (key, value) VALUES ('currency', 'EGP'), ('notifications_enabled', 'true')");
    // Without a column list the values go in by position, so this works only while audit_log has
    // exactly seven columns in each version the tests build.
    sql::exec(db, "INSERT INTO audit_log VALUES ('a1', ?, 'create', 'entry', 'e1', NULL, '{}')", kTime);
    if (version >= 2) {
        sql::exec(db,
                  "INSERT INTO recurring_templates (id, name, kind, amount, wallet_id, destination_wallet_id,"
                  " owner_id, category_id, frequency, next_due, notes, automatic, active, created_at, updated_at)"
                  " VALUES ('r1', 'Rent', 'expense', 500000, 'w2', NULL, NULL, 'c1', 'monthly', ?, '', 0, 1, ?, ?)",
                  kTime, kTime, kTime);
        // Filled by position as well: nine values for the nine columns budgets has in the versions
        // built here.
        sql::exec(db, "INSERT INTO budgets VALUES ('b1', 'c1', 300000, 'monthly', ?, NULL, 1, ?, ?)", kTime, kTime,
                  kTime);
    }
}

// Keyed by table name, so two dumps compare with a plain == and a difference can be reported with
// the table it belongs to.
std::map<QString, QStringList> dumpTables(SQLite::Database& db, const QStringList& tables) {
    std::map<QString, QStringList> dumps;
    for (const QString& table : tables) {
        dumps[table] = testing::tableDump(db, table);
    }
    return dumps;
}

// Takes the expected schema from a ledger created from nothing, so a schema change needs no second
// list here. The database is declared after the folder and therefore closes before the folder goes
// away.
std::map<std::string, std::string> newLedgerShape() {
    TempFolder folder;
    auto database = AppDatabase::open(folder.path());
    return testing::schemaShape(database->connection());
}

// Runs one full upgrade for each old version in a folder of its own, then checks the schema, the
// old rows, the sync journal and the recovery copy. A failed ASSERT ends the whole test, so later
// versions are not tried after one.
TEST(MigrationsTest, UpgradesEveryOlderVersionToTheNewSchemaKeepingItsRows) {
    const auto expectedShape = newLedgerShape();
    // The clock is fixed because its milliseconds become part of the copy's file name, which is
    // compared in full below.
    FixedClock clock(utc("2024-05-06T07:08:09.123Z"));

    for (int version = 1; version <= 6; ++version) {
        SCOPED_TRACE(version);
        TempFolder folder;
        std::map<QString, QStringList> before;
        {
            auto old = testing::createLegacyLedger(folder.file("fenmor.sqlite"), version);
            insertSampleRows(*old, version);
            // Taken while the file still has its old schema; both the upgraded ledger and the
            // recovery copy are measured against this dump.
            before = dumpTables(*old, ledgerTables(version));
        }

        // Opening the folder is what runs the upgrade. The file is already there, so it must be
        // reported as migrated and not as created.
        auto database = AppDatabase::open(folder.path(), clock);
        SQLite::Database& db = database->connection();
        EXPECT_FALSE(database->wasCreated());
        EXPECT_EQ(database->migratedFromVersion(), version);
        EXPECT_EQ(sql::scalarInt(db, "PRAGMA user_version"), 7);
        EXPECT_EQ(sql::scalarInt(db, "PRAGMA foreign_keys"), 1);
        // An upgraded ledger must end with the same schema as a new one, whichever version it
        // started from.
        EXPECT_EQ(testing::schemaShape(db), expectedShape);
        // The lists are compared in order, so a column that an upgrade adds at another position
        // fails here even when the names agree.
        for (const SyncedTable& table : syncedTableColumns()) {
            EXPECT_EQ(testing::columnNames(db, table.name), table.columns) << table.name.toStdString();
        }

        // Old rows keep every value; the columns of later versions follow them.
        const auto after = dumpTables(db, ledgerTables(version));
        for (const auto& [table, rows] : before) {
            const QStringList& upgraded = after.at(table);
            // Must be an ASSERT, since the loop below reads both lists by the same index.
            ASSERT_EQ(upgraded.size(), rows.size()) << table.toStdString();
            for (qsizetype i = 0; i < rows.size(); ++i) {
                // Columns in a dumped row are parted by the character 0x1f. Asking for it after
                // the old text lets added columns through but not a longer last value: an old row
                // ending in 10 matches 10 followed by the separator, not 100.
                EXPECT_TRUE(upgraded[i] == rows[i] || upgraded[i].startsWith(rows[i] + QChar(0x1f)))
                    << table.toStdString() << ": " << upgraded[i].toStdString();
            }
        }
        EXPECT_EQ(sql::scalarText(db, "SELECT financial_role FROM entries WHERE id = 'e1'"),
                  QStringLiteral("standard"));
        // Every synced row is journaled once; the local setting is not.
        EXPECT_EQ(sql::scalarInt(db, "SELECT count(*) FROM sync_changes"),
                  version >= 2 ? 2 + 1 + 1 + 2 + 3 + 1 + 1 + 1 : 2 + 1 + 1 + 2 + 3 + 1);
        // SQLite's ANALYZE fills sqlite_stat1, so rows here show that the upgraded file has
        // planner statistics.
        EXPECT_GT(sql::scalarInt(db, "SELECT count(*) FROM sqlite_stat1"), 0);

        // The verified copy of the old file, named after the old version and the time.
        const QString recovery = folder.file("migration_recovery");
        // 07:08:09.123 UTC on 6 May 2024 is 1714979289123 in milliseconds since 1970, the last
        // number in the name.
        const QString copyName = QStringLiteral("fenmor-before-v7-from-v%1-1714979289123.sqlite").arg(version);
        // Comparing the whole folder also shows that no partial file or journal stayed beside the
        // copy.
        ASSERT_EQ(testing::filesIn(recovery), QStringList{copyName});
        SQLite::Database copy(QDir(recovery).filePath(copyName).toStdString(), SQLite::OPEN_READONLY);
        EXPECT_EQ(sql::scalarInt(copy, "PRAGMA user_version"), version);
        EXPECT_EQ(sql::scalarText(copy, "PRAGMA integrity_check"), QStringLiteral("ok"));
        // The copy must still hold the rows as they were before the first step ran, with the old
        // columns only.
        EXPECT_EQ(dumpTables(copy, ledgerTables(version)), before);
    }
}

// The upgrade gives a system key to at most one row for each seeded name. The rows below are near
// misses, each differing from a seeded row in one or more values, and the expected keys show which
// differences rule a row out and how ties are settled.
TEST(MigrationsTest, MarksOnlyTheSeededCashWalletAndCategories) {
    TempFolder folder;
    {
        auto old = testing::createLegacyLedger(folder.file("fenmor.sqlite"), 3);
        // Of the candidates w-b (order 2), w-d and w-c (both order 1), the lowest order leaves two
        // and the smaller id picks w-c. Since w-d is inserted first, insertion order cannot give
        // the same answer by chance.
        const char* wallets[][4] = {
            // id, name, notes, sort_order
            {"w-a", "Cash", "mine", "0"},                            // notes changed by the user
            {"w-b", "Cash", "", "2"},     {"w-d", "Cash", "", "1"},  // first by sort order
            {"w-c", "Cash", "", "1"},                                // same sort order, smaller id: this one
            {"w-e", "cash", "", "0"},                                // another name
        };
        for (const auto& w : wallets) {
            // The table above holds text only, so the sort order is turned into a number before it
            // is bound.
            sql::exec(*old,
                      "INSERT INTO wallets (id, name, currency, type, color, icon, notes, sort_order, active,"
                      " created_at, updated_at) VALUES (?, ?, 'EGP', 'cash', '0xff000000', 'wallet', ?, ?, 1, ?, ?)",
                      w[0], w[1], w[2], QString::fromLatin1(w[3]).toLongLong(), kTime, kTime);
        }
        // Has the seeded name, empty notes, the lowest sort order and the smallest id, so it would
        // win if the name and notes alone decided. Its type, color and icon differ from those of
        // the other wallets.
        sql::exec(*old,
                  "INSERT INTO wallets (id, name, currency, type, color, icon, notes, sort_order, active,"
                  " created_at, updated_at) VALUES ('w-0', 'Cash', 'EGP', 'bank', 'c', 'i', '', -1, 1, ?, ?)",
                  kTime, kTime);
        // k2 goes in before k1 so that the smallest id has to be chosen and not the first row.
        // Books has empty notes too, but its name is expected to get no key.
        const char* categories[][3] = {
            {"k2", "Food", ""},           {"k1", "Food", ""},  // smallest id of the exact name
            {"k0", "food", ""},                                // not the exact name
            {"h1", "Home", "mine"},                            // notes changed
            {"t1", "Transportation", ""}, {"x1", "Books", ""},
        };
        for (const auto& c : categories) {
            sql::exec(*old,
                      "INSERT INTO categories (id, name, parent_id, color, icon, notes, sort_order, active,"
                      " created_at, updated_at) VALUES (?, ?, NULL, '0xff000000', 'tag', ?, 0, 1, ?, ?)",
                      c[0], c[1], c[2], kTime, kTime);
        }
    }
    auto database = AppDatabase::open(folder.path());
    // Lists only the rows that have a key, as id=key in id order. The table name is joined into
    // the SQL because SQLite cannot bind an identifier.
    auto keys = [&](const char* table) {
        QStringList result;
        auto rows = sql::query(*database, std::string("SELECT id, system_key FROM ") + table +
                                              " WHERE system_key IS NOT NULL ORDER BY id");
        while (rows.executeStep()) {
            result << sql::text(rows, 0) + "=" + sql::text(rows, 1);
        }
        return result;
    };
    EXPECT_EQ(keys("wallets"), QStringList{"w-c=wallet.cash"});
    EXPECT_EQ(keys("categories"), (QStringList{"k1=category.food", "t1=category.transportation"}));
}

// Old transfers carry a single owner, and the upgrade copies it to destination_owner_id; expenses
// keep NULL there. Both entries and recurring templates are checked.
TEST(MigrationsTest, GivesEveryOldTransferItsOwnerOnBothSides) {
    TempFolder folder;
    {
        auto old = testing::createLegacyLedger(folder.file("fenmor.sqlite"), 4);
        insertSampleRows(*old, 4);
        // The sample rows have only an expense template, so a transfer template with an owner is
        // added to cover that table too.
        sql::exec(*old,
                  "INSERT INTO recurring_templates (id, name, kind, amount, wallet_id, destination_wallet_id,"
                  " owner_id, category_id, frequency, next_due, notes, automatic, active, created_at, updated_at)"
                  " VALUES ('r2', 'Savings', 'transfer', 100, 'w1', 'w2', 'o1', NULL, 'monthly', ?, '', 0, 1, ?, ?)",
                  kTime, kTime, kTime);
    }
    auto database = AppDatabase::open(folder.path());
    auto owners = [&](const char* table) {
        QStringList result;
        auto rows =
            sql::query(*database, std::string("SELECT id, kind, destination_owner_id FROM ") + table + " ORDER BY id");
        while (rows.executeStep()) {
            // A NULL owner is written as the word none, so that it stands out in the expected
            // list.
            result << sql::text(rows, 0) + " " + sql::text(rows, 1) + " " + sql::optionalText(rows, 2).value_or("none");
        }
        return result;
    };
    EXPECT_EQ(owners("entries"), (QStringList{"e1 expense none", "e2 transfer o1"}));
    EXPECT_EQ(owners("recurring_templates"), (QStringList{"r1 expense none", "r2 transfer o1"}));
}

// Whatever step fails, the file keeps its old version and every byte, the
// verified copy stays, and a later start can still upgrade it.
TEST(MigrationsTest, AFailedUpgradeLeavesTheFileAsItWas) {
    struct Case {
        const char* name;
        int version;
        // Run after the sample rows are in, so these statements can refer to w1, o1 and e1.
        std::vector<std::string> prepare;
        const char* message;  // the start of the error text
    };
    // clang-format off
    const Case cases[] = {
        {"a loan without a person fails the loan step", 5,
         {"INSERT INTO entries (id, kind, amount, occurred_at, wallet_id, description, created_at, updated_at,"
          " financial_role) VALUES ('loan', 'income', 700, '2024-02-01T00:00:00.000Z', 'w1', 'Loan',"
          " '2024-02-01T00:00:00.000Z', '2024-02-01T00:00:00.000Z', 'borrow')"},
         "Bad state: Legacy loan has no person"},
        {"a broken reference fails the loan step's check", 3,
         {"INSERT INTO postings VALUES ('px', 'e1', 'no-such-wallet', NULL, 5)"},
         "Bad state: Loan migration created broken references"},
        {"the sync step fails after the loan step ran", 5,
         {"CREATE TABLE sync_peers (device_id TEXT PRIMARY KEY)",
          "INSERT INTO entries (id, kind, amount, occurred_at, wallet_id, owner_id, created_at, updated_at,"
          " financial_role) VALUES ('loan', 'income', 700, '2024-02-01T00:00:00.000Z', 'w1', 'o1',"
          " '2024-02-01T00:00:00.000Z', '2024-02-01T00:00:00.000Z', 'borrow')"},
         "table sync_peers already exists"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const QString path = folder.file("fenmor.sqlite");
        {
            auto old = testing::createLegacyLedger(path, c.version);
            insertSampleRows(*old, c.version);
            for (const auto& statement : c.prepare) {
                old->exec(statement);
            }
        }
        // Taken once the old connection is closed, so it covers the prepared rows as they rest in
        // the file.
        const QByteArray before = testing::fileDigest(path);

        FixedClock clock(utc("2024-05-06T07:08:09.123Z"));
        // The second round shows that a failed start does not block the next one: it meets the
        // same file, makes its own copy and fails for the same reason.
        for (int attempt = 1; attempt <= 2; ++attempt) {
            // The copy's name holds the clock's milliseconds. Moving on by one gives names ending
            // in 124 and 125; with the clock standing still both attempts would use one name and
            // the count could not reach two.
            clock.advanceMillis(1);
            try {
                AppDatabase::open(folder.path(), clock);
                ADD_FAILURE() << "upgraded";
            } catch (const std::exception& error) {
                // Only the start is compared, as the text may go on after it. The base exception
                // type is caught because the last case fails with SQLite's own message, without
                // the Bad state prefix.
                EXPECT_TRUE(QString::fromUtf8(error.what()).startsWith(QLatin1String(c.message))) << error.what();
            }
            EXPECT_EQ(testing::fileDigest(path), before);
            EXPECT_EQ(testing::filesIn(folder.file("migration_recovery")).size(), attempt);
        }
        // A journal left here would be taken up by the next connection to this file, so its
        // absence belongs to the file being as it was.
        EXPECT_FALSE(QFile::exists(path + "-journal"));
        EXPECT_FALSE(QFile::exists(path + "-wal"));
        SQLite::Database file(path.toStdString(), SQLite::OPEN_READONLY);
        EXPECT_EQ(sql::scalarInt(file, "PRAGMA user_version"), c.version);
        // In the last case the loan step had already run when the sync step failed, so a missing
        // loans table shows that the steps are undone together.
        EXPECT_FALSE(file.tableExists("loans"));
    }
}

TEST(MigrationsTest, AFileWhoseCopyFailsValidationIsNotUpgraded) {
    TempFolder folder;
    const QString path = folder.file("fenmor.sqlite");
    {
        auto old = testing::createLegacyLedger(path, 3);
        insertSampleRows(*old, 3);
        // Bulk rows fill the index that is damaged below. The seconds repeat every 60 rows, padded
        // to two digits: row 65 gets second 05.
        for (int i = 0; i < 300; ++i) {
            sql::exec(*old,
                      "INSERT INTO entries (id, kind, amount, occurred_at, wallet_id, created_at, updated_at)"
                      " VALUES (?, 'expense', 100, ?, 'w1', ?, ?)",
                      QStringLiteral("bulk-%1").arg(i),
                      QStringLiteral("2024-03-01T00:00:%1.000Z").arg(i % 60, 2, 10, QChar('0')), kTime, kTime);
        }
    }
    // Damage one page of an index: the file still opens and reads its
    // version, but its integrity check does not pass.
    {
        int pageSize = 0;
        qint64 rootPage = 0;
        {
            // The page size and the index's root page are read through a connection that closes
            // before the raw bytes are written.
            SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
            pageSize = static_cast<int>(*sql::scalarInt(db, "PRAGMA page_size"));
            rootPage = *sql::scalarInt(db, "SELECT rootpage FROM sqlite_master WHERE name = 'entries_date'");
        }
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // SQLite counts pages from 1, so page n starts at (n - 1) times the page size: with pages
        // of 4096 bytes, page 5 starts at 16384.
        ASSERT_TRUE(file.seek((rootPage - 1) * pageSize));
        file.write(QByteArray(pageSize, '\x0d'));
    }
    // Taken after the damage, since the damaged file is what must stay unchanged.
    const QByteArray before = testing::fileDigest(path);

    try {
        AppDatabase::open(folder.path());
        ADD_FAILURE() << "upgraded";
    } catch (const StateError& error) {
        EXPECT_EQ(error.text(), QStringLiteral("Bad state: Pre-migration recovery backup failed validation"));
    }
    EXPECT_EQ(testing::fileDigest(path), before);
    // The copy that failed stays, but under a name that no recovery takes
    // for a finished copy: it is written under that name and renamed only
    // once it passed its checks, so a copy cut short looks the same.
    const QStringList left = testing::filesIn(folder.file("migration_recovery"));
    ASSERT_EQ(left.size(), 1);
    // No fixed clock is passed to this start, so the milliseconds are matched as digits only.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^fenmor-before-v7-from-v3-\\d+\\.sqlite\\.partial$"))
                    .match(left.first())
                    .hasMatch())
        << left.first().toStdString();
}

// A start killed while it wrote its copy leaves the copy's partial file and
// SQLite's journal beside it, under a name of that start's moment; the next
// start copies under a name of its own and must not leave them for good.
TEST(MigrationsTest, TheNextCopyRemovesTheCopiesEarlierStartsLeftUnfinished) {
    TempFolder folder;
    const QString path = folder.file("fenmor.sqlite");
    {
        auto old = testing::createLegacyLedger(path, 3);
        insertSampleRows(*old, 3);
    }
    const QString recovery = folder.file("migration_recovery");
    ASSERT_TRUE(QDir().mkpath(recovery));
    // An ASSERT inside the lambda leaves only the lambda, not the test.
    const auto place = [&](const QString& name, const QByteArray& bytes) {
        QFile file(QDir(recovery).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    QFile ledger(path);
    ASSERT_TRUE(ledger.open(QIODevice::ReadOnly));
    const QByteArray firstPages = ledger.read(4096);
    // The time in this name is 122 milliseconds before the clock of the start below, so the new
    // copy cannot simply overwrite it.
    const QString cut = "fenmor-before-v7-from-v3-1714979289001.sqlite.partial";
    place(cut, firstPages);
    place(cut + "-journal", QByteArray(512, '\0'));
    // A copy of another start that failed its checks, with its log.
    place("fenmor-before-v7-from-v3-1714979289002.sqlite.partial", firstPages);
    place("fenmor-before-v7-from-v3-1714979289002.sqlite.partial-wal", QByteArray(32, '\0'));
    // A finished copy and a file of the user's stay.
    const QString finished = "fenmor-before-v7-from-v2-1700000000000.sqlite";
    place(finished, firstPages);
    // Ends in .partial but does not have a copy's name, so a cleanup going by the ending alone
    // would delete it.
    place("notes.partial", "mine");

    FixedClock clock(utc("2024-05-06T07:08:09.123Z"));
    ASSERT_EQ(AppDatabase::open(folder.path(), clock)->migratedFromVersion(), 3);

    // The four leftovers, two partial files with a journal and a log, are gone, and the new copy
    // is there beside the two files that must stay.
    EXPECT_EQ(testing::filesIn(recovery),
              (QStringList{"fenmor-before-v7-from-v2-1700000000000.sqlite",
                           "fenmor-before-v7-from-v3-1714979289123.sqlite", "notes.partial"}));
}

// The same intact version 4 file passes when 4 is expected and fails when 3 is, so the error comes
// from the version and not from the contents.
TEST(MigrationsTest, TheCopyMustHoldTheVersionItWasMadeFrom) {
    TempFolder folder;
    auto db = testing::createLegacyLedger(folder.file("copy.sqlite"), 4);
    EXPECT_NO_THROW(validatePreMigrationCopy(*db, 4));
    try {
        validatePreMigrationCopy(*db, 3);
        ADD_FAILURE() << "accepted";
    } catch (const StateError& error) {
        EXPECT_EQ(error.text(), QStringLiteral("Bad state: Pre-migration recovery backup version mismatch"));
    }
    EXPECT_EQ(preMigrationCopyFileName(4, UtcTime::fromMillis(1700000000042)),
              QStringLiteral("fenmor-before-v7-from-v4-1700000000042.sqlite"));
}

// Asks for one step past the newest version and one before the first. The open ledger is at
// version 7 in both cases, so the versions in the error are those passed in, not the one stored in
// the file.
TEST(MigrationsTest, AVersionWithoutAStepFails) {
    TempFolder folder;
    auto database = AppDatabase::open(folder.path());
    const std::pair<int, int> cases[] = {{7, 8}, {0, 1}};
    for (auto [from, to] : cases) {
        try {
            // The exception has to pass out of the transaction for the catch below to see it, and
            // the same connection then serves the second case.
            database->transaction([&] { upgradeLedgerSchema(*database, from, to, SystemClock::instance()); });
            ADD_FAILURE() << "upgraded";
        } catch (const StateError& error) {
            EXPECT_EQ(error.text(),
                      QStringLiteral("Bad state: Missing migration from schema %1 to %2").arg(from).arg(to));
        }
    }
}

}  // namespace
}  // namespace fenmor
