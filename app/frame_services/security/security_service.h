#pragma once
// The app-lock credentials and settings, kept in the secure store and never in
// the ledger (so no backup, restore or sync carries the PIN). Every operation
// is asynchronous: hashing runs on a worker and the store answers later; the
// futures complete on the UI thread. Each user creates its own instance; all
// of them share the process-wide `changes` counter.

#include <QFuture>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

#include "core/setting_keys.h"

namespace fenmor {

class PinMarker;
class SecureStore;
class TimedSecureStore;
class UserVerification;

// Counts every successful change of the lock settings, so that the lock gate
// and the settings page reload. Lives on the UI thread.
class SecurityChanges final : public QObject {
    Q_OBJECT
public:
    int value() const { return value_; }

signals:
    // Emitted at once after each successful change, with the new count.
    void changed(int value);

private:
    friend class SecurityService;
    SecurityChanges() = default;
    void increment();
    int value_ = 0;
};

class SecurityService {
public:

    // Over the desktop's keyring, this system's user verification and the
    // note in the application's data folder that a PIN is set. Every read and
    // write of the store fails with SecureStoreTimedOut when the store gives
    // no answer within TimedSecureStore::kAnswerLimit.
    SecurityService();
    // `marker` says on this computer that a PIN is set; instances over one
    // store share it.
    SecurityService(std::shared_ptr<SecureStore> store, std::shared_ptr<UserVerification> verification,
                    std::shared_ptr<PinMarker> marker);

    // Whether a PIN is set: true when the store holds a record (and the
    // marker is then written if it was missing); false only when the store
    // holds none, or no keyring exists on the session at all, and the marker
    // says no PIN was set. Fails when the store cannot tell: with
    // SecureStoreTimedOut (SecureStoreAwaitingUnlock when the keyring waits
    // for its password), SecureStoreAbsent (no keyring, the marker set),
    // SecureStorePinMissing (the store holds none, the marker set) or another
    // SecureStoreUnavailable (refused, locked, failed).
    QFuture<bool> isEnabled() const;
    // Whether this computer notes that a PIN is set (the marker), whatever
    // the store says or cannot say; read at once, without the store.
    bool pinNoted() const;
    // Makes the next call of the store reach the keyring anew (see
    // SecureStore::reconnect): asked again after the keyring failed, a
    // keyring that replaced the one reached before answers.
    void reconnect() const;

    // False when no record is stored and none is noted; fails when the store
    // cannot be read, and with SecureStorePinMissing when a PIN is noted but
    // the store gives none.
    QFuture<bool> verifyPin(const QString& pin) const;
    // Fails with "PIN must contain 4 to 12 digits" before anything is written.
    // Once the store holds the record (also when it answers after the limit)
    // the marker is written.
    QFuture<void> setPin(const QString& pin) const;
    // Removes the marker, then the PIN and the biometric switch; the
    // auto-lock minutes stay. When the store refuses the removal the marker
    // is written again, so a PIN that stays stored stays noted.
    QFuture<void> disable() const;

    // True only when the device supports verification and biometrics can be used; never fails.
    QFuture<bool> biometricAvailable() const;
    QFuture<bool> biometricsEnabled() const;
    // Enabling needs biometricAvailable, else "Biometric authentication is not available".
    QFuture<void> setBiometrics(bool enabled) const;
    // False at once while the switch is off; any failure gives false.
    QFuture<bool> authenticateBiometrically(const QString& reason) const;

    // The stored minutes; 5 when absent, not an integer or below 5.
    QFuture<int> autoLockMinutes() const;
    // Accepts 5, 15 or 30, else "Unsupported lock duration".
    QFuture<void> setAutoLockMinutes(int minutes) const;

    // The stored text read as auto-lock minutes.
    static int autoLockMinutesFrom(const std::optional<QString>& stored);

    static SecurityChanges& changes();

private:
    // Counts the change once the write succeeded; a failed write counts nothing.
    static QFuture<void> countChange(QFuture<void> write);

    std::shared_ptr<TimedSecureStore> store_;
    std::shared_ptr<UserVerification> verification_;
    std::shared_ptr<PinMarker> marker_;
};

}  // namespace fenmor
