/*
 * Moves rows of the synced tables between SQLite and JSON and builds the SQL for it from the table
 * registry. Column order ties the parts together: the SELECT texts list table.columns in order,
 * read() takes them back by position, and the upsert has one placeholder per column in that same
 * order. An entity id is the key values joined by "|"; keyOf() makes it and keyValues() splits it
 * again for currentRow(). Delete and upsert texts are built once and found by the table's position
 * in the registry.
 */
#include "sync/sync_rows.h"

#include "core/errors.h"

namespace fenmor::sync_rows {
namespace {

std::string str(const QString& text) { return text.toStdString(); }

std::string columnList(const SyncedTable& table) { return str(table.columns.join(QStringLiteral(", "))); }

// For the key columns a and b this gives "a = ? AND b = ?". Values must be bound in keyColumns
// order, as currentRow() does.
std::string keyCondition(const SyncedTable& table) {
    std::string condition;
    for (const QString& column : table.keyColumns) {
        condition += (condition.empty() ? "" : " AND ") + str(column) + " = ?";
    }
    return condition;
}

}  // namespace

const SyncedTable& table(const QString& name) {
    const SyncedTable* found = findSyncedTable(name);
    if (found == nullptr) {
        throw StateError(QStringLiteral("Unknown synced table"));
    }
    return *found;
}

Json emptyBundle() {
    Json bundle = Json::object();
    for (const BundleParent& parent : kBundleParents) {
        bundle[parent.table] = Json::array();
    }
    return bundle;
}

// Position i of the result must hold table.columns[i], as it does in a SELECT made with
// columnList(). A query with other columns in front passes their number as `first`.
Json read(SQLite::Statement& row, const SyncedTable& table, int first) {
    Json object = Json::object();
    for (qsizetype i = 0; i < table.columns.size(); ++i) {
        const SQLite::Column column = row.getColumn(first + static_cast<int>(i));
        Json& value = object[str(table.columns[i])];
        // The type is that of the stored value in this row, not the declared type of the column.
        if (column.isInteger()) {
            value = column.getInt64();
        } else if (column.isFloat()) {
            value = column.getDouble();
        } else if (column.isNull()) {
            value = nullptr;
        } else {
            value = column.getString();
        }
    }
    return object;
}

bool isColumnValue(const Json& value) { return value.is_null() || value.is_string() || value.is_number_integer(); }

void bind(SQLite::Statement& statement, int index, const Json& value) {
    if (value.is_null()) {
        statement.bind(index);
    } else if (value.is_string()) {
        statement.bind(index, value.get_ref<const std::string&>());
    } else if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > std::uint64_t(INT64_MAX)) {
            throw FormatError(QStringLiteral("Invalid entity payload"));
        }
        statement.bind(index, static_cast<std::int64_t>(number));
    } else if (value.is_number_integer()) {
        statement.bind(index, value.get<std::int64_t>());
    } else {
        throw FormatError(QStringLiteral("Invalid entity payload"));
    }
}

// A key of the text "a" and the integer 7 gives "a|7".
QString keyOf(const SyncedTable& table, const Json& row) {
    QStringList parts;
    for (const QString& column : table.keyColumns) {
        const auto found = row.find(str(column));
        // A missing or null key column still takes its place as empty text, so a two-column key
        // keeps two parts: "a|".
        if (found == row.end() || found->is_null()) {
            parts << QString();
        } else if (found->is_string()) {
            parts << fromStd(found->get<std::string>());
        } else {
            parts << fromStd(found->dump());
        }
    }
    return parts.join(QLatin1Char('|'));
}

std::optional<QStringList> keyValues(const SyncedTable& table, const QString& entityId) {
    // A single key is taken whole, so it may contain "|" itself.
    if (table.keyColumns.size() == 1) {
        return QStringList{entityId};
    }
    const QStringList parts = entityId.split(QLatin1Char('|'));
    // For two key columns, "a|b|c" gives three parts and "a" gives one; neither names a row.
    if (parts.size() != table.keyColumns.size()) {
        return std::nullopt;
    }
    return parts;
}

