#pragma once
// Device sync on the UI thread: the one owner of the UI connection's sync
// engine and of the sync worker. What the pages, the controller, the hub's
// handlers and the notification service read or write of the sync tables
// they ask here: a read at once on the UI connection (engine() and peers(),
// which only read, and attachments() for one file chunk), every write as a
// job on the sync worker that reports back with a future.
//
// The worker runs one job at a time in the order asked (sync_engine_worker.h);
// each future reports the result (or the error) once the job's transaction
// committed (or rolled back) and the change signal was posted to the
// repository's thread.

#include <QFuture>
#include <QHash>
#include <QString>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "core/clock.h"
#include "core/json.h"
#include "database/sync_peer_store.h"
#include "sync/sync_attachment_store.h"
#include "sync/sync_change.h"
#include "sync/sync_engine.h"

namespace fenmor {

class AppDatabase;
class FinanceRepository;
class SyncEngineWorker;

class SyncService {
public:
    // `connection` is the UI thread's connection to the ledger (the
    // repository's own), handed in once by whoever wires the application;
    // the repository gives the integrity check, the recovery point and the
    // change signal. Both must outlive the service.
    SyncService(AppDatabase& connection, FinanceRepository& repository, const Clock& clock = SystemClock::instance());
    // Closes the worker.
    ~SyncService();
    SyncService(const SyncService&) = delete;
    SyncService& operator=(const SyncService&) = delete;

    // ---- on the UI connection -----------------------------------------------

    // The engine over the UI connection, for its reads only: its writes run
    // on the sync worker, through the calls below.
    const SyncEngine& engine() const { return engine_; }
    SyncPeerReader peers() const { return engine_.peers(); }
    // The hub's "/attachment" chunks, read and appended here; the rest of a
    // file's way is on the sync worker.
    SyncAttachmentChunks attachments() { return SyncAttachmentChunks(attachments_); }
    const Clock& clock() const { return clock_; }

    // ---- this device's own switches and the pairings -------------------------
    // Written on the sync worker too: on the UI connection they would wait
    // for the write lock while a phone's batch is being applied. Until a
    // queued write lands, the reads here answer with what was asked, so a
    // page or the hub never shows the value it replaces.

    // The name trimmed; FormatError "Invalid device name" at once when it is
    // empty or longer than a device name may be.
    QFuture<void> setDeviceNameAsync(const QString& name);
    // This device's name (StateError when the ledger has no sync row).
    QString deviceName() const;
    QFuture<void> setEnabledAsync(bool enabled);
    // A device paired, or paired again, with a new secret: trusted, and its
    // message counters back to zero, in one transaction.
    QFuture<void> markTrustedAsync(const QString& deviceId, const QString& deviceName, const QString& platform);
    QFuture<void> revokeAsync(const QString& deviceId);
    // The device's row while it is trusted and no revocation of it waits.
    std::optional<SyncPeer> trustedPeer(const QString& deviceId) const;
    // The trusted devices less those whose revocation waits: in the order
    // first paired, or most recently paired first.
    std::vector<SyncPeer> trustedPeers() const;
    std::vector<SyncPeer> trustedPeersNewestFirst() const;

    // ---- on the sync worker -------------------------------------------------

    // One "/sync" exchange: a recovery point first when asked (the device's
    // first sync that brings records), the batch (refused at once when it is
    // too large or a batch of the device is queued or running), then the
    // page after `since` and the latest sequence.
    QFuture<SyncExchangeResult> exchangeAsync(const QString& deviceId, std::vector<SyncChange> changes, qint64 since,
                                              bool recoveryPointFirst);
    QFuture<SyncApplyResult> applyBatchAsync(const QString& deviceId, std::vector<SyncChange> changes);
    QFuture<SyncChange> resolveConflictAsync(const QString& conflictId, bool keepRemote, bool mergeMetadata = false);
    QFuture<void> seedUntrackedCurrentRowsAsync();
    // "Merge from trusted device" after a local reset: the re-seeding, then
    // the reconciliation mark cleared.
    QFuture<void> resumeAfterResetAsync();
    // The two maintenance steps of the diagnostics page.
    QFuture<SyncRepairResult> repairOutgoingCursorsAsync();
    QFuture<SyncRepairResult> rebuildEntityHeadsAsync();

    // The device's counters once a reply is sealed: after an exchange, with
    // where each journal now stands for it; after any other request.
    QFuture<void> recordExchangeAsync(const QString& deviceId, qint64 receiveCounter, qint64 sendCounter,
                                      qint64 incomingCursor, qint64 outgoingCursor, const QString& at);
    QFuture<void> recordSeenAsync(const QString& deviceId, qint64 receiveCounter, qint64 sendCounter,
                                  const QString& at);

    // Of up to 1000 descriptor texts, those whose file this device lacks;
    // FormatError "Invalid attachment" for one that is not a descriptor.
    QFuture<Json> missingAttachmentsAsync(Json descriptors);
    // A fully received file checked, published and recorded.
    QFuture<void> publishReceivedAttachmentAsync(const SyncAttachmentDescriptor& descriptor);
    // This device's own attachment file hashed and registered: its descriptor.
    QFuture<QString> prepareAttachmentAsync(const QString& path);

    // The worker itself (tests hold it to see what waits behind a job).
    SyncEngineWorker& worker();
    // Waits for the work handed to the worker and closes its connection;
    // later work fails. The owner calls it before the repository closes.
    void closeWorker();

private:
    QFuture<SyncExchangeResult> queueBatch(const QString& deviceId, std::vector<SyncChange> changes,
                                           std::optional<qint64> since, bool recoveryPointFirst);

    bool revocationWaits(const QString& deviceId) const;
    std::vector<SyncPeer> withoutRevoked(std::vector<SyncPeer> trusted) const;

    AppDatabase& connection_;
    FinanceRepository& repository_;
    const Clock& clock_;
    // Only read, so it needs none of the ledger's hooks.
    const SyncEngine engine_;
    SyncAttachmentStore attachments_;
    // What is queued and not yet written. A job clears its part once its
    // write committed, on the worker, hence the lock.
    mutable std::mutex pendingMutex_;
    std::optional<QString> pendingName_;
    quint64 nameTicket_ = 0;
    QHash<QString, int> pendingRevocations_;
    std::unique_ptr<SyncEngineWorker> worker_;
};

}  // namespace fenmor
