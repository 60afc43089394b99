/*
 * Runs the network side of the sync hub: it binds an HTTP server to one local address, routes its
 * requests and announces the hub by UDP. start() sets up the servers and a timer; each tick goes
 * through refreshNetworkAddress(), which moves the server if its address has gone and then
 * announces again. A pairing session belongs to the address it was opened on, so a rebind or
 * stop() drops it together with a pending approval. The servers share gate_ with the hub, so each
 * change of activeSession_ has to be followed by publishSession().
 */
#include "frame_services/sync/lan_sync_hub.h"

#include <microhttpd.h>

#include <QDebug>
#include <QScopeGuard>
#include <QUdpSocket>

#include "core/errors.h"
#include "frame_services/security/secure_store.h"
#include "frame_services/sync/hub_http_server.h"
#include "frame_services/sync/secure_peer_secret_store.h"
#include "frame_services/ui_thread/ui_timer.h"
#include "frame_services/ui_thread/when_done.h"
#include "repositories/finance_repository.h"
#include "sync/sync_attachment_store.h"
#include "sync/sync_change.h"
#include "sync/sync_crypto.h"
#include "sync/sync_engine.h"
#include "sync/sync_protocol.h"
#include "sync/sync_refusal.h"
#include "sync/sync_request_fields.h"
#include "sync/sync_service.h"

