#include "frame_services/sync/lan_sync_hub.h"

#include <microhttpd.h>

#include <QDebug>
#include <QScopeGuard>
#include <QtConcurrent/QtConcurrentRun>
#include <QUdpSocket>

#include "core/errors.h"
#include "database/app_database.h"
#include "database/settings_table.h"
#include "database/sql.h"
#include "frame_services/sync/hub_http_server.h"
#include "frame_services/security/secure_store.h"
#include "frame_services/sync/secure_peer_secret_store.h"
#include "repositories/finance_repository.h"
#include "services/sync_attachment_store.h"
#include "services/sync_change.h"
#include "services/sync_crypto.h"
#include "services/sync_engine.h"
#include "services/sync_protocol.h"
#include "services/sync_request_fields.h"
#include "ui/kit/ui_timer.h"
#include "ui/kit/when_done.h"

namespace fenmor {

using hubdetail::HubRequest;
using hubdetail::HubServer;
using hubdetail::Route;
using syncrequest::boolField;
using syncrequest::descriptorField;
using syncrequest::integerField;
using syncrequest::readJson;
using syncrequest::requireCompatible;
using syncrequest::textField;

QString syncErrorCode(const QString& errorText) {
    const QString text = errorText.toLower();
    const auto has = [&](const char* word) { return text.contains(QLatin1String(word)); };
    if (has("incompatible") || has("update required")) return QStringLiteral("update_required");
    if (has("expired")) return QStringLiteral("pairing_expired");
    if (has("authentication") || has("not trusted") || has("pairing credential")) return QStringLiteral("auth_rejected");
    if (has("ledger") || has("financial")) return QStringLiteral("ledger_rejected");
    if (has("backup")) return QStringLiteral("backup_failed");
    if (has("reconciliation")) return QStringLiteral("reconciliation_required");
    return QStringLiteral("sync_rejected");
}

LanSyncHub::Network LanSyncHub::systemNetwork() {
    return Network{[] { return hubinterfaces::usable(hubinterfaces::systemInterfaces()); }, syncprotocol::kHubPort, true,
                   QHostAddress(QHostAddress::Broadcast), syncprotocol::kAnnouncementPort};
}

LanSyncHub::LanSyncHub(SyncEngine& engine, FinanceRepository& repository, SecurePeerSecretStore& secrets,
                       Network network, const Clock& clock, QObject* parent)
    : QObject(parent),
      engine_(engine),
      repository_(repository),
      secrets_(secrets),
      network_(std::move(network)),
      clock_(clock),
      gate_(std::make_shared<hubdetail::PairingGate>()) {}

LanSyncHub::~LanSyncHub() { stop(); }

bool LanSyncHub::isStarted() const { return mainServer_ != nullptr; }

quint16 LanSyncHub::port() const { return mainServer_ ? mainServer_->port : network_.port; }

std::shared_ptr<HubServer> LanSyncHub::bind(const QList<QHostAddress>& addresses, quint16 port) {
    if (addresses.isEmpty()) throw StateError(QStringLiteral("No usable local network interface"));
    QString lastError;
    for (const QHostAddress& address : addresses) {
        if (auto server = HubServer::listen(address, port, gate_, this, [this](const Request& request) { dispatch(request); })) {
            return server;
        }
        lastError = QStringLiteral("Could not listen on %1:%2").arg(address.toString()).arg(port);
    }
    throw StateError(lastError);
}

void LanSyncHub::start() {
    if (mainServer_) return;
    const QList<QHostAddress> addresses = candidates();
    if (addresses.isEmpty()) throw StateError(QStringLiteral("No local network address is available"));
    mainServer_ = bind(addresses, network_.port);
    endpoint_ = QStringLiteral("http://%1:%2").arg(mainServer_->address.toString()).arg(mainServer_->port);
    if (network_.loopbackServer && mainServer_->address != QHostAddress(QHostAddress::LocalHost)) {
        try {
            loopbackServer_ = bind({QHostAddress(QHostAddress::LocalHost)}, mainServer_->port);
        } catch (const StateError&) {
            loopbackServer_.reset();
        }
    }
    interfaceName_ = interfaceNameOf(mainServer_->address);
    qDebug().noquote() << "Fenmor Sync hub interface: " + interfaceName_.value_or(QString()) + " (" + *endpoint_ + ")";

    refreshTimer_ = std::make_unique<ui::UiTimer>();
    refreshTimer_->setInterval(std::chrono::seconds(4));
    refreshTimer_->setSingleShot(false);
    connect(refreshTimer_.get(), &ui::UiTimer::timeout, this, [this] {
        try {
            refreshNetworkAddress(false);
        } catch (const std::exception& error) {
            qDebug().noquote() << "Fenmor Sync network operation failed: " + errorText(error);
        }
    });
    refreshTimer_->start();

    if (!network_.announceAddress.isNull()) {
        announcer_ = std::make_unique<QUdpSocket>();
        if (announcer_->bind(QHostAddress(QHostAddress::AnyIPv4), 0)) {
            announce();
        } else {
            announcer_.reset();
        }
    }
}

QList<HubInterface> LanSyncHub::usableInterfaces() const {
    return network_.interfaces ? network_.interfaces() : QList<HubInterface>();
}

QList<QHostAddress> LanSyncHub::candidates() const {
    return hubinterfaces::candidates(usableInterfaces(),
                                     readSetting(repository_.database(), settings_keys::syncHubInterface));
}

std::optional<QString> LanSyncHub::interfaceNameOf(const QHostAddress& address) const {
    for (const HubInterface& each : usableInterfaces()) {
        if (each.address == address) return each.name;
    }
    return std::nullopt;
}

void LanSyncHub::selectInterface(const QString& name) {
    const QList<HubInterface> interfaces = usableInterfaces();
    if (std::none_of(interfaces.cbegin(), interfaces.cend(), [&](const HubInterface& each) { return each.name == name; })) {
        throw StateError(QStringLiteral("Selected network interface is unavailable"));
    }
    writeSetting(repository_.database(), settings_keys::syncHubInterface, name);
    refreshNetworkAddress(true);
}

void LanSyncHub::refreshNetworkAddress(bool force) {
    if (!mainServer_ || refreshing_) return;
    refreshing_ = true;
    const auto done = qScopeGuard([this] { refreshing_ = false; });
    const QList<QHostAddress> addresses = candidates();
    if (addresses.isEmpty()) return;
    const QHostAddress current = mainServer_->address;
    const bool rebind = force ? addresses.first() != current : !addresses.contains(current);
    if (rebind) {
        std::shared_ptr<HubServer> next;
        try {
            next = bind(addresses, mainServer_->port);
        } catch (const StateError& error) {
            if (force) throw;
            qDebug().noquote() << "Fenmor Sync hub rebind failed: " + errorText(error);
            return;
        }
        auto old = std::exchange(mainServer_, next);
        endpoint_ = QStringLiteral("http://%1:%2").arg(next->address.toString()).arg(next->port);
        interfaceName_ = interfaceNameOf(next->address);
        activeSession_.reset();
        publishSession();
        clearPendingApproval(true);
        old->close();
        qDebug().noquote() << "Fenmor Sync hub interface: " + interfaceName_.value_or(QString()) + " (" + *endpoint_ + ")";
    }
    announce();
}

Json LanSyncHub::announcement() const {
    Json object = Json::object();
    object["protocol"] = syncprotocol::kProtocolVersion;
    object["host_id"] = toStd(engine_.deviceId());
    object["host_name"] = toStd(engine_.deviceName());
    object["endpoint"] = endpoint_ ? Json(toStd(*endpoint_)) : Json(nullptr);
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

const PairingSession& LanSyncHub::beginPairing() {
    if (!mainServer_) throw StateError(QStringLiteral("Start the local sync hub first"));
    refreshNetworkAddress(false);
    if (!candidates().contains(mainServer_->address)) throw StateError(QStringLiteral("No local network address is available"));
    clearPendingApproval(true);
    activeSession_ = std::make_shared<PairingSession>(PairingSession::create(clock_.now()));
    publishSession();
    announce();
    return *activeSession_;
}

void LanSyncHub::publishSession() {
    gate_->open.store(activeSession_ && activeSession_->acceptsRequests(clock_.now()));
}

void LanSyncHub::clearPendingApproval(bool reject) {
    if (!pendingApproval_) return;
    const auto pending = std::move(pendingApproval_);
    approvalTimer_.reset();
    if (reject) pending->reject();
    emit pendingApprovalChanged();
}

Json LanSyncHub::hello() const {
    Json reply = Json::object();
    reply["protocol"] = syncprotocol::kProtocolVersion;
    reply["schema"] = syncprotocol::kSchemaVersion;
    reply["host_id"] = toStd(engine_.deviceId());
    reply["host_name"] = toStd(engine_.deviceName());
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
    if (auto server = request->server.lock()) server->resume(request.get(), static_cast<unsigned int>(status), hubdetail::jsonBytes(body));
}

void LanSyncHub::fail(const Request& request, const std::exception& error) {
    answer(request, MHD_HTTP_BAD_REQUEST, Json{{"error", toStd(syncErrorCode(errorText(error)))}});
}


namespace {

// Keeps a device in the busy set while its request is handled. A reply
// sealed on the pool holds it past the handler, so the hub may be gone when
// it lets go: the guard then touches nothing.
class BusyDevice {
public:
    BusyDevice(QObject* owner, QSet<QString>& set, QString id, const char* busyText)
        : owner_(owner), set_(set), id_(std::move(id)) {
        if (set_.contains(id_)) throw StateError(QString::fromLatin1(busyText));
        set_.insert(id_);
    }
    ~BusyDevice() {
        if (owner_) set_.remove(id_);
    }
    BusyDevice(const BusyDevice&) = delete;
    BusyDevice& operator=(const BusyDevice&) = delete;

private:
    QPointer<QObject> owner_;
    QSet<QString>& set_;
    QString id_;
};

}  // namespace

struct LanSyncHub::PeerRow {
    qint64 receiveCounter = 0;
    qint64 sendCounter = 0;
    qint64 incomingCursor = 0;
    std::optional<QString> lastSyncAt;
};

std::optional<LanSyncHub::PeerRow> LanSyncHub::peerRow(const QString& deviceId) const {
    SQLite::Statement row = sql::query(repository_.database(),
                                       "SELECT receive_counter, send_counter, incoming_cursor, last_sync_at "
                                       "FROM sync_peers WHERE device_id = ? AND revoked_at IS NULL",
                                       deviceId);
    if (!row.executeStep()) return std::nullopt;
    return PeerRow{sql::integer(row, 0), sql::integer(row, 1), sql::integer(row, 2), sql::optionalText(row, 3)};
}

LanSyncHub::PeerRow LanSyncHub::authenticatedPeer(const QString& deviceId, bool hasSecret, qint64 counter) const {
    std::optional<PeerRow> row = peerRow(deviceId);
    if (!row || !hasSecret || row->receiveCounter >= counter) {
        throw StateError(QStringLiteral("Device authentication failed"));
    }
    return *row;
}

void LanSyncHub::dispatch(const Request& request) {
    try {
        switch (request->route) {
            case Route::hello:
                answer(request, MHD_HTTP_OK, hello());
                return;
            case Route::pair:
                pair(request);
                return;
            case Route::sync:
                sync(request);
                return;
            case Route::attachment:
                attachment(request);
                return;
            case Route::notFound:
                answer(request, MHD_HTTP_NOT_FOUND, Json{{"error", "not_found"}});
                return;
        }
    } catch (const std::exception& error) {
        fail(request, error);
    }
}

// ---- /pair -------------------------------------------------------------------

void LanSyncHub::pair(const Request& request) {
    const std::shared_ptr<PairingSession> session = activeSession_;
    if (!session || !session->acceptsRequests(clock_.now())) throw StateError(QStringLiteral("Pairing session expired"));
    const Json body = readJson(request->body);
    if (textField(body, "session_id") != session->sessionId()) {
        throw FormatError(QStringLiteral("Invalid pairing session"));
    }
    session->countAttempt();
    publishSession();

    const QByteArray clientKey = QByteArray::fromBase64(textField(body, "client_public_key").toLatin1());
    const QString ciphertext = textField(body, "ciphertext");
    const QString context = syncprotocol::pairRequestContext(session->sessionId());
    std::optional<Json> inner;
    QByteArray pairKey;
    for (const QString& secret : {session->token(), session->code()}) {
        try {
            pairKey = SyncCrypto::pairKey(secret, session->keyPair(), clientKey, session->sessionId());
            inner = SyncCrypto::open(ciphertext, pairKey, context);
            break;
        } catch (const FenmorError&) {
            pairKey.clear();
        }
    }
    if (!inner) throw FormatError(QStringLiteral("Invalid pairing credential"));

    const auto textOrEmpty = [&](const char* key) {
        const auto it = inner->find(key);
        if (it == inner->end() || !it->is_string()) throw FormatError(QStringLiteral("Invalid pairing device"));
        return fromStd(it->get<std::string>());
    };
    const QString deviceId = textOrEmpty("device_id");
    const QString deviceName = textOrEmpty("device_name");
    const QString platform = textOrEmpty("platform");
    if (deviceId.isEmpty() || deviceId == engine_.deviceId() || deviceId.size() > 80 ||
        deviceName.trimmed().isEmpty() || deviceName.size() > 80 || platform.size() > 30) {
        throw FormatError(QStringLiteral("Invalid pairing device"));
    }

    if (pendingApproval_) throw StateError(QStringLiteral("Another pairing approval is pending"));
    auto pending = std::make_shared<PendingPairing>(deviceName, platform);
    pendingApproval_ = pending;
    approvalTimer_ = std::make_unique<ui::UiTimer>();
    approvalTimer_->setInterval(std::chrono::milliseconds(kApprovalTimeoutMs));
    connect(approvalTimer_.get(), &ui::UiTimer::timeout, pending.get(), [weak = std::weak_ptr(pending)] {
        if (auto held = weak.lock()) held->reject();
    });
    connect(pending.get(), &PendingPairing::decided, this,
            [this, request, session, pairKey, deviceId, deviceName, platform, weak = std::weak_ptr(pending)](bool approved) {
                if (pendingApproval_ && pendingApproval_ == weak.lock()) clearPendingApproval(false);
                try {
                    finishPairing(request, session, pairKey, deviceId, deviceName, platform, approved);
                } catch (const std::exception& error) {
                    fail(request, error);
                }
            });
    approvalTimer_->start();
    emit pendingApprovalChanged();
}

void LanSyncHub::finishPairing(const Request& request, const std::shared_ptr<PairingSession>& session,
                               const QByteArray& pairKey, const QString& deviceId, const QString& deviceName,
                               const QString& platform, bool approved) {
    // The session is used up here, before anything is stored, so that a
    // device never holds a secret after being told the session expired.
    if (!approved || !session->live(clock_.now())) throw StateError(QStringLiteral("Pairing was not approved"));
    session->consume(clock_.now());
    if (activeSession_ == session) activeSession_.reset();
    publishSession();

    const QByteArray secret = SyncCrypto::randomBytes(SyncCrypto::kKeyLength);
    QPointer<LanSyncHub> self(this);
    secrets_.write(deviceId, secret).then(this, [self, request, pairKey, secret, deviceId, deviceName, platform, session](QFuture<void> written) {
        if (!self) return;
        try {
            written.waitForFinished();
        } catch (const std::exception& error) {
            // The user approved on this computer and waits for the phone:
            // a keyring that does not answer is said there, not only to the phone.
            if (dynamic_cast<const SecureStoreUnavailable*>(&error)) emit self->peerSecretNotStored();
            self->fail(request, error);
            return;
        }
        try {
            self->engine_.markTrusted(deviceId, deviceName, platform);
            // The counters belonged to the old secret: a reinstalled device starts at 1 again.
            sql::exec(self->repository_.database(),
                      "UPDATE sync_peers SET receive_counter = 0, send_counter = 0 WHERE device_id = ?", deviceId);
        } catch (const std::exception& error) {
            self->secrets_.remove(deviceId);
            self->fail(request, error);
            return;
        }
        Json reply = Json::object();
        reply["protocol"] = syncprotocol::kProtocolVersion;
        reply["host_id"] = toStd(self->engine_.deviceId());
        reply["host_name"] = toStd(self->engine_.deviceName());
        reply["secret"] = secret.toBase64().toStdString();
        const QString sealed = SyncCrypto::seal(reply, pairKey, syncprotocol::pairResponseContext(session->sessionId()));
        self->answer(request, MHD_HTTP_OK, Json{{"ciphertext", toStd(sealed)}});
    });
}

// ---- /sync and /attachment ---------------------------------------------------

namespace {

// A "/sync" reply as the pool sealed it, and whether anything moved.
struct SealedExchange {
    QString ciphertext;
    bool changed = false;
};

}  // namespace

void LanSyncHub::sync(const Request& request) {
    if (sql::scalarInt(repository_.database(), "SELECT needs_reconciliation FROM sync_local WHERE singleton = 1")
            .value_or(0) == 1) {
        throw StateError(QStringLiteral("Local reset requires reconciliation before sync"));
    }
    const Json body = readJson(request->body);
    const QString deviceId = textField(body, "device_id");
    const qint64 counter = integerField(body, "counter");
    const QString ciphertext = textField(body, "ciphertext");
    QPointer<LanSyncHub> self(this);
    secrets_.read(deviceId).then(this, [self, request, deviceId, counter, ciphertext](QFuture<std::optional<QByteArray>> read) {
        if (!self) return;
        LanSyncHub& hub = *self;
        try {
            const std::optional<QByteArray> secret = read.result();
            // Authenticated before the device is marked busy, so a stranger cannot block a paired device.
            PeerRow row = hub.authenticatedPeer(deviceId, secret.has_value(), counter);
            const QString hubId = hub.engine_.deviceId();
            const Json inner = SyncCrypto::open(ciphertext, *secret, syncprotocol::syncRequestContext(deviceId, hubId, counter));
            auto busy = std::make_shared<BusyDevice>(&hub, hub.activeDevices_, deviceId, "Another sync with this device is active");
            row = hub.authenticatedPeer(deviceId, true, counter);

            requireCompatible(inner);
            const qint64 since = integerField(inner, "since");
            if (since < 0) throw FormatError(QStringLiteral("Invalid cursor"));
            const auto list = inner.find("changes");
            if (list == inner.end() || !list->is_array()) throw FormatError(QStringLiteral("Invalid sync request"));
            std::vector<SyncChange> changes;
            changes.reserve(list->size());
            for (const Json& each : *list) {
                if (!each.is_object()) throw FormatError(QStringLiteral("Invalid sync change"));
                changes.push_back(SyncChange::fromJson(each));
            }
            // A device's first sync that brings records is preceded by a
            // recovery point. That, the apply with its check of the whole
            // ledger and the reading of the reply's page run on the sync
            // worker, on a connection of its own; the reply is encoded and
            // sealed on the pool. The UI thread only authenticates here and,
            // in a turn of its own, writes the counters and answers.
            const bool recoveryPointFirst = !row.lastSyncAt && !changes.empty();
            const qint64 ack = changes.empty() ? row.incomingCursor : changes.back().sequence;
            const bool sentChanges = !changes.empty();
            const qint64 replyCounter = row.sendCounter + 1;
            const QByteArray key = *secret;
            const QString context = syncprotocol::syncResponseContext(hubId, deviceId, replyCounter);
            QFuture<SealedExchange> sealed =
                hub.engine_.exchangeAsync(deviceId, std::move(changes), since, recoveryPointFirst)
                    .then(QtFuture::Launch::Async, [ack, sentChanges, key, context](SyncExchangeResult exchange) {
                        const std::vector<SyncChange>& page = exchange.page;
                        Json reply = Json::object();
                        reply["protocol"] = syncprotocol::kProtocolVersion;
                        reply["schema"] = syncprotocol::kSchemaVersion;
                        reply["ack"] = ack;
                        Json pageJson = Json::array();
                        for (const SyncChange& change : page) pageJson.push_back(change.toJson());
                        reply["changes"] = std::move(pageJson);
                        reply["more"] = !page.empty() && page.back().sequence < exchange.latestSequence;
                        reply["conflicts"] = exchange.applied.conflicts;
                        SealedExchange done;
                        done.ciphertext = SyncCrypto::seal(reply, key, context);
                        done.changed = sentChanges || !page.empty() || exchange.applied.conflicts > 0;
                        return done;
                    });
            ui::whenDone(&hub, sealed, [self, request, busy, deviceId, counter, replyCounter, ack, since](QFuture<SealedExchange> done) mutable {
                if (!self) return;
                LanSyncHub& hub = *self;
                // The device stays busy until its counters are written.
                const auto release = qScopeGuard([&busy] { busy.reset(); });
                // Stopped meanwhile: the device was told the request failed, so its counters stay.
                const auto server = request->server.lock();
                if (!server || !server->waiting(request.get())) return;
                try {
                    const SealedExchange exchange = done.result();
                    const QString& ciphertext = exchange.ciphertext;
                    const bool changed = exchange.changed;
                    const QString now = hub.clock_.now().toIsoTextMillis();
                    sql::exec(hub.repository_.database(),
                              "UPDATE sync_peers SET receive_counter = ?, send_counter = ?, incoming_cursor = ?, "
                              "outgoing_cursor = ?, last_seen_at = ?, last_sync_at = ? WHERE device_id = ?",
                              counter, replyCounter, ack, since, now, now, deviceId);
                    hub.answer(request, MHD_HTTP_OK, Json{{"counter", replyCounter}, {"ciphertext", toStd(ciphertext)}});
                    if (hub.onPeerSynced) hub.onPeerSynced(deviceId, changed);
                } catch (const std::exception& error) {
                    hub.fail(request, error);
                }
            });
        } catch (const std::exception& error) {
            hub.fail(request, error);
        }
    });
}

void LanSyncHub::attachment(const Request& request) {
    const Json body = readJson(request->body);
    const QString deviceId = textField(body, "device_id");
    const qint64 counter = integerField(body, "counter");
    const QString ciphertext = textField(body, "ciphertext");
    QPointer<LanSyncHub> self(this);
    secrets_.read(deviceId).then(this, [self, request, deviceId, counter, ciphertext](QFuture<std::optional<QByteArray>> read) {
        if (!self) return;
        LanSyncHub& hub = *self;
        try {
            const std::optional<QByteArray> secret = read.result();
            PeerRow row = hub.authenticatedPeer(deviceId, secret.has_value(), counter);
            const QString hubId = hub.engine_.deviceId();
            const Json inner =
                SyncCrypto::open(ciphertext, *secret, syncprotocol::attachmentRequestContext(deviceId, hubId, counter));
            const BusyDevice busy(&hub, hub.activeDevices_, deviceId, "Another sync request is active");
            row = hub.authenticatedPeer(deviceId, true, counter);
            requireCompatible(inner);

            SyncAttachmentStore& store = hub.engine_.attachments();
            Json reply = Json::object();
            reply["protocol"] = syncprotocol::kProtocolVersion;
            reply["schema"] = syncprotocol::kSchemaVersion;
            const QString action = textField(inner, "action");
            if (action == QLatin1String("has")) {
                const auto list = inner.find("descriptors");
                if (list == inner.end() || !list->is_array()) throw FormatError(QStringLiteral("Invalid sync request"));
                if (list->size() > 1000) throw FormatError(QStringLiteral("Too many attachments"));
                Json missing = Json::array();
                for (const Json& each : *list) {
                    if (!each.is_string()) throw FormatError(QStringLiteral("Invalid attachment"));
                    const auto descriptor = SyncAttachmentDescriptor::parse(fromStd(each.get<std::string>()));
                    if (!descriptor) throw FormatError(QStringLiteral("Invalid attachment"));
                    if (!store.has(*descriptor)) missing.push_back(each);
                }
                reply["missing"] = std::move(missing);
            } else if (action == QLatin1String("upload")) {
                const SyncAttachmentDescriptor descriptor = descriptorField(inner);
                const qint64 offset = integerField(inner, "offset");
                const auto bytes = QByteArray::fromBase64Encoding(textField(inner, "bytes").toLatin1(),
                                                                  QByteArray::AbortOnBase64DecodingErrors);
                if (!bytes) throw FormatError(QStringLiteral("Invalid attachment chunk"));
                store.writeChunk(descriptor, offset, *bytes, boolField(inner, "last"));
                reply["stored"] = true;
            } else if (action == QLatin1String("download")) {
                const SyncAttachmentDescriptor descriptor = descriptorField(inner);
                const qint64 offset = integerField(inner, "offset");
                const QByteArray chunk = store.readChunk(descriptor, offset);
                reply["bytes"] = chunk.toBase64().toStdString();
                reply["last"] = offset + chunk.size() == descriptor.size;
            } else {
                throw FormatError(QStringLiteral("Unknown attachment action"));
            }
            const qint64 replyCounter = row.sendCounter + 1;
            const QString sealed =
                SyncCrypto::seal(reply, *secret, syncprotocol::attachmentResponseContext(hubId, deviceId, replyCounter));
            sql::exec(hub.repository_.database(),
                      "UPDATE sync_peers SET receive_counter = ?, send_counter = ?, last_seen_at = ? WHERE device_id = ?",
                      counter, replyCounter, hub.clock_.now().toIsoTextMillis(), deviceId);
            hub.answer(request, MHD_HTTP_OK, Json{{"counter", replyCounter}, {"ciphertext", toStd(sealed)}});
        } catch (const std::exception& error) {
            hub.fail(request, error);
        }
    });
}

}  // namespace fenmor
