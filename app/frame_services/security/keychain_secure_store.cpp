#include "frame_services/security/keychain_secure_store.h"

#include <qt6keychain/keychain.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QLibrary>
#include <QPromise>
#include <memory>

#include "core/errors.h"

namespace fenmor {

namespace {

// The keyring's own error texts are not passed on: they may be in any language
// and the screens map errors by fixed English substrings. Only EntryNotFound
// says that nothing is stored; every other error means the store could not
// tell, and is never read as "nothing stored".
std::exception_ptr storeFailure(QKeychain::Error error) {
    if (error == QKeychain::AccessDenied || error == QKeychain::AccessDeniedByUser) {
        return std::make_exception_ptr(SecureStoreUnavailable(QStringLiteral("Secure storage access was denied")));
    }
    if (error == QKeychain::NoBackendAvailable) return std::make_exception_ptr(SecureStoreAbsent());
    // A keyring that runs but fails otherwise (QtKeychain's unknown error).
    return std::make_exception_ptr(SecureStoreUnavailable(QStringLiteral("Secure storage is unavailable")));
}

// Starts `job` and settles the promise from its result on the UI thread.
template <typename T, typename Job, typename OnSuccess>
QFuture<T> run(Job* job, OnSuccess onSuccess, bool missingIsSuccess) {
    auto promise = std::make_shared<QPromise<T>>();
    promise->start();
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    QObject::connect(job, &QKeychain::Job::finished, job, [promise, onSuccess, missingIsSuccess](QKeychain::Job* done) {
        const QKeychain::Error error = done->error();
        if (error == QKeychain::NoError || (missingIsSuccess && error == QKeychain::EntryNotFound)) {
            onSuccess(*promise, static_cast<Job*>(done), error == QKeychain::NoError);
        } else {
            promise->setException(storeFailure(error));
        }
        promise->finish();
    });
    job->start();
    return promise->future();
}

// Whether any keyring could answer on this session: one running, or one the
// bus can start. Where none exists a call fails at once as SecureStoreAbsent
// rather than waiting for QtKeychain to try every backend.
bool keyringReachable() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) return false;
    static const QStringList services = {QStringLiteral("org.freedesktop.secrets"), QStringLiteral("org.kde.kwalletd5"),
                                         QStringLiteral("org.kde.kwalletd6"), QStringLiteral("org.kde.kwalletd")};
    const QStringList activatable = bus.interface()->activatableServiceNames().value();
    for (const QString& name : services) {
        if (bus.interface()->isServiceRegistered(name).value() || activatable.contains(name)) return true;
    }
    return false;
}

// How long the keyring may take to say whether it is locked.
constexpr int kLockQuestionLimitMs = 1000;

}  // namespace

KeychainSecureStore::KeychainSecureStore(QString service) : service_(std::move(service)) {}

QFuture<std::optional<QString>> KeychainSecureStore::read(const QString& key) {
    // Whether "no keyring" may mean "no PIN" is the security service's to
    // decide (it keeps the note that a PIN is set); here it is a failure.
    if (!keyringReachable())
        return QtFuture::makeExceptionalFuture<std::optional<QString>>(storeFailure(QKeychain::NoBackendAvailable));
    // The job is left to interact: over the Secret Service a read of a locked
    // collection makes the keyring show its own unlock prompt, and the call
    // answers once the user has unlocked it or closed the prompt (the timed
    // store gives up after its limit meanwhile). A closed prompt leaves the
    // collection locked, and the keyring then reports the entry as not found.
    auto* job = new QKeychain::ReadPasswordJob(service_);
    job->setKey(key);
    return run<std::optional<QString>>(
        job,
        [](QPromise<std::optional<QString>>& promise, QKeychain::ReadPasswordJob* done, bool found) {
            promise.addResult(found ? std::optional<QString>(done->textData()) : std::nullopt);
        },
        true);
}

QFuture<void> KeychainSecureStore::write(const QString& key, const QString& value) {
    if (!keyringReachable()) return QtFuture::makeExceptionalFuture<void>(storeFailure(QKeychain::NoBackendAvailable));
    auto* job = new QKeychain::WritePasswordJob(service_);
    job->setKey(key);
    job->setTextData(value);
    return run<void>(
        job, [](QPromise<void>&, QKeychain::WritePasswordJob*, bool) {}, false);
}

QFuture<void> KeychainSecureStore::remove(const QString& key) {
    if (!keyringReachable()) return QtFuture::makeExceptionalFuture<void>(storeFailure(QKeychain::NoBackendAvailable));
    auto* job = new QKeychain::DeletePasswordJob(service_);
    job->setKey(key);
    return run<void>(
        job, [](QPromise<void>&, QKeychain::DeletePasswordJob*, bool) {}, true);
}

QFuture<bool> KeychainSecureStore::awaitsUnlock() {
    // Over the Secret Service a read of a locked collection makes the keyring
    // show its unlock prompt and waits for the user, so a call that does not
    // answer while the collection QtKeychain keeps its entries in (the
    // default one) is locked is waiting on that prompt. The question never
    // starts a keyring, and a keyring that cannot say counts as no prompt.
    // KWallet's password window is not told apart.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return QtFuture::makeReadyFuture(false);
    QDBusMessage question = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets/aliases/default"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    question << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
    question.setAutoStartService(false);
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(question, kLockQuestionLimitMs));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [promise](QDBusPendingCallWatcher* done) {
        const QDBusPendingReply<QDBusVariant> reply = *done;
        promise->addResult(!reply.isError() && reply.value().variant().toBool());
        promise->finish();
        done->deleteLater();
    });
    return promise->future();
}

void KeychainSecureStore::reconnect() {
    // libsecret, which QtKeychain loads for the Secret Service, keeps one
    // connection to the keyring for the whole process, with the session it
    // opened there to carry secrets. A keyring daemon that took the place of
    // the one it reached knows nothing of that session: every read of a
    // stored secret and every write then fails ("the session does not
    // exist") until Fenmor is started again. Dropping that connection makes
    // libsecret's next call open a new one with the keyring that runs now.
    QLibrary libsecret(QStringLiteral("secret-1"), 0);
    using Disconnect = void (*)();
    if (auto disconnect = reinterpret_cast<Disconnect>(libsecret.resolve("secret_service_disconnect"))) disconnect();
}

}  // namespace fenmor
