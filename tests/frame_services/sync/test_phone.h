#pragma once
// A phone as the protocol document describes it, for tests only: it speaks
// HTTP over loopback to a hub and seals, opens and counts its messages
// itself, with no code of the hub's own besides the crypto primitives (a
// test may trust it on a hub's ledger without pairing).

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <memory>

#include "core/json.h"
#include "frame_services/sync/secure_peer_secret_store.h"
#include "support/event_loop.h"
#include "sync/pairing_session.h"
#include "sync/sync_crypto.h"
#include "sync/sync_engine.h"
#include "sync/sync_protocol.h"

namespace fenmor::testing {

struct HttpReply {
    int status = 0;
    QByteArray body;
    Json json() const { return Json::parse(body.cbegin(), body.cend(), nullptr, false); }
    std::string error() const {
        const Json value = json();
        return value.is_object() && value.contains("error") ? value["error"].get<std::string>() : std::string();
    }
};

class HttpClient {
public:
    QNetworkReply* start(const QByteArray& method, const QString& url, const QByteArray& body = {}) {
        QNetworkRequest request{QUrl(url)};
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        return manager_.sendCustomRequest(request, method, body);
    }
    static HttpReply finish(QNetworkReply* reply) {
        EXPECT_TRUE(waitUntil([&] { return reply->isFinished(); }));
        HttpReply result{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
        reply->deleteLater();
        return result;
    }
    HttpReply send(const QByteArray& method, const QString& url, const QByteArray& body = {}) {
        return finish(start(method, url, body));
    }

private:
    QNetworkAccessManager manager_;
};

inline QByteArray bytes(const Json& value) { return QByteArray::fromStdString(value.dump()); }

class TestPhone {
public:
    TestPhone(QString endpoint, QString deviceId) : endpoint_(std::move(endpoint)), deviceId_(std::move(deviceId)) {}

    HttpClient& http() { return http_; }
    const QString& deviceId() const { return deviceId_; }
    const QByteArray& secret() const { return secret_; }
    const QString& hubId() const { return hubId_; }
    qint64 counter() const { return counter_; }
    void setCounter(qint64 counter) { counter_ = counter; }
    void setSecret(QByteArray secret, QString hubId) {
        secret_ = std::move(secret);
        hubId_ = std::move(hubId);
    }

    HttpReply hello() { return http_.send("GET", endpoint_ + "/hello"); }

    // Trusted by a hub as a pairing leaves it, without one: the device
    // trusted under `name` in the hub's ledger (`hub`, its engine) and a new
    // secret in the hub's secure store, which the phone holds too.
    void trustedBy(SyncEngine& hub, SecurePeerSecretStore& hubSecrets, const QString& name = QStringLiteral("Tablet")) {
        hub.markTrusted(deviceId_, name, QStringLiteral("android"));
        const QByteArray secret = SyncCrypto::randomBytes(SyncCrypto::kKeyLength);
        const QFuture<void> stored = hubSecrets.write(deviceId_, secret);
        EXPECT_TRUE(waitUntil([&] { return stored.isFinished(); }));
        setSecret(secret, hub.deviceId());
    }

    // The "/pair" request for a session read from "/hello" or a QR code; `pairingSecret` is the token or the code.
    QByteArray pairBody(const QString& sessionId, const QByteArray& hostPublicKey, const QString& pairingSecret,
                        const QString& name = QStringLiteral("Pixel"),
                        const QString& platform = QStringLiteral("android")) {
        Json inner = {{"device_id", toStd(deviceId_)}, {"device_name", toStd(name)}, {"platform", toStd(platform)}};
        return pairBodyWith(sessionId, hostPublicKey, pairingSecret, inner);
    }
    QByteArray pairBodyWith(const QString& sessionId, const QByteArray& hostPublicKey, const QString& pairingSecret,
                            const Json& inner) {
        pairKey_ = SyncCrypto::pairKey(pairingSecret, keys_, hostPublicKey, sessionId);
        sessionId_ = sessionId;
        const QString sealed = SyncCrypto::seal(inner, pairKey_, syncprotocol::pairRequestContext(sessionId));
        return bytes(Json{{"session_id", toStd(sessionId)},
                          {"client_public_key", keys_.publicKey().toBase64().toStdString()},
                          {"ciphertext", toStd(sealed)}});
    }
    QNetworkReply* startPair(const QByteArray& body) { return http_.start("POST", endpoint_ + "/pair", body); }

