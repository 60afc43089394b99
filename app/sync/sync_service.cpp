/*
 * Gives the app its sync operations as futures: the work is queued on a SyncEngineWorker, while
 * simple reads are answered directly. A rename or revocation may still wait in that queue, so
 * pendingName_ and pendingRevocations_, guarded by pendingMutex_, let the reads show it at once.
 * Incoming batches go through queueBatch(), which claims the device before queueing and releases
 * it when the job ends. The worker is made on first use and closed by closeWorker() or the
 * destructor.
 */
#include "sync/sync_service.h"

#include <QScopeGuard>

#include "core/errors.h"
#include "core/errors/sync_refused.h"
#include "database/app_database.h"
#include "repositories/finance_repository.h"
#include "sync/sync_engine_worker.h"

namespace fenmor {

SyncService::SyncService(AppDatabase& connection, FinanceRepository& repository, const Clock& clock)
    : connection_(connection),
      repository_(repository),
      clock_(clock),
      engine_(connection, SyncLedgerHooks{}, clock),
      attachments_(connection, clock) {}

// Closes the worker while the members still exist: the callbacks of a rename or revocation capture
// this and lock pendingMutex_.
SyncService::~SyncService() { closeWorker(); }

// A closed worker stays in worker_, so later calls get that one and not a fresh one. Nothing locks
// here, so two threads must not make the first call together.
SyncEngineWorker& SyncService::worker() {
    if (!worker_) worker_ = std::make_unique<SyncEngineWorker>(connection_, repository_, clock_);
    return *worker_;
}

void SyncService::closeWorker() {
    if (worker_) worker_->close();
}

// ---- this device's own switches and the pairings ---------------------------

QFuture<void> SyncService::setDeviceNameAsync(const QString& name) {
    // Checked before anything is stored, so an exception from the check leaves an earlier pending
    // name and its ticket untouched.
    const QString trimmed = SyncEngine::checkedDeviceName(name);
    quint64 ticket = 0;
    {
        const std::lock_guard lock(pendingMutex_);
        pendingName_ = trimmed;
        // Tells overlapping renames apart. If "A" takes ticket 1 and "B" ticket 2, the end of A's
        // write finds 2 and leaves "B" pending; only the end of B's write clears it.
        ticket = ++nameTicket_;
    }
    // Cleared on the worker once the write committed or failed (or at once on
    // a closed worker), before the caller hears; a later rename keeps its own.
    return worker()
        .run([trimmed](SyncEngine& engine) { engine.setDeviceName(trimmed); })
        .then(QtFuture::Launch::Sync, handedOver([this, ticket](QFuture<void> written) {
                  {
                      const std::lock_guard lock(pendingMutex_);
                      if (nameTicket_ == ticket) pendingName_.reset();
                  }
                  // The write is already over here. The call rethrows its exception, if it had
                  // one, so that the caller's future fails too.
                  written.waitForFinished();
              }));
}

QString SyncService::deviceName() const {
    {
        // The pending name is dropped only after its write has ended, so a reader gets the new
        // name from here or, once committed, from the database. The lock is released before the
        // database is read.
        const std::lock_guard lock(pendingMutex_);
        if (pendingName_) return *pendingName_;
    }
    return engine_.deviceName();
}

QFuture<void> SyncService::setEnabledAsync(bool enabled) {
    return worker().run([enabled](SyncEngine& engine) { engine.peers().setEnabled(enabled); });
}

QFuture<void> SyncService::markTrustedAsync(const QString& deviceId, const QString& deviceName,
                                            const QString& platform) {
    // The texts are captured by value because the job runs later, when the caller's references may
    // be gone.
    return worker().run([deviceId, deviceName, platform](SyncEngine& engine) {
        // One transaction for both writes, so a new pairing is not left standing with the counters
        // of the old one if the second write fails.
        engine.database().transaction([&] {
            engine.markTrusted(deviceId, deviceName, platform);
            // The counters belonged to the old secret: a reinstalled device starts at 1 again.
            engine.peers().resetCounters(deviceId);
        });
    });
}

QFuture<void> SyncService::revokeAsync(const QString& deviceId) {
    {
        const std::lock_guard lock(pendingMutex_);
        // Counted before the job is queued, so trustedPeer() stops returning the device at once.
        // It is a count and not a flag because a device can be revoked twice in a row: 2 falls to
        // 1 when the first write ends, and the device stays hidden until the second ends.
        ++pendingRevocations_[deviceId];
    }
    return worker()
        .run([deviceId](SyncEngine& engine) { engine.revoke(deviceId); })
        .then(QtFuture::Launch::Sync, handedOver([this, deviceId](QFuture<void> written) {
                  {
                      const std::lock_guard lock(pendingMutex_);
                      // The entry has to go at zero, because the readers only ask whether the
                      // device is in the map. This also runs after a failed write, and then the
                      // stored pairing shows again.
                      if (--pendingRevocations_[deviceId] <= 0) pendingRevocations_.remove(deviceId);
                  }
                  written.waitForFinished();
              }));
}

bool SyncService::revocationWaits(const QString& deviceId) const {
    const std::lock_guard lock(pendingMutex_);
    return pendingRevocations_.contains(deviceId);
}

std::optional<SyncPeer> SyncService::trustedPeer(const QString& deviceId) const {
    // A waiting revocation outweighs the database, where the device may still be trusted.
    if (revocationWaits(deviceId)) return std::nullopt;
    return peers().trustedPeer(deviceId);
}

std::vector<SyncPeer> SyncService::withoutRevoked(std::vector<SyncPeer> trusted) const {
    const std::lock_guard lock(pendingMutex_);
    // Erasing keeps the order of the remaining peers, which trustedPeersNewestFirst() relies on.
    std::erase_if(trusted, [this](const SyncPeer& peer) { return pendingRevocations_.contains(peer.deviceId); });
    return trusted;
}

std::vector<SyncPeer> SyncService::trustedPeers() const { return withoutRevoked(peers().trustedPeers()); }

std::vector<SyncPeer> SyncService::trustedPeersNewestFirst() const {
    return withoutRevoked(peers().trustedPeersNewestFirst());
}

// ---- on the sync worker -------------------------------------------------------

QFuture<SyncExchangeResult> SyncService::queueBatch(const QString& deviceId, std::vector<SyncChange> changes,
                                                    std::optional<qint64> since, bool recoveryPointFirst) {
    // Whatever is thrown before the job is queued ends in the returned future, so callers handle a
    // refusal and a failed batch in the same way.
    try {
        // The checks that come before any other of the batch's, made here so
        // that a second batch of a device is refused while the first waits.
        if (changes.size() > static_cast<std::size_t>(SyncEngine::kMaximumBatchSize)) {
            throw FormatError(QStringLiteral("Sync batch is too large"));
        }
        SyncEngineWorker& queue = worker();
        // Asked before the claim, so a closed worker is not left with a claim that no job would
        // release.
        if (queue.isClosed()) {
            throw StateError(QStringLiteral("Sync worker is closed"));
        }
        // The last check, because from here on the device stays claimed until the job's guard
        // releases it. An oversized batch has been refused by now without blocking the device.
        if (!queue.claimDevice(deviceId)) {
            throw SyncRefused<StateError>(SyncRefusal::busy,
                                          QStringLiteral("Sync with this device is already running"));
        }
        return queue.run(
            [&queue, deviceId, changes = std::move(changes), since, recoveryPointFirst](SyncEngine& engine) {
                // Set up before any work, so an exception from the recovery point or the batch
                // releases the device as well. It runs before the job hands over its result, so a
                // caller that has the result can send the next batch.
                const auto release = qScopeGuard([&] { queue.releaseDevice(deviceId); });
                if (recoveryPointFirst) {
                    // Comes before applyBatch(), so when the copy fails nothing of this batch has
                    // been applied.
                    try {
                        engine.createRecoveryPoint();
                    } catch (const std::exception& error) {
                        // Whatever failed underneath, the device is told that the
                        // copy could not be made, and retries later.
                        throw SyncRefused<StateError>(
                            SyncRefusal::backupFailed,
                            QStringLiteral("Recovery point before a first sync failed: ") + errorText(error));
                    }
                }
                SyncExchangeResult result;
                result.applied = engine.applyBatch(deviceId, changes);
                // Present for an exchange, even when it is 0; absent for applyBatchAsync(), which
                // leaves the page and the latest sequence at their defaults. Both are read after
                // the batch was applied, so they reflect the state it left.
                if (since) {
                    result.page = engine.preparedChangesAfter(*since);
                    result.latestSequence = engine.latestSequence();
                }
                return result;
            });
    } catch (...) {
        return failedFuture<SyncExchangeResult>(std::current_exception());
    }
}

QFuture<SyncExchangeResult> SyncService::exchangeAsync(const QString& deviceId, std::vector<SyncChange> changes,
                                                       qint64 since, bool recoveryPointFirst) {
    return queueBatch(deviceId, std::move(changes), since, recoveryPointFirst);
}

QFuture<SyncApplyResult> SyncService::applyBatchAsync(const QString& deviceId, std::vector<SyncChange> changes) {
    // The continuation is skipped when the batch failed, and the exception passes on to the
    // returned future.
    return queueBatch(deviceId, std::move(changes), std::nullopt, false).then([](const SyncExchangeResult& exchange) {
        return exchange.applied;
    });
}

QFuture<SyncChange> SyncService::resolveConflictAsync(const QString& conflictId, bool keepRemote, bool mergeMetadata) {
    return worker().run([conflictId, keepRemote, mergeMetadata](SyncEngine& engine) {
        return engine.resolveConflict(conflictId, keepRemote, mergeMetadata);
    });
}

QFuture<void> SyncService::seedUntrackedCurrentRowsAsync() {
    return worker().run([](SyncEngine& engine) { engine.seedUntrackedCurrentRows(); });
}

QFuture<void> SyncService::resumeAfterResetAsync() {
    return worker().run([](SyncEngine& engine) {
        // Seeding comes first: if it throws, the flag stays set and the device still counts as
        // needing reconciliation.
        engine.seedUntrackedCurrentRows();
        engine.peers().setNeedsReconciliation(false);
    });
}

QFuture<SyncRepairResult> SyncService::repairOutgoingCursorsAsync() {
    return worker().run([](SyncEngine& engine) { return engine.repairOutgoingCursors(); });
}

QFuture<SyncRepairResult> SyncService::rebuildEntityHeadsAsync() {
    return worker().run([](SyncEngine& engine) { return engine.rebuildEntityHeads(); });
}

QFuture<void> SyncService::recordExchangeAsync(const QString& deviceId, qint64 receiveCounter, qint64 sendCounter,
                                               qint64 incomingCursor, qint64 outgoingCursor, const QString& at) {
    // Stores both counters and both cursors in one job, where recordSeenAsync() stores the
    // counters and leaves the cursors out.
    return worker().run(
        [deviceId, receiveCounter, sendCounter, incomingCursor, outgoingCursor, at](SyncEngine& engine) {
            engine.peers().recordExchange(deviceId, receiveCounter, sendCounter, incomingCursor, outgoingCursor, at);
        });
}

QFuture<void> SyncService::recordSeenAsync(const QString& deviceId, qint64 receiveCounter, qint64 sendCounter,
                                           const QString& at) {
    return worker().run([deviceId, receiveCounter, sendCounter, at](SyncEngine& engine) {
        engine.peers().recordSeen(deviceId, receiveCounter, sendCounter, at);
    });
}

QFuture<Json> SyncService::missingAttachmentsAsync(Json descriptors) {
    // Each parsed and looked up in the index and on disk: tens of
    // milliseconds for a thousand.
    return worker().run([descriptors = std::move(descriptors)](SyncEngine& engine) {
        // Collects the descriptors as the texts they came in, in the order received; an empty list
        // gives an empty list.
        Json missing = Json::array();
        for (const Json& each : descriptors) {
            // One bad descriptor fails the whole request; it is not skipped, nor reported as
            // missing.
            if (!each.is_string()) throw FormatError(QStringLiteral("Invalid attachment"));
            const auto descriptor = SyncAttachmentDescriptor::parse(fromStd(each.get<std::string>()));
            if (!descriptor) throw FormatError(QStringLiteral("Invalid attachment"));
            if (!engine.attachments().has(*descriptor)) missing.push_back(each);
        }
        return missing;
    });
}

QFuture<void> SyncService::publishReceivedAttachmentAsync(const SyncAttachmentDescriptor& descriptor) {
    // The job holds its own copy of the descriptor, since the caller's may be gone when it runs.
    return worker().run([descriptor](SyncEngine& engine) { engine.attachments().publishReceived(descriptor); });
}

QFuture<QString> SyncService::prepareAttachmentAsync(const QString& path) {
    return worker().run([path](SyncEngine& engine) { return engine.attachments().preparePath(path); });
}

}  // namespace fenmor
