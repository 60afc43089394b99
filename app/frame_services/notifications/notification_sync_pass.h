#pragma once
// The sync alerts: open conflicts newer than the last one alerted, and
// repeated automatic sync failures, at most once in six hours. They run apart
// from the notification cycle, when the sync controller reports.

#include <QString>
#include <functional>
#include <optional>

#include "core/utc_time.h"
#include "frame_services/notifications/notification_pass.h"

namespace fenmor {

class SyncController;

// Whether repeated automatic sync failures deserve an alert: three or more,
// and none alerted in the last six hours.
bool shouldNotifySyncFailure(int consecutiveFailures, UtcTime now, std::optional<UtcTime> lastAlert);

// What the sync alerts read from the sync controller.
struct SyncAlertState {
    int unresolvedConflicts = 0;
    int consecutiveAutoFailures = 0;
    std::optional<QString> lastError;
    std::optional<QString> newestConflictId;  // of the open conflicts
};

class NotificationSyncPass {
public:
    explicit NotificationSyncPass(NotificationPassContext& context) : context_(context) {}

    // What the controller's open conflicts, automatic failures and last
    // error are now.
    static SyncAlertState stateOf(const SyncController& syncController);
    // Shows the alerts `readState` calls for; it is read only while
    // notifications are on. A call while one runs is dropped.
    void run(const std::function<SyncAlertState()>& readState);

private:
    NotificationPassContext& context_;
    bool syncAlertsRunning_ = false;
};

}  // namespace fenmor
