#include "database/suspended_triggers.h"

#include <SQLiteCpp/Statement.h>

#include "core/errors.h"

namespace fenmor {
namespace {

// An identifier as a quoted SQL name. Only names the schema itself lists
// pass through here.
std::string quoted(const std::string& name) {
    std::string result = "\"";
    for (const char c : name) {
        result += c;
        if (c == '"') result += '"';
    }
    return result + "\"";
}

}  // namespace

SuspendedTriggers::SuspendedTriggers(SQLite::Database& connection, const std::vector<std::string>& tables)
    : connection_(connection) {
    for (const char* schema : {"main", "temp"}) {
        SQLite::Statement list(connection_, std::string("SELECT name, tbl_name, sql FROM ") + schema +
                                                ".sqlite_master WHERE type = 'trigger' ORDER BY rowid");
        while (list.executeStep()) {
            const std::string table = list.getColumn(1).getString();
            bool listed = false;
            for (const std::string& candidate : tables) listed = listed || candidate == table;
            if (listed) {
                triggers_.push_back({schema, list.getColumn(0).getString(), list.getColumn(2).getString()});
            }
        }
    }
    for (const Trigger& trigger : triggers_) {
        connection_.exec("DROP TRIGGER " + trigger.schema + "." + quoted(trigger.name));
    }
}

void SuspendedTriggers::restore() {
    if (restored_) return;
    restored_ = true;
    static const std::string prefix = "CREATE TRIGGER ";
    for (const Trigger& trigger : triggers_) {
        if (trigger.schema == "main") {
            connection_.exec(trigger.sql);
            continue;
        }
        // The temporary schema keeps its CREATE text without the TEMP word;
        // run as it stands, it would make the trigger part of the ledger file.
        if (trigger.sql.compare(0, prefix.size(), prefix) != 0) {
            throw StateError(QStringLiteral("Cannot recreate trigger ") + QString::fromStdString(trigger.name));
        }
        connection_.exec("CREATE TEMP TRIGGER " + trigger.sql.substr(prefix.size()));
    }
}

}  // namespace fenmor
