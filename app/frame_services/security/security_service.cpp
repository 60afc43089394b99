#include "frame_services/security/security_service.h"

#include <QCoreApplication>

#include "core/errors.h"
#include "core/thread_handoff.h"
#include "frame_services/security/keychain_secure_store.h"
#include "frame_services/security/pin_hasher.h"
#include "frame_services/security/pin_marker.h"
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
    : SecurityService(std::make_shared<KeychainSecureStore>(), std::make_shared<LinuxUserVerification>(),
                      std::make_shared<FilePinMarker>(FilePinMarker::standardFolder())) {}

SecurityService::SecurityService(std::shared_ptr<SecureStore> store, std::shared_ptr<UserVerification> verification,
                                 std::shared_ptr<PinMarker> marker)
    // Every call answers in time; a write that lands after its time-out is
    // counted as a change, so that the gate and the settings read again what
    // is stored.
    : store_(std::make_shared<TimedSecureStore>(std::move(store), [] { changes().increment(); })),
      verification_(std::move(verification)),
      marker_(std::move(marker)) {}

namespace {

// The stored PIN record, or none when no PIN is set. "The store cannot tell"
// never reads as "no PIN" while the marker says one is set.
QFuture<std::optional<QString>> readPinRecord(TimedSecureStore& store, std::shared_ptr<PinMarker> marker) {
    return store.read(secure_store_keys::pinHash)
        .then(uiThread(),
              [marker](const std::optional<QString>& record) {
                  if (record) {
                      // Set by a build that kept no marker, or the marker was
                      // lost: the store is trusted, and the marker follows it.
                      // A marker that cannot be written is tried again at the
                      // next read.
                      if (!marker->isSet()) marker->set();
                      return record;
                  }
                  if (marker->isSet()) throw SecureStorePinMissing();
                  return record;
              })
        // No keyring at all on the session: where none ever held a PIN (no
        // marker) there is none, and Fenmor opens without a keyring.
        .onFailed(uiThread(), [marker](const SecureStoreAbsent& absent) -> std::optional<QString> {
            if (marker->isSet()) throw SecureStoreAbsent(absent);
            return std::nullopt;
        });
}

}  // namespace

QFuture<bool> SecurityService::isEnabled() const {
    return readPinRecord(*store_, marker_).then([](const std::optional<QString>& record) {
        return record.has_value();
    });
}

bool SecurityService::pinNoted() const { return marker_->isSet(); }

void SecurityService::reconnect() const { store_->reconnect(); }

QFuture<bool> SecurityService::verifyPin(const QString& pin) const {
    return readPinRecord(*store_, marker_)
        .then(uiThread(), handedOver([pin](const std::optional<QString>& record) {
                  if (!record) return QtFuture::makeReadyFuture(false);
                  return PinHasher::verifyAsync(pin, *record);
              }))
        .unwrap();
}

QFuture<void> SecurityService::setPin(const QString& pin) const {
    if (!PinHasher::isValidPin(pin))
        return failed<void>(FormatError(QStringLiteral("PIN must contain 4 to 12 digits")));
    auto store = store_;
    auto marker = marker_;
    return countChange(PinHasher::hashAsync(pin)
                           .then(uiThread(), handedOver([store, marker](const QString& record) {
                                     // The marker follows the keyring's answer, also one that
                                     // comes after the limit: a PIN the keyring holds is noted.
                                     // One that cannot be written leaves the PIN as an older
                                     // build kept it, and the next read tries again.
                                     return store->within(
                                         store->wrapped()
                                             .write(secure_store_keys::pinHash, record)
                                             .then(uiThread(), handedOver([marker] { marker->set(); })));
                                 }))
                           .unwrap());
}

QFuture<void> SecurityService::disable() const {
    auto store = store_;
    auto marker = marker_;
    // The marker goes first: a marker left behind a removed PIN would keep
    // Fenmor closed for good, while a PIN left without its marker is noted
    // again at the next read.
    if (!marker->clear()) {
        return failed<void>(StateError(QStringLiteral("The app-lock marker could not be removed")));
    }
    QFuture<void> removed =
        store->remove(secure_store_keys::pinHash).onFailed(uiThread(), [marker](const SecureStoreUnavailable& error) {
            // Refused or failed: the PIN is still stored. After the
            // limit the store may yet remove it, so the marker stays
            // off and the next read notes a PIN that stayed.
            if (!dynamic_cast<const SecureStoreTimedOut*>(&error)) marker->set();
            throw;
        });
    return countChange(
        removed.then(uiThread(), [store] { return store->remove(secure_store_keys::biometrics); }).unwrap());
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
