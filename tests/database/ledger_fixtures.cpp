/*
 * Builds ledger files of schema versions 1 to 6 and turns databases, tables and files into values
 * a test can compare. The schema history is data: each table, column and index carries the version
 * it arrived in, and createLegacyLedger keeps what is no newer than the version asked for, creates
 * the tables, then the indexes, and stamps the version last. The readers share no state; each
 * queries the connection it is given and returns strings, while the file helpers work on paths
 * alone.
 */
#include "ledger_fixtures.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <SQLiteCpp/Statement.h>

namespace fenmor::testing {
namespace {

// The ledger tables with the version in which each table and column arrived.
struct ColumnHistory {
    // The full SQL of the column, pasted unchanged into CREATE TABLE, so type, default, CHECK and
    // REFERENCES all belong here.
    const char* definition;
    int since;
};
// A table's own version is the lowest among its columns; a column that came later carries a higher
// one and is left out of older ledgers.
struct TableHistory {
    const char* name;
    int since;
    std::vector<ColumnHistory> columns;
    // Has no version of its own and is added whenever the table is, so it may only name columns as
    // old as the table.
    const char* tableConstraint;  // or nullptr
};
// An index must not be dated before the table or any column it names, or CREATE INDEX fails for
// the versions in between.
struct IndexHistory {
    const char* definition;
    int since;
};

// Built on the first call and shared afterwards. The order of the columns is the order they get in
// the created table, so a later column goes at the end, where ALTER TABLE ADD COLUMN would put it.
// The entries table, for example, has 16 columns in version 1, 17 from version 3 with
// financial_role and 18 from version 5 with destination_owner_id.
const std::vector<TableHistory>& tableHistory() {
    // clang-format off
    static const std::vector<TableHistory> tables = {
        {"wallets", 1,
         {{"id TEXT PRIMARY KEY", 1},
          {"name TEXT NOT NULL", 1},
          {"currency TEXT NOT NULL", 1},
          {"type TEXT NOT NULL", 1},
          {"color TEXT NOT NULL", 1},
          {"icon TEXT NOT NULL", 1},
          {"notes TEXT NOT NULL DEFAULT ''", 1},
          {"sort_order INTEGER NOT NULL", 1},
          {"active INTEGER NOT NULL DEFAULT 1 CHECK(active IN (0,1))", 1},
          {"created_at TEXT NOT NULL", 1},
          {"updated_at TEXT NOT NULL", 1},
          {"system_key TEXT", 4}},
         nullptr},
        {"owners", 1,
         {{"id TEXT PRIMARY KEY", 1},
          {"name TEXT NOT NULL", 1},
          {"kind TEXT NOT NULL CHECK(kind IN ('person','purpose'))", 1},
          {"color TEXT NOT NULL", 1},
          {"icon TEXT NOT NULL", 1},
          {"notes TEXT NOT NULL DEFAULT ''", 1},
          {"sort_order INTEGER NOT NULL", 1},
          {"active INTEGER NOT NULL DEFAULT 1 CHECK(active IN (0,1))", 1},
          {"created_at TEXT NOT NULL", 1},
          {"updated_at TEXT NOT NULL", 1}},
         nullptr},
        {"categories", 1,
         {{"id TEXT PRIMARY KEY", 1},
          {"name TEXT NOT NULL", 1},
          {"parent_id TEXT REFERENCES categories(id)", 1},
          {"color TEXT NOT NULL", 1},
          {"icon TEXT NOT NULL", 1},
          {"notes TEXT NOT NULL DEFAULT ''", 1},
          {"sort_order INTEGER NOT NULL", 1},
          {"active INTEGER NOT NULL DEFAULT 1 CHECK(active IN (0,1))", 1},
          {"created_at TEXT NOT NULL", 1},
          {"updated_at TEXT NOT NULL", 1},
          {"system_key TEXT", 4}},
         nullptr},
        {"entries", 1,
         {{"id TEXT PRIMARY KEY", 1},
          {"kind TEXT NOT NULL", 1},
          {"amount INTEGER NOT NULL CHECK(amount > 0)", 1},
          {"occurred_at TEXT NOT NULL", 1},
          {"wallet_id TEXT NOT NULL REFERENCES wallets(id)", 1},
          {"destination_wallet_id TEXT REFERENCES wallets(id)", 1},
          {"owner_id TEXT REFERENCES owners(id)", 1},
          {"category_id TEXT REFERENCES categories(id)", 1},
          {"description TEXT NOT NULL DEFAULT ''", 1},
          {"notes TEXT NOT NULL DEFAULT ''", 1},
          {"location TEXT NOT NULL DEFAULT ''", 1},
          {"tags TEXT NOT NULL DEFAULT ''", 1},
          {"attachment_path TEXT", 1},
          {"created_at TEXT NOT NULL", 1},
          {"updated_at TEXT NOT NULL", 1},
          {"deleted_at TEXT", 1},
          {"financial_role TEXT NOT NULL DEFAULT 'standard' CHECK(financial_role IN ('standard','transferIn',"
           "'transferOut','borrow','borrowRepayment','lend','lendRepayment'))",
           3},
          {"destination_owner_id TEXT REFERENCES owners(id)", 5}},
         nullptr},
        {"postings", 1,
         {{"id TEXT PRIMARY KEY", 1},
          {"entry_id TEXT NOT NULL REFERENCES entries(id)", 1},
          {"wallet_id TEXT NOT NULL REFERENCES wallets(id)", 1},
          {"owner_id TEXT REFERENCES owners(id)", 1},
          {"delta INTEGER NOT NULL CHECK(delta != 0)", 1}},
         nullptr},
        {"settings", 1, {{"key TEXT PRIMARY KEY", 1}, {"value TEXT NOT NULL", 1}}, nullptr},
        {"audit_log", 1,
         {{"id TEXT PRIMARY KEY", 1},
          {"at TEXT NOT NULL", 1},
          {"action TEXT NOT NULL", 1},
          {"entity TEXT NOT NULL", 1},
          {"entity_id TEXT NOT NULL", 1},
          {"before_json TEXT", 1},
          {"after_json TEXT", 1}},
         nullptr},
        {"recurring_templates", 2,
         {{"id TEXT PRIMARY KEY", 2},
          {"name TEXT NOT NULL", 2},
          {"kind TEXT NOT NULL CHECK(kind IN ('income','expense','transfer'))", 2},
          {"amount INTEGER NOT NULL CHECK(amount > 0)", 2},
          {"wallet_id TEXT NOT NULL REFERENCES wallets(id)", 2},
          {"destination_wallet_id TEXT REFERENCES wallets(id)", 2},
          {"owner_id TEXT REFERENCES owners(id)", 2},
          {"category_id TEXT REFERENCES categories(id)", 2},
          {"frequency TEXT NOT NULL CHECK(frequency IN ('daily','weekly','monthly','yearly'))", 2},
          {"next_due TEXT NOT NULL", 2},
          {"notes TEXT NOT NULL DEFAULT ''", 2},
          {"automatic INTEGER NOT NULL DEFAULT 0 CHECK(automatic IN (0,1))", 2},
          {"active INTEGER NOT NULL DEFAULT 1 CHECK(active IN (0,1))", 2},
          {"created_at TEXT NOT NULL", 2},
          {"updated_at TEXT NOT NULL", 2},
          {"destination_owner_id TEXT REFERENCES owners(id)", 5}},
         nullptr},
        {"budgets", 2,
         {{"id TEXT PRIMARY KEY", 2},
          {"category_id TEXT NOT NULL REFERENCES categories(id)", 2},
          {"amount INTEGER NOT NULL CHECK(amount > 0)", 2},
          {"period TEXT NOT NULL CHECK(period IN ('monthly','custom'))", 2},
          {"starts_at TEXT NOT NULL", 2},
          {"ends_at TEXT", 2},
          {"active INTEGER NOT NULL DEFAULT 1 CHECK(active IN (0,1))", 2},
          {"created_at TEXT NOT NULL", 2},
          {"updated_at TEXT NOT NULL", 2}},
         nullptr},
        {"loans", 6,
         {{"id TEXT PRIMARY KEY", 6},
          {"principal_entry_id TEXT NOT NULL UNIQUE REFERENCES entries(id)", 6},
          {"person_id TEXT NOT NULL REFERENCES owners(id)", 6},
          {"direction TEXT NOT NULL CHECK(direction IN ('borrow','lend'))", 6},
          {"title TEXT NOT NULL DEFAULT ''", 6},
          {"notes TEXT NOT NULL DEFAULT ''", 6},
          {"due_at TEXT", 6},
          {"created_at TEXT NOT NULL", 6},
          {"updated_at TEXT NOT NULL", 6}},
         nullptr},
        {"loan_repayment_links", 6,
         {{"entry_id TEXT NOT NULL REFERENCES entries(id)", 6},
          {"loan_id TEXT NOT NULL REFERENCES loans(id)", 6},
          {"amount INTEGER NOT NULL CHECK(amount > 0)", 6}},
         "PRIMARY KEY(entry_id,loan_id)"},
    };
    // clang-format on
    return tables;
}

// Version 1 has the first five of these, version 4 has ten and version 6 all thirteen. The two
// system_key indexes are partial, so any number of rows may have no key while the keys that are
// set stay unique.
const std::vector<IndexHistory>& indexHistory() {
    static const std::vector<IndexHistory> indexes = {
        {"CREATE INDEX entries_date ON entries(occurred_at)", 1},
        {"CREATE INDEX entries_deleted ON entries(deleted_at)", 1},
        {"CREATE INDEX postings_entry ON postings(entry_id)", 1},
        {"CREATE INDEX postings_wallet ON postings(wallet_id)", 1},
        {"CREATE INDEX postings_owner ON postings(owner_id)", 1},
        {"CREATE INDEX recurring_due ON recurring_templates(active,next_due)", 2},
        {"CREATE INDEX budgets_category ON budgets(category_id,active)", 2},
        {"CREATE INDEX entries_financial_role ON entries(financial_role)", 3},
        {"CREATE UNIQUE INDEX wallets_system_key ON wallets(system_key) WHERE system_key IS NOT NULL", 4},
        {"CREATE UNIQUE INDEX categories_system_key ON categories(system_key) WHERE system_key IS NOT NULL", 4},
        {"CREATE INDEX entries_destination_owner ON entries(destination_owner_id)", 5},
        {"CREATE INDEX loans_person_direction ON loans(person_id,direction)", 6},
        {"CREATE INDEX loan_repayment_loan ON loan_repayment_links(loan_id)", 6},
    };
    return indexes;
}

// Reads a column as text with a marker for NULL, which would otherwise look the same as an empty
// string in shapes and dumps.
std::string text(SQLite::Statement& row, int index) {
    return row.isColumnNull(index) ? std::string("<null>") : row.getColumn(index).getString();
}

}  // namespace

// The file should be new or without these tables: an existing one is opened as it is, and CREATE
// TABLE throws on a name already taken.
std::unique_ptr<SQLite::Database> createLegacyLedger(const QString& path, int version) {
    auto database =
        std::make_unique<SQLite::Database>(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    for (const TableHistory& table : tableHistory()) {
        // Version 1 gets seven tables, version 2 nine, and version 6 all eleven with the two loan
        // tables.
        if (table.since > version) {
            continue;
        }
        std::string statement = std::string("CREATE TABLE ") + table.name + " (";
        // Tracks whether a column has been written rather than the position in the list, so
        // skipped columns leave no stray comma.
        bool first = true;
        for (const ColumnHistory& column : table.columns) {
            if (column.since > version) {
                continue;
            }
            statement += (first ? "" : ", ") + std::string(column.definition);
            first = false;
        }
        // SQL wants table constraints after the last column, so this follows the loop.
        if (table.tableConstraint != nullptr) {
            statement += std::string(", ") + table.tableConstraint;
        }
        database->exec(statement + ")");
    }
    // Indexes come after all the tables because CREATE INDEX needs its table and columns to exist.
    for (const IndexHistory& index : indexHistory()) {
        if (index.since <= version) {
            database->exec(index.definition);
        }
    }
    database->exec("PRAGMA user_version = " + std::to_string(version));
    return database;
}

// Maps "type name" to a description. The id column of wallets, for instance, gives "on wallets |
// id TEXT nn=0 default=<null> pk=1" under the key "table wallets". Two schemas compare equal when
// both maps hold the same keys and texts. CHECK clauses, trigger bodies and the WHERE of a partial
// index are not part of the text.
std::map<std::string, std::string> schemaShape(SQLite::Database& database) {
    std::map<std::string, std::string> shape;
    // No ORDER BY is needed, since the map sorts by key.
    SQLite::Statement objects(database,
                              "SELECT type, name, tbl_name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%'");
    while (objects.executeStep()) {
        const std::string type = objects.getColumn(0).getString();
        const std::string name = objects.getColumn(1).getString();
        std::string description = "on " + objects.getColumn(2).getString();
        if (type == "table") {
            // Columns are listed in table order, so the same columns in another order give a
            // different shape. The quotes around notnull are needed because it is an SQL keyword.
            // In a composite primary key pk numbers the parts: entry_id has 1 and loan_id has 2 in
            // loan_repayment_links.
            SQLite::Statement columns(database,
                                      "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?)");
            columns.bind(1, name);
            while (columns.executeStep()) {
                description += " | " + text(columns, 0) + " " + text(columns, 1) + " nn=" + text(columns, 2) +
                               " default=" + text(columns, 3) + " pk=" + text(columns, 4);
            }
            // Sorted by column, so that the order in which SQLite lists the keys does not affect
            // the comparison.
            SQLite::Statement keys(
                database, "SELECT \"from\", \"table\", \"to\" FROM pragma_foreign_key_list(?) ORDER BY \"from\"");
            keys.bind(1, name);
            while (keys.executeStep()) {
                description += " | fk " + text(keys, 0) + " -> " + text(keys, 1) + "(" + text(keys, 2) + ")";
            }
        } else if (type == "index") {
            // Ordered by position in the index, because an index on (person_id,direction) is not
            // the same as one on (direction,person_id).
            SQLite::Statement info(database, "SELECT name FROM pragma_index_info(?) ORDER BY seqno");
            info.bind(1, name);
            while (info.executeStep()) {
                description += " | " + text(info, 0);
            }
            // Uniqueness and the partial flag are reported per table, so the query asks for the
            // indexes of the owning table and picks this one by name.
            SQLite::Statement flags(database, "SELECT \"unique\", partial FROM pragma_index_list(?) WHERE name = ?");
            flags.bind(1, objects.getColumn(2).getString());
            flags.bind(2, name);
            if (flags.executeStep()) {
                description += " | unique=" + text(flags, 0) + " partial=" + text(flags, 1);
            }
        }
        // The type is part of the key because a trigger may have the same name as a table.
        shape[type + " " + name] = description;
    }
    return shape;
}

// The type is compared as stored in sqlite_master, in lower case; one that matches nothing gives
// an empty list.
QStringList objectNames(SQLite::Database& database, const char* type) {
    QStringList names;
    SQLite::Statement rows(database,
                           "SELECT name FROM sqlite_master WHERE type = ? AND name NOT LIKE 'sqlite_%' ORDER BY name");
    rows.bind(1, type);
    while (rows.executeStep()) {
        names << QString::fromStdString(rows.getColumn(0).getString());
    }
    return names;
}

QStringList columnNames(SQLite::Database& database, const QString& table) {
    QStringList names;
    SQLite::Statement rows(database, "SELECT name FROM pragma_table_info(?) ORDER BY cid");
    rows.bind(1, table.toStdString());
    while (rows.executeStep()) {
        names << QString::fromStdString(rows.getColumn(0).getString());
    }
    return names;
}

// Works for tables with a rowid only; SQLite rejects the ORDER BY for a WITHOUT ROWID table.
QStringList tableDump(SQLite::Database& database, const QString& table) {
    QStringList rows;
    // The table name comes from the test's own constants.
    SQLite::Statement query(database, "SELECT * FROM " + table.toStdString() + " ORDER BY rowid");
    while (query.executeStep()) {
        QStringList values;
        for (int i = 0; i < query.getColumnCount(); ++i) {
            values << QString::fromStdString(text(query, i));
        }
        // The unit separator keeps column borders visible: "a b" next to "c" and "a" next to "b c"
        // would be the same line if joined by spaces.
        rows << values.join(QLatin1Char('\x1f'));
    }
    return rows;
}

QByteArray fileDigest(const QString& path) {
    QFile file(path);
    // Only a failed open gives an empty result; a file of zero bytes still has a 32-byte digest.
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    // Covers the bytes of this one file. Changes that a connection still holds in a separate
    // journal or WAL file do not show here.
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// Folders and hidden files are not listed. A journal or WAL file that SQLite keeps beside a
// database is listed like any other.
QStringList filesIn(const QString& folder) { return QDir(folder).entryList(QDir::Files, QDir::Name); }

}  // namespace fenmor::testing
