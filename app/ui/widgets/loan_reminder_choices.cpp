#include "ui/widgets/loan_reminder_choices.h"

#include "frame_services/notifications/notification_service.h"

namespace fenmor {

const QStringList& reminderChoiceValues() {
    static const QStringList values{QStringLiteral("none"), QStringLiteral("0"), QStringLiteral("1"),
                                    QStringLiteral("3"),    QStringLiteral("7"), reminderCustomValue};
    return values;
}

QString reminderSelection(const QString& stored) {
    const QStringList& values = reminderChoiceValues();
    if (stored != reminderCustomValue && values.contains(stored)) return stored;
    return reminderLeadDays(stored) ? reminderCustomValue : QStringLiteral("none");
}

std::optional<QString> customReminderValue(const QString& text) {
    const QString trimmed = text.trimmed();
    if (!reminderLeadDays(trimmed)) return std::nullopt;
    return trimmed;
}

}  // namespace fenmor
