/*
 * Runs SQL writes against a fresh ledger in a temporary folder and checks what they leave in
 * sync_changes and sync_entity_heads. A test writes through sql::exec or writeSetting, then reads
 * the result back with journal(), often only the rows after a sequence remembered from
 * lastSequence(). A change is expected to name the entity's previous head as its base and then
 * become the head itself, so the changes of one entity form a chain. Later tests cover switching
 * capture off, rollback, clearing the bookkeeping, and the journal rows that opening a version 6
 * ledger creates.
 */
#include <QRegularExpression>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include "core/clock.h"
#include "core/json.h"
#include "database/app_database.h"
#include "database/settings_table.h"
#include "database/sql.h"
#include "database/sync_bookkeeping.h"
#include "database/sync_schema.h"
#include "ledger_fixtures.h"
#include "support/test_support.h"

namespace fenmor {
namespace {

using testing::TempFolder;
using testing::utc;

// The members stand in the order in which journal() fills them by position. Most are QString, so
// swapping two of them here without changing journal() would still compile and only show up as
// wrong values.
struct JournalRow {
    qint64 sequence;
    QString changeId;
    QString entityType;
    QString entityId;
    QString operation;
    // Empty when the entity had no earlier change; otherwise the id of the change that was its
    // head just before this one.
    std::optional<QString> baseChangeId;
    QString payload;
    QString origin;
    QString createdAt;
    // Holds an entry's id on the entry itself and on its postings, loan and repayment links; empty
    // for the other tables.
    std::optional<QString> groupId;

