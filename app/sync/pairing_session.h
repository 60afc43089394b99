#pragma once
// The hub's short-lived pairing offer and a pairing request that waits for the
// user's approval. The hub holds at most one live session and one waiting
// request; both are records of the UI thread and take no locks.

#include <QObject>
#include <QString>
#include <optional>

#include "core/utc_time.h"
#include "sync/sync_crypto.h"

namespace fenmor {

class PairingSession {
public:
    static constexpr int kLifetimeSeconds = 180;
    static constexpr int kMaxAttempts = 5;
    static constexpr int kCodeLength = 12;
    // A to Z without I and O, then 2 to 9: 32 signs, so a random byte modulo 32 picks each evenly.
    static constexpr char kCodeAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";

    // A new session that expires 180 seconds after `now`.
    static PairingSession create(UtcTime now);

    const QString& sessionId() const { return sessionId_; }
    const QString& token() const { return token_; }
    const QString& code() const { return code_; }
    UtcTime expiresAt() const { return expiresAt_; }
    const X25519KeyPair& keyPair() const { return keyPair_; }
    int attempts() const { return attempts_; }
    bool used() const { return used_; }

    bool expired(UtcTime now) const { return now > expiresAt_; }
    // Neither used nor expired: `/hello` and the announcement show it.
    bool live(UtcTime now) const { return !used_ && !expired(now); }
    // Live with attempts left: the hub still accepts pairing requests for it.
    bool acceptsRequests(UtcTime now) const { return live(now) && attempts_ < kMaxAttempts; }
    void countAttempt() { ++attempts_; }
    // Marks the session used; fails with "Pairing session expired or used" unless it is live.
    void consume(UtcTime now);

    // The compact JSON text the pairing screen shows as a QR code.
    QString qrPayload(const QString& endpoint, const QString& hostId, const QString& hostName) const;

private:
    PairingSession(QString sessionId, QString token, QString code, UtcTime expiresAt, X25519KeyPair keyPair);

    QString sessionId_;
    QString token_;
    QString code_;
    UtcTime expiresAt_;
    X25519KeyPair keyPair_;
    int attempts_ = 0;
    bool used_ = false;
};

// The text a user typed for a code, as the key derivation salts with it: the
// pairing page shows the code in groups, so blanks and hyphens are dropped and
// letters upper-cased.
QString normalizedPairingCode(const QString& typed);

// A pairing request that waits for the user. The first of approve, reject or
// the hub's own answer (time-out, a new session, a rebind, stop) wins.
class PendingPairing : public QObject {
    Q_OBJECT
public:
    PendingPairing(QString deviceName, QString platform, QObject* parent = nullptr);

    // As the device sent them; shown as plain text, never as markup.
    const QString& deviceName() const { return deviceName_; }
    const QString& platform() const { return platform_; }
    std::optional<bool> decision() const { return decision_; }

    void approve() { complete(true); }
    void reject() { complete(false); }
    void complete(bool approved);

signals:
    // Emitted once, with the first decision.
    void decided(bool approved);

private:
    QString deviceName_;
    QString platform_;
    std::optional<bool> decision_;
};

}  // namespace fenmor
