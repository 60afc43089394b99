/*
 * Drives the PIN, biometrics and auto-lock settings on top of SecurityService, with prompts and
 * messages supplied by the owner as callbacks. load() gathers four asynchronous reads and
 * publishes them together through changed(). User actions check their conditions, ask for a PIN
 * where needed and pass the write to afterWrite, which loads again once it succeeds. The loaded
 * fields therefore change when load() completes, not when a write is requested.
 */
#include "ui/screens/security_settings_model.h"

#include <QFuture>
#include <iterator>
#include <memory>

#include "frame_services/diagnostics/crash_reporter.h"
#include "l10n/app_localizations.h"

namespace fenmor {

namespace {

// A failing write reaches the handler of errors nobody handled; the rows keep
// their last loaded values.
void reportFailure() { captureUnhandled(DiagnosticEventCode::uncaughtAsyncError); }

}  // namespace

SecuritySettingsModel::SecuritySettingsModel(SecurityService security, AskPin askPin, Tell tell, QObject* parent)
    : QObject(parent), security_(std::move(security)), askPin_(std::move(askPin)), tell_(std::move(tell)) {}

// Accepts 4 to 12 characters, each from 0 to 9. The comparison is against the ASCII digits, so
// digits of other scripts fail: "0123" passes, "123" is too short and "12a4" stops at the letter.
bool SecuritySettingsModel::isValidPin(const QString& pin) {
    if (pin.size() < 4 || pin.size() > 12) return false;
    for (QChar c : pin) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    }
    return true;
}

std::optional<int> SecuritySettingsModel::minutesChoiceIndex() const {
    for (int i = 0; i < int(std::size(kMinuteChoices)); ++i) {
        if (kMinuteChoices[i] == autoLockMinutes_) return i;
    }
    return std::nullopt;
}

void SecuritySettingsModel::load() {
    struct Answers {
        std::optional<bool> enabled, biometrics, available;
        std::optional<int> minutes;
        bool complete() const { return enabled && biometrics && available && minutes; }
    };
    // Numbers this round of reads. If load() runs again before the answers are in, the older round
    // no longer matches loadSerial_ and its values are dropped.
    const int serial = ++loadSerial_;
    auto answers = std::make_shared<Answers>();
    auto finish = [this, serial, answers] {
        // Runs after each answer but publishes once, at the fourth, whatever order they arrive in.
        // The optionals tell a missing answer from a false or zero one.
        if (serial != loadSerial_ || !answers->complete()) return;
        pinEnabled_ = *answers->enabled;
        biometricsEnabled_ = *answers->biometrics;
        biometricsAvailable_ = *answers->available;
        autoLockMinutes_ = *answers->minutes;
        loading_ = false;
        emit changed();
    };
    // A failing read leaves the page loading, and is reported.
    security_.isEnabled().then(this, [answers, finish](bool v) { answers->enabled = v; finish(); }).onFailed(this, [] {
        reportFailure();
    });
    security_.biometricsEnabled()
        .then(this, [answers, finish](bool v) { answers->biometrics = v; finish(); })
        .onFailed(this, [] { reportFailure(); });
    security_.biometricAvailable()
        .then(this, [answers, finish](bool v) { answers->available = v; finish(); })
        .onFailed(this, [] { reportFailure(); });
    security_.autoLockMinutes()
        .then(this, [answers, finish](int v) { answers->minutes = v; finish(); })
        .onFailed(this, [] { reportFailure(); });
}

void SecuritySettingsModel::afterWrite(QFuture<void> write) {
    write.then(this, [this] { load(); }).onFailed(this, [] { reportFailure(); });
}

// Calls passed with true for a correct PIN. A cancelled prompt gives false without a message, a
// wrong PIN gives false after a message, and a failed check is reported and gives false.
void SecuritySettingsModel::verifyCurrentPin(std::function<void(bool)> passed) {
    askPin_(AppLocalizations::active().securityCurrentPin(),
            [this, passed = std::move(passed)](std::optional<QString> pin) {
                if (!pin) {
                    passed(false);
                    return;
                }
                security_.verifyPin(*pin)
                    .then(this,
                          [this, passed](bool right) {
                              if (!right) tell_(AppLocalizations::active().incorrectPin());
                              passed(right);
                          })
                    .onFailed(this, [passed] {
                        reportFailure();
                        passed(false);
                    });
            });
}

void SecuritySettingsModel::setOrChangePin() {
    if (!pinEnabled_) {
        askNewPin();
        return;
    }
    verifyCurrentPin([this](bool passed) {
        if (passed) askNewPin();
    });
}

void SecuritySettingsModel::askNewPin() {
    askPin_(AppLocalizations::active().securityNewPin(), [this](std::optional<QString> pin) {
        if (!pin) return;
        // The rule is checked before the confirmation is asked for, so an invalid PIN ends the
        // flow at once and has to be started again.
        if (!isValidPin(*pin)) {
            tell_(AppLocalizations::active().securityPinRule());
            return;
        }
        askPin_(AppLocalizations::active().securityConfirmPin(), [this, pin](std::optional<QString> confirmation) {
            // A cancelled confirmation counts as a different one.
            if (!confirmation || *confirmation != *pin) {
                tell_(AppLocalizations::active().securityPinsDoNotMatch());
                return;
            }
            afterWrite(security_.setPin(*pin));
        });
    });
}

void SecuritySettingsModel::disablePin() {
    verifyCurrentPin([this](bool passed) {
        if (passed) afterWrite(security_.disable());
    });
}

void SecuritySettingsModel::setBiometrics(bool enabled) {
    if (!biometricsToggleable()) return;
    afterWrite(security_.setBiometrics(enabled));
}

// Ignored without a PIN, for the value already loaded, and for a value outside kMinuteChoices, so
// nothing is written in these cases.
void SecuritySettingsModel::chooseMinutes(int minutes) {
    if (!pinEnabled_ || minutes == autoLockMinutes_) return;
    bool offered = false;
    for (int choice : kMinuteChoices) offered = offered || choice == minutes;
    if (!offered) return;
    afterWrite(security_.setAutoLockMinutes(minutes));
}

}  // namespace fenmor
