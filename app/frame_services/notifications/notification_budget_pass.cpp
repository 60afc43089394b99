/*
 * Picks out the budgets whose period is running and whose spending has reached 80 % or the whole
 * of the amount, and shows an alert for each. A stored mark per budget, period start and threshold
 * keeps a later cycle from repeating an alert. The mark is set only after the alert was shown, so
 * one that threw stays unmarked and can be tried again.
 */
#include "frame_services/notifications/notification_budget_pass.h"

#include "core/display_text.h"
#include "frame_services/diagnostics/diagnostic_event_log.h"
#include "frame_services/notifications/notification_vocabulary.h"
#include "l10n/app_localizations.h"
#include "l10n/built_in_names.h"

namespace fenmor {

void NotificationBudgetPass::run(const NotificationCyclePlan& plan, const NotificationCycleReads& reads) {
    if (!plan.budget) return;
    const auto language = context_.texts();
    const UtcTime current = plan.now;
    for (const BudgetStatus& budget : reads.budgets) {
        // The period includes its start but not its end. An amount of 0 must stay out, as spending
        // of 0 would already count as all of it.
        if (!budget.active || current < budget.start || !(current < budget.end) || budget.amount < 1) continue;
        int percentage = 0;
        // The full amount is tested first, so spending that jumps from 70 % to 120 % between two
        // cycles brings the 100 alert alone. The 80 % test multiplies, so nothing is rounded: of
        // 999, 799 gives 79900 against 79920 and stays quiet, while 800 passes.
        if (budget.spent >= budget.amount) {
            percentage = 100;
        } else if (budget.spent * 100 >= budget.amount * 80) {
            percentage = 80;
        } else {
            continue;
        }
        const QString key = notification_keys::budgetShown(budget.id, budget.start.millis(), percentage);
        if (context_.setting(key) == QStringLiteral("true")) continue;
        const LocalNotification alert{
            budgetNotificationId(budget.id, percentage), current, language->notifyBudgetTitle(),
            language->notifyBudgetBody(
                DisplayText::name(builtInCategoryName(*language, budget.categorySystemKey, budget.categoryName)),
                DisplayText::count(percentage)),
            notification_payload::budget(budget.id)};
        try {
            context_.show(alert);
            context_.mark(key, QStringLiteral("true"));
            recordDiagnosticEvent(context_.eventLog(), DiagnosticEventCode::notificationScheduled, budget.id);
        } catch (const std::exception&) {
            // Caught per budget, so one failed alert does not keep the remaining budgets from
            // theirs.
            recordDiagnosticEvent(context_.eventLog(), DiagnosticEventCode::notificationFailed);
        }
    }
}

}  // namespace fenmor
