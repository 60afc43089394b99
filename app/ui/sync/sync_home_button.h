#pragma once
// The sync status button of the top bar: an icon for the current sync health
// (in the error colour for an issue or conflicts), the health as its tooltip
// and a badge with the open conflict count. A tap opens the status sheet with
// the snapshot's figures, "Sync now" and the way to the sync center.

#include <QLabel>
#include <QToolButton>

#include "frame_services/sync/sync_controller.h"
#include "ui/app_services.h"

namespace fenmor {

class AppLocalizations;

// The label of a health value.
QString syncHealthLabel(const AppLocalizations& texts, SyncHealth health);
// The Material icon name of a health value and whether it shows in the error colour.
QString syncHealthIcon(SyncHealth health);
bool syncHealthIsError(SyncHealth health);

class SyncHomeButton : public QToolButton {
    Q_OBJECT
public:
    explicit SyncHomeButton(const AppServices& services, QWidget* parent = nullptr);

    // What the button shows now: offline without a controller or after a failed read.
    SyncHealth health() const { return health_; }
    int badgeCount() const { return badge_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void openStatus();

    AppServices services_;
    SyncHealth health_ = SyncHealth::offline;
    int badge_ = 0;
    QLabel* badgeLabel_;
};

}  // namespace fenmor
