#pragma once
// The sync center: local sync and automatic sync switches, this device's
// name, the hub's address and network interface, pairing a new device and
// approving a device that asks to pair, the trusted devices with their state
// and removal, merging after a local financial reset, and the ways to the
// conflict review and the diagnostics.

#include <QPointer>
#include <QWidget>

#include "frame_services/sync/sync_controller.h"
#include "ui/app_services.h"

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace fenmor {

class AppLocalizations;
class SyncController;
namespace ui {
class ToggleSwitch;
}
namespace syncparts {
class Row;
}

class SyncScreen : public QWidget {
    Q_OBJECT
public:
    explicit SyncScreen(const AppServices& services, QWidget* parent = nullptr);
    ~SyncScreen() override;
    static QString pageTitle(const AppLocalizations& texts);

    SyncController* controller() const { return sync_; }
    // Whether an approval dialog is scheduled or open.
    bool approvalOpen() const { return approvalOpen_; }
    // Reads everything again and shows it.
    void refresh();

protected:
    void changeEvent(QEvent* event) override;

private:
    void build();
    void retranslate();
    void setEnabledSwitch(bool value);
    void rename();
    void pair();
    void revoke(const QString& deviceId);
    void resumeAfterReset();
    void checkPending();
    void chooseInterface(int index);
    void openConflicts();
    void openDiagnostics();
    void fillDevices();

    AppServices services_;
    QPointer<SyncController> sync_;
    bool approvalOpen_ = false;
    bool firstDevicesRead_ = false;

    ui::ToggleSwitch* enable_ = nullptr;
    ui::ToggleSwitch* auto_ = nullptr;
    QLabel* description_ = nullptr;
    QLabel* lastError_ = nullptr;
    QWidget* sections_ = nullptr;
    QWidget* mergeCard_ = nullptr;
    QLabel* mergeText_ = nullptr;
    QPushButton* merge_ = nullptr;
    syncparts::Row* thisDevice_ = nullptr;
    syncparts::Row* hubAddress_ = nullptr;
    QLabel* interfaceLabel_ = nullptr;
    QComboBox* interfaces_ = nullptr;
    QPushButton* pair_ = nullptr;
    QLabel* devicesHeading_ = nullptr;
    QProgressBar* devicesLoading_ = nullptr;
    QVBoxLayout* devices_ = nullptr;
    syncparts::Row* conflicts_ = nullptr;
    syncparts::Row* diagnostics_ = nullptr;
};

}  // namespace fenmor
