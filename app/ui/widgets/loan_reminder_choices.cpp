/*
 * Maps between stored reminder texts, drop-down items and typed input; reminderLeadDays decides in
 * both directions what counts as a lead time.
 */
#include "ui/widgets/loan_reminder_choices.h"

#include "core/typed_number.h"
#include "frame_services/notifications/notification_service.h"

namespace fenmor {

const QStringList& reminderChoiceValues() {
    static const QStringList values{QStringLiteral("none"), QStringLiteral("0"), QStringLiteral("1"),
                                    QStringLiteral("3"),    QStringLiteral("7"), reminderCustomValue};
    return values;
}

QString reminderSelection(const QString& stored) {
    const QStringList& values = reminderChoiceValues();
    // Compared as text, so "07" is not the choice "7". A stored "custom" is left to
    // reminderLeadDays, being an item and not a lead time.
    if (stored != reminderCustomValue && values.contains(stored)) return stored;
    return reminderLeadDays(stored) ? reminderCustomValue : QStringLiteral("none");
}

std::optional<QString> customReminderValue(const QString& text) {
    // Typed in any digits, stored in Western ones: the reminders read those.
    const QString typed = TypedNumber::western(text);
    if (!reminderLeadDays(typed)) return std::nullopt;
    return typed;
}

}  // namespace fenmor
