#pragma once
// Every row of every table of a ledger, for "nothing changed" checks over a
// repository a test did not build itself (the UI fixtures).

#include <map>
#include <string>
#include <vector>

#include "database/app_database.h"
#include "database/sql.h"

namespace fenmor::testing {

inline std::map<std::string, std::string> ledgerFingerprint(AppDatabase& database) {
    std::map<std::string, std::string> result;
    std::vector<std::string> tables;
    for (auto names = sql::query(database,
                                 "SELECT name FROM sqlite_master WHERE type = 'table'"
                                 " AND name NOT LIKE 'sqlite_%' ORDER BY name");
         names.executeStep();) {
        tables.push_back(sql::text(names, 0).toStdString());
    }
    for (const std::string& table : tables) {
        std::string dump;
        // The table name comes from sqlite_master, not from input.
        auto rows = sql::query(database, "SELECT * FROM \"" + table + "\" ORDER BY rowid");
        while (rows.executeStep()) {
            for (int column = 0; column < rows.getColumnCount(); ++column) {
                dump += rows.getColumn(column).isNull() ? "<null>" : rows.getColumn(column).getString();
                dump += '|';
            }
            dump += '\n';
        }
        result[table] = dump;
    }
    return result;
}

}  // namespace fenmor::testing
