/*
 * Builds the notification keys that vary by id, time or period, and turns stored setting texts
 * into values. The readers take an optional and answer an absent or unreadable value with a
 * default instead of failing.
 */
#include "core/setting_keys.h"

namespace fenmor {

namespace notification_keys {
QString loanReminder(const QString& loanId) { return QStringLiteral("loan_reminder_") + loanId; }
QString shown(int id, std::int64_t millis) { return QStringLiteral("notification_shown_%1_%2").arg(id).arg(millis); }
QString recurringShown(int id, std::int64_t millis) {
    return QStringLiteral("notification_recurring_%1_%2").arg(id).arg(millis);
}
// Joined piece by piece, so a "%1" inside budgetId stays as it is, where chained arg() calls would
// fill it in. Id "b1", 1000 and 80 give "notification_budget_b1_1000_80".
QString budgetShown(const QString& budgetId, std::int64_t millis, int percentage) {
    return QStringLiteral("notification_budget_") + budgetId + QLatin1Char('_') + QString::number(millis) +
           QLatin1Char('_') + QString::number(percentage);
}
QString spendingReview(const QString& periodName) {
    return QStringLiteral("notification_spending_review_") + periodName;
}
}  // namespace notification_keys

const QStringList& supportedCurrencies() {
    static const QStringList codes = {settings_defaults::currency, QStringLiteral("USD"), QStringLiteral("EUR"),
                                      QStringLiteral("SAR")};
    return codes;
}

// Only an absent value gives the default; an empty or unlisted code is returned as stored.
QString currencyFrom(const std::optional<QString>& stored) { return stored.value_or(settings_defaults::currency); }

DateStyle dateStyleFrom(const std::optional<QString>& stored) {
    if (stored == QLatin1String("dmy")) return DateStyle::dmy;
    if (stored == QLatin1String("mdy")) return DateStyle::mdy;
    return DateStyle::iso;
}

int firstDayOfWeekFrom(const std::optional<QString>& stored) {
    if (!stored) return 1;
    bool ok = false;
    const qint64 parsed = stored->trimmed().toLongLong(&ok, 10);
    if (!ok) return 1;
    // The remainder of a negative number is negative or zero, hence the added 7: -1 gives 6,
    // Saturday.
    const qint64 weekday = ((parsed % 7) + 7) % 7;
    return weekday == 0 ? 7 : static_cast<int>(weekday);
}

bool categoryEnabled(const std::optional<QString>& value) { return !value || *value != QStringLiteral("false"); }
bool masterEnabled(const std::optional<QString>& value) { return value && *value == QStringLiteral("true"); }

bool crashReportsOn(const std::optional<QString>& stored) { return stored && *stored == QStringLiteral("true"); }

// An absent value differs from every text, so it counts as on.
bool autoSyncOn(const std::optional<QString>& stored) { return stored != QStringLiteral("false"); }

}  // namespace fenmor
