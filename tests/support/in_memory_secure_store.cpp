#include "support/in_memory_secure_store.h"

#include <type_traits>

#include "core/errors.h"

namespace fenmor {

namespace {

template <typename T>
QFuture<T> unavailable() {
    return QtFuture::makeExceptionalFuture<T>(
        std::make_exception_ptr(SecureStoreUnavailable(QStringLiteral("Secure storage is unavailable"))));
}

// The future of `answer`'s result once it runs.
template <typename T>
QFuture<T> heldCall(std::vector<std::function<void()>>& held, std::function<QFuture<T>()> answer) {
    auto promise = std::make_shared<QPromise<T>>();
    promise->start();
    held.push_back([promise, answer = std::move(answer)] {
        QFuture<T> answered = answer();
        try {
            if constexpr (std::is_void_v<T>) {
                answered.waitForFinished();
            } else {
                promise->addResult(answered.result());
            }
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return promise->future();
}

}  // namespace

void InMemorySecureStore::answerHeld() {
    std::vector<std::function<void()>> held;
    held.swap(held_);
    const bool silent = silent_;
    silent_ = false;
    for (const auto& answer : held) answer();
    silent_ = silent;
}

QFuture<std::optional<QString>> InMemorySecureStore::read(const QString& key) {
    if (silent_) return heldCall<std::optional<QString>>(held_, [this, key] { return read(key); });
    if (failing_) return unavailable<std::optional<QString>>();
    const auto it = values_.constFind(key);
    return QtFuture::makeReadyFuture(it == values_.constEnd() ? std::nullopt : std::optional<QString>(*it));
}

QFuture<void> InMemorySecureStore::write(const QString& key, const QString& value) {
    if (silent_) return heldCall<void>(held_, [this, key, value] { return write(key, value); });
    if (failing_ || writesFailing_) return unavailable<void>();
    values_.insert(key, value);
    return QtFuture::makeReadyFuture();
}

QFuture<void> InMemorySecureStore::remove(const QString& key) {
    if (silent_) return heldCall<void>(held_, [this, key] { return remove(key); });
    if (failing_ || writesFailing_) return unavailable<void>();
    values_.remove(key);
    return QtFuture::makeReadyFuture();
}

}  // namespace fenmor
