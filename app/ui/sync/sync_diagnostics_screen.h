#pragma once
// The sync diagnostics: thirteen lines of figures behind the sync status,
// every paired device (revoked ones too), and three maintenance steps on the
// sync bookkeeping: clearing recorded errors, rebuilding the index and
// repairing the state. It reads and calls the controller only.

#include <QPointer>
#include <QWidget>
#include <optional>

#include "frame_services/sync/sync_controller.h"

class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace fenmor {

class AppLocalizations;

class SyncDiagnosticsScreen : public QWidget {
    Q_OBJECT
public:
    explicit SyncDiagnosticsScreen(SyncController* controller, QWidget* parent = nullptr);
    static QString pageTitle(const AppLocalizations& texts);

    // The bar's refresh button; the page bar takes it over.
    QToolButton* refreshButton() const { return refreshButton_; }
    bool isRunning() const { return running_; }
    const std::optional<QString>& notice() const { return notice_; }
    // Reads a new snapshot and shows it.
    void refresh();

protected:
    void changeEvent(QEvent* event) override;

private:
    enum class Step { rebuild, repair };
    void maintain(Step step);
    void render();

    QPointer<SyncController> sync_;
    std::optional<SyncDiagnosticsSnapshot> snapshot_;
    bool failed_ = false;
    bool running_ = false;
    std::optional<QString> notice_;

    QToolButton* refreshButton_;
    QWidget* list_;
    QLabel* failure_;
    QLabel* lines_;
    QLabel* devicesHeading_;
    QVBoxLayout* devices_;
    QPushButton* clear_;
    QLabel* noticeLabel_;
    QPushButton* rebuild_;
    QPushButton* repair_;
};

}  // namespace fenmor
