#pragma once
// The app-lock settings page: set, change or disable the PIN, biometric
// unlock and the idle time after which the application locks itself. The
// rules live in SecuritySettingsModel; this page shows its state and asks for
// PINs in dialogs.

#include <QWidget>

#include "frame_services/security/security_service.h"
#include "ui/screens/security_settings_model.h"

class QComboBox;
class QLabel;
class QPushButton;
class QStackedLayout;

namespace fenmor {

namespace ui {
class ToggleSwitch;
}

class SecuritySettingsScreen : public QWidget {
    Q_OBJECT
public:
    explicit SecuritySettingsScreen(SecurityService security = SecurityService(), QWidget* parent = nullptr);

    // Pushes the page above the frame that holds `from`; nothing happens
    // outside an overlay host. The settings page and the financial reset call it.
    static void open(QWidget* from, SecurityService security = SecurityService());

    SecuritySettingsModel& model() { return *model_; }
    QPushButton* pinRow() const { return pinRow_; }
    QPushButton* disableRow() const { return disableRow_; }
    ui::ToggleSwitch* biometricsSwitch() const { return biometricsSwitch_; }
    QLabel* biometricsSubtitle() const { return biometricsSubtitle_; }
    QComboBox* minutesBox() const { return minutesBox_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void askPin(const QString& title, std::function<void(std::optional<QString>)> answer);
    void tell(const QString& message);
    void refresh();

    SecuritySettingsModel* model_;
    QStackedLayout* stack_;
    QWidget* loadingPage_;
    QWidget* rowsPage_;
    QPushButton* pinRow_;
    QLabel* pinSubtitle_;
    QPushButton* disableRow_;
    ui::ToggleSwitch* biometricsSwitch_;
    QLabel* biometricsSubtitle_;
    QLabel* minutesLabel_;
    QComboBox* minutesBox_;
    bool refreshing_ = false;
};

}  // namespace fenmor
