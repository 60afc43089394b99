#pragma once
// The operating system's secure key-value store, as the app lock and the sync
// peer secrets use it. Every call completes later on the UI thread; a store
// that cannot be reached fails the future with SecureStoreUnavailable
// (core/errors/secure_store_errors.h).
// Secrets never go to a plain file, a log or the database.

#include <QFuture>
#include <QString>
#include <optional>

#include "core/errors/secure_store_errors.h"

namespace fenmor {

class SecureStore {
public:
    virtual ~SecureStore() = default;

    // The text stored under `key`, or none when nothing is.
    virtual QFuture<std::optional<QString>> read(const QString& key) = 0;
    // Stores `value` under `key`, replacing what was there.
    virtual QFuture<void> write(const QString& key, const QString& value) = 0;
    // Deletes `key`; deleting a missing key succeeds.
    virtual QFuture<void> remove(const QString& key) = 0;

    // Whether the store is waiting for the user to unlock it: the keyring is
    // locked and its own window asks for its password, so a call taken now
    // answers only once the user has typed it or closed the window. False
    // when it is not, or cannot be told; answers within about a second.
    virtual QFuture<bool> awaitsUnlock() { return QtFuture::makeReadyFuture(false); }
    // Forgets what the store keeps of the keyring it reached before (its
    // connection, a session opened with it), so that the next call reaches
    // the keyring that runs now, also one that took the old one's place.
    virtual void reconnect() {}
};

}  // namespace fenmor
