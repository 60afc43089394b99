/*
 * Turns the active recurring templates into two reminders each, sorted by due time, and splits
 * them at the cycle's time. Those still ahead go to the inbox as upcoming items, up to a limit;
 * those already due are shown once and then marked in the settings. Everything is computed anew
 * from the templates in each run, so the stored markers are what prevents repeats.
 */
#include "frame_services/notifications/notification_recurring_pass.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "core/display_text.h"
#include "frame_services/diagnostics/diagnostic_event_log.h"
#include "frame_services/notifications/notification_vocabulary.h"
#include "l10n/app_localizations.h"

namespace fenmor {

namespace {
// Caps the upcoming list alone; due reminders are not counted. With 15 active templates all in the
// future, 30 reminders are planned and the nearest 20 reach the inbox.
constexpr int recurringUpcomingLimit = 20;
}  // namespace

void NotificationRecurringPass::run(const NotificationCyclePlan& plan, const NotificationCycleReads& reads) {
    const UtcTime current = plan.now;
    if (!plan.recurring) {
        // An empty plan makes the inbox withdraw the future reminders of this prefix once the
        // category is switched off.
        context_.inbox().syncUpcoming(QStringLiteral("recurring:"), {}, current);
        return;
    }
    const auto language = context_.texts();
    std::vector<std::pair<LocalNotification, QString>> planned;
    for (const RecurringTemplate& item : reads.templates) {
        if (!item.active) continue;
        const QDate dueDay = LocalCalendar::dateOf(item.nextDue);
        const QString payload = notification_payload::recurring(item.id, item.nextDue.millis());
        // Both at 09:00 local: the day before and the day itself.
        planned.emplace_back(
            LocalNotification{recurringTomorrowNotificationId(item.id),
                              LocalCalendar::at(dueDay.addDays(-1), reminderHour, 0),
                              language->notifyRecurringTomorrowTitle(),
                              language->notifyRecurringTomorrowBody(DisplayText::name(item.name)), payload},
            item.id);
        planned.emplace_back(
            LocalNotification{recurringDueNotificationId(item.id), LocalCalendar::at(dueDay, reminderHour, 0),
                              language->notifyRecurringDueTitle(),
                              language->notifyRecurringDueBody(DisplayText::name(item.name)), payload},
            item.id);
    }
    // The cap below takes from the front, so it needs the earliest first. The stable sort keeps
    // template order among reminders due at the same moment.
    std::stable_sort(planned.begin(), planned.end(),
                     [](const auto& a, const auto& b) { return a.first.at < b.first.at; });
    std::vector<LocalNotification> upcoming;
    for (const auto& entry : planned) {
        if (entry.first.at > current && upcoming.size() < static_cast<std::size_t>(recurringUpcomingLimit)) {
            upcoming.push_back(entry.first);
        }
    }
    context_.inbox().syncUpcoming(QStringLiteral("recurring:"), upcoming, current);
    for (const auto& [reminder, templateId] : planned) {
        // For a next due day of 10 March and a cycle at 08:00 that day, the reminder of 9 March
        // 09:00 is 23 hours old and due, while the one of 10 March 09:00 is still upcoming.
        if (!isDue(reminder.at, current)) continue;
        // The due time is part of the key, so a template that moves on to its next date gets fresh
        // markers.
        const QString key = notification_keys::recurringShown(reminder.id, reminder.at.millis());
        if (context_.setting(key) == QStringLiteral("true")) continue;
        try {
            context_.show(reminder);
            // Marked after showing: a failed show leaves no marker, and the catch lets the
            // remaining reminders go on.
            context_.mark(key, QStringLiteral("true"));
            recordDiagnosticEvent(context_.eventLog(), DiagnosticEventCode::notificationScheduled, templateId);
        } catch (const std::exception&) {
            recordDiagnosticEvent(context_.eventLog(), DiagnosticEventCode::notificationFailed);
        }
    }
}

}  // namespace fenmor
