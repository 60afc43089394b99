#pragma once
// The 32-byte secret shared with each paired device, kept only in the
// operating system's secure store (no plain-file fallback) under
// "fenmor_sync_peer_" + the device id, as standard base64 text. The key is
// opaque data for the store, never a file name. Every call fails with
// SecureStoreTimedOut when the store gives no answer within
// TimedSecureStore::kAnswerLimit, so that pairing and a device's request
// never wait for a keyring that does not come up.

#include <QByteArray>
#include <QFuture>
#include <QString>
#include <memory>
#include <optional>

namespace fenmor {

class SecureStore;

class SecurePeerSecretStore {
public:
    // `store` must outlive this.
    explicit SecurePeerSecretStore(SecureStore* store);

    static QString storeKey(const QString& deviceId) { return QStringLiteral("fenmor_sync_peer_") + deviceId; }

    // The stored secret's bytes, or none. Its length is not tested here: a
    // stored value of the wrong length fails when a message is opened with it.
    QFuture<std::optional<QByteArray>> read(const QString& deviceId) const;
    // Replaces the device's secret; anything but 32 bytes fails with "Invalid sync key" and stores nothing.
    QFuture<void> write(const QString& deviceId, const QByteArray& secret);
    // Removing an absent secret is no error.
    QFuture<void> remove(const QString& deviceId);

private:
    std::shared_ptr<SecureStore> store_;  // the time-limited view of the store given
};

}  // namespace fenmor
