#pragma once
// Stands between the root application and everything else. Without a PIN it
// shows its child (the onboarding gate around the main frame); with a PIN it
// starts locked and shows the lock screen until the right PIN is typed.
//
// The lock settings come from the gate's own SecurityService and are read
// again whenever any part of the application changes them; a reload while a
// PIN is set always locks. Locking closes every page, sheet and dialog above
// the main frame and removes the child; unlocking builds it anew.

#include <QWidget>
#include <functional>

#include "frame_services/security/security_service.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedLayout;

namespace fenmor {

class AppLockGate : public QWidget {
    Q_OBJECT
public:
    // Builds the child each time the gate opens.
    using ChildFactory = std::function<QWidget*(QWidget* parent)>;

    enum class Phase { loading, locked, unlocked };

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

signals:
    void phaseChanged(fenmor::AppLockGate::Phase phase);

protected:
    void changeEvent(QEvent* event) override;

private:
    void load();
    void verify();
    void unlock();
    void lockNow();
    void setPhase(Phase phase);
    void retranslate();

    SecurityService security_;
    ChildFactory childFactory_;
    QStackedLayout* stack_;
    QWidget* loadingPage_;
    QWidget* lockPage_;
    QLabel* title_;
    QLineEdit* pinField_;
    QLabel* pinError_;
    QPushButton* unlockButton_;
    QWidget* child_ = nullptr;
    Phase phase_ = Phase::loading;
    bool enabled_ = false;
    bool wrongPin_ = false;
    bool checking_ = false;
    // Answers of older reads and checks are dropped: only the newest counts.
    int loadSerial_ = 0;
    int verifySerial_ = 0;
};

}  // namespace fenmor
