#pragma once
// Stands between the root application and everything else. Without a PIN it
// shows its child (the onboarding gate around the main frame); with a PIN it
// starts locked and shows the lock screen until the right PIN is typed.
//
// The lock settings come from the gate's own SecurityService and are read
// again whenever any part of the application changes them; a reload while a
// PIN is set always locks. Locking closes every page, sheet and dialog above
// the main frame and removes the child; unlocking builds it anew.
//
// While unlocked with a PIN set, keyboard and pointer input anywhere in the
// application restarts the auto-lock countdown; time spent in the background
// (or with the window out of focus) counts from the first departure and locks
// on return once it reaches the auto-lock minutes.
//
// The gate never opens because the store did not answer: when it cannot read
// whether a PIN is set (the store refused or stayed locked, no keyring runs on
// a computer that notes a PIN, the keyring holds no PIN that the computer
// notes, the keyring asks for its own password, or no answer came within
// TimedSecureStore::kAnswerLimit) it shows what happened (that a PIN is set,
// when the computer notes one), what to do, what is left when the keyring is
// gone for good, and a button that asks again, reaching the keyring anew. Once a PIN is known to be set, a failing read
// of the other settings locks with biometrics off and the shortest auto-lock.

#include <QWidget>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "core/clock.h"
#include "ui/kit/app_lifecycle.h"

#include "frame_services/security/secure_store.h"
#include "frame_services/security/security_service.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedLayout;

namespace fenmor {

namespace ui {
class UiTimer;
}

class AppLockGate : public QWidget {
    Q_OBJECT
public:
    // Builds the child each time the gate opens.
    using ChildFactory = std::function<QWidget*(QWidget* parent)>;

    // storeUnavailable: the store did not answer whether a PIN is set.
    enum class Phase { loading, locked, unlocked, storeUnavailable };

    AppLockGate(SecurityService security, ChildFactory child, QWidget* parent = nullptr);
    ~AppLockGate() override;

    Phase phase() const { return phase_; }
    // The child while unlocked, else null.
    QWidget* child() const { return child_; }
    QLineEdit* pinField() const { return pinField_; }
    QPushButton* unlockButton() const { return unlockButton_; }
    // Whether the last PIN typed was wrong (the field shows "Incorrect PIN").
    bool wrongPin() const { return wrongPin_; }
    // Whether a typed PIN is being checked.
    bool isChecking() const { return checking_; }
    // Whether the current lock came from inactivity or time away.
    bool lockedByTimeout() const { return lockedByTimeout_; }
    QLabel* timeoutNotice() const { return timeoutNotice_; }
    QPushButton* biometricsButton() const { return biometricsButton_; }
    // Whether the last PIN could not be checked because the store did not answer.
    bool pinNotChecked() const { return pinNotChecked_; }
    QLabel* pinError() const { return pinError_; }
    // The page of the storeUnavailable phase: its title, its message and the
    // button that reads the store again.
    QLabel* storeTitle() const { return storeTitle_; }
    QLabel* storeMessage() const { return storeMessage_; }
    // What a user whose keyring is gone for good can do.
    QLabel* storeLost() const { return storeLost_; }
    // What the page of the storeUnavailable phase says happened.
    SecureStoreProblem storeProblem() const { return storeProblem_; }
    QPushButton* retryButton() const { return retryButton_; }
    // Whether the auto-lock countdown runs.
    bool isCountingDown() const;
    std::chrono::milliseconds autoLockDuration() const { return autoLockDuration_; }

    // Where the time away is measured; the system clock by default. The clock
    // must outlive the gate.
    void setClock(const Clock* clock) { clock_ = clock ? clock : &SystemClock::instance(); }

    // The application left or came back to the foreground. Connected to the
    // gate's own lifecycle observer; tests call it directly.
    void didChangeAppLifecycleState(ui::AppLifecycleState state);

signals:
    void phaseChanged(fenmor::AppLockGate::Phase phase);

protected:
    void changeEvent(QEvent* event) override;
    // Observes input anywhere in the application; never consumes it.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The parts of the constructor: the pages, then their wiring.
    void buildPages();
    void buildLockPage();
    void buildStorePage();
    void wire();
    void load();
    // With a PIN known to be set: locks with what was read.
    void lockWith(bool biometrics, int minutes);
    // The store failed to say whether a PIN is set.
    void storeFailed(SecureStoreProblem problem);
    void retry();
    void resumeAfter(std::int64_t awayMillis);
    void verify();
    void unlock();
    void lockNow(bool byTimeout);
    void lockAfterTimeout();
    void resetTimer();
    void countDown();
    void tryBiometrics();
    void showTimeoutNotice();
    void setPhase(Phase phase);
    void retranslate();

    SecurityService security_;
    ChildFactory childFactory_;
    QStackedLayout* stack_;
    QWidget* loadingPage_;
    QWidget* lockPage_;
    QLabel* title_;
    QLabel* pinLabel_;
    QLineEdit* pinField_;
    QLabel* pinError_;
    QPushButton* unlockButton_;
    QLabel* timeoutNotice_;
    QPushButton* biometricsButton_;
    QWidget* storePage_;
    QLabel* storeTitle_;
    QLabel* storeMessage_;
    QLabel* storeLost_;
    QPushButton* retryButton_;
    QWidget* child_ = nullptr;
    ui::UiTimer* timer_;
    const Clock* clock_ = &SystemClock::instance();
    Phase phase_ = Phase::loading;
    bool enabled_ = false;
    bool biometrics_ = false;
    bool lockedByTimeout_ = false;
    std::optional<UtcTime> backgroundSince_;
    int autoLockMinutes_ = settings_defaults::autoLockMinutes;
    std::chrono::milliseconds autoLockDuration_{std::chrono::minutes(settings_defaults::autoLockMinutes)};
    // What is left of the countdown. The timer runs in slices no longer than
    // an hour, so a tampered, huge minute count never overflows a timer.
    std::chrono::milliseconds remaining_{0};
    bool wrongPin_ = false;
    bool pinNotChecked_ = false;
    SecureStoreProblem storeProblem_ = SecureStoreProblem::refused;
    // Whether this computer noted a PIN when the store last failed.
    bool pinNoted_ = false;
    bool checking_ = false;
    // Answers of older reads and checks are dropped: only the newest counts.
    int loadSerial_ = 0;
    int verifySerial_ = 0;
};

}  // namespace fenmor
