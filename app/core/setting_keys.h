#pragma once
// Every stored setting's key, in one place, with its default and, where a
// rule turns the stored text into a value, the one reader that applies it.
// Keys are stored texts: backups, device sync and ledgers written by older
// versions carry them, so none of them may ever change.
//
// Rows of the ledger's `settings` table, unless marked otherwise. The keys
// that travel to paired devices are listed again by the sync schema.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

#include "core/display_settings.h"

namespace fenmor {

namespace settings_keys {
// The ledger's currency, written only through FinanceRepository::setCurrency.
inline const QString currency = QStringLiteral("currency");
inline const QString defaultWallet = QStringLiteral("default_wallet");
inline const QString defaultExpenseCategory = QStringLiteral("default_expense_category");
// JSON array of the tags the entry sheet offers.
inline const QString savedTags = QStringLiteral("saved_tags");
inline const QString firstDayWeek = QStringLiteral("first_day_week");
inline const QString theme = QStringLiteral("theme");
inline const QString accentColor = QStringLiteral("accent_color");
inline const QString language = QStringLiteral("language");
inline const QString numberFormat = QStringLiteral("number_format");
inline const QString dateFormat = QStringLiteral("date_format");
// JSON arrays of ids, in the order starred.
inline const QString favoriteOwnerIds = QStringLiteral("favorite_owner_ids");
inline const QString favoriteCategoryIds = QStringLiteral("favorite_category_ids");
// "true" once the first run may no longer seed a cash wallet.
inline const QString walletsInitialized = QStringLiteral("wallets_initialized");
inline const QString crashReports = QStringLiteral("share_anonymous_crash_reports");
// "0" while the first-run pages are still to be shown, "1" once done.
inline const QString onboardingVersion = QStringLiteral("onboarding_version");
// The section names whose tour ran to its end, joined by ",".
inline const QString tutorialCompletedSections = QStringLiteral("tutorial_completed_sections");
inline const QString autoSync = QStringLiteral("auto_sync");
// The network interface the sync hub listens on, by name.
inline const QString syncHubInterface = QStringLiteral("sync_hub_interface");
}  // namespace settings_keys

// The home page's and the reports page's layout, each a JSON array or object.
namespace layout_keys {
inline const QString cardOrder = QStringLiteral("dashboard_card_order");
inline const QString hiddenCards = QStringLiteral("dashboard_hidden_cards");
inline const QString cardColors = QStringLiteral("dashboard_card_colors");
inline const QString chartOrder = QStringLiteral("report_chart_order");
inline const QString hiddenCharts = QStringLiteral("report_hidden_charts");
}  // namespace layout_keys

// The notification switches and limits, and the marks that keep an alert
// from being raised twice.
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
// One key per loan: the days before its due date its reminder fires.
QString loanReminder(const QString& loanId);
QString shown(int id, std::int64_t millis);
QString recurringShown(int id, std::int64_t millis);
QString budgetShown(const QString& budgetId, std::int64_t millis, int percentage);
// `periodName` is "day", "week" or "month".
QString spendingReview(const QString& periodName);
}  // namespace notification_keys

// Kept in the desktop's secure store, never in the ledger, so neither a
// backup nor a paired device carries them.
namespace secure_store_keys {
inline const QString pinHash = QStringLiteral("fenmor_pin_hash");
inline const QString biometrics = QStringLiteral("fenmor_biometrics");
inline const QString autoLockMinutes = QStringLiteral("fenmor_auto_lock_minutes");
}  // namespace secure_store_keys

namespace settings_defaults {
inline const QString currency = QStringLiteral("EGP");
inline const QString theme = QStringLiteral("system");
// A ledger without the key never had a first run to show.
inline const QString onboardingVersion = QStringLiteral("1");
// Also the shortest delay the app lock accepts.
constexpr int autoLockMinutes = 5;
}  // namespace settings_defaults

// The currency codes a ledger may be kept in, in the order the settings page
// offers them, the default first.
const QStringList& supportedCurrencies();

// The stored currency code, the default when absent.
QString currencyFrom(const std::optional<QString>& stored);

// The stored date format: "dmy" and "mdy" as named, compared exactly; "iso",
// anything else and none are iso.
DateStyle dateStyleFrom(const std::optional<QString>& stored);

// The stored first day of the week as a weekday, 1 = Monday to 7 = Sunday: a
// decimal integer (blanks around it allowed) taken modulo 7, so "0" is
// Sunday and "8" Monday; 1 when absent or not a number. Every week in the
// application starts where this says.
int firstDayOfWeekFrom(const std::optional<QString>& stored);

// A notification category's switch is on unless its value is exactly
// "false"; the master switch is off unless it is exactly "true".
bool categoryEnabled(const std::optional<QString>& value);
bool masterEnabled(const std::optional<QString>& value);

// The crash-report switch is on for exactly "true".
bool crashReportsOn(const std::optional<QString>& stored);

// Automatic sync is on unless the value is exactly "false".
bool autoSyncOn(const std::optional<QString>& stored);

}  // namespace fenmor
