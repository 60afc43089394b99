#pragma once
// Ledger files as older versions of the application left them, written from
// the schema history by the tests themselves (independent of the migration
// code under test), and small readers for comparing schemas and files.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <SQLiteCpp/Database.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fenmor::testing {

// Creates `path` as a ledger of schema `version` (1 to 6) without rows and
// returns a connection to it (foreign keys off, as old versions had them
// during upgrades). The connection closes when the pointer goes.
std::unique_ptr<SQLite::Database> createLegacyLedger(const QString& path, int version);

// A comparable description of every table, index and trigger of a database:
// per table its columns (name, type, not null, default, primary key) and
// foreign keys, per index its table, columns, uniqueness and partial flag,
// per trigger its table. sqlite_* objects are left out.
std::map<std::string, std::string> schemaShape(SQLite::Database& database);

// Names of the schema objects of one type ("table", "index", "trigger"),
// sorted, without SQLite's own objects and automatic indexes.
QStringList objectNames(SQLite::Database& database, const char* type);

// Column names of a table in table order.
QStringList columnNames(SQLite::Database& database, const QString& table);

// Every row of a table as text, ordered by rowid, for before/after checks.
QStringList tableDump(SQLite::Database& database, const QString& table);

// The file's bytes' SHA-256 (empty when the file is missing).
QByteArray fileDigest(const QString& path);

// The names of the files in a folder (sorted; empty when it does not exist).
QStringList filesIn(const QString& folder);

}  // namespace fenmor::testing
