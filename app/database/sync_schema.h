#pragma once
// The change journal that paired devices exchange: the seven sync tables, the
// capture triggers that fill the journal inside the writer's own transaction,
// and the one registry of synced tables and columns that the triggers, the
// journal seed and device sync all read.

#include <QString>
#include <QStringList>
#include <SQLiteCpp/Database.h>
#include <string>
#include <vector>

#include "core/clock.h"

namespace fenmor {

// One synced ledger table.
struct SyncedTable {
    QString name;            // the table, also the journal's entity_type
    QStringList columns;     // every column, in table order: the payload members in payload order
    QStringList keyColumns;  // the entity key: these columns' values joined with "|"
    QString groupColumn;     // the column holding the entry id of the row's group; empty: no group
};

// The ten synced tables in journal order.
const std::vector<SyncedTable>& syncedTableColumns();
// Device sync's name for the same registry.
inline const std::vector<SyncedTable>& syncTableColumns() { return syncedTableColumns(); }
// The registry entry of `table`, or nullptr when the table is not synced.
const SyncedTable* findSyncedTable(const QString& table);

// The fifteen settings keys that travel with sync, in order; every other key
// stays on this device.
const QStringList& syncedSettingKeys();
bool isSyncedSettingKey(const QString& key);

// The statements that create the sync tables, insert the local device row and
// create the capture triggers (three per synced table: insert, update,
// delete), in the order they run.
const std::vector<std::string>& syncSchemaStatements();

// Journals every existing ledger row as a "create" and points its head at
// it. Only the upgrade to version 7 runs this, inside its transaction, right
// after the sync tables were created (so no head exists yet).
void seedExistingSyncRows(SQLite::Database& database, const Clock& clock);

}  // namespace fenmor
