#pragma once
// The loan reminders of a notification cycle: each loan the user asked to be
// reminded of, at 09:00 local time the lead days before its due day.

#include <QString>
#include <optional>

#include "core/utc_time.h"
#include "frame_services/notifications/notification_inbox.h"
#include "frame_services/notifications/notification_pass.h"
#include "records/loan_records.h"

namespace fenmor {

class AppLocalizations;

// Reads "none", absent and anything but a whole number from 0 to 365 as no reminder.
QString loanReminderKey(const QString& loanId);
std::optional<int> reminderLeadDays(const std::optional<QString>& text);

// Plans the due reminder of one loan: 09:00 local time on the day that lies
// the lead days before its due day; none without a due time, a lead time or
// an outstanding amount, or when the time is not after `earliest`.
std::optional<LocalNotification> planDebtReminder(const QString& currency, const AppLocalizations& texts,
                                                  const LoanRecord& loan, UtcTime earliest, const QString& personName,
                                                  const std::optional<QString>& leadSetting);

class NotificationDebtPass {
public:
    explicit NotificationDebtPass(NotificationPassContext& context) : context_(context) {}

    // Plans the reminders, hands the inbox those to come and shows those due.
    void run(const NotificationCyclePlan& plan, const NotificationCycleReads& reads);

private:
    NotificationPassContext& context_;
};

}  // namespace fenmor
