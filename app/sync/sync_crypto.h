#pragma once
// Sealing and opening the JSON messages that cross the local network between
// the hub and a paired device (AES-256-GCM bound to a context text), and the
// X25519 key agreement with HKDF-SHA-256 that gives the one-time pairing key.
// Everything here is quick enough for the UI thread: a sealed message is at
// most 8 MiB and AES-GCM runs at gigabytes per second.

#include <QByteArray>
#include <QString>

#include "core/json.h"

namespace fenmor {

// An X25519 key pair: 32 raw bytes each. The private half is wiped when the
// pair goes away and never leaves this process.
class X25519KeyPair {
public:
    X25519KeyPair(QByteArray privateKey, QByteArray publicKey);
    X25519KeyPair(const X25519KeyPair&) = default;
    X25519KeyPair& operator=(const X25519KeyPair&) = default;
    ~X25519KeyPair();

    const QByteArray& publicKey() const { return publicKey_; }
    const QByteArray& privateKey() const { return privateKey_; }

private:
    QByteArray privateKey_;
    QByteArray publicKey_;
};

class SyncCrypto {
public:
    static constexpr int kKeyLength = 32;
    static constexpr int kNonceLength = 12;
    static constexpr int kTagLength = 16;
    static constexpr qsizetype kMaxSealedLength = 8388608;

    // Standard base64 with padding of nonce ‖ ciphertext ‖ tag. `message` must be
    // a JSON object; a key that is not 32 bytes fails with "Invalid sync key".
    static QString seal(const Json& message, const QByteArray& key, const QString& context);

    // The JSON object sealed under `key` and `context`. A key that is not 32
    // bytes or a text above 8 MiB fails with "Invalid encrypted sync message"
    // before anything is decoded; every later failure is the one text "Sync
    // authentication failed", so a peer learns nothing about which test failed.
    static Json open(const QString& sealed, const QByteArray& key, const QString& context);

    static X25519KeyPair ephemeralKeyPair();

    // The 32-byte pairing key: HKDF-SHA-256 of the X25519 shared secret, salted
    // with the pairing secret's UTF-8 text, info "fenmor-pair-v1:" + session id.
    // An empty secret or a peer key that is not 32 bytes fails with "Invalid
    // pairing key", as does a peer key that gives no shared secret.
    static QByteArray pairKey(const QString& secret, const X25519KeyPair& keyPair, const QByteArray& peerPublicKey,
                              const QString& sessionId);

    // `count` bytes from the process-wide secure random source.
    static QByteArray randomBytes(int count);
};

}  // namespace fenmor
