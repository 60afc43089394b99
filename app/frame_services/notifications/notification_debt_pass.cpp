/*
 * Plans a reminder for each loan with a lead time, hands the plan to the inbox and shows the
 * reminders that have come due. The planning itself sits in planDebtReminder, which works on its
 * arguments alone, while run gathers those from the cycle's reads. The inbox is brought up to date
 * before anything is shown, and a stored mark per reminder and moment keeps later cycles from
 * showing it again.
 */
#include "frame_services/notifications/notification_debt_pass.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "core/display_text.h"
#include "frame_services/diagnostics/diagnostic_event_log.h"
#include "frame_services/notifications/notification_vocabulary.h"
#include "l10n/app_localizations.h"

namespace fenmor {

QString loanReminderKey(const QString& loanId) { return notification_keys::loanReminder(loanId); }

std::optional<int> reminderLeadDays(const std::optional<QString>& text) {
    if (!text || *text == QStringLiteral("none")) return std::nullopt;
    // Text that is no integer and numbers out of range end the same way, as no reminder. The range
    // check comes before the cast, so the narrowing to int cannot lose anything.
    const std::optional<std::int64_t> days = parseStoredInteger(*text);
    if (!days || *days < 0 || *days > 365) return std::nullopt;
    return static_cast<int>(*days);
}

std::optional<LocalNotification> planDebtReminder(const QString& currency, const AppLocalizations& texts,
                                                  const LoanRecord& loan, UtcTime earliest, const QString& personName,
                                                  const std::optional<QString>& leadSetting) {
    if (!loan.dueAt) return std::nullopt;
    const std::optional<int> lead = reminderLeadDays(leadSetting);
    // This asks whether a lead time exists, not whether it is above zero: a lead of 0 is valid and
    // puts the reminder on the due day itself.
    if (!lead || loan.outstanding == 0) return std::nullopt;
    // Only the local date of the due time counts. A loan due on 10 March at 18:00 with a lead of 3
    // is announced on 7 March at the reminder hour.
    const QDate dueDay = LocalCalendar::dateOf(*loan.dueAt);
    // Counted in calendar days, so the reminder stays at 09:00 across a clock change.
    const UtcTime at = LocalCalendar::at(dueDay.addDays(-*lead), reminderHour, 0);
    if (!(at > earliest)) return std::nullopt;
    const QString amount = DisplayText::amount(loan.outstanding, currency);
    const QString date = DisplayText::date(dueDay);
    const QString body = loan.direction == FinancialRole::borrow
                             ? texts.notifyDebtDueBorrowBody(amount, DisplayText::name(personName), date)
                             : texts.notifyDebtDueLendBody(amount, DisplayText::name(personName), date);
    return LocalNotification{debtNotificationId(loan.id), at, texts.notifyDebtDueTitle(), body,
                             notification_payload::loan(loan.id)};
}

void NotificationDebtPass::run(const NotificationCyclePlan& plan, const NotificationCycleReads& reads) {
    const UtcTime current = plan.now;
    if (!plan.debt) {
        // With debt alerts off, an empty plan withdraws the loan items still to come from the
        // inbox. Without this call they would stay listed though nothing will show them.
        context_.inbox().syncUpcoming(QStringLiteral("loan:"), {}, current);
        return;
    }
    const auto language = context_.texts();
    const QString code = context_.currency();
    const QHash<QString, QString>& names = reads.personNames;
    // The bound handed to the planner is not the current time: reminders whose moment has passed
    // must stay in the plan, because the last loop picks the due ones from it.
    const UtcTime earliest = LocalCalendar::fromLocal(LocalDateTime{});
    const QHash<QString, QString>& leads = reads.reminderLeads;
    std::vector<std::pair<LocalNotification, QString>> planned;
    for (const LoanBalance& balance : reads.loans) {
        const auto lead = leads.find(balance.id);
        if (lead == leads.end()) continue;  // no reminder asked for
        const auto name = names.find(balance.personId);
        const QString personName = name != names.end() ? *name : language->notifyPersonFallback();
        LoanRecord loan;
        loan.id = balance.id;
        loan.personId = balance.personId;
        loan.title = balance.title;
        loan.direction = balance.direction;
        loan.outstanding = balance.outstanding;
        if (balance.dueAtText) {
            // A due time that does not read (a row from an older build, or
            // another program) leaves the loan out, as the loan lists do.
            loan.dueAt = UtcTime::tryParse(*balance.dueAtText);
            if (!loan.dueAt) continue;
        }
        auto reminder = planDebtReminder(code, *language, loan, earliest, personName, *lead);
        // The loan id travels beside the reminder because the diagnostic event further down
        // records it.
        if (reminder) planned.emplace_back(std::move(*reminder), loan.id);
    }
    // Earliest first, so several due reminders are shown in the order of their moments; equal
    // moments keep the order of the loans read.
    std::stable_sort(planned.begin(), planned.end(),
                     [](const auto& a, const auto& b) { return a.first.at < b.first.at; });
    std::vector<LocalNotification> upcoming;
    for (const auto& entry : planned) upcoming.push_back(entry.first);
    // The whole plan goes in, due reminders included; syncUpcoming itself passes over those that
    // are not after the current time.
    context_.inbox().syncUpcoming(QStringLiteral("loan:"), upcoming, current);
    for (const auto& [reminder, loanId] : planned) {
        if (!isDue(reminder.at, current)) continue;
        // The moment is part of the key, so a changed due day or lead time makes a new key and the
        // reminder can show again.
        const QString key = notification_keys::shown(reminder.id, reminder.at.millis());
        if (context_.setting(key) == QStringLiteral("true")) continue;
        try {
            context_.show(reminder);
            // Marked after the show: had it thrown, the reminder would stay unmarked for a later
            // cycle.
            context_.mark(key, QStringLiteral("true"));
            recordDiagnosticEvent(context_.eventLog(), DiagnosticEventCode::notificationScheduled, loanId);
        } catch (const std::exception&) {
            recordDiagnosticEvent(context_.eventLog(), DiagnosticEventCode::notificationFailed);
        }
    }
}

}  // namespace fenmor
