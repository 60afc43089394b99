#include "support/in_memory_secure_store.h"

#include "core/errors.h"

namespace fenmor {

namespace {

template <typename T>
QFuture<T> unavailable() {
    return QtFuture::makeExceptionalFuture<T>(
        std::make_exception_ptr(SecureStoreUnavailable(QStringLiteral("Secure storage is unavailable"))));
}

}  // namespace

QFuture<std::optional<QString>> InMemorySecureStore::read(const QString& key) {
    if (failing_) return unavailable<std::optional<QString>>();
    const auto it = values_.constFind(key);
    return QtFuture::makeReadyFuture(it == values_.constEnd() ? std::nullopt : std::optional<QString>(*it));
}

QFuture<void> InMemorySecureStore::write(const QString& key, const QString& value) {
    if (failing_ || writesFailing_) return unavailable<void>();
    values_.insert(key, value);
    return QtFuture::makeReadyFuture();
}

QFuture<void> InMemorySecureStore::remove(const QString& key) {
    if (failing_ || writesFailing_) return unavailable<void>();
    values_.remove(key);
    return QtFuture::makeReadyFuture();
}

}  // namespace fenmor
