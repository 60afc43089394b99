#pragma once
// A secure store whose every call answers within a time limit. Over the
// desktop's keyring a read or write may otherwise never answer: when the
// session bus can start the secret service but the keyring then fails to come
// up, QtKeychain's job waits for as long as the bus does, and longer. A call
// that passes the limit fails with SecureStoreTimedOut, so that the lock gate,
// the settings and pairing can say what did not answer and offer to try again;
// with SecureStoreAwaitingUnlock when the store then says that its keyring is
// locked and waits for its password (a read of a locked collection makes the
// keyring ask for it, and the call waits for the user).
//
// The limit runs on a ui::UiTimer (tests drive it by hand). Calls are made and
// answered on the UI thread. An answer that comes after the limit is dropped;
// a write or removal that succeeds after it calls `lateChange`, because the
// store then holds what the caller was told was not stored.

#include <chrono>
#include <functional>
#include <memory>

#include "frame_services/security/secure_store.h"

namespace fenmor {

class TimedSecureStore final : public SecureStore {
public:
    // Long enough for a keyring that runs to answer, short enough that the
    // user is not left looking at a progress circle.
    static constexpr std::chrono::milliseconds kAnswerLimit{5000};

    explicit TimedSecureStore(std::shared_ptr<SecureStore> store, std::function<void()> lateChange = {},
                              std::chrono::milliseconds limit = kAnswerLimit);

    QFuture<std::optional<QString>> read(const QString& key) override;
    QFuture<void> write(const QString& key, const QString& value) override;
    QFuture<void> remove(const QString& key) override;
    QFuture<bool> awaitsUnlock() override;
    void reconnect() override;

    // The store this one limits. A caller whose own step must follow the
    // store's answer whenever it comes, also after the limit (the security
    // service notes a PIN once the keyring holds it), chains that step on a
    // call of the wrapped store and hands the result to `within`.
    SecureStore& wrapped() const { return *store_; }
    // `answer` (a call of the wrapped store) under the limit: a read's late
    // answer is dropped, a write's late success calls `lateChange`.
    QFuture<std::optional<QString>> within(QFuture<std::optional<QString>> answer) const;
    QFuture<void> within(QFuture<void> answer) const;

private:
    std::shared_ptr<SecureStore> store_;
    std::function<void()> lateChange_;
    std::chrono::milliseconds limit_;
};

}  // namespace fenmor