std::string selectByKey(const SyncedTable& table) {
    return "SELECT " + columnList(table) + " FROM " + str(table.name) + " WHERE " + keyCondition(table);
}

std::optional<Json> currentRow(AppDatabase& database, const SyncedTable& table, const QString& entityId) {
    const std::optional<QStringList> keys = keyValues(table, entityId);
    if (!keys) {
        return std::nullopt;
    }
    SQLite::Statement row(database.connection(), selectByKey(table));
    for (qsizetype i = 0; i < keys->size(); ++i) {
        // SQLite numbers its parameters from 1, the list from 0.
        sql::bindValue(row, static_cast<int>(i) + 1, keys->at(i));
    }
    if (!row.executeStep()) {
        return std::nullopt;
    }
    return read(row, table);
}

std::string selectWhere(const SyncedTable& table, const QString& column) {
    return "SELECT " + columnList(table) + " FROM " + str(table.name) + " WHERE " + str(column) + " = ?";
}

namespace {

std::string makeDeleteByKey(const SyncedTable& table) {
    return "DELETE FROM " + str(table.name) + " WHERE " + keyCondition(table);
}

// For a table t with key id and one more column v: "INSERT INTO t (id, v) VALUES (?, ?) ON
// CONFLICT (id) DO UPDATE SET v = excluded.v". The caller binds one value per column in
// table.columns order. The table needs a column outside its key, since an empty SET list is not
// valid SQL.
std::string makeUpsert(const SyncedTable& table) {
    std::string placeholders;
    std::string updates;
    for (const QString& column : table.columns) {
        placeholders += placeholders.empty() ? "?" : ", ?";
        if (!table.keyColumns.contains(column)) {
            updates += (updates.empty() ? "" : ", ") + str(column) + " = excluded." + str(column);
        }
    }
    return "INSERT INTO " + str(table.name) + " (" + columnList(table) + ") VALUES (" + placeholders +
           ") ON CONFLICT (" + str(table.keyColumns.join(QStringLiteral(", "))) + ") DO UPDATE SET " + updates;
}

// The text of each registry table, in registry order, made once.
struct RegistryTexts {
    std::vector<std::string> deletes;
    std::vector<std::string> upserts;
};

const RegistryTexts& registryTexts() {
    // A local static is initialised once even when several threads arrive together. Both lists are
    // filled in one pass over the registry, so one index fits both.
    static const RegistryTexts texts = [] {
        RegistryTexts made;
        for (const SyncedTable& each : syncedTableColumns()) {
            made.deletes.push_back(makeDeleteByKey(each));
            made.upserts.push_back(makeUpsert(each));
        }
        return made;
    }();
    return texts;
}

// The registry position of the table of that name; StateError for any other.
std::size_t registryIndex(const SyncedTable& table) {
    const std::vector<SyncedTable>& all = syncedTableColumns();
    // Looks the table up by name first, so a caller's own copy of an entry also finds its
    // position; the subtraction needs a pointer into this very vector. The parameter hides the
    // function table(), hence the qualified name.
    return static_cast<std::size_t>(&sync_rows::table(table.name) - all.data());
}

}  // namespace

const std::string& deleteByKey(const SyncedTable& table) { return registryTexts().deletes.at(registryIndex(table)); }

std::string deleteWhere(const SyncedTable& table, const QString& column) {
    return "DELETE FROM " + str(table.name) + " WHERE " + str(column) + " = ?";
}

const std::string& upsert(const SyncedTable& table) { return registryTexts().upserts.at(registryIndex(table)); }

// A missing member or one of another type gives none instead of an error, so the caller decides
// what that means.
std::optional<QString> textOf(const Json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) {
        return std::nullopt;
    }
    return fromStd(found->get<std::string>());
}

}  // namespace fenmor::sync_rows
