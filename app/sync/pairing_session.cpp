/*
 * Makes one-time pairing offers and records the user's answer to a request. create draws fresh
 * random secrets and a key pair, qrPayload passes the public part and the token to the other
 * device, and consume ends the offer.
 */
#include "sync/pairing_session.h"

#include <QUuid>

#include "core/errors.h"
#include "core/errors/sync_refused.h"
#include "core/json.h"

namespace fenmor {

PairingSession::PairingSession(QString sessionId, QString token, QString code, UtcTime expiresAt, X25519KeyPair keyPair)
    : sessionId_(std::move(sessionId)),
      token_(std::move(token)),
      code_(std::move(code)),
      expiresAt_(expiresAt),
      keyPair_(std::move(keyPair)) {}

PairingSession PairingSession::create(UtcTime now) {
    const QString sessionId = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    const QString token = QString::fromLatin1(SyncCrypto::randomBytes(32).toBase64(QByteArray::Base64UrlEncoding));
    const QByteArray picks = SyncCrypto::randomBytes(kCodeLength);
    QString code;
    code.reserve(kCodeLength);
    // The cast matters where char is signed, as a negative index would read outside the alphabet.
    // Byte 200 gives 200 % 32 = 8, the sign 'J'.
    for (const char pick : picks) code.append(QLatin1Char(kCodeAlphabet[static_cast<unsigned char>(pick) % 32]));
    return PairingSession(sessionId, token, code, now.addSeconds(kLifetimeSeconds), SyncCrypto::ephemeralKeyPair());
}

// A session is still accepted at the exact moment of expiresAt, since only a later time counts as
// expired.
void PairingSession::consume(UtcTime now) {
    if (!live(now)) {
        throw SyncRefused<StateError>(SyncRefusal::pairingExpired, QStringLiteral("Pairing session expired or used"));
    }
    used_ = true;
}

// The typed code is not part of the payload.
QString PairingSession::qrPayload(const QString& endpoint, const QString& hostId, const QString& hostName) const {
    Json payload = Json::object();
    payload["protocol"] = 1;
    payload["session_id"] = toStd(sessionId_);
    payload["host_id"] = toStd(hostId);
    payload["host_name"] = toStd(hostName);
    payload["endpoint"] = toStd(endpoint);
    payload["host_public_key"] = keyPair_.publicKey().toBase64().toStdString();
    payload["token"] = toStd(token_);
    payload["expires_at"] = toStd(expiresAt_.toIsoText());
    return jsonText(payload);
}

// "abcd-efgh 2345" becomes "ABCDEFGH2345"; other signs are kept, so a mistyped one is not dropped.
QString normalizedPairingCode(const QString& typed) {
    QString code;
    for (const QChar sign : typed) {
        if (sign.isSpace() || sign == QLatin1Char('-')) continue;
        code.append(sign.toUpper());
    }
    return code;
}

PendingPairing::PendingPairing(QString deviceName, QString platform, QObject* parent)
    : QObject(parent), deviceName_(std::move(deviceName)), platform_(std::move(platform)) {}

void PendingPairing::complete(bool approved) {
    if (decision_) return;
    // Stored before the signal, so a slot that calls complete again returns at once.
    decision_ = approved;
    emit decided(approved);
}

}  // namespace fenmor
