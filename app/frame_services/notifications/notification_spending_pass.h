#pragma once
// The spending alerts of a notification cycle: the daily cap reached, and the
// review of each finished day, week and month against the three before it,
// with the running periods' reviews handed to the inbox as upcoming. The pass
// keeps the midnight timer, so that a finished day's reviews appear without
// another trigger.

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/utc_time.h"
#include "frame_services/notifications/notification_pass.h"
#include "frame_services/notifications/notification_vocabulary.h"

namespace fenmor {

class AppLocalizations;
namespace ui {
class UiTimer;
}

enum class SpendingRating { excellent, moderate, high };

// At most 80 % of the previous periods' average is excellent, at most 120 %
// moderate, above that high. Throws unless there are three non-negative totals.
SpendingRating rateSpending(qint64 current, const std::vector<qint64>& previous);

class NotificationSpendingPass {
public:
    // `midnight` runs when the midnight timer fires.
    NotificationSpendingPass(NotificationPassContext& context, std::function<void()> midnight);
    ~NotificationSpendingPass();

    // Arms the midnight timer, then shows what is due and plans what is to come.
    void run(const NotificationCyclePlan& plan, const NotificationCycleReads& reads);
    // Stops and forgets the midnight timer.
    void dispose();

    // When the midnight timer is armed to fire.
    std::optional<UtcTime> midnightTimerDue() const { return midnightDue_; }

private:
    void armMidnightTimer(UtcTime now);
    std::optional<LocalNotification> spendingReview(SpendingPeriod period, UtcTime start, UtcTime at,
                                                    const NotificationCycleReads& reads, const AppLocalizations& texts,
                                                    const QString& currency) const;

    NotificationPassContext& context_;
    std::function<void()> midnight_;
    std::unique_ptr<ui::UiTimer> midnightTimer_;
    std::optional<UtcTime> midnightDue_;
};

}  // namespace fenmor
