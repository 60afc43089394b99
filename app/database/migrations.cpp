/*
 * Runs the schema statements for a new ledger, or walks an older one through its versions in
 * ascending order. Most steps only execute SQL, while versions 6 and 7 also convert or seed data,
 * which needs the tables their own statements have just made.
 */
#include "database/migrations.h"

#include "core/errors.h"
#include "database/app_database.h"
#include "database/legacy_loans.h"
#include "database/schema.h"
#include "database/sql.h"
#include "database/sync_schema.h"

namespace fenmor {
namespace {

void runAll(SQLite::Database& connection, const std::vector<std::string>& statements) {
    for (const std::string& statement : statements) {
        connection.exec(statement);
    }
}

void migrateTo6(AppDatabase& database) {
    database.transaction([&] {
        SQLite::Database& connection = database.connection();
        runAll(connection, ledgerStatementsOfVersion(6));
        migrateLegacyLoans(connection);
        if (sql::exists(connection, "PRAGMA foreign_key_check")) {
            throw StateError(QStringLiteral("Loan migration created broken references"));
        }
    });
}

void migrateTo7(AppDatabase& database, const Clock& clock) {
    database.transaction([&] {
        SQLite::Database& connection = database.connection();
        runAll(connection, syncSchemaStatements());
        // Comes after the sync statements, which have to be in place before existing rows are
        // seeded.
        seedExistingSyncRows(connection, clock);
    });
}

}  // namespace

void createLedgerSchema(AppDatabase& database) { runAll(database.connection(), schemaStatements()); }

void upgradeLedgerSchema(AppDatabase& database, int fromVersion, int toVersion, const Clock& clock) {
    // Going from 4 to 7 runs steps 5, 6 and 7; each step relies on the schema the one before it
    // left.
    for (int version = fromVersion + 1; version <= toVersion; ++version) {
        switch (version) {
            case 2:
            case 3:
            case 4:
            case 5: runAll(database.connection(), ledgerStatementsOfVersion(version)); break;
            case 6: migrateTo6(database); break;
            case 7: migrateTo7(database, clock); break;
            default:
                throw StateError(
                    QStringLiteral("Missing migration from schema %1 to %2").arg(version - 1).arg(version));
        }
    }
}

}  // namespace fenmor
