/*
 * Stores and looks up settings as text, one row per key.
 */
#include "database/settings_table.h"

namespace fenmor {

void writeSetting(sql::Connection database, const QString& key, const QString& value) {
    // SQLite rejects this conflict target unless key is unique in the table.
    sql::exec(database,
              "INSERT INTO settings (key, value) VALUES (?, ?)"
              " ON CONFLICT(key) DO UPDATE SET value = excluded.value",
              key, value);
}

// None means either no such row or a stored NULL.
std::optional<QString> readSetting(sql::Connection database, const QString& key) {
    return sql::scalarText(database, "SELECT value FROM settings WHERE key = ?", key);
}

}  // namespace fenmor
