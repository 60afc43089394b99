/*
 * Answers a keyring's reads, writes and removals from a hash in memory, failing or holding them as
 * the mode flags say. A call looks at the two holding flags first, then asks refusal() for an
 * error, and touches the hash only when there is none. Held calls wait in held_ as closures until
 * answerHeld() runs them; each makes its call again, so it meets the modes in force then, not
 * those of when it came in.
 */
#include "support/in_memory_secure_store.h"

#include <type_traits>

#include "core/errors.h"

namespace fenmor {

namespace {

template <typename T>
QFuture<T> failed(std::exception_ptr error) {
    return QtFuture::makeExceptionalFuture<T>(std::move(error));
}

// The future of `answer`'s result once it runs.
template <typename T>
QFuture<T> heldCall(std::vector<std::function<void()>>& held, std::function<QFuture<T>()> answer) {
    // Shared because std::function needs a closure that can be copied, and a QPromise can only be
    // moved.
    auto promise = std::make_shared<QPromise<T>>();
    promise->start();
    held.push_back([promise, answer = std::move(answer)] {
        QFuture<T> answered = answer();
        // Waiting on a failed future rethrows its error, which is how a refusal reaches the future
        // the caller already holds.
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
    const bool prompting = prompting_;
    // Both flags must be down while the closures run, or each call would only queue itself in
    // held_ again.
    silent_ = prompting_ = false;
    for (const auto& answer : held) answer();
    silent_ = silent;
    prompting_ = prompting;
}

std::exception_ptr InMemorySecureStore::refusal(bool writing) {
    if (absent_) return std::make_exception_ptr(SecureStoreAbsent());
    if (refusing_ || (writing && locked_)) {
        return std::make_exception_ptr(SecureStoreUnavailable(QStringLiteral("Secure storage access was denied")));
    }
    // A lost session stops writes here but lets reads past: read() has to find out first whether
    // the key exists.
    if (failing_ || (writing && (writesFailing_ || sessionLost_))) {
        return std::make_exception_ptr(SecureStoreUnavailable(QStringLiteral("Secure storage is unavailable")));
    }
    return nullptr;
}

QFuture<std::optional<QString>> InMemorySecureStore::read(const QString& key) {
    if (silent_ || prompting_) return heldCall<std::optional<QString>>(held_, [this, key] { return read(key); });
    if (std::exception_ptr error = refusal(false)) return failed<std::optional<QString>>(error);
    if (locked_) {
        // The keyring shows its unlock prompt; closed, the collection stays
        // locked and the entry reads as not found.
        ++unlockPrompts_;
        // An unlock serves one prompt. Without it the collection stays locked, so two reads in a
        // row count two prompts.
        if (!unlockedAtPrompt_) return QtFuture::makeReadyFuture(std::optional<QString>());
        locked_ = false;
        unlockedAtPrompt_ = false;
    }
    const auto it = values_.constFind(key);
    if (it == values_.constEnd()) return QtFuture::makeReadyFuture(std::optional<QString>());
    // The secret comes wrapped in the session, which the keyring no longer knows.
    if (sessionLost_) {
        return failed<std::optional<QString>>(
            std::make_exception_ptr(SecureStoreUnavailable(QStringLiteral("Secure storage is unavailable"))));
    }
    return QtFuture::makeReadyFuture(std::optional<QString>(*it));
}

QFuture<void> InMemorySecureStore::write(const QString& key, const QString& value) {
    if (silent_ || prompting_) return heldCall<void>(held_, [this, key, value] { return write(key, value); });
    if (std::exception_ptr error = refusal(true)) return failed<void>(error);
    values_.insert(key, value);
    return QtFuture::makeReadyFuture();
}

QFuture<void> InMemorySecureStore::remove(const QString& key) {
    if (silent_ || prompting_) return heldCall<void>(held_, [this, key] { return remove(key); });
    if (std::exception_ptr error = refusal(true)) return failed<void>(error);
    values_.remove(key);
    return QtFuture::makeReadyFuture();
}

}  // namespace fenmor
