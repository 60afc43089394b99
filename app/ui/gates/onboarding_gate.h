#pragma once
// Decides once, when it is created, whether the user sees the first-run
// welcome or the main frame: the setting `onboarding_version` "0" shows the
// welcome, anything else (absent included) the main frame. The setting is not
// watched afterwards; a new gate (after unlocking) reads it again. Finishing
// the welcome writes "1" and shows the main frame.

#include <QWidget>
#include <functional>
#include <optional>

#include "ui/app_services.h"

class QLabel;
class QPushButton;
class QStackedLayout;

namespace fenmor {

// Builds the main frame for the services, as a child of `parent`.
using MainFrameFactory = std::function<QWidget*(const AppServices& services, QWidget* parent)>;

class OnboardingGate : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kVersionKey = "onboarding_version";

    OnboardingGate(const AppServices& services, MainFrameFactory mainFrame, QWidget* parent = nullptr);

    // The version read at creation; none while it could not be read.
    const std::optional<QString>& version() const { return version_; }
    bool isShowingOnboarding() const { return onboarding_ != nullptr && current() == onboarding_; }
    // The main frame once shown, else null.
    QWidget* mainFrame() const { return mainFrame_; }
    QPushButton* startButton() const { return startButton_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    QWidget* current() const;
    void decide();
    void showOnboarding();
    void showMainFrame();
    void finish();
    void retranslate();

    AppServices services_;
    MainFrameFactory mainFrameFactory_;
    QStackedLayout* stack_;
    std::optional<QString> version_;
    QWidget* onboarding_ = nullptr;
    QLabel* welcome_ = nullptr;
    QLabel* summary_ = nullptr;
    QPushButton* startButton_ = nullptr;
    QWidget* mainFrame_ = nullptr;
    bool busy_ = false;
    bool startedRecorded_ = false;
};

}  // namespace fenmor
