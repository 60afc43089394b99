#pragma once
// The words the notification subsystem shares: the ids of its alerts, the
// payloads a tap carries to the main frame and the settings keys it reads.
// Ids are stable across runs because they are hashed from the entity ids, so
// the inbox and the de-duplication keys recognise an alert raised again.

#include <QString>
#include <cstdint>
#include <optional>

namespace fenmor {

// 32-bit FNV-1a over the text's UTF-16 code units.
std::uint32_t notificationHash(const QString& text);
inline std::uint32_t notificationHash28(const QString& text) { return notificationHash(text) & 0x0FFFFFFFu; }
inline std::uint32_t notificationHash24(const QString& text) { return notificationHash(text) & 0x00FFFFFFu; }

enum class SpendingPeriod { day = 0, week = 1, month = 2 };
QString spendingPeriodName(SpendingPeriod period);

int debtNotificationId(const QString& loanId);
int recurringDueNotificationId(const QString& templateId);
int recurringTomorrowNotificationId(const QString& templateId);
int budgetNotificationId(const QString& budgetId, int percentage);
constexpr int syncConflictsNotificationId = 0x40000000;
constexpr int syncFailuresNotificationId = 0x50000000;
int walletDepletedNotificationId(const QString& walletId);
int personSettledNotificationId(const QString& ownerId);
int loanRepaidNotificationId(const QString& loanId);
int debtIncreasedNotificationId(const QString& loanId);
constexpr int spendingReviewNotificationId(SpendingPeriod period) { return 0x04000001 + static_cast<int>(period); }
constexpr int personalMinimumNotificationId = 0x04000010;
constexpr int dailyCapNotificationId = 0x04000020;

namespace notification_payload {
QString loan(const QString& loanId);
QString wallet(const QString& walletId);
QString person(const QString& ownerId);
QString recurring(const QString& templateId, std::int64_t nextDueMillis);
QString budget(const QString& budgetId);
QString spending(SpendingPeriod period);
inline const QString home = QStringLiteral("home");
inline const QString conflicts = QStringLiteral("conflicts");
inline const QString sync = QStringLiteral("sync");
// Whether the main frame knows where a tap on this payload leads.
bool isRoutable(const QString& payload);
}  // namespace notification_payload

namespace notification_keys {
inline const QString enabled = QStringLiteral("notifications_enabled");
inline const QString debt = QStringLiteral("notifications_debt");
inline const QString recurring = QStringLiteral("notifications_recurring");
inline const QString budget = QStringLiteral("notifications_budget");
inline const QString balance = QStringLiteral("notifications_balance");
inline const QString spending = QStringLiteral("notifications_spending");
inline const QString syncConflicts = QStringLiteral("notifications_sync_conflicts");
inline const QString syncErrors = QStringLiteral("notifications_sync_errors");
inline const QString security = QStringLiteral("notifications_security");
inline const QString personalMinimum = QStringLiteral("notification_personal_minimum");
inline const QString dailySpendingCap = QStringLiteral("notification_daily_spending_cap");
inline const QString inbox = QStringLiteral("notification_inbox_v1");
inline const QString balanceSnapshot = QStringLiteral("notification_balance_snapshot_v1");
inline const QString spendingCapLast = QStringLiteral("notification_spending_cap_last");
inline const QString conflictLast = QStringLiteral("notification_conflict_last");
inline const QString syncErrorLast = QStringLiteral("notification_sync_error_last");
QString loanReminder(const QString& loanId);
QString shown(int id, std::int64_t millis);
QString recurringShown(int id, std::int64_t millis);
QString budgetShown(const QString& budgetId, std::int64_t millis, int percentage);
QString spendingReview(SpendingPeriod period);
}  // namespace notification_keys

// A category switch is on unless its value is exactly "false"; the master
// switch is off unless it is exactly "true".
bool categoryEnabled(const std::optional<QString>& value);
bool masterEnabled(const std::optional<QString>& value);

// A stored integer: an optional sign and ASCII digits, nothing else; any other
// text (blanks, "1e3", "12abc", an overflow) reads as absent.
std::optional<std::int64_t> parseStoredInteger(const QString& text);

}  // namespace fenmor
