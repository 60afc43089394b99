#include "database/sync_bookkeeping.h"

namespace fenmor {

QString localDeviceId(sql::Connection database) {
    return sql::scalarText(database, "SELECT device_id FROM sync_local WHERE singleton = 1").value_or(QString());
}

bool captureEnabled(sql::Connection database) {
    return sql::scalarInt(database, "SELECT capture_enabled FROM sync_local WHERE singleton = 1").value_or(0) == 1;
}

void setCaptureEnabled(sql::Connection database, bool enabled) {
    sql::exec(database, "UPDATE sync_local SET capture_enabled = ? WHERE singleton = 1", enabled);
}

bool needsReconciliation(sql::Connection database) {
    return sql::scalarInt(database, "SELECT needs_reconciliation FROM sync_local WHERE singleton = 1").value_or(0) ==
           1;
}

void setNeedsReconciliation(sql::Connection database, bool needed) {
    sql::exec(database, "UPDATE sync_local SET needs_reconciliation = ? WHERE singleton = 1", needed);
}

void clearSyncJournal(sql::Connection database) {
    sql::exec(database, "DELETE FROM sync_changes");
    sql::exec(database, "DELETE FROM sync_entity_heads");
    sql::exec(database, "DELETE FROM sync_aliases");
    sql::exec(database, "DELETE FROM sync_conflicts");
}

void clearSyncJournal(sql::Connection database, const QStringList& entityTypes) {
    for (const QString& type : entityTypes) {
        sql::exec(database, "DELETE FROM sync_changes WHERE entity_type = ?", type);
        sql::exec(database, "DELETE FROM sync_entity_heads WHERE entity_type = ?", type);
        sql::exec(database, "DELETE FROM sync_conflicts WHERE entity_type = ?", type);
    }
}

void resetPeerCursors(sql::Connection database) {
    sql::exec(database, "UPDATE sync_peers SET incoming_cursor = 0, outgoing_cursor = 0, last_sync_at = NULL");
}

}  // namespace fenmor
