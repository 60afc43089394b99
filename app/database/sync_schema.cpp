/*
 * Builds the SQL of the change journal from one table registry and fills the journal for rows that
 * existed before it. Small string helpers turn a registry entry into a key, a payload and a group
 * expression; trigger() uses them with NEW or OLD, seedSelect() with bare column names, so
 * captured and seeded changes have the same form. The schema statements have to run before
 * seedExistingSyncRows, which reads the local device id and writes into the new tables. The seed
 * inserts into the journal directly, so the capture triggers on the ledger tables play no part in
 * it.
 */
#include "database/sync_schema.h"

#include <QUuid>
#include <SQLiteCpp/Statement.h>

#include "core/setting_keys.h"
#include "database/sql.h"
#include "database/sync_peer_store.h"

namespace fenmor {
namespace {

// The names go into the SQL unquoted as table and column names, so they must be plain identifiers.
// An empty groupColumn becomes an empty string, which groupExpression turns into NULL.
SyncedTable registryEntry(const char* name, std::initializer_list<const char*> columns,
                          std::initializer_list<const char*> keyColumns, const char* groupColumn) {
    SyncedTable result;
    result.name = QString::fromLatin1(name);
    for (const char* column : columns) {
        result.columns.append(QString::fromLatin1(column));
    }
    for (const char* column : keyColumns) {
        result.keyColumns.append(QString::fromLatin1(column));
    }
    result.groupColumn = QString::fromLatin1(groupColumn);
    return result;
}

std::string str(const QString& text) { return text.toStdString(); }

// A constant of this file as an SQL string literal. Only the registry's own
// names pass through here, never a value from outside.
std::string literal(const QString& constant) {
    QString quoted = constant;
    // Doubling the quote is SQL's escape inside a literal: it's becomes 'it''s'.
    quoted.replace(QLatin1Char('\''), QLatin1String("''"));
    // Appended rather than "'" + text + "'": GCC 12 at -O2 takes the
    // temporary's concatenation for an overlapping copy (-Wrestrict).
    std::string result(1, '\'');
    result += str(quoted);
    result += '\'';
    return result;
}

// `row` is "NEW", "OLD" or "" (a plain SELECT over the table).
std::string column(const std::string& row, const QString& name) {
    return row.empty() ? str(name) : row + "." + str(name);
}

// The payload object: every column, in payload order.
std::string json(const SyncedTable& table, const std::string& row) {
    std::string result = "json_object(";
    for (qsizetype i = 0; i < table.columns.size(); ++i) {
        if (i > 0) {
            result += ", ";
        }
        // Each column adds a name and value pair, so postings with NEW starts as json_object('id',
        // NEW.id, 'entry_id', NEW.entry_id. A NULL column stays in the payload as a JSON null.
        result += literal(table.columns[i]) + ", " + column(row, table.columns[i]);
    }
    return result + ")";
}

// The entity key: the key column, or the key columns joined with "|".
std::string key(const SyncedTable& table, const std::string& row) {
    std::string result;
    for (qsizetype i = 0; i < table.keyColumns.size(); ++i) {
        if (i > 0) {
            // For loan_repayment_links with NEW this gives NEW.entry_id || '|' || NEW.loan_id, so
            // entry e1 and loan l7 have the key e1|l7. In SQL, joining with a NULL gives NULL,
            // which entity_id refuses, so every key column must hold a value.
            result += " || '|' || ";
        }
        result += column(row, table.keyColumns[i]);
    }
    return result;
}

// The word NULL is SQL text here, not a quoted string, so rows of ungrouped tables get a real NULL
// as group_id.
std::string groupExpression(const SyncedTable& table, const std::string& row) {
    return table.groupColumn.isEmpty() ? std::string("NULL") : column(row, table.groupColumn);
}

// Becomes the trigger's WHEN clause, so the switch is looked up for each changed row and turning
// it off takes effect at once, without dropping triggers. For settings the key list is written
// into the trigger text, which SQLite stores in the database: a later change to syncedSettingKeys
// does not reach triggers that already exist.
std::string captureCondition(const SyncedTable& table, const std::string& row) {
    std::string condition = "(SELECT capture_enabled FROM sync_local WHERE singleton = 1) = 1";
    if (table.name == QLatin1String("settings")) {
        condition += " AND " + column(row, QStringLiteral("key")) + " IN (";
        const QStringList& keys = syncedSettingKeys();
        for (qsizetype i = 0; i < keys.size(); ++i) {
            condition += (i > 0 ? ", " : "") + literal(keys[i]);
        }
        condition += ")";
    }
    return condition;
}

// Ties a SQL event to what the journal records for it. `operation` must be one of the values the
// CHECK on sync_changes allows, and `row` must exist for the event: a DELETE trigger has no NEW,
// so its payload holds the last values from OLD.
struct CaptureOperation {
    const char* sqlName;     // INSERT, UPDATE, DELETE
    const char* nameSuffix;  // insert, update, delete
    const char* operation;   // the journal's operation
    const char* row;         // the row the payload is built from
};

constexpr CaptureOperation captureOperations[] = {
    {"INSERT", "insert", "create", "NEW"},
    {"UPDATE", "update", "update", "NEW"},
    {"DELETE", "delete", "delete", "OLD"},
};

// The order of the two inserts matters. The first reads the entity's present head as
// base_change_id (NULL when there is none), and only then does the second move the head. If wallet
// w1 has head c1, an update writes c2 with base c1 and the head becomes c2. The sequence column is
// the rowid, so last_insert_rowid() finds the change just written; SQLite restores that value
// after nested triggers end, so triggers on sync_changes do not disturb it. A delete leaves its
// head in place, and a row created again under the same key builds on it.
std::string trigger(const SyncedTable& table, const CaptureOperation& op) {
    const std::string name = str(table.name);
    const std::string entityKey = key(table, op.row);
    return "CREATE TRIGGER sync_" + name + "_" + op.nameSuffix + " AFTER " + op.sqlName + " ON " + name +
           " FOR EACH ROW WHEN " + captureCondition(table, op.row) +
           " BEGIN"
           " INSERT INTO sync_changes (change_id, entity_type, entity_id, operation, base_change_id,"
           " payload_json, origin_device_id, created_at, group_id) VALUES ("
           "lower(hex(randomblob(16))), " +
           literal(table.name) + ", " + entityKey + ", '" + op.operation +
           "', (SELECT change_id FROM sync_entity_heads WHERE entity_type = " + literal(table.name) +
           " AND entity_id = " + entityKey + "), " + json(table, op.row) +
           ", (SELECT device_id FROM sync_local WHERE singleton = 1),"
           " strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), " +
           groupExpression(table, op.row) +
           ");"
           " INSERT INTO sync_entity_heads (entity_type, entity_id, change_id) VALUES (" +
           literal(table.name) + ", " + entityKey +
           ", (SELECT change_id FROM sync_changes WHERE sequence = last_insert_rowid()))"
           " ON CONFLICT (entity_type, entity_id) DO UPDATE SET change_id = excluded.change_id;"
           " END";
}

// The statements have no IF NOT EXISTS, so they can run only once per database, and the ledger
// tables must already exist because the triggers attach to them. The CHECK on singleton keeps
// sync_local to one row.
std::vector<std::string> buildSyncSchemaStatements() {
    // AUTOINCREMENT keeps SQLite from handing out the sequence of a deleted journal row again, so
    // a cursor that is already past a number does not hide a new change behind it.
    std::vector<std::string> statements = {
        "CREATE TABLE sync_local ("
        "singleton INTEGER PRIMARY KEY CHECK(singleton = 1), "
        "device_id TEXT NOT NULL, "
        "device_name TEXT NOT NULL DEFAULT '', "
        "enabled INTEGER NOT NULL DEFAULT 0 CHECK(enabled IN (0,1)), "
        "capture_enabled INTEGER NOT NULL DEFAULT 1 CHECK(capture_enabled IN (0,1)), "
        "needs_reconciliation INTEGER NOT NULL DEFAULT 0 CHECK(needs_reconciliation IN (0,1)))",

        "INSERT INTO sync_local (singleton, device_id) VALUES (1, lower(hex(randomblob(16))))",

        "CREATE TABLE sync_changes ("
        "sequence INTEGER PRIMARY KEY AUTOINCREMENT, "
        "change_id TEXT NOT NULL UNIQUE, "
        "entity_type TEXT NOT NULL, "
        "entity_id TEXT NOT NULL, "
        "operation TEXT NOT NULL CHECK(operation IN ('create','update','delete')), "
        "base_change_id TEXT, "
        "payload_json TEXT, "
        "origin_device_id TEXT NOT NULL, "
        "created_at TEXT NOT NULL, "
        "resolved_against TEXT, "
        "group_id TEXT, "
        "bundle_json TEXT, "
        "superseded INTEGER NOT NULL DEFAULT 0 CHECK(superseded IN (0,1)))",

        "CREATE INDEX sync_changes_entity ON sync_changes(entity_type, entity_id, sequence)",

        "CREATE TABLE sync_entity_heads ("
        "entity_type TEXT NOT NULL, "
        "entity_id TEXT NOT NULL, "
        "change_id TEXT NOT NULL, "
        "PRIMARY KEY(entity_type, entity_id))",

        "CREATE TABLE sync_peers ("
        "device_id TEXT PRIMARY KEY, "
        "device_name TEXT NOT NULL, "
        "platform TEXT NOT NULL, "
        "endpoint TEXT, "
        "paired_at TEXT NOT NULL, "
        "last_seen_at TEXT, "
        "last_sync_at TEXT, "
        "incoming_cursor INTEGER NOT NULL DEFAULT 0, "
        "outgoing_cursor INTEGER NOT NULL DEFAULT 0, "
        "send_counter INTEGER NOT NULL DEFAULT 0, "
        "receive_counter INTEGER NOT NULL DEFAULT 0, "
        "revoked_at TEXT, "
        "protocol_version INTEGER NOT NULL DEFAULT 1)",

        "CREATE TABLE sync_conflicts ("
        "id TEXT PRIMARY KEY, "
        "peer_device_id TEXT NOT NULL, "
        "entity_type TEXT NOT NULL, "
        "entity_id TEXT NOT NULL, "
        "incoming_change_json TEXT NOT NULL, "
        "local_change_json TEXT, "
        "detected_at TEXT NOT NULL, "
        "resolved_at TEXT, "
        "resolution TEXT)",

        "CREATE INDEX sync_conflicts_open ON sync_conflicts(resolved_at)",

        "CREATE TABLE sync_aliases ("
        "origin_device_id TEXT NOT NULL, "
        "entity_type TEXT NOT NULL, "
        "remote_id TEXT NOT NULL, "
        "local_id TEXT NOT NULL, "
        "local_head_at_map TEXT, "
        "PRIMARY KEY(origin_device_id, entity_type, remote_id))",

        "CREATE TABLE sync_attachments ("
        "sha256 TEXT PRIMARY KEY, "
        "local_path TEXT NOT NULL, "
        "byte_length INTEGER NOT NULL, "
        "extension TEXT NOT NULL, "
        "verified_at TEXT NOT NULL)",
    };
    // Ten tables with three operations each give 30 triggers. They come last, after the journal
    // tables they write to and the local row they read.
    for (const SyncedTable& table : syncedTableColumns()) {
        for (const CaptureOperation& op : captureOperations) {
            statements.push_back(trigger(table, op));
        }
    }
    return statements;
}

// Journals one row as a "create" and sets its head; the statements are the
// seed's prepared inserts.
struct SeedWriter {
    SQLite::Statement insertChange;
    SQLite::Statement insertHead;
    QString deviceId;
    // Held by reference, so the clock must outlive the writer.
    const Clock& clock;