    // "type id operation group" for order checks.
    QString summary() const {
        // A missing group prints as "-", so the summary has four parts either way: "wallets w1
        // create -" or "postings p1 create e1".
        return entityType + " " + entityId + " " + operation + " " + groupId.value_or(QStringLiteral("-"));
    }
};

// Returns the changes whose sequence is strictly above the given one, oldest first. Passing the
// last sequence already seen therefore yields just the newer changes, while the default 0 reads
// from the beginning.
std::vector<JournalRow> journal(AppDatabase& database, qint64 after = 0) {
    std::vector<JournalRow> rows;
    auto query = sql::query(database,
                            "SELECT sequence, change_id, entity_type, entity_id, operation, base_change_id,"
                            " payload_json, origin_device_id, created_at, group_id, resolved_against, bundle_json,"
                            " superseded FROM sync_changes WHERE sequence > ? ORDER BY sequence",
                            after);
    while (query.executeStep()) {
        // Columns 10 to 12 are resolved_against, bundle_json and superseded. Locally captured and
        // seeded changes must leave the first two NULL and the last 0, and checking it here covers
        // each test that reads the journal.
        EXPECT_TRUE(query.isColumnNull(10));
        EXPECT_TRUE(query.isColumnNull(11));
        EXPECT_EQ(sql::integer(query, 12), 0);
        // The column numbers follow the SELECT list, and the values follow the member order of
        // JournalRow. Only base_change_id and group_id may be NULL, hence optionalText for those
        // two.
        rows.push_back({sql::integer(query, 0), sql::text(query, 1), sql::text(query, 2), sql::text(query, 3),
                        sql::text(query, 4), sql::optionalText(query, 5), sql::text(query, 6), sql::text(query, 7),
                        sql::text(query, 8), sql::optionalText(query, 9)});
    }
    return rows;
}

QStringList summaries(const std::vector<JournalRow>& rows) {
    QStringList result;
    for (const JournalRow& row : rows) {
        result << row.summary();
    }
    return result;
}

// max() over an empty table is NULL, so the fallback of 0 gives a starting point from which
// journal() returns everything written later.
qint64 lastSequence(AppDatabase& database) {
    return sql::scalarInt(database, "SELECT max(sequence) FROM sync_changes").value_or(0);
}

// Gives the id of the latest change recorded for one entity, or nullopt when the entity has no
// head. Tests compare it with the base of the next change to check the chain.
std::optional<QString> head(AppDatabase& database, const char* type, const QString& id) {
    return sql::scalarText(database, "SELECT change_id FROM sync_entity_heads WHERE entity_type = ? AND entity_id = ?",
                           type, id);
}

// Keeps the keys in the order in which the parsed object yields them. Callers compare the list
// with a table's columns, and QStringList equality depends on order, so Json has to preserve the
// order of the text.
QStringList payloadKeys(const QString& payload) {
    QStringList keys;
    const Json object = Json::parse(payload.toStdString());
    for (const auto& item : object.items()) {
        keys << QString::fromStdString(item.key());
    }
    return keys;
}

// The business timestamp stored in the inserted rows. It is not the journal's own created_at,
// which the triggers set and the tests match only by pattern.
const char* const kCapturedAt = "2024-01-01T00:00:00.000Z";

// Adds wallet w1, owner o1 and category c1, which later inserts refer to. Capture is on in a fresh
// ledger, so this also journals three changes; tests that count later changes take lastSequence()
// afterwards.
void insertBasics(AppDatabase& database) {
    sql::exec(database,
              "INSERT INTO wallets (id, name, currency, type, color, icon, notes, sort_order, active, created_at,"
              " updated_at, system_key) VALUES ('w1', 'Cash', 'EGP', 'cash', '0xff112233', 'wallet', '', 0, 1, ?,"
              " ?, NULL)",
              kCapturedAt, kCapturedAt);
    sql::exec(database,
              "INSERT INTO owners (id, name, kind, color, icon, notes, sort_order, active, created_at, updated_at)"
              " VALUES ('o1', 'Sara', 'person', 'c', 'i', '', 0, 1, ?, ?)",
              kCapturedAt, kCapturedAt);
    sql::exec(database,
              "INSERT INTO categories (id, name, parent_id, color, icon, notes, sort_order, active, created_at,"
              " updated_at) VALUES ('c1', 'Food', NULL, 'c', 'i', '', 0, 1, ?, ?)",
              kCapturedAt, kCapturedAt);
}

// Run insertBasics first, because the entry uses wallet w1 and, where given, owner o1. The kind
// stays 'expense' whatever the role, and createdAt fills both created_at and updated_at. No
// postings are added; tests that need them insert their own.
void insertEntry(AppDatabase& database, const char* id, const char* role, qint64 amount, const char* owner,
                 const char* createdAt = kCapturedAt) {
    sql::exec(database,
              "INSERT INTO entries (id, kind, amount, occurred_at, wallet_id, owner_id, created_at, updated_at,"
              " financial_role) VALUES (?, 'expense', ?, ?, 'w1', ?, ?, ?, ?)",
              id, amount, kCapturedAt, owner, createdAt, createdAt, role);
}

TEST(SyncCaptureTest, TheRegistryIsEveryColumnOfEachSyncedTable) {
    TempFolder folder;
    auto database = AppDatabase::open(folder.path());
    QStringList names;
    for (const SyncedTable& table : syncedTableColumns()) {
        names << table.name;
        // The registry is compared with the live schema, order included, so a column added to a
        // synced table without a matching registry entry fails here.
        EXPECT_EQ(testing::columnNames(database->connection(), table.name), table.columns) << table.name.toStdString();
        // Comparing addresses shows that the lookup returns the registry's own element and not a
        // copy.
        EXPECT_EQ(findSyncedTable(table.name), &table);
    }
    // The order counts as well: wallets, owners and categories come before the entries that use
    // them, and entries before postings, loans and repayment links.
    EXPECT_EQ(names, (QStringList{"wallets", "owners", "categories", "entries", "postings", "loans",
                                  "loan_repayment_links", "recurring_templates", "budgets", "settings"}));
    // Both accessors must return the same object, so there is a single list to maintain.
    EXPECT_EQ(&syncTableColumns(), &syncedTableColumns());
    EXPECT_EQ(findSyncedTable("audit_log"), nullptr);
    EXPECT_EQ(findSyncedTable("sync_changes"), nullptr);
    // Adding or removing a synced setting key means changing this count too.
    EXPECT_EQ(syncedSettingKeys().size(), 15);
}

TEST(SyncCaptureTest, JournalsARowsLifeWithItsPayloadInColumnOrder) {
    TempFolder folder;
    auto database = AppDatabase::open(folder.path());
    const QString device = localDeviceId(*database);
    insertBasics(*database);

    std::vector<JournalRow> rows = journal(*database);
    ASSERT_EQ(rows.size(), 3u);
    // This has to be a copy, because rows is reassigned below and a reference into it would dangle
    // while created is still being compared.
    const JournalRow created = rows[0];
    EXPECT_EQ(created.summary(), "wallets w1 create -");
    // The whole text is compared, which fixes the column order, the unquoted integers and the
    // explicit null for system_key.
    EXPECT_EQ(created.payload,
              R"({"id":"w1","name":"Cash","currency":"EGP","type":"cash","color":"0xff112233","icon":"wallet",)"
              R"("notes":"","sort_order":0,"active":1,"created_at":"2024-01-01T00:00:00.000Z",)"
              R"("updated_at":"2024-01-01T00:00:00.000Z","system_key":null})");
    EXPECT_EQ(created.baseChangeId, std::nullopt);
    EXPECT_EQ(created.origin, device);
    // Ids made by the triggers are 32 hex digits without dashes, unlike the dashed ids given to
    // changes seeded during an upgrade.
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}$").match(created.changeId).hasMatch());
    EXPECT_TRUE(QRegularExpression(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$)").match(created.createdAt).hasMatch())
        << created.createdAt.toStdString();
    EXPECT_EQ(head(*database, "wallets", "w1"), created.changeId);

    sql::exec(*database, "UPDATE wallets SET name = 'Purse', sort_order = 3 WHERE id = 'w1'");
    sql::exec(*database, "UPDATE wallets SET name = name WHERE id = 'w1'");  // changes nothing, still journaled
    sql::exec(*database, "DELETE FROM wallets WHERE id = 'w1'");
    // The argument is evaluated before the assignment, so rows.back() still refers to the last of
    // the three inserts.
    rows = journal(*database, rows.back().sequence);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(summaries(rows), (QStringList{"wallets w1 update -", "wallets w1 update -", "wallets w1 delete -"}));
    // The chain runs create, first update, second update, delete. The update that altered no value
    // is a full link in it, since the delete names it as its base.
    EXPECT_EQ(rows[0].baseChangeId, created.changeId);
    EXPECT_EQ(rows[1].baseChangeId, rows[0].changeId);
    EXPECT_EQ(rows[2].baseChangeId, rows[1].changeId);
    // Matching the start of the next key as well shows that the new name sits in its usual place,
    // directly before currency.
    EXPECT_TRUE(rows[0].payload.contains(R"("name":"Purse","currency")"));
    EXPECT_TRUE(rows[0].payload.contains(R"("sort_order":3,)"));
    // A delete carries the row as it was.
    EXPECT_EQ(rows[2].payload, rows[1].payload);
    // Deleting the wallet does not remove its head, which now points at the delete.
    EXPECT_EQ(head(*database, "wallets", "w1"), rows[2].changeId);
}

TEST(SyncCaptureTest, EveryTriggerWritesItsTablesKeyAndWholeRow) {
    TempFolder folder;
    auto database = AppDatabase::open(folder.path());
    insertBasics(*database);
    // e1 is the borrowing that becomes the principal of the loan below, and e2 is the repayment
    // that the link row ties to it.
    insertEntry(*database, "e1", "borrow", 500, "o1");
    insertEntry(*database, "e2", "borrowRepayment", 200, "o1");

    // Describes one entity and up to three statements, run in the order insert, update, remove. A
    // nullptr statement is skipped, which lets the life of one row be split over two cases.
    struct Case {
        const char* table;
        const char* key;
        const char* group;  // or nullptr
        const char* insert;
        const char* update;
        const char* remove;
    };
    // The order of the cases matters. Loan e1 must exist before the link e2|e1 is inserted, and is
    // deleted only after that link is gone, so its delete is a case of its own. Statements without
    // a WHERE rely on their table holding just the case's row, because each statement must journal
    // exactly one change.
    const Case cases[] = {
        {"owners", "o2", nullptr,
         "INSERT INTO owners (id, name, kind, color, icon, sort_order, created_at, updated_at)"
         " VALUES ('o2', 'Trip', 'purpose', 'c', 'i', 1, 't', 't')",
         "UPDATE owners SET active = 0 WHERE id = 'o2'", "DELETE FROM owners WHERE id = 'o2'"},
        {"categories", "c2", nullptr,
         "INSERT INTO categories (id, name, parent_id, color, icon, sort_order, created_at, updated_at)"
         " VALUES ('c2', 'Fruit', 'c1', 'c', 'i', 1, 't', 't')",
         "UPDATE categories SET name = 'Fruits' WHERE id = 'c2'", "DELETE FROM categories WHERE id = 'c2'"},
        {"entries", "e3", "e3",
         "INSERT INTO entries (id, kind, amount, occurred_at, wallet_id, created_at, updated_at)"
         " VALUES ('e3', 'income', 9, 't', 'w1', 't', 't')",
         "UPDATE entries SET deleted_at = 't2' WHERE id = 'e3'", "DELETE FROM entries WHERE id = 'e3'"},
        {"postings", "p9", "e1", "INSERT INTO postings VALUES ('p9', 'e1', 'w1', 'o1', 500)",
         "UPDATE postings SET delta = 400 WHERE id = 'p9'", "DELETE FROM postings WHERE id = 'p9'"},
        {"loans", "e1", "e1",
         "INSERT INTO loans (id, principal_entry_id, person_id, direction, created_at, updated_at)"
         " VALUES ('e1', 'e1', 'o1', 'borrow', 't', 't')",
         "UPDATE loans SET due_at = 't3' WHERE id = 'e1'", nullptr},
        {"loan_repayment_links", "e2|e1", "e2", "INSERT INTO loan_repayment_links VALUES ('e2', 'e1', 200)",
         "UPDATE loan_repayment_links SET amount = 150", "DELETE FROM loan_repayment_links"},
        {"loans", "e1", "e1", nullptr, nullptr, "DELETE FROM loans WHERE id = 'e1'"},
        {"recurring_templates", "r1", nullptr,
         "INSERT INTO recurring_templates (id, name, kind, amount, wallet_id, frequency, next_due, created_at,"
         " updated_at) VALUES ('r1', 'Rent', 'expense', 5, 'w1', 'monthly', 't', 't', 't')",
         "UPDATE recurring_templates SET automatic = 1", "DELETE FROM recurring_templates"},
        {"budgets", "b1", nullptr,
         "INSERT INTO budgets (id, category_id, amount, period, starts_at, created_at, updated_at)"
         " VALUES ('b1', 'c1', 5, 'monthly', 't', 't', 't')",
         "UPDATE budgets SET ends_at = 't9'", "DELETE FROM budgets"},
        {"settings", "theme", nullptr, "INSERT INTO settings VALUES ('theme', 'dark')",
         "UPDATE settings SET value = 'light' WHERE key = 'theme'", "DELETE FROM settings WHERE key = 'theme'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        const SyncedTable* table = findSyncedTable(c.table);
        ASSERT_NE(table, nullptr);
        // Read from the database and not assumed empty: the second loans case starts with an
        // entity that already has a create and an update, and its delete must build on that
        // update.
        std::optional<QString> previous = head(*database, c.table, c.key);
        for (auto [statement, operation] :
             {std::pair{c.insert, "create"}, std::pair{c.update, "update"}, std::pair{c.remove, "delete"}}) {
            if (statement == nullptr) {
                continue;
            }
            // Taken anew before each statement, so the journal read below contains only what that
            // statement caused.
            const qint64 start = lastSequence(*database);
            sql::exec(*database, statement);
            const auto rows = journal(*database, start);
            ASSERT_EQ(rows.size(), 1u) << statement;
            // For the repayment link the first pass expects "loan_repayment_links e2|e1 create
            // e2": the key joins both ids, while the group is the repaying entry alone.
            EXPECT_EQ(rows[0].summary(),
                      QStringLiteral("%1 %2 %3 %4").arg(c.table, c.key, operation, c.group ? c.group : "-"));
            // The payload must hold all columns, including those the INSERT left to their
            // defaults, such as notes and active for owner o2.
            EXPECT_EQ(payloadKeys(rows[0].payload), table->columns);
            EXPECT_EQ(rows[0].baseChangeId, previous);
            EXPECT_EQ(head(*database, c.table, c.key), rows[0].changeId);
            previous = rows[0].changeId;
        }
    }
    // A link's delete carries its last values under the "entry|loan" key.
    auto lastLink = sql::scalarText(*database,
                                    "SELECT payload_json FROM sync_changes WHERE entity_type = 'loan_repayment_links'"
                                    " AND operation = 'delete'");
    // The link was inserted with 200 and updated to 150 before its delete, so 150 shows that the
    // delete took the row's latest values.
    EXPECT_EQ(lastLink, QStringLiteral(R"({"entry_id":"e2","loan_id":"e1","amount":150})"));
    // The audit log is never journaled.
    const qint64 start = lastSequence(*database);
    sql::exec(*database, "INSERT INTO audit_log VALUES ('a1', 't', 'create', 'entry', 'e1', NULL, '{}')");
    EXPECT_TRUE(journal(*database, start).empty());
}

TEST(SyncCaptureTest, AnEntrysRowsShareItsGroupThroughSaveEditAndDelete) {
    TempFolder folder;
    auto database = AppDatabase::open(folder.path());
    insertBasics(*database);

    qint64 start = lastSequence(*database);
    database->transaction([&] {
        insertEntry(*database, "e1", "standard", 2500, nullptr);
        sql::exec(*database, "INSERT INTO postings VALUES ('p1', 'e1', 'w1', NULL, -2500)");
    });
    // The posting is grouped under e1 through its entry_id, although its own id is p1.
    EXPECT_EQ(summaries(journal(*database, start)), (QStringList{"entries e1 create e1", "postings p1 create e1"}));

    start = lastSequence(*database);
    // An edit here updates the entry and replaces its postings instead of changing them. The
    // delete of p1 must still carry group e1, which comes from the row being removed.
    database->transaction([&] {
        sql::exec(*database, "UPDATE entries SET amount = 3000, updated_at = 't2' WHERE id = 'e1'");
        sql::exec(*database, "DELETE FROM postings WHERE entry_id = 'e1'");
        sql::exec(*database, "INSERT INTO postings VALUES ('p2', 'e1', 'w1', NULL, -3000)");
    });
    EXPECT_EQ(summaries(journal(*database, start)),
              (QStringList{"entries e1 update e1", "postings p1 delete e1", "postings p2 create e1"}));

    start = lastSequence(*database);
    // Setting deleted_at keeps the row in the table, so the journal records an update and not a
    // delete. The postings are not touched, hence a single change.
    sql::exec(*database, "UPDATE entries SET deleted_at = '2024-02-02T00:00:00.000Z' WHERE id = 'e1'");
    const auto rows = journal(*database, start);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].summary(), "entries e1 update e1");
    EXPECT_EQ(Json::parse(rows[0].payload.toStdString())["deleted_at"], "2024-02-02T00:00:00.000Z");
}

TEST(SyncCaptureTest, OnlyTheSyncedSettingsAreJournaledAndAnUpsertIsAnUpdate) {
    TempFolder folder;
    auto database = AppDatabase::open(folder.path());

    // theme is a synced key and notifications_enabled is not, so these four writes leave two
    // changes, both for theme.
    writeSetting(*database, "theme", "dark");
    writeSetting(*database, "notifications_enabled", "false");
    writeSetting(*database, "theme", "light");
    writeSetting(*database, "notifications_enabled", "true");
    const auto rows = journal(*database);
    // The second write to theme must appear as an update, which requires writeSetting to change an
    // existing row in place.
    EXPECT_EQ(summaries(rows), (QStringList{"settings theme create -", "settings theme update -"}));
    EXPECT_EQ(rows.back().payload, QStringLiteral(R"({"key":"theme","value":"light"})"));
    EXPECT_EQ(readSetting(*database, "theme"), QStringLiteral("light"));
    // A setting that is not journaled gets no head either.
    EXPECT_EQ(head(*database, "settings", "notifications_enabled"), std::nullopt);

    // Why no write may use REPLACE: it deletes and re-inserts, so the journal
    // would claim the setting was created anew.
    const qint64 start = lastSequence(*database);
    sql::exec(*database, "INSERT OR REPLACE INTO settings (key, value) VALUES ('theme', 'dark')");
    EXPECT_EQ(summaries(journal(*database, start)), QStringList{"settings theme create -"});
}

TEST(SyncCaptureTest, NothingIsJournaledWhileCaptureIsOff) {
    TempFolder folder;
    auto database = AppDatabase::open(folder.path());
    insertBasics(*database);
    const qint64 start = lastSequence(*database);
    const auto walletHead = head(*database, "wallets", "w1");

    EXPECT_TRUE(captureEnabled(*database));
    database->transaction([&] {
        // Inside the callback an update, a delete and a settings insert all run; with capture on,
        // each would add a change.
        withCaptureOff(*database, [&] {
            EXPECT_FALSE(captureEnabled(*database));
            sql::exec(*database, "UPDATE wallets SET name = 'Bank'");
            sql::exec(*database, "DELETE FROM owners");
            writeSetting(*database, "theme", "dark");
        });
        EXPECT_TRUE(captureEnabled(*database));
    });
    EXPECT_EQ(lastSequence(*database), start);
    // The wallet is now named Bank, but its head still refers to the change that recorded Cash.
    // Writes made with capture off move neither the journal nor the heads.
    EXPECT_EQ(head(*database, "wallets", "w1"), walletHead);
    EXPECT_EQ(head(*database, "settings", "theme"), std::nullopt);

    // Capture comes back on before a failure goes on.
    EXPECT_THROW(withCaptureOff(*database, [] { throw std::runtime_error("failed"); }), std::runtime_error);
    EXPECT_TRUE(captureEnabled(*database));

    // The plain switch stays off until it is set again; there is no scope that restores it.
    setCaptureEnabled(*database, false);
    sql::exec(*database, "UPDATE wallets SET name = 'Purse'");
    setCaptureEnabled(*database, true);
    // Turning capture back on does not catch up on the Purse update made in between.
    EXPECT_EQ(lastSequence(*database), start);
    sql::exec(*database, "UPDATE wallets SET name = 'Wallet'");
    // Only the rename to Wallet, made after capture was turned on again, is counted.
    EXPECT_EQ(journal(*database, start).size(), 1u);
}

TEST(SyncCaptureTest, TheJournalRollsBackWithTheWriter) {
    TempFolder folder;
    auto database = AppDatabase::open(folder.path());
    insertBasics(*database);
    const qint64 start = lastSequence(*database);
    const auto walletHead = head(*database, "wallets", "w1");
    // The triggers write in the same transaction as the statement that fires them, so undoing the
    // wallet update and the new entry must also undo their changes and heads.
    EXPECT_THROW(database->transaction([&] {
        sql::exec(*database, "UPDATE wallets SET name = 'Bank'");
        insertEntry(*database, "e1", "standard", 10, nullptr);
        throw std::runtime_error("save failed");
    }),
                 std::runtime_error);
    EXPECT_EQ(lastSequence(*database), start);
    // The update had moved this head within the transaction, and the rollback has to bring the old
    // one back.
    EXPECT_EQ(head(*database, "wallets", "w1"), walletHead);
    EXPECT_EQ(head(*database, "entries", "e1"), std::nullopt);
}

TEST(SyncCaptureTest, BookkeepingForLedgerRewrites) {
    TempFolder folder;
    auto database = AppDatabase::open(folder.path());
    insertBasics(*database);
    insertEntry(*database, "e1", "standard", 10, nullptr);
    sql::exec(*database, "INSERT INTO postings VALUES ('p1', 'e1', 'w1', NULL, 10)");
    // Nonzero cursors and a last_sync_at value make the effect of resetPeerCursors visible below.
    sql::exec(*database,
              "INSERT INTO sync_peers (device_id, device_name, platform, paired_at, last_sync_at, incoming_cursor,"
              " outgoing_cursor) VALUES ('peer', 'Phone', 'android', 't', 't', 7, 9)");
    sql::exec(*database,
              "INSERT INTO sync_aliases (origin_device_id, entity_type, remote_id, local_id) VALUES"
              " ('peer', 'entries', 'r', 'e1')");
    // One conflict concerns an entity type that is about to be cleared, the other a type that must
    // be kept.
    sql::exec(*database,
              "INSERT INTO sync_conflicts (id, peer_device_id, entity_type, entity_id, incoming_change_json,"
              " detected_at) VALUES ('k1', 'peer', 'entries', 'e1', '{}', 't'), ('k2', 'peer', 'wallets', 'w1',"
              " '{}', 't')");

    // A new ledger starts with the flag unset.
    EXPECT_FALSE(needsReconciliation(*database));
    setNeedsReconciliation(*database, true);
    EXPECT_TRUE(needsReconciliation(*database));

    // Given a list of types, this removes their changes, heads and conflicts and leaves the other
    // types alone. Listing types without any rows, such as loans here, is fine.
    clearSyncJournal(*database, {"entries", "postings", "loans", "loan_repayment_links"});
    // Lists the distinct entity types left in a table. The table name is joined into the SQL
    // because SQLite can bind values but not identifiers.
    auto types = [&](const char* table) {
        QStringList result;
        auto rows =
            sql::query(*database, std::string("SELECT DISTINCT entity_type FROM ") + table + " ORDER BY entity_type");
        while (rows.executeStep()) {
            result << sql::text(rows, 0);
        }
        return result;
    };
    EXPECT_EQ(types("sync_changes"), (QStringList{"categories", "owners", "wallets"}));
    EXPECT_EQ(types("sync_entity_heads"), (QStringList{"categories", "owners", "wallets"}));
    EXPECT_EQ(types("sync_conflicts"), QStringList{"wallets"});
    // Aliases survive a clear by type even when their own type is listed.
    EXPECT_EQ(types("sync_aliases"), QStringList{"entries"});

    resetPeerCursors(*database);
    // ifnull is needed because joining a NULL with || would make the whole string NULL. The
    // expected text means both cursors are 0 and last_sync_at is NULL.
    EXPECT_EQ(sql::scalarText(*database,
                              "SELECT incoming_cursor || ' ' || outgoing_cursor || ' ' || ifnull(last_sync_at, 'none')"
                              " FROM sync_peers"),
              QStringLiteral("0 0 none"));

    // Without a list all types go, and this time the aliases as well.
    clearSyncJournal(*database);
    for (const char* table : {"sync_changes", "sync_entity_heads", "sync_conflicts", "sync_aliases"}) {
        EXPECT_EQ(sql::scalarInt(*database, std::string("SELECT count(*) FROM ") + table), 0) << table;
    }
}

// An upgraded ledger's existing rows are journaled once, each entry followed
// by its own rows, in the same payload form the triggers write.
TEST(SyncCaptureTest, TheUpgradeSeedsTheJournalWithEveryExistingRow) {
    TempFolder folder;
    {
        // The enclosing block destroys this connection before AppDatabase opens the same file and
        // upgrades it.
        auto old = testing::createLegacyLedger(folder.file("fenmor.sqlite"), 6);
        SQLite::Database& db = *old;
        // w2 is inserted before w1 although its id and sort_order come later. The expected journal
        // keeps w2 first, so neither of those decides the order.
        sql::exec(db,
                  "INSERT INTO wallets (id, name, currency, type, color, icon, notes, sort_order, active,"
                  " created_at, updated_at) VALUES ('w2', 'Bank', 'EGP', 'bank', 'c', 'i', '', 1, 1, 't', 't'),"
                  " ('w1', 'Cash', 'EGP', 'cash', 'c', 'i', '', 0, 1, 't', 't')");
        sql::exec(db,
                  "INSERT INTO owners (id, name, kind, color, icon, notes, sort_order, active, created_at,"
                  " updated_at) VALUES ('o1', 'Sara', 'person', 'c', 'i', '', 0, 1, 't', 't')");
        sql::exec(db,
                  "INSERT INTO categories (id, name, parent_id, color, icon, notes, sort_order, active,"
                  " created_at, updated_at) VALUES ('c1', 'Food', NULL, 'c', 'i', '', 0, 1, 't', 't')");
        // Written in another order than they were created.
        sql::exec(db,
                  "INSERT INTO entries (id, kind, amount, occurred_at, wallet_id, owner_id, created_at, updated_at,"
                  " deleted_at, financial_role) VALUES"
                  " ('e-repay', 'expense', 40, 't', 'w1', 'o1', '2024-02-01T00:00:00.000Z', 't', NULL,"
                  " 'borrowRepayment'),"
                  " ('e-gone', 'expense', 5, 't', 'w1', NULL, '2024-03-01T00:00:00.000Z', 't', 't', 'standard'),"
                  " ('e-loan', 'income', 100, 't', 'w1', 'o1', '2024-01-01T00:00:00.000Z', 't', NULL, 'borrow')");
        sql::exec(db,
                  "INSERT INTO postings VALUES ('p-repay', 'e-repay', 'w1', 'o1', -40),"
                  " ('p-loan', 'e-loan', 'w1', 'o1', 100), ('p-gone', 'e-gone', 'w1', NULL, -5)");
        sql::exec(db,
                  "INSERT INTO loans (id, principal_entry_id, person_id, direction, created_at, updated_at)"
                  " VALUES ('e-loan', 'e-loan', 'o1', 'borrow', 't', 't')");
        sql::exec(db, "INSERT INTO loan_repayment_links VALUES ('e-repay', 'e-loan', 40)");
        sql::exec(db,
                  "INSERT INTO recurring_templates (id, name, kind, amount, wallet_id, frequency, next_due,"
                  " created_at, updated_at) VALUES ('r1', 'Rent', 'expense', 5, 'w1', 'monthly', 't', 't', 't')");
        sql::exec(db,
                  "INSERT INTO budgets (id, category_id, amount, period, starts_at, created_at, updated_at)"
                  " VALUES ('b1', 'c1', 5, 'monthly', 't', 't', 't')");
        // onboarding_version and notifications_enabled are not synced, so only two of these four
        // settings are expected in the journal.
        sql::exec(db,
                  "INSERT INTO settings VALUES ('onboarding_version', '1'), ('language', 'ar'),"
                  " ('notifications_enabled', 'true'), ('currency', 'EGP')");
        // The audit log is not a synced table, so this row must not show up among the seeded
        // changes.
        sql::exec(db, "INSERT INTO audit_log VALUES ('a1', 't', 'create', 'entry', 'e-loan', NULL, '{}')");
    }
    // The microseconds make the source of the time recognisable: seeded changes must carry exactly
    // this value, while trigger timestamps have three decimals.
    FixedClock clock(utc("2024-05-06T07:08:09.123456Z"));
    auto database = AppDatabase::open(folder.path(), clock);
    // The checks below only make sense if the upgrade really ran from version 6, so the test stops
    // here otherwise.
    ASSERT_EQ(database->migratedFromVersion(), 6);

    const auto rows = journal(*database);
    // Entries are ordered by created_at: e-loan from January, e-repay from February, e-gone from
    // March. Each is followed directly by its postings and then its loan or link, which keeps a
    // group together. The entry with deleted_at set is seeded like the others.
    EXPECT_EQ(summaries(rows), (QStringList{
                                   "wallets w2 create -",
                                   "wallets w1 create -",
                                   "owners o1 create -",
                                   "categories c1 create -",
                                   "entries e-loan create e-loan",
                                   "postings p-loan create e-loan",
                                   "loans e-loan create e-loan",
                                   "entries e-repay create e-repay",
                                   "postings p-repay create e-repay",
                                   "loan_repayment_links e-repay|e-loan create e-repay",
                                   "entries e-gone create e-gone",
                                   "postings p-gone create e-gone",
                                   "recurring_templates r1 create -",
                                   "budgets b1 create -",
                                   "settings language create -",
                                   "settings currency create -",
                               }));
    const QString device = localDeviceId(*database);
    // Matches a version 4 UUID: the third block starts with 4 and the fourth with 8, 9, a or b.
    const QRegularExpression uuid4("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    for (const JournalRow& row : rows) {
        SCOPED_TRACE(row.summary().toStdString());
        EXPECT_TRUE(uuid4.match(row.changeId).hasMatch()) << row.changeId.toStdString();
        EXPECT_EQ(row.baseChangeId, std::nullopt);
        EXPECT_EQ(row.origin, device);
        EXPECT_EQ(row.createdAt, "2024-05-06T07:08:09.123456Z");
        EXPECT_EQ(payloadKeys(row.payload), findSyncedTable(row.entityType)->columns);
        // The temporary from toUtf8() lives until the end of the full expression, so the pointer
        // stays valid for the whole call to head().
        EXPECT_EQ(head(*database, row.entityType.toUtf8().constData(), row.entityId), row.changeId);
    }
    // Each entity is seeded exactly once, so there are as many heads as changes.
    EXPECT_EQ(sql::scalarInt(*database, "SELECT count(*) FROM sync_entity_heads"), static_cast<qint64>(rows.size()));

    // The seed's payload is the very text a trigger writes for the same row.
    const QString seeded = rows[0].payload;
    // Assigning the name to itself fires the update trigger without altering the row, so its
    // payload can be compared with the seeded text.
    sql::exec(*database, "UPDATE wallets SET name = name WHERE id = 'w2'");
    const auto update = journal(*database, rows.back().sequence);
    ASSERT_EQ(update.size(), 1u);
    EXPECT_EQ(update[0].payload, seeded);
    // Later changes continue the chain from the seeded one, just as they would from a captured
    // create.
    EXPECT_EQ(update[0].baseChangeId, rows[0].changeId);
}

}  // namespace
}  // namespace fenmor
