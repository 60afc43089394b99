/*
 * Reads the four lock settings side by side, publishes them in one step through changed(), and
 * runs the flows that alter them. Prompts, checks and writes are asynchronous, so each flow is a
 * chain of callbacks: a prompt's answer starts the check, the check starts the next prompt or the
 * write. Replacing or removing a PIN passes through verifyCurrentPin() first, and writes end in
 * afterWrite(), which loads again on success. The flows decide by the last loaded values and by
 * storeProblem_, so those fields change only when a load finishes or retry() begins.
 */
#include "ui/lock/security_settings_model.h"

#include <QFuture>
#include <iterator>
#include <memory>

#include "core/display_settings.h"
#include "core/money.h"
#include "core/thread_handoff.h"
#include "frame_services/diagnostics/crash_reporter.h"
#include "frame_services/security/secure_store.h"
#include "l10n/app_localizations.h"

namespace fenmor {

namespace {

// A failing write reaches the handler of errors nobody handled; the rows keep
// their last loaded values.
void reportFailure() { captureUnhandled(DiagnosticEventCode::uncaughtAsyncError); }

}  // namespace

SecuritySettingsModel::SecuritySettingsModel(SecurityService security, AskPin askPin, Tell tell, QObject* parent)
    : QObject(parent), security_(std::move(security)), askPin_(std::move(askPin)), tell_(std::move(tell)) {}

// The characters are checked before the length, so "12a" is reported as notDigits although it is
// also too short, while an empty text passes the loop and is reported as length.
SecuritySettingsModel::PinProblem SecuritySettingsModel::pinProblem(const QString& pin) {
    for (QChar c : pin) {
        // Compares with the ASCII range itself: an Arabic-Indic digit such as U+0663 lies above
        // '9' and is refused, though Unicode counts it as a digit.
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return PinProblem::notDigits;
    }
    // Both bounds are allowed: 4 and 12 digits pass, 3 and 13 do not.
    if (pin.size() < kShortestPin || pin.size() > kLongestPin) return PinProblem::length;
    return PinProblem::none;
}

QString SecuritySettingsModel::refusal(PinProblem problem) {
    switch (problem) {
        case PinProblem::notDigits: return AppLocalizations::active().securityPinDigitsOnly();
        case PinProblem::length: return pinRuleText();
        case PinProblem::none: break;
    }
    return {};
}

QString SecuritySettingsModel::pinRuleText() {
    const auto digits = [](int n) {
        const QString text = QString::number(n);
        return DisplaySettings::useArabicDigits() ? Money::localizeDigits(text) : text;
    };
    return AppLocalizations::active().securityPinRule(digits(kShortestPin), digits(kLongestPin));
}

// A stored 15 gives index 1; a stored 20 gives none. The index also serves as the item index of
// the page's list, which is filled from the same array in the same order.
std::optional<int> SecuritySettingsModel::minutesChoiceIndex() const {
    for (int i = 0; i < int(std::size(kMinuteChoices)); ++i) {
        if (kMinuteChoices[i] == autoLockMinutes_) return i;
    }
    return std::nullopt;
}

// Leaves loading_ as it is, so a reload after a write keeps the rows on show until the new values
// arrive.
void SecuritySettingsModel::load() {
    struct Answers {
        std::optional<bool> enabled, biometrics, available;
        std::optional<int> minutes;
        // The first read that the store could not answer; whether a PIN is
        // set speaks first.
        std::optional<SecureStoreProblem> problem;
        // One for each read below. A read added without raising this would let finish() publish
        // before that read has answered and dereference an empty optional.
        int pending = 4;
        bool failed = false;  // a failure of another kind
    };
    const int serial = ++loadSerial_;
    auto answers = std::make_shared<Answers>();
    // Each read ends here, whether it succeeded or failed, and only the last one publishes. The
    // handlers run in this object's thread, so the shared counter needs no lock. If load() is
    // called twice, the first call holds serial 1 while loadSerial_ is 2, and its answers stop at
    // this test.
    auto finish = [this, serial, answers] {
        if (serial != loadSerial_ || --answers->pending > 0) return;
        // Any other failure was reported and leaves the page loading.
        if (answers->failed) return;
        // Assigned even when empty, so a good load clears an earlier problem. With a problem some
        // answers may be missing, so the old values stay.
        storeProblem_ = answers->problem;
        if (!storeProblem_) {
            pinEnabled_ = *answers->enabled;
            biometricsEnabled_ = *answers->biometrics;
            biometricsAvailable_ = *answers->available;
            autoLockMinutes_ = *answers->minutes;
        }
        loading_ = false;
        emit changed();
    };
    // If the minutes fail with noAnswer and isEnabled() then fails with refused, refused replaces
    // it; in the opposite order refused is already there and stays.
    auto unreadable = [answers, finish](const SecureStoreUnavailable& error, bool first) {
        if (first || !answers->problem) answers->problem = secureStoreProblemOf(error);
        finish();
    };
    auto broken = [answers, finish] {
        reportFailure();
        answers->failed = true;
        finish();
    };
    // The order of the handlers matters: the typed one takes a store failure and ends it, and what
    // it does not match falls through to the general one.
    security_.isEnabled()
        .then(this,
              [answers, finish](bool v) {
                  answers->enabled = v;
                  finish();
              })
        .onFailed(this, [unreadable](const SecureStoreUnavailable& error) { unreadable(error, true); })
        .onFailed(this, broken);
    security_.biometricsEnabled()
        .then(this,
              [answers, finish](bool v) {
                  answers->biometrics = v;
                  finish();
              })
        .onFailed(this, [unreadable](const SecureStoreUnavailable& error) { unreadable(error, false); })
        .onFailed(this, broken);
    // Has only the general handler, so whatever fails here is reported and keeps this load from
    // publishing.
    security_.biometricAvailable()
        .then(this,
              [answers, finish](bool v) {
                  answers->available = v;
                  finish();
              })
        .onFailed(this, broken);
    security_.autoLockMinutes()
        .then(this,
              [answers, finish](int v) {
                  answers->minutes = v;
                  finish();
              })
        .onFailed(this, [unreadable](const SecureStoreUnavailable& error) { unreadable(error, false); })
        .onFailed(this, broken);
}

void SecuritySettingsModel::retry() {
    if (!storeProblem_) return;
    // Cleared before changed() is emitted, so the page switches to its loading view, and a second
    // call returns at the test above instead of starting another read.
    storeProblem_.reset();
    loading_ = true;
    emit changed();
    // Asked again, the keyring is reached anew: one that replaced the one
    // that failed answers.
    security_.reconnect();
    load();
}

// The fields are not touched ahead of a write: they change only through the reload, so after a
// failed write they still hold the last loaded values.
void SecuritySettingsModel::afterWrite(QFuture<void> write, QString unavailable, QString done) {
    write
        .then(this,
              [this, done] {
                  if (!done.isEmpty()) tell_(done);
                  load();
              })
        .onFailed(this,
                  [this, unavailable](const SecureStoreUnavailable&) {
                      tell_(unavailable);
                      // A switch or list moved by the user goes back to what is stored.
                      emit changed();
                  })
        .onFailed(this, [] { reportFailure(); });
}

// Calls passed once for each outcome. A cancelled prompt, a wrong PIN and a failed check all give
// false; the user has by then been told of a wrong PIN or an unreachable store, so the caller need
// not tell the reasons apart.
void SecuritySettingsModel::verifyCurrentPin(std::function<void(bool)> passed) {
    askPin_(AppLocalizations::active().securityCurrentPin(),
            [this, passed = std::move(passed)](std::optional<QString> pin) {
                if (!pin) {
                    passed(false);
                    return;
                }
                security_.verifyPin(*pin)
                    .then(this, handedOver([this, passed](bool right) {
                              if (!right) tell_(AppLocalizations::active().incorrectPin());
                              passed(right);
                          }))
                    .onFailed(this, handedOver([this, passed](const SecureStoreUnavailable&) {
                                  tell_(AppLocalizations::active().secureStorePinNotChecked());
                                  passed(false);
                              }))
                    .onFailed(this, handedOver([passed] {
                                  reportFailure();
                                  passed(false);
                              }));
            });
}

// The loading_ test matters because pinEnabled_ starts false: before the first load a computer
// with a PIN would look like one without, and the current PIN would not be asked for.
void SecuritySettingsModel::setOrChangePin() {
    // While the store cannot tell, neither a new PIN nor a change is offered.
    if (loading_ || storeProblem_) return;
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
        // Checked before the confirmation is asked for, so an unusable PIN is not typed twice.
        if (const PinProblem problem = pinProblem(*pin); problem != PinProblem::none) {
            tell_(refusal(problem));
            return;
        }
        askPin_(AppLocalizations::active().securityConfirmPin(), [this, pin](std::optional<QString> confirmation) {
            // A cancelled confirmation counts as a different one.
            if (!confirmation || *confirmation != *pin) {
                tell_(AppLocalizations::active().securityPinsDoNotMatch());
                return;
            }
            // No closing message is given; the reload that follows shows the PIN as set.
            afterWrite(security_.setPin(*pin), AppLocalizations::active().secureStorePinNotSaved());
        });
    });
}

void SecuritySettingsModel::disablePin() {
    // pinEnabled_ is false until a load has published, so this also returns before the first load.
    if (!pinEnabled_ || storeProblem_) return;
    verifyCurrentPin([this](bool passed) {
        if (passed) {
            const AppLocalizations& texts = AppLocalizations::active();
            afterWrite(security_.disable(), texts.secureStorePinNotRemoved(), texts.securityPinDisabled());
        }
    });
}

void SecuritySettingsModel::setBiometrics(bool enabled) {
    if (!biometricsToggleable() || storeProblem_) return;
    afterWrite(security_.setBiometrics(enabled), AppLocalizations::active().secureStoreSettingNotSaved());
}

void SecuritySettingsModel::chooseMinutes(int minutes) {
    // Picking the entry that is already stored writes nothing.
    if (!pinEnabled_ || storeProblem_ || minutes == autoLockMinutes_) return;
    // With 5, 15 and 30 on offer, 15 goes on to the write and 20 returns.
    bool offered = false;
    for (int choice : kMinuteChoices) offered = offered || choice == minutes;
    if (!offered) return;
    afterWrite(security_.setAutoLockMinutes(minutes), AppLocalizations::active().secureStoreSettingNotSaved());
}

}  // namespace fenmor
