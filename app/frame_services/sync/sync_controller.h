#pragma once
// The one object through which the application reaches device sync. It owns
// the sync service (sync/sync_service.h: the UI connection's engine and the
// sync worker), the hub, the peer-secret store and the (inert) discovery and
// client objects; it keeps the two sync switches, starts and stops the hub,
// follows the network while the app is in the foreground, re-announces the
// hub shortly after this device's own journal grew, and runs the maintenance
// operations of the diagnostics page. It runs no statement itself: what it
// reads or writes of the sync tables it asks the service.
//
// Everything runs on the UI thread except the writes: this device's name and
// sync switch, a revocation, the maintenance steps and "Merge from trusted
// device" run on the sync worker (a connection of its own, one job at a
// time), as the hub's "/sync" apply does (whose request the hub's openers
// read and whose reply the thread pool seals), and the automatic-sync switch
// is stored through the ledger writer; their futures report back on the UI
// thread. The timers are ui::UiTimer, so tests move
// them by hand; the network (interfaces, port, announcement target), the
// clock and the host name come from an Environment, so nothing in a test
// reaches a real adapter or broadcasts.

#include <QFuture>
#include <QHash>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "core/clock.h"
#include "core/errors/sync_refused.h"
#include "core/utc_time.h"
#include "database/app_database.h"
#include "frame_services/sync/lan_sync_hub.h"
#include "repositories/ui_ledger.h"
#include "sync/sync_engine.h"
#include "sync/sync_peer_state.h"
#include "sync/sync_protocol.h"

namespace fenmor {

class DiagnosticEventLog;
class SecureStore;
class SecurePeerSecretStore;
class SyncService;
class LanDiscovery;
class LanSyncClient;
class PairingCodeConnector;
namespace ui {
class UiTimer;
}

// The order matters: the status labels are indexed by it.
enum class SyncHealth { disabled, synced, syncing, issue, offline, conflicts };

struct SyncStatusSnapshot {
    SyncHealth health = SyncHealth::disabled;
    int trustedDevices = 0;
    int reachableDevices = 0;
    int pendingOutgoing = 0;
    int pendingAttachments = 0;
    int conflicts = 0;
    std::optional<UtcTime> lastSuccessfulSync;
    std::optional<UtcTime> lastAttemptAt;
    std::optional<QString> singleDeviceName;
};

struct SyncDeviceDiagnostic {
    QString name;
    QString platform;
    std::optional<QString> endpoint;
    std::optional<QString> lastSeen;  // stored ISO-8601 UTC text, unchanged
    std::optional<QString> lastSync;
    bool revoked = false;
    std::optional<SyncPeerState> state;
};

struct SyncDiagnosticsSnapshot {
    SyncStatusSnapshot status;
    QList<SyncDeviceDiagnostic> devices;
    int outbox = 0;
    int tombstones = 0;
    int schema = AppDatabase::schemaVersion;  // the ledger schema the migrations bring a file to
    int protocol = syncprotocol::kProtocolVersion;
    std::optional<UtcTime> lastFailedAt;
    std::optional<QString> endpoint;
    std::optional<QString> interfaceName;
};

class SyncController : public QObject {
    Q_OBJECT
public:
    // What the controller reaches outside the ledger. The product's default
    // lists the real interfaces and uses the system's secure store.
    struct Environment {
        std::shared_ptr<SecureStore> secureStore;
        LanSyncHub::Network network;
        // Every address of every interface, unfiltered; the identity uses the usable ones.
        InterfaceSource interfaces;
        const Clock* clock = nullptr;
        std::function<QString()> hostName;
        static Environment system();
    };

    // `sync` is the sync service over the repository's connection (made
    // where the application is wired); none without a repository.
    SyncController(UiLedger repository, std::unique_ptr<SyncService> sync, DiagnosticEventLog* eventLog,
                   QObject* parent = nullptr);
    SyncController(UiLedger repository, std::unique_ptr<SyncService> sync, DiagnosticEventLog* eventLog,
                   Environment environment, QObject* parent = nullptr);
    ~SyncController() override;

    // Reads the sync state and starts what is enabled; fails on a database error.
    virtual void initialize();
    // Stops everything; no listener is called afterwards.
    virtual void close();
    virtual void onAppResumed();
    virtual void onAppPaused();
    // Completes at once: the desktop is always the hub and never pulls from a peer.
    virtual void syncTrustedOnForeground(bool force = false);

    // The two switches of the sync center.
    void setEnabled(bool value);
    // Starts the hub when sync is on and the hub does not serve yet (there
    // was no local network when sync was switched on or the app started);
    // true when it serves. A failure stays the last error.
    bool startHubIfStopped();
    void setAutoSyncEnabled(bool value);
    // The status sheet's "Sync now": announces the hub again; returns 0.
    int syncAllNow();
    void revoke(const QString& deviceId);
    // "Merge from trusted device" after a local reset: the re-seeding and the
    // cleared mark on the sync worker, then the state here.
    QFuture<void> resumeAfterReset();
    void refreshReconciliation();
    // The two maintenance steps of the diagnostics page, each in one
    // transaction on the sync worker. "A sync is already running" (in the
    // future) while either runs.
    QFuture<SyncRepairResult> repairSyncState();
    QFuture<SyncRepairResult> rebuildSyncIndex();
    void clearSyncErrors();
    void recordConflictResolved(const QString& deviceId, bool recoveryPointCreated);
    QString localNetworkPermission() const { return QStringLiteral("notNeeded"); }
    void stopDiscovery();
    int consecutiveAutoFailures() const;