namespace fenmor {

using hubdetail::HubServer;
using hubdetail::Route;

LanSyncHub::Network LanSyncHub::systemNetwork() {
    Network network;
    network.interfaces = [] { return hubinterfaces::usable(hubinterfaces::systemInterfaces()); };
    network.announceAddress = QHostAddress(QHostAddress::Broadcast);
    return network;
}

LanSyncHub::LanSyncHub(SyncService& sync, UiLedger repository, SecurePeerSecretStore& secrets, Network network,
                       const Clock& clock, QObject* parent)
    : QObject(parent),
      sync_(sync),
      repository_(repository),
      secrets_(secrets),
      network_(std::move(network)),
      clock_(clock),
      gate_(std::make_shared<hubdetail::PairingGate>()) {
    openers_ = std::make_unique<QThreadPool>();
    // At most two sealed requests are opened at once; further ones queue in the pool.
    openers_->setMaxThreadCount(2);
}

// The servers' callbacks capture this, so they are closed before the members go.
LanSyncHub::~LanSyncHub() { stop(); }

bool LanSyncHub::isStarted() const { return mainServer_ != nullptr; }

// Before start() this is the configured port, afterwards the one the server holds.
quint16 LanSyncHub::port() const { return mainServer_ ? mainServer_->port : network_.port; }

// Addresses are tried in order and the first that listens wins. If none does, the error names only
// the last address tried.
std::shared_ptr<HubServer> LanSyncHub::bind(const QList<QHostAddress>& addresses, quint16 port) {
    if (addresses.isEmpty())
        throw SyncRefused<StateError>(SyncRefusal::noNetwork, QStringLiteral("No usable local network interface"));
    QString lastError;
    for (const QHostAddress& address : addresses) {
        if (auto server = HubServer::listen(
                address, port, gate_, this, [this](const Request& request) { dispatch(request); },
                [this](const QString& deviceId) {
                    // The stored peers are read again before answering, so a device paired since
                    // the last refresh is recognised.
                    refreshTrustedDevices();
                    return gate_->trusts(deviceId);
                })) {
            return server;
        }
        lastError = QStringLiteral("Could not listen on %1:%2").arg(address.toString()).arg(port);
    }
    throw StateError(lastError);
}

// Does nothing while the hub runs. If no address can be bound it throws before mainServer_ is set,
// so the hub still counts as stopped and start() can be called again.
void LanSyncHub::start() {
    if (mainServer_) return;
    const QList<QHostAddress> addresses = candidates();
    if (addresses.isEmpty()) {
        throw SyncRefused<StateError>(SyncRefusal::noNetwork, QStringLiteral("No local network address is available"));
    };
    mainServer_ = bind(addresses, network_.port);
    endpoint_ = QStringLiteral("http://%1:%2").arg(mainServer_->address.toString()).arg(mainServer_->port);
    // Skipped when the main server itself sits on loopback, since both would want the same address
    // and port.
    if (network_.loopbackServer && mainServer_->address != QHostAddress(QHostAddress::LocalHost)) {
        try {
            loopbackServer_ = bind({QHostAddress(QHostAddress::LocalHost)}, mainServer_->port);
        } catch (const StateError&) {
            // The loopback server is an extra: without it the hub goes on with the main one.
            loopbackServer_.reset();
        }
    }
    refreshTrustedDevices();
    interfaceName_ = interfaceNameOf(mainServer_->address);
    qDebug().noquote() << "Fenmor Sync hub interface: " + interfaceName_.value_or(QString()) + " (" + *endpoint_ + ")";

    refreshTimer_ = std::make_unique<ui::UiTimer>();
    refreshTimer_->setInterval(std::chrono::seconds(4));
    refreshTimer_->setSingleShot(false);
    connect(refreshTimer_.get(), &ui::UiTimer::timeout, this, [this] {
        // Qt does not support exceptions leaving a slot, so a failed round is only logged and the
        // next tick tries again.
        try {
            refreshNetworkAddress(false);
        } catch (const std::exception& error) {
            qDebug().noquote() << "Fenmor Sync network operation failed: " + errorText(error);
        }
    });
    refreshTimer_->start();

    if (!network_.announceAddress.isNull()) {
        announcer_ = std::make_unique<QUdpSocket>();
        // Port 0 lets the system choose one, as this socket only sends.
        if (announcer_->bind(QHostAddress(QHostAddress::AnyIPv4), 0)) {
            announce();
        } else {
            // With no announcer, announce() returns at once and the hub serves unannounced.
            announcer_.reset();
        }
    }
}

QList<HubInterface> LanSyncHub::usableInterfaces() const {
    return network_.interfaces ? network_.interfaces() : QList<HubInterface>();
}

QList<QHostAddress> LanSyncHub::candidates() const {
    // The setting is read on each call, so a newly chosen interface counts from the next refresh
    // without a restart.
    return hubinterfaces::candidates(usableInterfaces(), repository_->setting(settings_keys::syncHubInterface));
}

std::optional<QString> LanSyncHub::interfaceNameOf(const QHostAddress& address) const {
    for (const HubInterface& each : usableInterfaces()) {
        if (each.address == address) return each.name;
    }
    return std::nullopt;
}

QFuture<void> LanSyncHub::selectInterface(const QString& name) {
    const QList<HubInterface> interfaces = usableInterfaces();
    if (std::none_of(interfaces.cbegin(), interfaces.cend(),
                     [&](const HubInterface& each) { return each.name == name; })) {
        throw SyncRefused<StateError>(SyncRefusal::interfaceUnavailable,
                                      QStringLiteral("Selected network interface is unavailable"));
    }
    // Queued, so the commit's sync to the disk does not hold the window; the
    // repository answers the queued value, which the rebind below reads.
    QFuture<void> stored = repository_.setSettingQuietlyAsync(settings_keys::syncHubInterface, name);
    // Forced, so the hub moves even though its present address still works. While the hub is
    // stopped this returns at once and only the setting is stored.
    refreshNetworkAddress(true);
    return stored;
}

// Without force the server moves only when its address is no longer a candidate; with force it
// moves whenever it is not on the first one. With candidates B, A and the server on A, a timer
// tick leaves it there and selectInterface() moves it to B.
void LanSyncHub::refreshNetworkAddress(bool force) {
    if (!mainServer_ || refreshing_) return;
    refreshing_ = true;
    // Cleared on every way out, a throw included; otherwise one failed round would block all later
    // ones. The flag keeps out a nested call, such as one from a slot of pendingApprovalChanged.
    const auto done = qScopeGuard([this] { refreshing_ = false; });
    const QList<QHostAddress> addresses = candidates();
    // With no network at all the current server is kept and nothing is announced until an address
    // returns.
    if (addresses.isEmpty()) return;
    const QHostAddress current = mainServer_->address;
    const bool rebind = force ? addresses.first() != current : !addresses.contains(current);
    if (rebind) {
        std::shared_ptr<HubServer> next;
        try {
            // The new server is bound before the old one is closed, so a failure leaves the hub
            // serving where it was. The port stays the same.
            next = bind(addresses, mainServer_->port);
        } catch (const StateError& error) {
            // selectInterface() passes the failure to its caller; the timer and beginPairing()
            // carry on with the old server.
            if (force) throw;
            qDebug().noquote() << "Fenmor Sync hub rebind failed: " + errorText(error);
            return;
        }
        auto old = std::exchange(mainServer_, next);
        endpoint_ = QStringLiteral("http://%1:%2").arg(next->address.toString()).arg(next->port);
        interfaceName_ = interfaceNameOf(next->address);
        // By now the members describe the new server, so slots of the signal below read the new
        // endpoint. The old server closes last, after the pending approval has been rejected.
        activeSession_.reset();
        publishSession();
        clearPendingApproval(true);
        old->close();
        qDebug().noquote() << "Fenmor Sync hub interface: " + interfaceName_.value_or(QString()) + " (" + *endpoint_ +
                                  ")";
    }
    // Reached on ticks without a rebind too, which is what repeats the announcement every four
    // seconds.
    announce();
}

Json LanSyncHub::announcement() const {
    Json object = Json::object();
    object["protocol"] = syncprotocol::kProtocolVersion;
    object["host_id"] = toStd(sync_.engine().deviceId());
    object["host_name"] = toStd(sync_.deviceName());
    object["endpoint"] = endpoint_ ? Json(toStd(*endpoint_)) : Json(nullptr);
    // The three pairing fields are left out together once the session has expired, so their
    // absence means that no pairing is on offer.
    if (activeSession_ && activeSession_->live(clock_.now())) {
        object["session_id"] = toStd(activeSession_->sessionId());
        object["host_public_key"] = activeSession_->keyPair().publicKey().toBase64().toStdString();
        object["expires_at"] = toStd(activeSession_->expiresAt().toIsoText());
    }
    return object;
}

void LanSyncHub::announce() {
    if (!announcer_ || !endpoint_) return;
    // A failed send is ignored: the next tick tries again.
    announcer_->writeDatagram(QByteArray::fromStdString(announcement().dump()), network_.announceAddress,
                              network_.announcePort);
}

// Can be called repeatedly or without start(). The timer goes before the servers so that no tick
// can rebind, and the servers leave their members before closing, so isStarted() is already false
// by then.
void LanSyncHub::stop() {
    activeSession_.reset();
    publishSession();
    refreshTimer_.reset();
    announcer_.reset();
    clearPendingApproval(true);
    auto main = std::move(mainServer_);
    auto loopback = std::move(loopbackServer_);
    endpoint_.reset();
    if (main) main->close();
    if (loopback) loopback->close();
}

// The returned reference points into activeSession_, which the next beginPairing(), a rebind or
// stop() replaces or drops, so callers should not keep it.
const PairingSession& LanSyncHub::beginPairing() {
    if (!mainServer_) throw StateError(QStringLiteral("Start the local sync hub first"));
    // Done before the session is created, because a rebind afterwards would drop it.
    refreshNetworkAddress(false);
    // The unforced refresh returns quietly when there is no address or the rebind failed, so the
    // outcome is checked here.
    if (!candidates().contains(mainServer_->address))
        throw SyncRefused<StateError>(SyncRefusal::noNetwork, QStringLiteral("No local network address is available"));
    clearPendingApproval(true);
    activeSession_ = std::make_shared<PairingSession>(PairingSession::create(clock_.now()));
    publishSession();
    announce();
    return *activeSession_;
}

void LanSyncHub::publishSession() {
    // Worked out for the moment of the call and stored in the gate the servers were given by
    // bind().
    gate_->open.store(activeSession_ && activeSession_->acceptsRequests(clock_.now()));
}

// Emits only if an approval was pending. With reject false the approval is dropped without being
// refused.
void LanSyncHub::clearPendingApproval(bool reject) {
    if (!pendingApproval_) return;
    // Taken out of the member before reject() and the signal run, as either may lead back into the
    // hub.
    const auto pending = std::move(pendingApproval_);
    approvalTimer_.reset();
    if (reject) pending->reject();
    emit pendingApprovalChanged();
}

// Carries what announcement() does plus the schema version, for a device that asks over HTTP.
Json LanSyncHub::hello() const {
    Json reply = Json::object();
    reply["protocol"] = syncprotocol::kProtocolVersion;
    reply["schema"] = syncprotocol::kSchemaVersion;
    reply["host_id"] = toStd(sync_.engine().deviceId());
    reply["host_name"] = toStd(sync_.deviceName());
    reply["endpoint"] = endpoint_ ? Json(toStd(*endpoint_)) : Json(nullptr);
    if (activeSession_ && activeSession_->live(clock_.now())) {
        reply["session_id"] = toStd(activeSession_->sessionId());
        reply["host_public_key"] = activeSession_->keyPair().publicKey().toBase64().toStdString();
        reply["expires_at"] = toStd(activeSession_->expiresAt().toIsoText());
    }
    return reply;
}

// ---- serving ---------------------------------------------------------------

void LanSyncHub::answer(const Request& request, int status, const Json& body) {
    // The request holds its server weakly: if that server is gone, the reply is dropped.
    if (auto server = request->server.lock())
        server->resume(request.get(), static_cast<unsigned int>(status), hubdetail::jsonBytes(body));
}

void LanSyncHub::fail(const Request& request, const std::exception& error) {
    Json body{{"error", toStd(syncRefusalCode(syncRefusalOf(error)))}};
    // The device learns which of its records the ledger refused.
    if (const std::optional<RefusedRecord> record = refusedRecordOf(error)) {
        body["record"] = Json{{"entity_type", toStd(record->entityType)},
                              {"entity_id", toStd(record->entityId)},
                              {"field", toStd(record->field)}};
    }
    answer(request, MHD_HTTP_BAD_REQUEST, body);
    // openSealedRequest() sets sealedBy only after the seal has opened, so an unknown device or a
    // reused counter gets its error reply but is not reported as a paired device's refusal.
    // Attachment requests are not reported either.
    if (request->route == Route::sync && request->sealedBy && onPeerRefused) onPeerRefused(*request->sealedBy, error);
}

// A sync request is usually answered after this returns, from a later step. The catch covers only
// what is thrown before that, such as the reconciliation check in sync(); openSealedRequest()'s
// later steps call fail() themselves.
void LanSyncHub::dispatch(const Request& request) {
    try {
        switch (request->route) {
            case Route::hello: answer(request, MHD_HTTP_OK, hello()); return;
            case Route::pair: pair(request); return;
            case Route::sync: sync(request); return;
            case Route::attachment: attachment(request); return;
            case Route::notFound: answer(request, MHD_HTTP_NOT_FOUND, Json{{"error", "not_found"}}); return;
        }
    } catch (const std::exception& error) {
        fail(request, error);
    }
}

}  // namespace fenmor