    // Opens a successful pairing reply and keeps the secret it carries.
    Json acceptPairing(const HttpReply& reply) {
        const Json inner = SyncCrypto::open(fromStd(reply.json()["ciphertext"].get<std::string>()), pairKey_,
                                            syncprotocol::pairResponseContext(sessionId_));
        secret_ = QByteArray::fromBase64(QByteArray::fromStdString(inner["secret"].get<std::string>()));
        hubId_ = fromStd(inner["host_id"].get<std::string>());
        counter_ = 0;
        return inner;
    }

    // A sealed envelope for "/sync" or "/attachment" with the next counter.
    QByteArray envelope(const Json& inner, bool attachment, std::optional<QString> contextOverride = {}) {
        ++counter_;
        const QString context = contextOverride ? *contextOverride
                                : attachment    ? syncprotocol::attachmentRequestContext(deviceId_, hubId_, counter_)
                                                : syncprotocol::syncRequestContext(deviceId_, hubId_, counter_);
        return bytes(Json{{"device_id", toStd(deviceId_)},
                          {"counter", counter_},
                          {"ciphertext", toStd(SyncCrypto::seal(inner, secret_, context))}});
    }

    static Json syncInner(qint64 since, const Json& changes = Json::array()) {
        return Json{{"protocol", 1}, {"schema", 7}, {"since", since}, {"changes", changes}};
    }

    // The phone's record of a new owner of that kind (the ledger knows
    // "person" and "purpose"), its twelve keys in the wire's order.
    Json ownerChange(qint64 sequence, const QString& id, const Json& kind) const {
        Json change = Json::object();
        change["sequence"] = sequence;
        change["change_id"] = toStd(QStringLiteral("c-") + id);
        change["entity_type"] = "owners";
        change["entity_id"] = toStd(id);
        change["operation"] = "create";
        change["base_change_id"] = nullptr;
        change["payload"] = Json{{"id", toStd(id)},
                                 {"name", "Amal"},
                                 {"kind", kind},
                                 {"color", ""},
                                 {"icon", ""},
                                 {"notes", ""},
                                 {"sort_order", 0},
                                 {"active", 1},
                                 {"created_at", "2024-03-15T10:00:00.000Z"},
                                 {"updated_at", "2024-03-15T10:00:00.000Z"}};
        change["origin_device_id"] = toStd(deviceId_);
        change["created_at"] = "2024-03-15T10:00:00.000Z";
        change["resolved_against"] = nullptr;
        change["group_id"] = nullptr;
        change["bundle"] = nullptr;
        return change;
    }

    HttpReply post(const char* path, const QByteArray& body) { return http_.send("POST", endpoint_ + path, body); }

    // Opens a 200 reply of "/sync" or "/attachment"; the reply counter must grow.
    Json openReply(const HttpReply& reply, bool attachment) {
        const Json envelope = reply.json();
        const qint64 counter = envelope["counter"].get<qint64>();
        EXPECT_GT(counter, replyCounter_);
        replyCounter_ = counter;
        const QString context = attachment ? syncprotocol::attachmentResponseContext(hubId_, deviceId_, counter)
                                           : syncprotocol::syncResponseContext(hubId_, deviceId_, counter);
        return SyncCrypto::open(fromStd(envelope["ciphertext"].get<std::string>()), secret_, context);
    }

private:
    HttpClient http_;
    QString endpoint_;
    QString deviceId_;
    X25519KeyPair keys_ = SyncCrypto::ephemeralKeyPair();
    QByteArray pairKey_;
    QString sessionId_;
    QByteArray secret_;
    QString hubId_;
    qint64 counter_ = 0;
    qint64 replyCounter_ = 0;
};

}  // namespace fenmor::testing
