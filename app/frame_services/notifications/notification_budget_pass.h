#pragma once
// The budget alerts of a notification cycle: a running budget whose spending
// reached 80 % or all of its amount, once per period and threshold.

#include "frame_services/notifications/notification_pass.h"

namespace fenmor {

class NotificationBudgetPass {
public:
    explicit NotificationBudgetPass(NotificationPassContext& context) : context_(context) {}

    void run(const NotificationCyclePlan& plan, const NotificationCycleReads& reads);

private:
    NotificationPassContext& context_;
};

}  // namespace fenmor
