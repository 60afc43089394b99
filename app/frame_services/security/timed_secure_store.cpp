#include "frame_services/security/timed_secure_store.h"

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QPromise>
#include <type_traits>

#include "frame_services/ui_thread/ui_timer.h"

namespace fenmor {

namespace {

std::exception_ptr noAnswer() {
    // A store that dropped the call without an answer (its promise went
    // unfinished) is as good as one that cannot be reached.
    return std::make_exception_ptr(SecureStoreUnavailable(QStringLiteral("Secure storage is unavailable")));
}

// Hands what `done` holds (its value, its failure) on to `promise`.
template <typename T>
void pass(QPromise<T>& promise, const QFuture<T>& answer) {
    QFuture<T> done = answer;
    try {
        done.waitForFinished();  // rethrows the store's failure
    } catch (...) {
        promise.setException(std::current_exception());
        return;
    }
    if constexpr (std::is_void_v<T>) {
        if (done.isCanceled()) promise.setException(noAnswer());
    } else {
        if (done.isCanceled() || done.resultCount() == 0) {
            promise.setException(noAnswer());
        } else {
            promise.addResult(done.result());
        }
    }
}

template <typename T>
bool succeeded(const QFuture<T>& answer) {
    QFuture<T> done = answer;
    try {
        done.waitForFinished();
    } catch (...) {
        return false;
    }
    return !done.isCanceled();
}

// The finished `answer`'s result; false when it failed.
bool isTrue(const QFuture<bool>& answer) {
    QFuture<bool> done = answer;
    try {
        return done.result();
    } catch (...) {
        return false;
    }
}

// Fails `promise` for want of an answer: SecureStoreAwaitingUnlock when the
// store says its keyring waits for its password, else SecureStoreTimedOut.
template <typename T>
void failUnanswered(const std::shared_ptr<QPromise<T>>& promise, const std::shared_ptr<SecureStore>& store) {
    const auto fail = [promise](bool awaitingUnlock) {
        promise->setException(awaitingUnlock ? std::make_exception_ptr(SecureStoreAwaitingUnlock())
                                             : std::make_exception_ptr(SecureStoreTimedOut()));
        promise->finish();
    };
    if (!store) {
        fail(false);
        return;
    }
    QFuture<bool> asked;
    try {
        asked = store->awaitsUnlock();
    } catch (...) {
        fail(false);
        return;
    }
    // A question that fails or is dropped counts as no prompt. One answered
    // at once settles the call at once, as a plain time-out does.
    if (asked.isFinished()) {
        fail(!asked.isCanceled() && asked.resultCount() > 0 && isTrue(asked));
        return;
    }
    // Else on the UI thread, as every answer of the store.
    asked.then(QCoreApplication::instance(), [fail](bool awaitingUnlock) { fail(awaitingUnlock); })
        .onFailed(QCoreApplication::instance(), [fail] { fail(false); })
        .onCanceled(QCoreApplication::instance(), [fail] { fail(false); });
}

// The store's answer, or SecureStoreTimedOut once `limit` has passed without one.
template <typename T>
QFuture<T> withinLimit(QFuture<T> answer, std::chrono::milliseconds limit, std::function<void()> lateChange,
                       std::shared_ptr<SecureStore> store) {
    // A store that answered at once needs no limit (and no timer).
    if (answer.isFinished()) return answer;
    auto promise = std::make_shared<QPromise<T>>();
    promise->start();
    auto settled = std::make_shared<bool>(false);
    // The watcher lives until the store answers; a store that never does
    // keeps it, and nothing else, for good.
    auto* watcher = new QFutureWatcher<T>();
    auto* timer = new ui::UiTimer(watcher);
    timer->setSingleShot(true);
    timer->setInterval(limit);
    // The store is not kept alive for the watcher: a store that holds the
    // unanswered call would then never let it go.
    QObject::connect(timer, &ui::UiTimer::timeout, watcher, [promise, settled, weakStore = std::weak_ptr(store)] {
        if (*settled) return;
        // From here a late answer is dropped, also one that comes while the
        // store is asked whether it waits for its password.
        *settled = true;
        failUnanswered(promise, weakStore.lock());
    });
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher,
                     [watcher, timer, promise, settled, lateChange = std::move(lateChange)] {
                         timer->stop();
                         const QFuture<T> done = watcher->future();
                         if (!*settled) {
                             *settled = true;
                             pass(*promise, done);
                             promise->finish();
                         } else if (lateChange && succeeded(done)) {
                             lateChange();
                         }
                         watcher->deleteLater();
                     });
    watcher->setFuture(answer);
    timer->start();
    return promise->future();
}

}  // namespace

TimedSecureStore::TimedSecureStore(std::shared_ptr<SecureStore> store, std::function<void()> lateChange,
                                   std::chrono::milliseconds limit)
    : store_(std::move(store)), lateChange_(std::move(lateChange)), limit_(limit) {}

QFuture<std::optional<QString>> TimedSecureStore::read(const QString& key) { return within(store_->read(key)); }

QFuture<void> TimedSecureStore::write(const QString& key, const QString& value) {
    return within(store_->write(key, value));
}

QFuture<void> TimedSecureStore::remove(const QString& key) { return within(store_->remove(key)); }

QFuture<bool> TimedSecureStore::awaitsUnlock() { return store_->awaitsUnlock(); }

void TimedSecureStore::reconnect() { store_->reconnect(); }

QFuture<std::optional<QString>> TimedSecureStore::within(QFuture<std::optional<QString>> answer) const {
    return withinLimit(std::move(answer), limit_, {}, store_);
}

QFuture<void> TimedSecureStore::within(QFuture<void> answer) const {
    return withinLimit(std::move(answer), limit_, lateChange_, store_);
}

}  // namespace fenmor
