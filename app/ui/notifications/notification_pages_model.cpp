/*
 * Turns typed limits, inbox items, recurring records and budget figures into the values and
 * sentences the pages show, and keeps no state between calls. A typed limit has to pass
 * isValidAlertLimit before storedAlertLimit converts it. For a recurring alert,
 * findRecurringLanding gathers the template and the record, and the other landing functions judge
 * that result against a due time, so a caller passes the same dueAt to each of them.
 */
#include "ui/notifications/notification_pages_model.h"

#include <algorithm>

#include "core/display_text.h"
#include "core/errors.h"
#include "core/money.h"
#include "frame_services/notifications/notification_service.h"
#include "frame_services/notifications/notification_vocabulary.h"
#include "l10n/app_localizations.h"
#include "ui/widgets/localized_ui_error.h"

namespace fenmor {

// ---- alert limits -----------------------------------------------------------

bool isValidAlertLimit(const QString& text) {
    if (text.trimmed().isEmpty()) return true;
    // The parse doubles as the format check: text it throws on is invalid, and so are zero and
    // negative amounts.
    try {
        return Money::parse(text) > 0;
    } catch (const std::exception&) {
        return false;
    }
}

// Expects text that isValidAlertLimit accepted. The parse is not guarded here, so its exception
// would reach the caller.
QString storedAlertLimit(const QString& text) {
    if (text.trimmed().isEmpty()) return QString();
    return QString::number(Money::parse(text));
}

QString alertLimitFieldText(const std::optional<QString>& stored) {
    if (!stored) return QString();
    const std::optional<std::int64_t> value = parseStoredInteger(*stored);
    return value ? Money::decimal(*value) : QString();
}

// ---- the notification centre -------------------------------------------------

NotificationSections notificationSections(std::vector<InboxNotification> items, UtcTime now) {
    NotificationSections sections;
    for (InboxNotification& item : items) {
        // The comparison is strict, so an item due exactly at `now` already counts as recent.
        if (item.upcoming && item.at > now) {
            sections.upcoming.push_back(std::move(item));
        } else {
            sections.recent.push_back(std::move(item));
        }
    }
    // Stable sorts keep items with equal times in the order they came in.
    std::stable_sort(sections.recent.begin(), sections.recent.end(),
                     [](const InboxNotification& a, const InboxNotification& b) { return a.at > b.at; });
    std::stable_sort(sections.upcoming.begin(), sections.upcoming.end(),
                     [](const InboxNotification& a, const InboxNotification& b) { return a.at < b.at; });
    return sections;
}

QString notificationTimeText(UtcTime at) { return DisplayText::date(at, true); }

// ---- the recurring landing page ------------------------------------------------

RecurringLanding findRecurringLanding(const QList<RecurringTemplate>& templates,
                                      const QList<RecurringOccurrenceRecord>& history, const QString& templateId,
                                      UtcTime dueAt) {
    RecurringLanding landing;
    for (const RecurringTemplate& recurring : templates) {
        if (recurring.id == templateId) {
            landing.recurring = recurring;
            break;
        }
    }
    // Records are matched by due time alone, not by template, so `history` has to be that of this
    // one template.
    for (const RecurringOccurrenceRecord& record : history) {
        if (sameMillisecond(record.dueAt, dueAt)) {
            landing.occurrence = record;
            break;
        }
    }
    return landing;
}

bool canPostLanding(const RecurringLanding& landing, UtcTime dueAt) {
    // A template that has moved on to a later due time fails here even when no record was found.
    return landing.recurring && landing.recurring->active && sameMillisecond(landing.recurring->nextDue, dueAt) &&
           !landing.occurrence;
}

UtcTime landingPostTime(const RecurringLanding& landing, UtcTime dueAt) {
    // With a nextDue of 1000.250 ms and a dueAt of 1000 ms both read as millisecond 1000, and the
    // 1000.250 ms value is returned.
    if (landing.recurring && sameMillisecond(landing.recurring->nextDue, dueAt)) return landing.recurring->nextDue;
    return dueAt;
}

QString landingStatusText(const AppLocalizations& texts, const RecurringLanding& landing, UtcTime dueAt) {
    // A record decides the text by itself, whatever state the template is in.
    if (landing.occurrence) {
        switch (landing.occurrence->status) {
            case RecurringOccurrenceStatus::posted: return texts.landingPosted();
            case RecurringOccurrenceStatus::skipped: return texts.landingSkipped();
            case RecurringOccurrenceStatus::failed: return texts.landingFailed();
            case RecurringOccurrenceStatus::pending: return texts.landingPending();
        }
    }
    // Without a record, a missing or inactive template reads as already processed, just like one
    // that has moved on.
    return canPostLanding(landing, dueAt) ? texts.landingPending() : texts.landingAlreadyProcessed();
}

QString landingPostFailureText(const AppLocalizations& texts, const std::exception_ptr& error) {
    try {
        // Rethrowing is the way to reach the type inside an exception_ptr, which must not be null.
        std::rethrow_exception(error);
    } catch (const StateError& state) {
        // A repeated post is recognised by this word in the message, so the text of that
        // StateError matters here.
        if (state.message().contains(QStringLiteral("processed"))) return texts.landingAlreadyProcessed();
        return localizedUiError(texts, state);
    } catch (...) {
        return localizedUiError(texts, std::current_exception());
    }
}

// ---- the budget landing page -----------------------------------------------------

double budgetProgress(qint64 spent, qint64 limit) {
    // Keeps a zero limit out of the division. Otherwise 150 spent of 100 gives 1.5, held at 1.0.
    if (limit <= 0) return 0.0;
    return std::clamp(static_cast<double>(spent) / static_cast<double>(limit), 0.0, 1.0);
}

QString budgetRemainingText(const AppLocalizations& t, qint64 spent, qint64 limit, const QString& currency) {
    // Spending equal to the limit is not over it and reads as 0 remaining; 1250 of 1000 reads as
    // 250 over.
    if (budgetOverspent(spent, limit)) {
        return t.landingOverBudget() + QStringLiteral(": ") + DisplayText::amount(spent - limit, currency);
    }
    return t.landingRemaining() + QStringLiteral(": ") + DisplayText::amount(limit - spent, currency);
}

QString budgetPeriodText(UtcTime start, UtcTime end, Qt::LayoutDirection direction) {
    // The day of the last instant before the end, which also holds for an
    // end that is not at a midnight.
    const QDate first = LocalCalendar::dateOf(start);
    // The maximum keeps the last day from falling before the first when the end equals the start.
    const QDate last = std::max(LocalCalendar::dateOf(end.addMicros(-1)), first);
    return DisplayText::period(first, last, direction);
}

}  // namespace fenmor