    // What the platform reports on a connectivity change ("wifi", "ethernet",
    // "none", ...). Ignored unless the controller is watching the network.
    void onConnectivityChanged(const QStringList& results);

    SyncStatusSnapshot statusSnapshot() const;
    SyncDiagnosticsSnapshot diagnostics() const;

    // "name:address" of every usable private address, sorted, joined by "|".
    static QString networkIdentity(const QList<HubInterface>& all);

    // The hub's ranked candidate interfaces, as the sync center's chooser lists them.
    QList<HubInterface> localInterfaces() const {
        return environment_.network.interfaces ? environment_.network.interfaces() : QList<HubInterface>();
    }
    // The controller's clock, which the pairing page counts down on.
    const Clock& clock() const { return clock_; }

    SyncService* service() const { return sync_.get(); }
    LanSyncHub* hub() const { return hub_.get(); }
    LanDiscovery* discovery() const { return discovery_.get(); }
    LanSyncClient* client() const { return client_.get(); }
    PairingCodeConnector* codeConnector() const { return codeConnector_.get(); }
    UiLedger repository() const { return repository_; }

    bool isEnabled() const { return enabled_; }
    bool isAutoSyncEnabled() const { return autoSyncEnabled_; }
    bool isSyncing() const { return syncing_; }
    bool isMaintenanceRunning() const { return maintenanceRunning_; }
    bool needsReconciliation() const { return needsReconciliation_; }
    const std::optional<QString>& lastError() const { return lastError_; }
    // The reason the last error carries, set and cleared with it.
    std::optional<SyncRefusal> lastErrorReason() const {
        return lastError_ ? std::optional(lastErrorReason_) : std::nullopt;
    }
    // The record the last error names (a phone's record the ledger refused),
    // set and cleared with it.
    std::optional<RefusedRecord> lastErrorRecord() const { return lastError_ ? lastErrorRecord_ : std::nullopt; }
    const std::optional<UtcTime>& lastAttemptAt() const { return lastAttemptAt_; }
    const QHash<QString, SyncPeerState>& peerStates() const { return peerStates_; }
    const std::optional<QString>& currentNetworkIdentity() const { return networkIdentity_; }
    qint64 lastLocalSequence() const { return lastLocalSequence_; }
    bool isForeground() const { return foreground_; }
    bool isClosed() const { return closed_; }
    // Whether the identity poll and the connectivity watch run.
    bool isWatchingNetwork() const;

signals:
    // Any status change; listeners re-read what they show.
    void changed();

protected:
    UiLedger repository_;
    DiagnosticEventLog* eventLog_;
    bool foreground_ = true;
    bool closed_ = false;

private:
    bool watching() const { return enabled_ && autoSyncEnabled_ && foreground_ && !closed_; }
    void notify();
    void start();
    void watchNetwork();
    void stopWatching();
    void checkNetworkIdentity();
    void scheduleNetworkRecovery();
    void syncChangedData();
    void record(int code, const QString& deviceId);
    // A queued write of the sync rows failed after the call returned: said as the last error.
    void writeFailed(const std::exception& error);
    // One maintenance step of the service, while no other runs.
    QFuture<SyncRepairResult> maintenance(QFuture<SyncRepairResult> (SyncService::*step)(), bool ledgerChanged);

    Environment environment_;
    const Clock& clock_;
    std::unique_ptr<LanDiscovery> discovery_;
    std::unique_ptr<SecurePeerSecretStore> secrets_;
    std::unique_ptr<SyncService> sync_;
    std::unique_ptr<LanSyncHub> hub_;
    std::unique_ptr<LanSyncClient> client_;
    std::unique_ptr<PairingCodeConnector> codeConnector_;

    bool enabled_ = false;
    bool autoSyncEnabled_ = true;
    bool syncing_ = false;
    bool maintenanceRunning_ = false;
    bool needsReconciliation_ = false;
    bool identityCheckRunning_ = false;
    bool connectivitySubscribed_ = false;
    std::optional<QString> lastError_;
    SyncRefusal lastErrorReason_ = SyncRefusal::syncRejected;
    std::optional<RefusedRecord> lastErrorRecord_;
    void keepError(const std::exception& error);
    // The hub refused a trusted device's "/sync": kept as the last error
    // when its reason is one the user can act on.
    void peerRefused(const std::exception& error);
    std::optional<UtcTime> lastAttemptAt_;
    std::optional<UtcTime> lastFailedAt_;
    std::optional<UtcTime> lastResumeAt_;
    QHash<QString, SyncPeerState> peerStates_;
    QHash<QString, UtcTime> attemptTimes_;
    QHash<QString, int> autoFailures_;
    std::optional<QString> networkIdentity_;
    std::optional<QStringList> lastConnectivity_;
    qint64 lastLocalSequence_ = 0;

    std::unique_ptr<ui::UiTimer> autoAttemptTimer_;
    std::unique_ptr<ui::UiTimer> recoveryTimer_;
    std::unique_ptr<ui::UiTimer> identityTimer_;
    std::unique_ptr<ui::UiTimer> debounceTimer_;
    QMetaObject::Connection changesSubscription_;
    QList<QMetaObject::Connection> relays_;
};

}  // namespace fenmor
