#pragma once
// The two bookkeeping tables of device sync: this device's own row
// (sync_local: its id and name, whether sync is on, the capture switch and the
// reconciliation flag) and the paired devices (sync_peers: their names, the
// message counters and the journal cursors). Every statement on either table
// is here; the store runs them on the connection it is given, inside that
// connection's transaction when one is open, so the worker and the UI thread
// each use one over their own connection: the worker the store, the UI
// thread its reading half, SyncPeerReader. It sits beside the database
// code because the journal seed of the upgrade (sync_schema.h) and the bulk
// operations' switches (sync_bookkeeping.h) read the same row.

#include <QHash>
#include <QString>
#include <optional>
#include <vector>

#include "database/sql.h"

namespace fenmor {

// One paired device as sync_peers keeps it.
struct SyncPeer {
    QString deviceId;
    QString deviceName;
    QString platform;
    std::optional<QString> endpoint;
    QString pairedAt;
    std::optional<QString> lastSeenAt;
    std::optional<QString> lastSyncAt;
    std::optional<QString> revokedAt;
    qint64 incomingCursor = 0;
    qint64 outgoingCursor = 0;
    qint64 sendCounter = 0;
    qint64 receiveCounter = 0;
};

// The reads of both tables: all that the UI thread runs on its connection
// (SyncService::peers()), so that a page or the hub holding one cannot write.
class SyncPeerReader {
public:
    explicit SyncPeerReader(sql::Connection database) : database_(database) {}

    // ---- this device --------------------------------------------------------

    // None when the row is missing (a ledger file without the sync tables'
    // seed row); callers say what that means for them.
    std::optional<QString> localDeviceId() const;
    std::optional<QString> localDeviceName() const;
    bool enabled() const;
    bool captureEnabled() const;
    bool needsReconciliation() const;

    // ---- paired devices -----------------------------------------------------

    // The device's row while it is trusted (paired and not revoked).
    std::optional<SyncPeer> trustedPeer(const QString& deviceId) const;
    bool isTrusted(const QString& deviceId) const;
    bool hasTrustedPeers() const;
    int trustedPeerCount() const;
    // The trusted devices, most recently paired first.
    std::vector<SyncPeer> trustedPeersNewestFirst() const;
    // The trusted devices in the order they were first paired.
    std::vector<SyncPeer> trustedPeers() const;
    // Every device ever paired, revoked ones too, in the order first paired.
    std::vector<SyncPeer> allPeers() const;
    // Device id to name, revoked devices too.
    QHash<QString, QString> peerNames() const;
    // The smallest outgoing cursor of the trusted devices; none without one.
    std::optional<qint64> smallestTrustedOutgoingCursor() const;

protected:
    sql::Connection database_;

private:
    std::vector<SyncPeer> peers(const std::string& where) const;
};

// The reads and the writes.
class SyncPeerStore : public SyncPeerReader {
public:
    explicit SyncPeerStore(sql::Connection database) : SyncPeerReader(database) {}

    // ---- this device --------------------------------------------------------

    // False when there is no row to rename.
    bool setLocalDeviceName(const QString& name);
    void setEnabled(bool enabled);
    void setCaptureEnabled(bool enabled);
    void setNeedsReconciliation(bool needed);

    // ---- paired devices -----------------------------------------------------

    // Pairs the device or pairs it again: a revoked device becomes trusted,
    // and a device paired before keeps its first pairing time and cursors.
    void addOrRenew(const QString& deviceId, const QString& deviceName, const QString& platform,
                    const QString& pairedAt);
    void revoke(const QString& deviceId, const QString& revokedAt);
    // The counters belonged to an earlier secret.
    void resetCounters(const QString& deviceId);
    // After a served exchange: the counters of both directions, where each
    // journal stands for the device, and when.
    void recordExchange(const QString& deviceId, qint64 receiveCounter, qint64 sendCounter, qint64 incomingCursor,
                        qint64 outgoingCursor, const QString& at);
    // After a served request that moved no journal.
    void recordSeen(const QString& deviceId, qint64 receiveCounter, qint64 sendCounter, const QString& at);
    // Every device starts again from the beginning of both journals.
    void resetCursors();
    // Outgoing cursors below zero or past `latest` are put back into
    // [0, latest]; the number of devices whose cursor moved.
    int clampOutgoingCursors(qint64 latest);
};

}  // namespace fenmor
