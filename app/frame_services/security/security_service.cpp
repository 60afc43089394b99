#include "frame_services/security/security_service.h"

#include <QCoreApplication>

#include "core/errors.h"
#include "frame_services/security/keychain_secure_store.h"
#include "frame_services/security/pin_hasher.h"
#include "frame_services/security/secure_store.h"
#include "frame_services/security/timed_secure_store.h"
#include "frame_services/security/user_verification.h"

namespace fenmor {

namespace {

// Continuations that touch the store or the counter run on the UI thread,
// whichever thread finished the step before them (hashing runs on a worker).
QObject* uiThread() { return QCoreApplication::instance(); }

template <typename T, typename Error>
QFuture<T> failed(Error error) {
    return QtFuture::makeExceptionalFuture<T>(std::make_exception_ptr(std::move(error)));
}

}  // namespace

QFuture<void> SecurityService::countChange(QFuture<void> write) {
    return write.then(uiThread(), [] { changes().increment(); });
}

void SecurityChanges::increment() {
    ++value_;
    emit changed(value_);
}

SecurityChanges& SecurityService::changes() {
    static SecurityChanges* const counter = new SecurityChanges();  // process lifetime, never destroyed
    return *counter;
}

SecurityService::SecurityService()
    : SecurityService(std::make_shared<KeychainSecureStore>(), std::make_shared<LinuxUserVerification>()) {}

SecurityService::SecurityService(std::shared_ptr<SecureStore> store, std::shared_ptr<UserVerification> verification)
    // Every call answers in time; a write that lands after its time-out is
    // counted as a change, so that the gate and the settings read again what
    // is stored.
    : store_(std::make_shared<TimedSecureStore>(std::move(store), [] { changes().increment(); })),
      verification_(std::move(verification)) {}

QFuture<bool> SecurityService::isEnabled() const {
    return store_->read(secure_store_keys::pinHash).then([](const std::optional<QString>& record) {
        return record.has_value();
    });
}

QFuture<bool> SecurityService::verifyPin(const QString& pin) const {
    return store_->read(secure_store_keys::pinHash)
        .then(uiThread(),
              [pin](const std::optional<QString>& record) {
                  if (!record) return QtFuture::makeReadyFuture(false);
                  return PinHasher::verifyAsync(pin, *record);
              })
        .unwrap();
}

QFuture<void> SecurityService::setPin(const QString& pin) const {
    if (!PinHasher::isValidPin(pin))
        return failed<void>(FormatError(QStringLiteral("PIN must contain 4 to 12 digits")));
    auto store = store_;
    return countChange(
        PinHasher::hashAsync(pin)
            .then(uiThread(),
                  [store](const QString& record) { return store->write(secure_store_keys::pinHash, record); })
            .unwrap());
}

QFuture<void> SecurityService::disable() const {
    auto store = store_;
    return countChange(store->remove(secure_store_keys::pinHash)
                           .then(uiThread(), [store] { return store->remove(secure_store_keys::biometrics); })
                           .unwrap());
}

QFuture<bool> SecurityService::biometricAvailable() const {
    auto verification = verification_;
    QFuture<bool> supported;
    try {
        supported = verification->isDeviceSupported();
    } catch (...) {
        return QtFuture::makeReadyFuture(false);
    }
    return supported
        .then(uiThread(),
              [verification](bool deviceSupported) {
                  if (!deviceSupported) return QtFuture::makeReadyFuture(false);
                  return verification->canCheckBiometrics();
              })
        .unwrap()
        .onFailed([] { return false; });
}

QFuture<bool> SecurityService::biometricsEnabled() const {
    return store_->read(secure_store_keys::biometrics).then([](const std::optional<QString>& value) {
        return value == QStringLiteral("true");
    });
}

QFuture<void> SecurityService::setBiometrics(bool enabled) const {
    auto store = store_;
    const QString value = enabled ? QStringLiteral("true") : QStringLiteral("false");
    QFuture<bool> allowed = enabled ? biometricAvailable() : QtFuture::makeReadyFuture(true);
    return countChange(allowed
                           .then(uiThread(),
                                 [store, value](bool available) {
                                     if (!available) {
                                         throw StateError(QStringLiteral("Biometric authentication is not available"));
                                     }
                                     return store->write(secure_store_keys::biometrics, value);
                                 })
                           .unwrap());
}

QFuture<bool> SecurityService::authenticateBiometrically(const QString& reason) const {
    auto verification = verification_;
    return biometricsEnabled()
        .then(uiThread(),
              [verification, reason](bool switchedOn) {
                  if (!switchedOn) return QtFuture::makeReadyFuture(false);
                  VerificationPrompt prompt;
                  prompt.reason = reason;
                  return verification->authenticate(prompt);
              })
        .unwrap()
        .onFailed([] { return false; });
}

int SecurityService::autoLockMinutesFrom(const std::optional<QString>& stored) {
    if (!stored) return settings_defaults::autoLockMinutes;
    bool ok = false;
    const int minutes = stored->toInt(&ok, 10);
    if (!ok || minutes < settings_defaults::autoLockMinutes) return settings_defaults::autoLockMinutes;
    return minutes;
}

QFuture<int> SecurityService::autoLockMinutes() const {
    return store_->read(secure_store_keys::autoLockMinutes).then(&SecurityService::autoLockMinutesFrom);
}

QFuture<void> SecurityService::setAutoLockMinutes(int minutes) const {
    if (minutes != 5 && minutes != 15 && minutes != 30) {
        return failed<void>(ArgumentError(QStringLiteral("Unsupported lock duration")));
    }
    return countChange(store_->write(secure_store_keys::autoLockMinutes, QString::number(minutes)));
}

}  // namespace fenmor
