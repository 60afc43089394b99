#include "database/sync_bookkeeping.h"

#include "database/suspended_triggers.h"
#include "database/sync_peer_store.h"

namespace fenmor {

// The two bookkeeping tables belong to the peer store; these are the
// journal's switches as the bulk operations name them.
QString localDeviceId(sql::Connection database) { return SyncPeerStore(database).localDeviceId().value_or(QString()); }

bool captureEnabled(sql::Connection database) { return SyncPeerStore(database).captureEnabled(); }

void setCaptureEnabled(sql::Connection database, bool enabled) { SyncPeerStore(database).setCaptureEnabled(enabled); }

bool needsReconciliation(sql::Connection database) { return SyncPeerStore(database).needsReconciliation(); }

void setNeedsReconciliation(sql::Connection database, bool needed) {
    SyncPeerStore(database).setNeedsReconciliation(needed);
}

void clearSyncJournal(sql::Connection database) {
    // With a trigger on the journal a DELETE of every row goes row by row; on
    // a table without one SQLite frees the pages whole, some ten times faster
    // on a large journal. So the count triggers step aside while the journal
    // and its counts are emptied together, inside a savepoint that puts them
    // back or, on a failure, rolls all three steps back.
    SQLite::Database& connection = database.get();
    connection.exec("SAVEPOINT fenmor_clear_journal");
    try {
        SuspendedTriggers counting(connection, {"sync_changes"});
        connection.exec("DELETE FROM sync_changes");
        connection.exec("DELETE FROM sync_change_blocks");
        counting.restore();
        connection.exec("RELEASE fenmor_clear_journal");
    } catch (...) {
        connection.tryExec("ROLLBACK TO fenmor_clear_journal");
        connection.tryExec("RELEASE fenmor_clear_journal");
        throw;
    }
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

void resetPeerCursors(sql::Connection database) { SyncPeerStore(database).resetCursors(); }

qint64 liveJournalRowsAfter(sql::Connection database, qint64 cursor) {
    // SQLite's >> keeps the sign, so a negative cursor has a block of its own
    // below every row. The bound past the cursor's block wraps only for a
    // cursor beyond any sequence SQLite can give, where both parts are zero.
    static const std::string statement = [] {
        const std::string bits = std::to_string(journalBlockBits);
        return "SELECT (SELECT COALESCE(SUM(live), 0) FROM sync_change_blocks WHERE block > ?1 >> " + bits +
               "), (SELECT COUNT(*) FROM sync_changes INDEXED BY sync_changes_live"
               " WHERE superseded = 0 AND sequence > ?1 AND sequence < ((?1 >> " +
               bits + ") + 1) << " + bits + ")";
    }();
    auto counts = sql::query(database, statement, cursor);
    if (!counts.executeStep()) return 0;
    return sql::integer(counts, 0) + sql::integer(counts, 1);
}

}  // namespace fenmor
