#pragma once
// Ledger rows as device sync reads and writes them: ordered JSON objects with
// the registry's columns, and the statements over one synced table. The
// statements' table and column names come from the registry alone; every
// value is bound.

#include <QString>
#include <SQLiteCpp/Statement.h>
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "database/app_database.h"
#include "database/sql.h"

#include "core/json.h"
#include "database/sync_schema.h"

namespace fenmor::sync_rows {

// The registry entry of a synced table; a StateError for any other name
// (callers validate received names first).
const SyncedTable& table(const QString& name);

// The child tables of an entry and the column that names the entry, in bundle order.
struct BundleParent {
    const char* table;
    const char* parentColumn;
};
inline constexpr std::array<BundleParent, 3> kBundleParents = {{
    {"postings", "entry_id"},
    {"loans", "principal_entry_id"},
    {"loan_repayment_links", "entry_id"},
}};

// {"postings": [], "loans": [], "loan_repayment_links": []}.
Json emptyBundle();

// The row's columns `table.columns` read from `row` starting at `first`.
Json read(SQLite::Statement& row, const SyncedTable& table, int first = 0);
// Binds a JSON integer, text or null; anything else is FormatError "Invalid entity payload".
void bind(SQLite::Statement& statement, int index, const Json& value);
// Whether the value can be written to a ledger column (integer, text or null).
bool isColumnValue(const Json& value);

// The entity key of a row: the key column, or the key columns joined with "|".
QString keyOf(const SyncedTable& table, const Json& row);
// The key values of an entity id; none when a two-column key does not split
// into exactly two parts.
std::optional<QStringList> keyValues(const SyncedTable& table, const QString& entityId);

// "SELECT <columns> FROM <table>" + " WHERE <key> = ? [AND ...]".
std::string selectByKey(const SyncedTable& table);
std::string selectWhere(const SyncedTable& table, const QString& column);
// The record's row as it stands on this connection; none when the entity id
// does not fit the table's key or no row has it.
std::optional<Json> currentRow(AppDatabase& database, const SyncedTable& table, const QString& entityId);
// The texts of a registry table, made once (a batch asks for them per row).
const std::string& deleteByKey(const SyncedTable& table);
std::string deleteWhere(const SyncedTable& table, const QString& column);
// Insert of every column; on a conflict of the key every other column takes
// the incoming value.
const std::string& upsert(const SyncedTable& table);

// Statements kept prepared while a batch or a resolution runs, so that a
// thousand records do not parse the same SQL a thousand times. Each helper
// resets its statement after use, so none holds a read open; clear() runs
// before the work's public call returns, so none outlives it, unless the
// owner keeps them for its next call (resetAll() then), as the sync worker's
// engine does over the connection it alone uses: preparing an upsert compiles
// the triggers of its table, which cost milliseconds per batch.
class StatementSet {
public:
    explicit StatementSet(AppDatabase& database) : database_(database) {}
    ~StatementSet() { clear(); }
    StatementSet(const StatementSet&) = delete;
    StatementSet& operator=(const StatementSet&) = delete;

    // The statement of that text, reset, with no values bound.
    SQLite::Statement& get(const std::string& text) {
        std::unique_ptr<SQLite::Statement>& slot = statements_[text];
        if (!slot) {
            slot = std::make_unique<SQLite::Statement>(database_.connection(), text);
        } else {
            slot->reset();
            slot->clearBindings();
        }
        return *slot;
    }

    template <class... Args>
    int exec(const std::string& text, const Args&... args) {
        SQLite::Statement& statement = get(text);
        sql::bindAll(statement, args...);
        const int changed = statement.exec();
        statement.reset();
        return changed;
    }

    template <class... Args>
    bool exists(const std::string& text, const Args&... args) {
        SQLite::Statement& statement = get(text);
        sql::bindAll(statement, args...);
        const bool found = statement.executeStep();
        statement.reset();
        return found;
    }

    template <class... Args>
    std::optional<QString> scalarText(const std::string& text, const Args&... args) {
        SQLite::Statement& statement = get(text);
        sql::bindAll(statement, args...);
        std::optional<QString> value = statement.executeStep() ? sql::optionalText(statement, 0) : std::nullopt;
        statement.reset();
        return value;
    }

    void clear() { statements_.clear(); }

    // Every statement reset, with no values bound: none holds a read open,
    // even one whose step failed.
    void resetAll() {
        for (auto& [text, statement] : statements_) {
            statement->tryReset();
            statement->clearBindings();
        }
    }

private:
    AppDatabase& database_;
    std::map<std::string, std::unique_ptr<SQLite::Statement>> statements_;
};

// Text of a JSON value when it is a string.
std::optional<QString> textOf(const Json& object, const char* key);

}  // namespace fenmor::sync_rows
