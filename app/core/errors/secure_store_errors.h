#pragma once
// Why the operating system's secure store (frame_services/security/
// secure_store.h) gave no answer: every failure of a call of the store is one
// of these.

#include <QString>
#include <exception>

#include "core/errors.h"

namespace fenmor {

// The store did not answer or refused access: no keyring runs on this session,
// it stays locked, or the user declined to unlock it. What the user can do
// about it (start or unlock the keyring) differs from any other failure, so
// callers tell it apart.
class SecureStoreUnavailable : public StateError {
public:
    explicit SecureStoreUnavailable(const QString& message) : StateError(message) {}
};

// The store took the call but gave no answer in time: a keyring that the
// session bus starts but that never comes up keeps a call waiting as long as
// the bus waits for it (two minutes), or for good. Callers that say what
// happened tell it apart from a refusal; all others treat it as unavailable.
class SecureStoreTimedOut : public SecureStoreUnavailable {
public:
    SecureStoreTimedOut() : SecureStoreUnavailable(QStringLiteral("Secure storage did not answer")) {}

protected:
    explicit SecureStoreTimedOut(const QString& message) : SecureStoreUnavailable(message) {}
};

// No answer in time because the keyring waits for the user: it is locked and
// shows its own window asking for its password, and answers once that is
// typed or the window closed. What the user can do (type the keyring's
// password) differs from a keyring that does not answer at all; callers that
// do not tell it apart take it as a time-out.
class SecureStoreAwaitingUnlock : public SecureStoreTimedOut {
public:
    SecureStoreAwaitingUnlock() : SecureStoreTimedOut(QStringLiteral("Secure storage is waiting to be unlocked")) {}
};

// No keyring runs on this session at all, and none can be started: nothing
// can be read or written until the user starts one or signs in to a session
// that has one.
class SecureStoreAbsent : public SecureStoreUnavailable {
public:
    SecureStoreAbsent() : SecureStoreUnavailable(QStringLiteral("Secure storage is unavailable")) {}
};

// The store answered that it holds no PIN while this computer notes that one
// is set: the keyring stayed locked (its unlock prompt was closed, and the
// keyring then reports the entry as missing), or it was reset or replaced.
// Either way the PIN cannot be checked, which is not the same as no PIN.
class SecureStorePinMissing : public SecureStoreUnavailable {
public:
    SecureStorePinMissing() : SecureStoreUnavailable(QStringLiteral("Secure storage does not hold the PIN")) {}
};

// Why the store could not tell whether a PIN is set, in the terms the pages
// use to say what the user can do.
enum class SecureStoreProblem {
    noAnswer,        // SecureStoreTimedOut
    awaitingUnlock,  // SecureStoreAwaitingUnlock
    refused,         // any other SecureStoreUnavailable: access denied, locked, an unknown failure
    absent,          // SecureStoreAbsent
    pinMissing,      // SecureStorePinMissing
};

// The problem `error` stands for.
inline SecureStoreProblem secureStoreProblemOf(const SecureStoreUnavailable& error) {
    if (dynamic_cast<const SecureStoreAwaitingUnlock*>(&error)) return SecureStoreProblem::awaitingUnlock;
    if (dynamic_cast<const SecureStoreTimedOut*>(&error)) return SecureStoreProblem::noAnswer;
    if (dynamic_cast<const SecureStoreAbsent*>(&error)) return SecureStoreProblem::absent;
    if (dynamic_cast<const SecureStorePinMissing*>(&error)) return SecureStoreProblem::pinMissing;
    return SecureStoreProblem::refused;
}

// Whether `error` is one of these (or a time-out); false for none.
inline bool isSecureStoreUnavailable(const std::exception_ptr& error) {
    return isFailureOf<SecureStoreUnavailable>(error);
}
inline bool isSecureStoreTimedOut(const std::exception_ptr& error) { return isFailureOf<SecureStoreTimedOut>(error); }

}  // namespace fenmor
