/*
 * Runs the desktop's side of device sync: it owns the hub, keeps its address in step with the
 * network and turns what happens into a status for the window. initialize() reads the stored
 * switches, then starts the hub and the network watch; connectivity events and the identity poll
 * both lead to recoveryTimer_, which starts or moves the hub. The hub's callbacks update
 * peerStates_, lastError_ and the attempt times, which the two snapshot methods combine with the
 * peer rows. close() ends timers, callbacks and hub before the sync worker, and must run before
 * the repository closes.
 */
#include "frame_services/sync/sync_controller.h"

#include <QHostInfo>
#include <algorithm>

#include "core/errors.h"
#include "core/errors/sync_refused.h"
#include "frame_services/diagnostics/diagnostic_event_log.h"
#include "frame_services/security/keychain_secure_store.h"
#include "frame_services/sync/lan_discovery.h"
#include "frame_services/sync/secure_peer_secret_store.h"
#include "frame_services/ui_thread/ui_timer.h"
#include "records/maintenance_results.h"
#include "repositories/finance_repository.h"
#include "sync/sync_engine.h"
#include "sync/sync_service.h"

namespace fenmor {

namespace {

using namespace std::chrono_literals;

std::unique_ptr<ui::UiTimer> makeTimer(std::chrono::milliseconds interval, bool singleShot) {
    auto timer = std::make_unique<ui::UiTimer>();
    timer->setInterval(interval);
    timer->setSingleShot(singleShot);
    return timer;
}

// Absent text gives no time, so callers test a single optional whether the row was empty or its
// text did not parse.
std::optional<UtcTime> parsedTime(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    return UtcTime::tryParse(*text);
}

}  // namespace

// The interface list and host name are functions, not values, so each network check sees the
// computer's interfaces as they are at that moment.
SyncController::Environment SyncController::Environment::system() {
    Environment environment;
    environment.secureStore = std::make_shared<KeychainSecureStore>();
    environment.network = LanSyncHub::systemNetwork();
    environment.interfaces = [] { return hubinterfaces::systemInterfaces(); };
    environment.clock = &SystemClock::instance();
    environment.hostName = [] { return QHostInfo::localHostName(); };
    return environment;
}

SyncController::SyncController(UiLedger repository, std::unique_ptr<SyncService> sync, DiagnosticEventLog* eventLog,
                               QObject* parent)
    : SyncController(repository, std::move(sync), eventLog, Environment::system(), parent) {}

// The clock is taken from environment_, not from the parameter, which has been moved from by then;
// without one the system clock serves. Of the timers only the identity check repeats, every 4
// seconds; recovery waits 1 second and the reaction to ledger changes 300 ms.
SyncController::SyncController(UiLedger repository, std::unique_ptr<SyncService> sync, DiagnosticEventLog* eventLog,
                               Environment environment, QObject* parent)
    : QObject(parent),
      repository_(repository),
      eventLog_(eventLog),
      environment_(std::move(environment)),
      clock_(environment_.clock ? *environment_.clock : SystemClock::instance()),
      sync_(std::move(sync)),
      autoAttemptTimer_(makeTimer(0ms, true)),
      recoveryTimer_(makeTimer(1s, true)),
      identityTimer_(makeTimer(4s, false)),
      debounceTimer_(makeTimer(300ms, true)) {
    // Made even without a repository, so stopDiscovery() needs no null test.
    discovery_ = std::make_unique<LanDiscovery>([] { return QStringList(); });
    secrets_ = std::make_unique<SecurePeerSecretStore>(environment_.secureStore.get());
    // The hub keeps references to the sync service, the secrets and the clock, so these must
    // outlive it. Without a repository or a sync service there is no hub, which is why other
    // methods test hub_.
    if (repository_ && sync_) {
        hub_ = std::make_unique<LanSyncHub>(*sync_, repository_, *secrets_, environment_.network, clock_);
        client_ = std::make_unique<LanSyncClient>(sync_.get(), repository_, secrets_.get());
        relays_ << connect(hub_.get(), &LanSyncHub::pendingApprovalChanged, this, &SyncController::notify);
        relays_ << connect(hub_.get(), &LanSyncHub::peerPaired, this, &SyncController::notify);
    }
    codeConnector_ = std::make_unique<PairingCodeConnector>();
    relays_ << connect(discovery_.get(), &LanDiscovery::hubsChanged, this, &SyncController::notify);
    connect(recoveryTimer_.get(), &ui::UiTimer::timeout, this, [this] {
        // The watch may have ended during the timer's second, so the state is tested again before
        // the hub is touched.
        if (!watching() || !hub_) return;
        attemptTimes_.clear();
        // A hub that found no network to start on starts on the new one.
        if (!hub_->isStarted()) {
            startHubIfStopped();
            return;
        }
        // Without force a failed rebind leaves the old server running. Whatever is still thrown is
        // caught here, because an exception must not leave a slot into Qt's event loop.
        try {
            hub_->refreshNetworkAddress(false);
        } catch (const std::exception&) {
            // The next identity check or connectivity event tries again.
        }
    });
    connect(identityTimer_.get(), &ui::UiTimer::timeout, this, [this] { checkNetworkIdentity(); });
    connect(debounceTimer_.get(), &ui::UiTimer::timeout, this, [this] {
        try {
            syncChangedData();
        } catch (const std::exception&) {
            // The next change tries again.
        }
    });
}

SyncController::~SyncController() {
    // QObject cuts its connections only in its own destructor, after this class's members are
    // gone. Without this a signal sent while hub_ or discovery_ is being destroyed would reach
    // notify() on a half-destroyed object.
    for (const auto& relay : relays_) disconnect(relay);
    if (changesSubscription_) disconnect(changesSubscription_);
    if (hub_) {
        hub_->onPeerSynced = nullptr;
        hub_->onPeerRefused = nullptr;
    }
}

void SyncController::notify() {
    // Queued writes can report back after close(); listeners then hear nothing more.
    if (!closed_) emit changed();
}

void SyncController::initialize() {
    if (!repository_ || !sync_) {
        notify();
        return;
    }
    const SyncPeerReader store = sync_->peers();
    enabled_ = store.enabled();
    const QString storedName = store.localDeviceName().value_or(QString());
    autoSyncEnabled_ = autoSyncOn(repository_->setting(settings_keys::autoSync));
    refreshReconciliation();
    if (storedName.trimmed().isEmpty()) {
        const QString host = environment_.hostName ? environment_.hostName() : QString();
        // Queued: a write here would wait for a batch another connection
        // applies. Should it fail, the next start names the device again.
        sync_->setDeviceNameAsync(SyncEngine::defaultDeviceName(host));
    }
    // A hub that cannot start does not end the initialization: the error is kept for display and
    // the watch still begins, so that a network appearing later can start the hub.
    if (enabled_) {
        try {
            start();
        } catch (const std::exception& error) {
            keepError(error);
        }
        watchNetwork();
    }
    // The baseline for syncChangedData(): changes already in the ledger at startup do not count as
    // new. It is read before the subscription, so the first change signal has something to be
    // compared with.
    lastLocalSequence_ = sync_->engine().latestOwnSequence();
    changesSubscription_ = repository_->subscribeChanges(this, [this](int) { debounceTimer_->start(); });
    notify();
}

// Both callbacks are in place before the hub listens, so the first request is already reported.
// hub_->start() throws when there is no network address; the callbacks then stay set, and a later
// call simply replaces them. Needs hub_ to exist.
void SyncController::start() {
    hub_->onPeerSynced = [this](const QString& deviceId, bool changedData) {
        peerStates_[deviceId] = SyncPeerState::connected;
        lastError_.reset();
        lastAttemptAt_ = clock_.now();
        // Only an exchange that moved data is logged, so a device that checks in with nothing new
        // adds no event.
        if (changedData) record(int(DiagnosticEventCode::syncCompleted), deviceId);
        notify();
    };
    hub_->onPeerRefused = [this](const QString&, const std::exception& error) { peerRefused(error); };
    hub_->start();
}

// Text, reason and record are replaced together, so the reason and the record always belong to the
// last error kept.
void SyncController::keepError(const std::exception& error) {
    lastError_ = errorText(error);
    lastErrorReason_ = syncRefusalOf(error);
    lastErrorRecord_ = refusedRecordOf(error);
}

void SyncController::peerRefused(const std::exception& error) {
    // A second request while the device's first still runs, or a counter
    // it already used: the phone's own retry settles it, and nothing here is
    // for the user to do.
    const SyncRefusal reason = syncRefusalOf(error);
    if (reason == SyncRefusal::busy || reason == SyncRefusal::authRejected) return;
    keepError(error);
    lastAttemptAt_ = clock_.now();
    // A served sync later moves only lastAttemptAt_, so this time goes on naming the last refusal
    // that was kept.
    lastFailedAt_ = lastAttemptAt_;
    notify();
}

void SyncController::writeFailed(const std::exception& error) {
    keepError(error);
    notify();
}

void SyncController::record(int code, const QString& deviceId) {
    recordDiagnosticEvent(eventLog_, DiagnosticEventCode(code), std::nullopt, deviceId);
}

// Sends no data itself. The refresh ends in an announcement, which is how devices learn that the
// hub is there to be asked.
void SyncController::syncChangedData() {
    if (!watching()) return;
    const qint64 latest = sync_->engine().latestOwnSequence();
    // A change signal alone does not prove a new change of this device. With 40 remembered, a
    // signal that still finds 40 is dropped, and one that finds 41 goes on.
    if (latest <= lastLocalSequence_) return;
    // Remembered before the refresh: if that throws, 41 counts as handled and only a later change
    // leads to another attempt.
    lastLocalSequence_ = latest;
    if (hub_->isStarted()) hub_->refreshNetworkAddress(false);
}

bool SyncController::isWatchingNetwork() const { return identityTimer_->isActive() || connectivitySubscribed_; }

// May be called repeatedly: a running poll keeps its rhythm. The check runs at once so that the
// first identity is known now and not only after 4 seconds.
void SyncController::watchNetwork() {
    if (!watching()) return;
    if (!identityTimer_->isActive()) identityTimer_->start();
    checkNetworkIdentity();
    connectivitySubscribed_ = true;
}

void SyncController::stopWatching() {
    autoAttemptTimer_->stop();
    recoveryTimer_->stop();
    identityTimer_->stop();
    connectivitySubscribed_ = false;
    // Forgotten so that the first event after the watch resumes counts as new even when it equals
    // the last one. networkIdentity_ is kept, so a network that changed in the meantime is noticed
    // by the next check.
    lastConnectivity_.reset();
}

void SyncController::onConnectivityChanged(const QStringList& results) {
    if (!connectivitySubscribed_) return;
    // Repeated equal events say nothing new.
    if (lastConnectivity_ == results) return;
    lastConnectivity_ = results;
    // An empty list or one containing "none" means the connection is gone, whatever else the list
    // holds; anything else leads to a recovery.
    if (!results.isEmpty() && !results.contains(QStringLiteral("none"))) {
        scheduleNetworkRecovery();
        return;
    }
    // A recovery still waiting would look for an address on a network that has just gone. Only
    // devices that already have a state are marked unavailable, and an earlier error state is
    // overwritten too.
    recoveryTimer_->stop();
    for (auto it = peerStates_.begin(); it != peerStates_.end(); ++it) it.value() = SyncPeerState::unavailable;
    notify();
}

QString SyncController::networkIdentity(const QList<HubInterface>& all) {
    QStringList parts;
    for (const HubInterface& item : hubinterfaces::usable(all))
        parts << item.name + QLatin1Char(':') + item.address.toString();
    // Sorted because the system may list the interfaces in another order: the same two names and
    // addresses then give the same text, and only a real change of name or address counts.
    parts.sort();
    return parts.join(QLatin1Char('|'));
}

void SyncController::checkNetworkIdentity() {
    // The flag keeps a second check from starting inside the first, should listing the interfaces
    // let events run.
    if (identityCheckRunning_ || !(enabled_ && foreground_ && !closed_)) return;
    identityCheckRunning_ = true;
    try {
        const QString identity =
            networkIdentity(environment_.interfaces ? environment_.interfaces() : QList<HubInterface>());
        // Asked again after the listing; if the watch has ended, the reading is dropped and the
        // earlier identity stays.
        if (watching()) {
            const std::optional<QString> earlier = networkIdentity_;
            networkIdentity_ = identity;
            // The first reading only sets the baseline, since there is nothing to compare it with.
            if (earlier && *earlier != identity) scheduleNetworkRecovery();
        }
    } catch (const std::exception&) {
        // The next poll tries again.
    }
    // Reached after a failed listing too, because the catch above swallows it; a flag left set
    // would turn away every later check.
    identityCheckRunning_ = false;
}

// The hub is not touched here but a second later, and losing the connection within that second
// cancels it.
void SyncController::scheduleNetworkRecovery() { recoveryTimer_->start(); }

// Only the watch ends; the hub goes on serving devices while the window is in the background.
void SyncController::onAppPaused() {
    foreground_ = false;
    stopWatching();
}

void SyncController::onAppResumed() {
    // Set before watchNetwork(), since the identity check it runs does nothing while foreground_
    // is false.
    foreground_ = true;
    watchNetwork();
    const UtcTime now = clock_.now();
    // Quick switches between windows count as one resume. With resumes at 0, 3 and 6 seconds the
    // first clears the attempts, the second does not and leaves the remembered time at 0, and the
    // third clears them again, being 6 seconds after it.
    if (!lastResumeAt_ || now.millis() - lastResumeAt_->millis() >= 5000) {
        lastResumeAt_ = now;
        attemptTimes_.clear();
    }
    syncTrustedOnForeground();
    autoAttemptTimer_->stop();
}

void SyncController::syncTrustedOnForeground(bool) {}

void SyncController::setEnabled(bool value) {
    if (value == enabled_ || !sync_) return;
    // The switch is kept here at once; its row is written behind any batch
    // being applied. A failed write is said, and the next start reads the old one.
    sync_->setEnabledAsync(value).onFailed(this, [this](const std::exception& error) { writeFailed(error); });
    // Set before start() and left true if that throws: startHubIfStopped() works only while
    // enabled_ is true, so a later recovery can still bring the hub up.
    enabled_ = value;
    lastError_.reset();
    try {
        if (value) {
            try {
                start();
            } catch (const std::exception&) {
                // Without a network now, the watch starts the hub once one appears.
                watchNetwork();
                // Goes to the outer catch, which keeps the error, tells listeners and passes it on
                // to the caller.
                throw;
            }
            watchNetwork();
            syncTrustedOnForeground();
        } else {
            stopWatching();
            hub_->stop();
            stopDiscovery();
        }
    } catch (const std::exception& error) {
        keepError(error);
        notify();
        throw;
    }
    notify();
}

// True means the hub is running, whether or not this call started it. Unlike setEnabled() it does
// not throw: a failure is kept as the last error and answered with false.
bool SyncController::startHubIfStopped() {
    if (!hub_ || !enabled_ || closed_) return false;
    if (hub_->isStarted()) return true;
    try {
        start();
    } catch (const std::exception& error) {
        keepError(error);
        return false;
    }
    lastError_.reset();
    notify();
    return true;
}

// Turning this off ends only the network watch; the hub itself keeps running and still answers
// devices.
void SyncController::setAutoSyncEnabled(bool value) {
    if (value == autoSyncEnabled_ || !repository_) return;
    // Through the writer thread, which commits off this one (behind this
    // hub's own apply of a batch, when one holds the ledger); the repository
    // answers with the new value meanwhile.
    repository_.setSettingAsync(settings_keys::autoSync, value ? QStringLiteral("true") : QStringLiteral("false"));
    autoSyncEnabled_ = value;
    if (value) {
        watchNetwork();
        attemptTimes_.clear();
        syncTrustedOnForeground();
    } else {
        stopWatching();
    }
    notify();
}

// Throws when sync is off or no device is trusted. Otherwise it refreshes and announces the hub
// and returns 0, because the devices open the exchanges and none is started from here.
int SyncController::syncAllNow() {
    if (!enabled_) throw StateError(QStringLiteral("Enable local sync first"));
    if (sync_->trustedPeersNewestFirst().empty()) {
        throw SyncRefused<StateError>(SyncRefusal::noTrustedDevices, QStringLiteral("No trusted devices"));
    }
    hub_->refreshNetworkAddress(false);
    return 0;
}

void SyncController::revoke(const QString& deviceId) {
    // The hub refuses the device from now on (SyncService::trustedPeer); the
    // row itself is written behind any batch being applied.
    sync_->revokeAsync(deviceId).then(this, [this] { notify(); }).onFailed(this, [this](const std::exception& error) {
        writeFailed(error);
    });
    // Not waited for: the refusal rests on the revoked row, so a slow or failing secure store does
    // not let the device back in.
    secrets_->remove(deviceId);
    record(int(DiagnosticEventCode::deviceRevoked), deviceId);
    autoFailures_.remove(deviceId);
    attemptTimes_.remove(deviceId);
    autoAttemptTimer_->stop();
    notify();
}

// The flag drops only once the reset is written. A failure skips this step, leaves the flag set
// and reaches the caller through the returned future.
QFuture<void> SyncController::resumeAfterReset() {
    return sync_->resumeAfterResetAsync().then(this, [this] {
        needsReconciliation_ = false;
        notify();
    });
}

void SyncController::refreshReconciliation() {
    if (!sync_) return;
    needsReconciliation_ = sync_->peers().needsReconciliation();
    notify();
}

// Runs one repair step of the sync service at a time. The caller gets the step's own result or
// failure; `ledgerChanged` says whether the views must be told to reload afterwards.
QFuture<SyncRepairResult> SyncController::maintenance(QFuture<SyncRepairResult> (SyncService::*step)(),
                                                      bool ledgerChanged) {
    // A step asked for during a sync or another step fails at once with the busy reason and is not
    // queued.
    if (syncing_ || maintenanceRunning_) {
        return failedFuture<SyncRepairResult>(std::make_exception_ptr(
            SyncRefused<StateError>(SyncRefusal::busy, QStringLiteral("A sync is already running"))));
    }
    maintenanceRunning_ = true;
    return (sync_.get()->*step)()
        .then(this,
              [this, ledgerChanged](SyncRepairResult result) {
                  maintenanceRunning_ = false;
                  if (ledgerChanged) repository_.notifyExternalChange();
                  notify();
                  return result;
              })
        .onFailed(this, [this]() -> SyncRepairResult {
            // Cleared on this path as well, or one failed step would block all later ones; the
            // bare throw then hands the same failure on to the caller.
            maintenanceRunning_ = false;
            throw;
        });
}

QFuture<SyncRepairResult> SyncController::repairSyncState() {
    return maintenance(&SyncService::repairOutgoingCursorsAsync, false);
}

QFuture<SyncRepairResult> SyncController::rebuildSyncIndex() {
    // After the commit every view reloads (the repository's change signal).
    return maintenance(&SyncService::rebuildEntityHeadsAsync, true);
}

void SyncController::clearSyncErrors() {
    lastError_.reset();
    for (auto it = peerStates_.begin(); it != peerStates_.end();) {
        // erase() already returns the next entry, so the loop header must not advance. Devices
        // that are connected or unavailable keep their state.
        it = it.value() == SyncPeerState::error ? peerStates_.erase(it) : std::next(it);
    }
    notify();
}

void SyncController::recordConflictResolved(const QString& deviceId, bool recoveryPointCreated) {
    if (recoveryPointCreated) record(int(DiagnosticEventCode::recoveryPointCreated), deviceId);
    record(int(DiagnosticEventCode::conflictResolved), deviceId);
    notify();
}

void SyncController::stopDiscovery() { discovery_->stop(); }

// The worst device decides: counts of 2 and 5 give 5, and no entries give 0.
int SyncController::consecutiveAutoFailures() const {
    int largest = 0;
    for (int count : autoFailures_) largest = std::max(largest, count);
    return largest;
}

void SyncController::close() {
    if (closed_) return;
    // Set first, so whatever the hub signals while it stops is no longer passed on, and a second
    // call returns at once.
    closed_ = true;
    autoAttemptTimer_->stop();
    recoveryTimer_->stop();
    identityTimer_->stop();
    debounceTimer_->stop();
    if (changesSubscription_) disconnect(changesSubscription_);
    connectivitySubscribed_ = false;
    stopDiscovery();
    // The callbacks go before stop(), so a request ending now cannot write into this object. The
    // hub stops before the worker closes because its requests give the worker jobs.
    if (hub_) {
        hub_->onPeerSynced = nullptr;
        hub_->onPeerRefused = nullptr;
        hub_->stop();
    }
    // The sync worker's jobs end before the repository closes.
    if (sync_) sync_->closeWorker();
    for (const auto& relay : relays_) disconnect(relay);
    relays_.clear();
}

// ---- snapshots -------------------------------------------------------------

SyncStatusSnapshot SyncController::statusSnapshot() const {
    SyncStatusSnapshot snapshot;
    snapshot.lastAttemptAt = lastAttemptAt_;
    if (!sync_) return snapshot;
    const SyncEngine& engine = sync_->engine();
    const UtcTime now = clock_.now();
    QStringList names;
    for (const SyncPeer& peer : sync_->trustedPeers()) {
        const QString& deviceId = peer.deviceId;
        names << peer.deviceName;
        ++snapshot.trustedDevices;
        // Summed per device, so a change that two devices lack counts twice: with live changes 1
        // to 100 and cursors at 90 and 95 this gives 10 + 5 = 15.
        snapshot.pendingOutgoing += int(engine.liveChangesAfter(peer.outgoingCursor));
        snapshot.pendingAttachments += engine.pendingAttachmentsAfter(peer.outgoingCursor);
        if (const auto lastSync = parsedTime(peer.lastSyncAt)) {
            if (!snapshot.lastSuccessfulSync || *snapshot.lastSuccessfulSync < *lastSync) {
                snapshot.lastSuccessfulSync = lastSync;
            }
        }
        const auto seen = parsedTime(peer.lastSeenAt);
        const auto state = peerStates_.constFind(deviceId);
        const bool lost =
            state != peerStates_.constEnd() && (*state == SyncPeerState::error || *state == SyncPeerState::unavailable);
        // Reachable means seen less than 30 seconds ago: 29,999 ms counts, 30,000 does not. A
        // device without an entry in peerStates_ is judged by the time alone, while a known error
        // or lost connection overrides a recent time.
        if (seen && now.millis() - seen->millis() < 30000 && !lost) {
            ++snapshot.reachableDevices;
        }
    }
    snapshot.conflicts = engine.unresolvedConflictCount();
    if (names.size() == 1) snapshot.singleDeviceName = names.first();

    const bool anyError = std::any_of(peerStates_.begin(), peerStates_.end(),
                                      [](SyncPeerState state) { return state == SyncPeerState::error; });
    // The first match wins, so the order is the priority: open conflicts hide a running sync, and
    // a device out of reach hides waiting changes. With 1 of 2 devices reachable the result is
    // offline; with both reachable and 3 changes waiting it is an issue.
    if (!enabled_) {
        snapshot.health = SyncHealth::disabled;
    } else if (snapshot.conflicts > 0) {
        snapshot.health = SyncHealth::conflicts;
    } else if (syncing_) {
        snapshot.health = SyncHealth::syncing;
    } else if (anyError) {
        snapshot.health = SyncHealth::issue;
    } else if (snapshot.trustedDevices == 0 || snapshot.reachableDevices < snapshot.trustedDevices) {
        snapshot.health = SyncHealth::offline;
    } else if (snapshot.pendingOutgoing == 0) {
        // Nothing waiting is not enough for synced: some trusted device must have a readable time
        // of its last sync, and no error may be kept.
        snapshot.health = !lastError_ && snapshot.lastSuccessfulSync ? SyncHealth::synced : SyncHealth::issue;
    } else {
        snapshot.health = SyncHealth::issue;
    }
    return snapshot;
}

SyncDiagnosticsSnapshot SyncController::diagnostics() const {
    SyncDiagnosticsSnapshot snapshot;
    snapshot.status = statusSnapshot();
    snapshot.lastFailedAt = lastFailedAt_;
    if (hub_) {
        snapshot.endpoint = hub_->endpoint();
        snapshot.interfaceName = hub_->interfaceName();
    }
    if (!sync_) return snapshot;
    const SyncPeerReader store = sync_->peers();
    // Revoked devices are listed too, marked as such, while the status above counts only trusted
    // ones.
    for (const SyncPeer& peer : store.allPeers()) {
        SyncDeviceDiagnostic device;
        const QString& deviceId = peer.deviceId;
        device.name = peer.deviceName;
        device.platform = peer.platform;
        device.endpoint = peer.endpoint;
        device.lastSeen = peer.lastSeenAt;
        device.lastSync = peer.lastSyncAt;
        device.revoked = peer.revokedAt.has_value();
        // A device not heard of since startup keeps the default state of a new entry.
        if (peerStates_.contains(deviceId)) device.state = peerStates_.value(deviceId);
        snapshot.devices << device;
    }
    // Counted once from the device furthest behind, unlike pendingOutgoing: cursors at 90 and 95
    // with 100 live changes give 10 here. Without a trusted device there is no cursor and the
    // outbox keeps its default.
    const std::optional<qint64> smallest = store.smallestTrustedOutgoingCursor();
    if (smallest) {
        snapshot.outbox = int(sync_->engine().liveChangesAfter(*smallest));
    }
    snapshot.tombstones = sync_->engine().tombstoneCount();
    return snapshot;
}

}  // namespace fenmor
