#pragma once
// The notification settings: the master switch (turning it on asks first),
// one switch per alert category, and the two alert limits (the minimum of
// personal money and the daily spending cap). Every change is written as
// soon as it is made and the notification service recomputes its alerts
// (in the application off the UI thread); while one change is written and
// its alerts recomputed every control is disabled and a change that still
// arrives is ignored. The switches follow the stored settings.

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "ui/app_services.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace fenmor {

class AppLocalizations;
class AppProviders;

namespace ui {
class ToggleSwitch;
}

class NotificationSettingsScreen : public QWidget {
    Q_OBJECT
public:
    // The category switches in the order shown: the setting key and its label.
    using Label = QString (AppLocalizations::*)() const;
    static const std::vector<std::pair<QString, Label>>& categories();

    explicit NotificationSettingsScreen(const AppServices& services, QWidget* parent = nullptr);
    ~NotificationSettingsScreen() override;

    static QString pageTitle(const AppLocalizations& texts);
    // Pushes the page above the frame that holds `from`, with the services of
    // the provider scope `from` lies in (or `services` outside any scope).
    static void open(QWidget* from, const AppServices& services = {});

    bool isBusy() const { return busy_; }
    bool limitsLoaded() const { return limitsLoaded_; }
    std::optional<QString> message() const { return message_; }

    // The user's actions, as the controls forward them.
    void setMaster(bool on);
    void setCategory(const QString& key, bool on);
    void saveLimits();

    ui::ToggleSwitch* masterSwitch() const { return master_; }
    ui::ToggleSwitch* categorySwitch(const QString& key) const;
    QLineEdit* minimumField() const { return minimum_; }
    QLineEdit* dailyCapField() const { return dailyCap_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyMaster(bool on);
    // Runs `write`, then the service's refresh; the page is busy until that
    // refresh is over. With `limitsSaved` a success says the limits were saved.
    void writeAndRefresh(const std::function<void(FinanceRepository&)>& write, bool limitsSaved);
    // What the page does once the service's refresh after its change is over.
    std::function<void(bool refreshed)> whenRefreshed(bool limitsSaved);
    void loadLimits();
    void fail();
    void setBusy(bool busy);
    void refresh();
    bool storedOn(const QString& key) const;

    AppServices services_;
    std::unique_ptr<AppProviders> ownProviders_;
    AppProviders* providers_ = nullptr;
    bool busy_ = false;
    bool limitsLoaded_ = false;
    std::optional<QString> message_;

    ui::ToggleSwitch* master_ = nullptr;
    QLabel* masterTitle_ = nullptr;
    QLabel* masterSubtitle_ = nullptr;
    QLabel* messageLabel_ = nullptr;
    std::vector<std::pair<QString, ui::ToggleSwitch*>> switches_;
    std::vector<QLabel*> labels_;
    QWidget* form_ = nullptr;
    QLabel* minimumLabel_ = nullptr;
    QLineEdit* minimum_ = nullptr;
    QLabel* minimumHint_ = nullptr;
    QLabel* minimumError_ = nullptr;
    QLabel* dailyCapLabel_ = nullptr;
    QLineEdit* dailyCap_ = nullptr;
    QLabel* dailyCapHint_ = nullptr;
    QLabel* dailyCapError_ = nullptr;
    QPushButton* save_ = nullptr;
};

}  // namespace fenmor
