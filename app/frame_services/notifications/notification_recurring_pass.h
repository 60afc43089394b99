#pragma once
// The reminders of the recurring entries of a notification cycle: the day
// before each active template's next due day and on the day itself, both at
// 09:00 local time.

#include "frame_services/notifications/notification_pass.h"

namespace fenmor {

class NotificationRecurringPass {
public:
    explicit NotificationRecurringPass(NotificationPassContext& context) : context_(context) {}

    // Plans the reminders, hands the inbox the first of those to come and
    // shows those due.
    void run(const NotificationCyclePlan& plan, const NotificationCycleReads& reads);

private:
    NotificationPassContext& context_;
};

}  // namespace fenmor
