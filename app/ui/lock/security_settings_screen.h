#pragma once
// The app-lock settings page: set, change or disable the PIN, biometric
// unlock and the idle time after which the application locks itself. The
// rules live in SecuritySettingsModel; this page shows its state and asks for
// PINs in dialogs.

#include <QWidget>
#include <functional>
#include <optional>

#include "frame_services/security/security_service.h"
#include "ui/lock/security_settings_model.h"

class QComboBox;
class QLabel;
class QPushButton;
class QStackedLayout;

namespace fenmor {

class SettingsDropDownRow;
class SettingsSwitchRow;
class SettingsTile;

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
    SettingsTile* pinRow() const { return pinRow_; }
    SettingsTile* disableRow() const { return disableRow_; }
    SettingsSwitchRow* biometricsRow() const { return biometricsRow_; }
    ui::ToggleSwitch* biometricsSwitch() const;
    QLabel* biometricsSubtitle() const;
    SettingsDropDownRow* minutesRow() const { return minutesRow_; }
    QComboBox* minutesBox() const;
    // The page shown instead of the rows while the store cannot tell whether
    // a PIN is set, and its parts.
    QWidget* storePage() const { return storePage_; }
    QLabel* storeTitle() const { return storeTitle_; }
    QLabel* storeMessage() const { return storeMessage_; }
    QLabel* storeLost() const { return storeLost_; }
    QPushButton* retryButton() const { return retryButton_; }
    // Whether the page shows the rows (not the loading circle, not the store's notice).
    bool showsRows() const;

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
    QWidget* storePage_;
    QLabel* storeTitle_;
    QLabel* storeMessage_;
    QLabel* storeLost_;
    QPushButton* retryButton_;
    SettingsTile* pinRow_;
    SettingsTile* disableRow_;
    SettingsSwitchRow* biometricsRow_;
    SettingsDropDownRow* minutesRow_;
    bool refreshing_ = false;
};

}  // namespace fenmor
