/*
 * Reads and writes two SQLite tables over the connection the object holds: the single sync_local
 * row with this device's identity and switches, and one sync_peers row per paired device. The
 * lists of devices go through peers(), which puts a tail behind a shared column list and maps each
 * row with peerOf. Trust has no flag of its own: a device is trusted while its revoked_at is NULL,
 * which revoke() sets and addOrRenew() clears. Nothing is cached, so each read sees the tables as
 * the connection sees them at that moment.
 */
#include "database/sync_peer_store.h"

namespace fenmor {

namespace {

// peerOf reads these columns by position, so a column added or moved here needs the same change
// there. The trailing space keeps the appended WHERE or ORDER BY apart from the table name.
const std::string kPeerColumns =
    "SELECT device_id, device_name, platform, endpoint, paired_at, last_seen_at, last_sync_at, revoked_at, "
    "incoming_cursor, outgoing_cursor, send_counter, receive_counter FROM sync_peers ";

SyncPeer peerOf(SQLite::Statement& row) {
    SyncPeer peer;
    peer.deviceId = sql::text(row, 0);
    peer.deviceName = sql::text(row, 1);
    peer.platform = sql::text(row, 2);
    peer.endpoint = sql::optionalText(row, 3);
    peer.pairedAt = sql::text(row, 4);
    peer.lastSeenAt = sql::optionalText(row, 5);
    peer.lastSyncAt = sql::optionalText(row, 6);
    peer.revokedAt = sql::optionalText(row, 7);
    peer.incomingCursor = sql::integer(row, 8);
    peer.outgoingCursor = sql::integer(row, 9);
    peer.sendCounter = sql::integer(row, 10);
    peer.receiveCounter = sql::integer(row, 11);
    return peer;
}

}  // namespace

// ---- this device ------------------------------------------------------------

std::optional<QString> SyncPeerReader::localDeviceId() const {
    return sql::scalarText(database_, "SELECT device_id FROM sync_local WHERE singleton = 1");
}

std::optional<QString> SyncPeerReader::localDeviceName() const {
    return sql::scalarText(database_, "SELECT device_name FROM sync_local WHERE singleton = 1");
}

// SQLite counts a matched row as changed even when the new name equals the old one, so renaming to
// the same name still gives true.
bool SyncPeerStore::setLocalDeviceName(const QString& name) {
    return sql::exec(database_, "UPDATE sync_local SET device_name = ? WHERE singleton = 1", name) > 0;
}

// A missing row reads as off, and so it does for the two flags below.
bool SyncPeerReader::enabled() const {
    return sql::scalarInt(database_, "SELECT enabled FROM sync_local WHERE singleton = 1").value_or(0) == 1;
}

void SyncPeerStore::setEnabled(bool enabled) {
    sql::exec(database_, "UPDATE sync_local SET enabled = ? WHERE singleton = 1", enabled);
}

// Agrees with the capture triggers on a missing row: their subquery is then NULL, NULL = 1 is not
// true, and nothing is journaled.
bool SyncPeerReader::captureEnabled() const {
    return sql::scalarInt(database_, "SELECT capture_enabled FROM sync_local WHERE singleton = 1").value_or(0) == 1;
}

void SyncPeerStore::setCaptureEnabled(bool enabled) {
    sql::exec(database_, "UPDATE sync_local SET capture_enabled = ? WHERE singleton = 1", enabled);
}

bool SyncPeerReader::needsReconciliation() const {
    return sql::scalarInt(database_, "SELECT needs_reconciliation FROM sync_local WHERE singleton = 1").value_or(0) ==
           1;
}

void SyncPeerStore::setNeedsReconciliation(bool needed) {
    sql::exec(database_, "UPDATE sync_local SET needs_reconciliation = ? WHERE singleton = 1", needed);
}

// ---- paired devices -----------------------------------------------------------

std::vector<SyncPeer> SyncPeerReader::peers(const std::string& where) const {
    // `where` becomes part of the SQL text and nothing is bound to it, so callers pass fixed text
    // only. A lookup by value binds it instead, as trustedPeer does.
    std::vector<SyncPeer> result;
    auto rows = sql::query(database_, kPeerColumns + where);
    while (rows.executeStep()) result.push_back(peerOf(rows));
    return result;
}

std::optional<SyncPeer> SyncPeerReader::trustedPeer(const QString& deviceId) const {
    auto row = sql::query(database_, kPeerColumns + "WHERE device_id = ? AND revoked_at IS NULL", deviceId);
    // device_id is the primary key, so a single step finds the one possible row.
    if (!row.executeStep()) return std::nullopt;
    return peerOf(row);
}

bool SyncPeerReader::isTrusted(const QString& deviceId) const {
    return sql::exists(database_, "SELECT 1 FROM sync_peers WHERE device_id = ? AND revoked_at IS NULL", deviceId);
}

bool SyncPeerReader::hasTrustedPeers() const {
    return sql::exists(database_, "SELECT 1 FROM sync_peers WHERE revoked_at IS NULL");
}

int SyncPeerReader::trustedPeerCount() const {
    return int(sql::scalarInt(database_, "SELECT COUNT(*) FROM sync_peers WHERE revoked_at IS NULL").value_or(0));
}

std::vector<SyncPeer> SyncPeerReader::trustedPeersNewestFirst() const {
    return peers("WHERE revoked_at IS NULL ORDER BY paired_at DESC");
}

// The upsert in addOrRenew keeps a row's rowid, so a device that is paired again stays at its
// first place in this order.
std::vector<SyncPeer> SyncPeerReader::trustedPeers() const { return peers("WHERE revoked_at IS NULL ORDER BY rowid"); }

std::vector<SyncPeer> SyncPeerReader::allPeers() const { return peers("ORDER BY rowid"); }

QHash<QString, QString> SyncPeerReader::peerNames() const {
    QHash<QString, QString> names;
    auto rows = sql::query(database_, "SELECT device_id, device_name FROM sync_peers");
    while (rows.executeStep()) names.insert(sql::text(rows, 0), sql::text(rows, 1));
    return names;
}

void SyncPeerStore::addOrRenew(const QString& deviceId, const QString& deviceName, const QString& platform,
                               const QString& pairedAt) {
    // The update branch leaves paired_at, both cursors and both counters alone. Counters that must
    // start over need a separate resetCounters call.
    sql::exec(database_,
              "INSERT INTO sync_peers (device_id, device_name, platform, endpoint, paired_at) VALUES (?, ?, ?, NULL, ?)"
              " ON CONFLICT (device_id) DO UPDATE SET device_name = excluded.device_name,"
              " platform = excluded.platform, endpoint = NULL, revoked_at = NULL",
              deviceId, deviceName, platform, pairedAt);
}

void SyncPeerStore::revoke(const QString& deviceId, const QString& revokedAt) {
    // The row stays, so allPeers and peerNames still find the device and a later pairing can pick
    // up its cursors.
    sql::exec(database_, "UPDATE sync_peers SET revoked_at = ? WHERE device_id = ?", revokedAt, deviceId);
}

void SyncPeerStore::resetCounters(const QString& deviceId) {
    sql::exec(database_, "UPDATE sync_peers SET receive_counter = 0, send_counter = 0 WHERE device_id = ?", deviceId);
}

void SyncPeerStore::recordExchange(const QString& deviceId, qint64 receiveCounter, qint64 sendCounter,
                                   qint64 incomingCursor, qint64 outgoingCursor, const QString& at) {
    // Binding is by position and four neighbouring values are all qint64, so a swapped pair would
    // compile; keep the argument order equal to the order of the placeholders. `at` is bound
    // twice, once for each timestamp.
    sql::exec(database_,
              "UPDATE sync_peers SET receive_counter = ?, send_counter = ?, incoming_cursor = ?, "
              "outgoing_cursor = ?, last_seen_at = ?, last_sync_at = ? WHERE device_id = ?",
              receiveCounter, sendCounter, incomingCursor, outgoingCursor, at, at, deviceId);
}

void SyncPeerStore::recordSeen(const QString& deviceId, qint64 receiveCounter, qint64 sendCounter, const QString& at) {
    sql::exec(database_,
              "UPDATE sync_peers SET receive_counter = ?, send_counter = ?, last_seen_at = ? WHERE device_id = ?",
              receiveCounter, sendCounter, at, deviceId);
}

void SyncPeerStore::resetCursors() {
    // Without a WHERE this reaches revoked devices too, so one that is paired again later also
    // starts at 0. The message counters are not journal positions and stay.
    sql::exec(database_, "UPDATE sync_peers SET incoming_cursor = 0, outgoing_cursor = 0, last_sync_at = NULL");
}

int SyncPeerStore::clampOutgoingCursors(qint64 latest) {
    // With latest = 50, a cursor of -3 becomes 0 here and one of 80 becomes 50 below, so the
    // result is 2. While latest is not negative, no row can match both updates and be counted
    // twice.
    int moved = sql::exec(database_, "UPDATE sync_peers SET outgoing_cursor = 0 WHERE outgoing_cursor < 0");
    moved +=
        sql::exec(database_, "UPDATE sync_peers SET outgoing_cursor = ? WHERE outgoing_cursor > ?", latest, latest);
    return moved;
}

std::optional<qint64> SyncPeerReader::smallestTrustedOutgoingCursor() const {
    // MIN over no rows gives one row holding NULL, so the empty result rests on scalarInt reading
    // that NULL as no value.
    return sql::scalarInt(database_, "SELECT MIN(outgoing_cursor) FROM sync_peers WHERE revoked_at IS NULL");
}

}  // namespace fenmor
