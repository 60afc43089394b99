#pragma once
// The operating system's user verification (Windows Hello). Every caller
// already handles a device without support, which is what Linux reports.

#include <QFuture>
#include <QString>

namespace fenmor {

// How the verification prompt behaves.
struct VerificationPrompt {
    QString reason;
    bool biometricOnly = true;  // no fallback to the device password or PIN
    bool stickyAuth = true;     // kept alive while the application is in the background
    bool sensitiveTransaction = true;
    bool useErrorDialogs = false;  // no error dialogs of the platform's own
};

class UserVerification {
public:
    virtual ~UserVerification() = default;

    // Whether the device supports user verification at all.
    virtual QFuture<bool> isDeviceSupported() = 0;
    // Whether biometrics can be checked now (enrolled and usable).
    virtual QFuture<bool> canCheckBiometrics() = 0;
    // Shows the prompt; true when the user was verified.
    virtual QFuture<bool> authenticate(const VerificationPrompt& prompt) = 0;
};

// Linux has no user verification the application can use.
class LinuxUserVerification final : public UserVerification {
public:
    QFuture<bool> isDeviceSupported() override { return QtFuture::makeReadyFuture(false); }
    QFuture<bool> canCheckBiometrics() override { return QtFuture::makeReadyFuture(false); }
    QFuture<bool> authenticate(const VerificationPrompt&) override { return QtFuture::makeReadyFuture(false); }
};

}  // namespace fenmor
