#pragma once
// The choices of a loan's due-date reminder, without widgets: what its
// drop-down offers, what a stored lead time selects there, and what a custom
// entry stores.

#include <QString>
#include <QStringList>
#include <optional>

namespace fenmor {

// The values of the drop-down, in order: none, the four lead times, custom.
const QStringList& reminderChoiceValues();
inline const QString reminderCustomValue = QStringLiteral("custom");
// The item a stored value selects: itself when it is one of the fixed
// choices, "custom" for another lead time the reminders read, and "none" for
// what they cannot read (nothing is written until the user chooses).
QString reminderSelection(const QString& stored);
// The value a custom entry stores: the trimmed text in Western digits
// (TypedNumber::western, so "١٤" stores "14" and "014" stays "014") when it is
// a lead time of kReminderFewestDays to kReminderMostDays; none otherwise.
std::optional<QString> customReminderValue(const QString& text);
inline constexpr int kReminderFewestDays = 0;
inline constexpr int kReminderMostDays = 365;

}  // namespace fenmor
