#pragma once
// The words the notification subsystem shares: the ids of its alerts, the
// payloads a tap carries to the main frame (its settings keys live with the
// others, in core/setting_keys.h).
// Ids are stable across runs because they are hashed from the entity ids, so
// the inbox and the de-duplication keys recognise an alert raised again.

#include <QString>
#include <cstdint>
#include <optional>

#include "core/setting_keys.h"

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


// A stored integer: an optional sign and ASCII digits, nothing else; any other
// text (blanks, "1e3", "12abc", an overflow) reads as absent.
std::optional<std::int64_t> parseStoredInteger(const QString& text);

}  // namespace fenmor
