/*
 * Converts each device's secret between raw bytes and base64 text around a time-limited store, and
 * hands the store's future on to the caller.
 */
#include "frame_services/sync/secure_peer_secret_store.h"

#include "core/errors.h"
#include "frame_services/security/secure_store.h"
#include "frame_services/security/timed_secure_store.h"
#include "sync/sync_crypto.h"

namespace fenmor {

// The shared pointer's deleter does nothing, so dropping the wrapper leaves the caller's store
// undestroyed.
SecurePeerSecretStore::SecurePeerSecretStore(SecureStore* store)
    : store_(store ? std::make_shared<TimedSecureStore>(std::shared_ptr<SecureStore>(store, [](SecureStore*) {}))
                   : nullptr) {}

QFuture<std::optional<QByteArray>> SecurePeerSecretStore::read(const QString& deviceId) const {
    return store_->read(storeKey(deviceId)).then([](const std::optional<QString>& stored) -> std::optional<QByteArray> {
        if (!stored) return std::nullopt;
        return QByteArray::fromBase64(stored->toLatin1());
    });
}

QFuture<void> SecurePeerSecretStore::write(const QString& deviceId, const QByteArray& secret) {
    // The length is tested before the store is touched, and the failure travels in the future, so
    // callers handle it like a store failure.
    if (secret.size() != SyncCrypto::kKeyLength) {
        return QtFuture::makeExceptionalFuture(
            std::make_exception_ptr(FormatError(QStringLiteral("Invalid sync key"))));
    }
    return store_->write(storeKey(deviceId), QString::fromLatin1(secret.toBase64()));
}

QFuture<void> SecurePeerSecretStore::remove(const QString& deviceId) { return store_->remove(storeKey(deviceId)); }

}  // namespace fenmor