    void seed(const QString& entityType, const QString& entityId, const QString& payload,
              const std::optional<QString>& groupId) {
        // This id has hyphens and 36 characters, while the triggers make 32 plain hexadecimal
        // ones. The code here only stores and compares ids as text, so both forms can stand side
        // by side.
        const QString changeId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        // SQLite refuses to bind to a statement that has been stepped and not reset, so each reuse
        // starts with a reset.
        insertChange.reset();
        sql::bindAll(insertChange, changeId, entityType, entityId, payload, deviceId, clock.now().toIsoText(), groupId);
        insertChange.exec();
        insertHead.reset();
        // The head insert has no ON CONFLICT clause: a key that already has a head breaks the
        // primary key and stops the seed, so it cannot run over a journal that is already filled.
        sql::bindAll(insertHead, entityType, entityId, changeId);
        insertHead.exec();
    }
};

// SELECT key, group, payload FROM table [WHERE ...] ORDER BY ...
std::string seedSelect(const SyncedTable& table, const std::string& tail) {
    // seedRows and the entry loop read these by position: 0 is the key, 1 the group and 2 the
    // payload. `tail` is fixed SQL text and may hold a placeholder that the caller binds.
    return "SELECT " + key(table, "") + ", " + groupExpression(table, "") + ", " + json(table, "") + " FROM " +
           str(table.name) + " " + tail;
}

// Reads the statement to its end, so a caller that uses it again must reset it first. Settings are
// filtered here by the same key list as in the trigger's condition; otherwise the seed would
// journal settings that are meant to stay on this device.
void seedRows(SQLite::Statement& rows, const SyncedTable& table, SeedWriter& writer) {
    const bool settings = table.name == QLatin1String("settings");
    while (rows.executeStep()) {
        const QString entityId = sql::text(rows, 0);
        if (settings && !isSyncedSettingKey(entityId)) {
            continue;
        }
        writer.seed(table.name, entityId, sql::text(rows, 2), sql::optionalText(rows, 1));
    }
}

}  // namespace

// Built on the first call and never changed, so references and pointers to its entries stay valid.
// The group column ties rows to one entry: an entry names its own id, its postings and repayment
// links name entry_id, and a loan names the entry of its principal. Column order fixes the member
// order of the payload, in triggers and seed alike.
const std::vector<SyncedTable>& syncedTableColumns() {
    // clang-format off
    static const std::vector<SyncedTable> tables = {
        registryEntry("wallets",
              {"id", "name", "currency", "type", "color", "icon", "notes", "sort_order", "active", "created_at",
               "updated_at", "system_key"},
              {"id"}, ""),
        registryEntry("owners",
              {"id", "name", "kind", "color", "icon", "notes", "sort_order", "active", "created_at", "updated_at"},
              {"id"}, ""),
        registryEntry("categories",
              {"id", "name", "parent_id", "color", "icon", "notes", "sort_order", "active", "created_at",
               "updated_at", "system_key"},
              {"id"}, ""),
        registryEntry("entries",
              {"id", "kind", "amount", "occurred_at", "wallet_id", "destination_wallet_id", "owner_id",
               "category_id", "description", "notes", "location", "tags", "attachment_path", "created_at",
               "updated_at", "deleted_at", "financial_role", "destination_owner_id"},
              {"id"}, "id"),
        registryEntry("postings", {"id", "entry_id", "wallet_id", "owner_id", "delta"}, {"id"}, "entry_id"),
        registryEntry("loans",
              {"id", "principal_entry_id", "person_id", "direction", "title", "notes", "due_at", "created_at",
               "updated_at"},
              {"id"}, "principal_entry_id"),
        registryEntry("loan_repayment_links", {"entry_id", "loan_id", "amount"}, {"entry_id", "loan_id"}, "entry_id"),
        registryEntry("recurring_templates",
              {"id", "name", "kind", "amount", "wallet_id", "destination_wallet_id", "owner_id", "category_id",
               "frequency", "next_due", "notes", "automatic", "active", "created_at", "updated_at",
               "destination_owner_id"},
              {"id"}, ""),
        registryEntry("budgets",
              {"id", "category_id", "amount", "period", "starts_at", "ends_at", "active", "created_at",
               "updated_at"},
              {"id"}, ""),
        registryEntry("settings", {"key", "value"}, {"key"}, ""),
    };
    // clang-format on
    return tables;
}

// The match is exact and case-sensitive. The pointer leads into the static registry, so callers
// may keep it but do not own it.
const SyncedTable* findSyncedTable(const QString& name) {
    for (const SyncedTable& table : syncedTableColumns()) {
        if (table.name == name) {
            return &table;
        }
    }
    return nullptr;
}

const QStringList& syncedSettingKeys() {
    // clang-format off
    static const QStringList keys = {
        settings_keys::currency,
        settings_keys::defaultWallet,
        settings_keys::defaultExpenseCategory,
        settings_keys::savedTags,
        settings_keys::firstDayWeek,
        settings_keys::theme,
        settings_keys::language,
        settings_keys::numberFormat,
        settings_keys::dateFormat,
        settings_keys::accentColor,
        layout_keys::cardOrder,
        layout_keys::hiddenCards,
        layout_keys::cardColors,
        layout_keys::chartOrder,
        layout_keys::hiddenCharts,
    };
    // clang-format on
    return keys;
}

bool isSyncedSettingKey(const QString& key) { return syncedSettingKeys().contains(key); }

// Keeping the text for the whole run is harmless to the ids in it: randomblob is evaluated when a
// statement runs, so each database still gets its own device id.
const std::vector<std::string>& syncSchemaStatements() {
    static const std::vector<std::string> statements = buildSyncSchemaStatements();
    return statements;
}

// Writes in dependency order: wallets, owners and categories, then each entry with its own rows,
// then the tables that stand alone. The local device id is read once, up front, and becomes the
// origin of every seeded change, so the sync_local row must be there already.
void seedExistingSyncRows(SQLite::Database& database, const Clock& clock) {
    SeedWriter writer{
        SQLite::Statement(database,
                          "INSERT INTO sync_changes (change_id, entity_type, entity_id, operation, base_change_id,"
                          " payload_json, origin_device_id, created_at, group_id)"
                          " VALUES (?, ?, ?, 'create', NULL, ?, ?, ?, ?)"),
        SQLite::Statement(database,
                          "INSERT INTO sync_entity_heads (entity_type, entity_id, change_id) VALUES (?, ?, ?)"),
        SyncPeerStore(database).localDeviceId().value_or(QString()),
        clock,
    };
    // Dereferences the result without a check, so only names from the registry may be passed.
    const auto entry = [](const char* name) -> const SyncedTable& {
        return *findSyncedTable(QString::fromLatin1(name));
    };

    for (const char* name : {"wallets", "owners", "categories"}) {
        SQLite::Statement rows(database, seedSelect(entry(name), "ORDER BY rowid"));
        seedRows(rows, entry(name), writer);
    }

    // Each entry is followed by its own rows, so that a financial group stays
    // together in the journal.
    SQLite::Statement entries(database, seedSelect(entry("entries"), "ORDER BY created_at, id"));
    // Prepared once and run again for every entry. Their rows are reached only through the entry
    // they name.
    SQLite::Statement postings(database, seedSelect(entry("postings"), "WHERE entry_id = ? ORDER BY rowid"));
    SQLite::Statement loans(database, seedSelect(entry("loans"), "WHERE principal_entry_id = ? ORDER BY rowid"));
    SQLite::Statement links(database, seedSelect(entry("loan_repayment_links"), "WHERE entry_id = ? ORDER BY rowid"));
    while (entries.executeStep()) {
        const QString entryId = sql::text(entries, 0);
        // An entry is the head of its own group, so its id is passed both as the key and as the
        // group.
        writer.seed(entry("entries").name, entryId, sql::text(entries, 2), entryId);
        // Entry e1 with postings p1 and p2 and loan l1 is journaled as e1, p1, p2, l1, all in
        // group e1. A later repayment e2 brings its postings and then the link e2|l1 in group e2,
        // by which time the loan itself has been journaled.
        for (auto [statement, name] : {std::pair{&postings, "postings"}, std::pair{&loans, "loans"},
                                       std::pair{&links, "loan_repayment_links"}}) {
            statement->reset();
            sql::bindAll(*statement, entryId);
            seedRows(*statement, entry(name), writer);
        }
    }

    // Templates and budgets hold wallet, owner or category ids, so they follow the rows they refer
    // to.
    for (const char* name : {"recurring_templates", "budgets", "settings"}) {
        SQLite::Statement rows(database, seedSelect(entry(name), "ORDER BY rowid"));
        seedRows(rows, entry(name), writer);
    }
}

}  // namespace fenmor
