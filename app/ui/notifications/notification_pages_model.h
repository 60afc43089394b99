#pragma once
// The rules of the notification pages, without widgets: the alert limits of
// the notification settings, the sections of the notification centre and the
// landing pages of a tapped recurring or budget alert.

#include <QList>
#include <QString>
#include <QStringList>
#include <exception>
#include <optional>
#include <vector>

#include "core/utc_time.h"
#include "frame_services/notifications/notification_inbox.h"
#include "records/planning_records.h"

namespace fenmor {

class AppLocalizations;

// ---- alert limits -----------------------------------------------------------

// Blank text (no limit) or an amount above 0.
bool isValidAlertLimit(const QString& text);
// What a valid field stores: the empty text when blank, else its minor units
// in decimal ("12.50" stores "1250").
QString storedAlertLimit(const QString& text);
// What a field shows for a stored limit: its amount in the display's number
// style, or nothing when absent or not a stored integer.
QString alertLimitFieldText(const std::optional<QString>& stored);

// ---- the notification centre -------------------------------------------------

struct NotificationSections {
    // Shown alerts and upcoming items whose time has come, latest first.
    std::vector<InboxNotification> recent;
    // Upcoming items due after now, soonest first.
    std::vector<InboxNotification> upcoming;
};
NotificationSections notificationSections(std::vector<InboxNotification> items, UtcTime now);
// A shown alert not read yet: the card is tinted and carries a dot.
inline bool isUnreadAlert(const InboxNotification& item) { return !item.upcoming && !item.read; }
// The item's local date and time in the date style and digits of the settings.
QString notificationTimeText(UtcTime at);

// ---- the recurring landing page ------------------------------------------------

// The occurrence a recurring alert announced, as loaded.
struct RecurringLanding {
    std::optional<RecurringOccurrenceRecord> occurrence;
    std::optional<RecurringTemplate> recurring;
};

// The payload carries whole milliseconds while stored times may carry
// microseconds, so an occurrence is matched at millisecond precision.
inline bool sameMillisecond(UtcTime a, UtcTime b) { return a.millis() == b.millis(); }

RecurringLanding findRecurringLanding(const QList<RecurringTemplate>& templates,
                                      const QList<RecurringOccurrenceRecord>& history, const QString& templateId,
                                      UtcTime dueAt);
// The template exists, is active, is next due at `dueAt` and no record of
// that occurrence exists.
bool canPostLanding(const RecurringLanding& landing, UtcTime dueAt);
// The due time a post hands to the repository: the template's own stored
// next due time, which may carry the microseconds the payload lost.
UtcTime landingPostTime(const RecurringLanding& landing, UtcTime dueAt);
QString landingStatusText(const AppLocalizations& texts, const RecurringLanding& landing, UtcTime dueAt);
// A repeated post reads as "already posted or skipped"; other failures as
// the shared error sentence.
QString landingPostFailureText(const AppLocalizations& texts, const std::exception_ptr& error);

// ---- the budget landing page -----------------------------------------------------

// Spent over limit, held between 0 and 1; 0 when the limit is not above 0.
double budgetProgress(qint64 spent, qint64 limit);
// Spending passed the limit: the bar and the line under the spending take
// the error colour, as the planning page's budget card does.
inline bool budgetOverspent(qint64 spent, qint64 limit) { return spent > limit; }
// "Remaining: " and what is left of the limit, or once it is passed
// "Over budget: " and by how much (never a negative remainder).
QString budgetRemainingText(const AppLocalizations& texts, qint64 spent, qint64 limit, const QString& currency);
// The period's first and last day, "first — last" in `direction` (the page's): a budget's end is
// exclusive (the first instant after it), and the page shows the last day
// inside it.
QString budgetPeriodText(UtcTime start, UtcTime end, Qt::LayoutDirection direction);

}  // namespace fenmor
