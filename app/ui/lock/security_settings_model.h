#pragma once
// What the app-lock settings page shows and does, without a window: the
// stored lock settings, and the flows that set, change or disable the PIN,
// switch biometric unlock and choose the idle time. The page supplies the
// PIN prompts and the messages; the model holds its own SecurityService.
//
// After every successful write the settings are read again, so what the page
// shows is always what is stored. When the system's secure storage cannot be
// reached the page says so, and what to do, instead of failing quietly; while
// it cannot tell whether a PIN is set, no PIN row is offered at all.

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

#include "frame_services/security/secure_store.h"
#include "frame_services/security/security_service.h"

namespace fenmor {

class SecuritySettingsModel : public QObject {
    Q_OBJECT
public:
    // Asks for a PIN under the given title; the answer is none when cancelled.
    using AskPin = std::function<void(const QString& title, std::function<void(std::optional<QString>)> answer)>;
    // Shows a short message (a snack bar on the page).
    using Tell = std::function<void(const QString& message)>;

    // The idle times the page offers.
    static constexpr int kMinuteChoices[] = {5, 15, 30};

    SecuritySettingsModel(SecurityService security, AskPin askPin, Tell tell, QObject* parent = nullptr);

    bool isLoading() const { return loading_; }
    // Why the last load could not tell the lock settings; none once it could.
    // While set the page shows what happened instead of the rows, and the
    // flows below do nothing.
    std::optional<SecureStoreProblem> storeProblem() const { return storeProblem_; }
    bool pinEnabled() const { return pinEnabled_; }
    bool biometricsEnabled() const { return biometricsEnabled_; }
    bool biometricsAvailable() const { return biometricsAvailable_; }
    int autoLockMinutes() const { return autoLockMinutes_; }
    // The switch shows on only with a PIN and the switch stored on.
    bool biometricsShownOn() const { return pinEnabled_ && biometricsEnabled_; }
    bool biometricsToggleable() const { return pinEnabled_ && biometricsAvailable_; }
    // The index of the stored minutes among kMinuteChoices; none for a value
    // outside the list, which is shown unselected and left as stored.
    std::optional<int> minutesChoiceIndex() const;

    // Reads the four settings at once. A store that cannot be read or does
    // not answer in time sets storeProblem; any other failing read is
    // reported and keeps the page loading.
    void load();
    // After a storeProblem: loading again, then reads once more.
    void retry();
    // With a PIN: the current one first; then the new one and its confirmation.
    void setOrChangePin();
    // The current PIN first; removes the PIN and the biometric switch.
    void disablePin();
    void setBiometrics(bool enabled);
    // Writes only one of kMinuteChoices.
    void chooseMinutes(int minutes);

    static constexpr int kShortestPin = 4;
    static constexpr int kLongestPin = 12;

    // What is wrong with a new PIN under the lock's rule (4 to 12 ASCII
    // digits and nothing else); the first that applies.
    enum class PinProblem { none, notDigits, length };
    static PinProblem pinProblem(const QString& pin);
    // The refusal that names the problem; empty for none.
    static QString refusal(PinProblem problem);
    // "Use 4 to 12 digits.", its numbers in the digits of the number format.
    static QString pinRuleText();

signals:
    void changed();

private:
    void verifyCurrentPin(std::function<void(bool)> passed);
    void askNewPin();
    // Reloads after a successful write and then says `done` (when given). A
    // secure store that cannot be reached is told as `unavailable`, and the
    // rows go back to what is stored.
    void afterWrite(QFuture<void> write, QString unavailable, QString done = {});

    SecurityService security_;
    AskPin askPin_;
    Tell tell_;
    bool loading_ = true;
    std::optional<SecureStoreProblem> storeProblem_;
    bool pinEnabled_ = false;
    bool biometricsEnabled_ = false;
    bool biometricsAvailable_ = false;
    int autoLockMinutes_ = settings_defaults::autoLockMinutes;
    // Answers of an older load are dropped.
    int loadSerial_ = 0;
};

}  // namespace fenmor
