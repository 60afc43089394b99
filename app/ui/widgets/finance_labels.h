#pragma once
// The names the ledger's records and kinds are shown with, the same on every
// page: entry kinds and roles, wallet types, and the seeded wallet and
// categories, whose shown names follow the language rather than what is stored.

#include <QString>
#include <optional>

#include "l10n/app_localizations.h"
#include "records/enums.h"
#include "records/ledger_records.h"
#include "records/loan_records.h"

namespace fenmor {

// The description that marks an allocation entry as moving money into an
// allocation, or back out of one.
inline constexpr QStringView kAllocateDescription = u"__allocate__";
inline constexpr QStringView kReleaseDescription = u"__release__";

// "Income", "Expense", "Transfer", "Allocation", "Settlement", "Adjustment".
QString entryTitle(const AppLocalizations& texts, EntryKind kind);
// The label of a role other than standard ("Borrow money"); none for standard.
std::optional<QString> roleLabel(const AppLocalizations& texts, FinancialRole role);

// "Cash", "Bank", "Card", "Mobile wallet", "Savings" for their exact type keys,
// "Other" for anything else.
QString walletTypeLabel(const AppLocalizations& texts, const QString& type);
// The seeded cash wallet ("wallet.cash") is "Cash" in the language shown;
// every other wallet shows its stored name.
QString localizedWalletName(const AppLocalizations& texts, const Wallet& wallet);
// A seeded category ("category." + one of the built-in names) shows the
// built-in name in the language shown; any other category, and a system key
// outside the built-in names, shows the stored name.
QString localizedCategoryName(const AppLocalizations& texts, const Category& category);

// An entry's headline in lists: its role label, else the allocation label,
// else its description when not empty, else its kind's title.
QString entryLabel(const AppLocalizations& texts, const FinanceEntry& entry);
// An entry's type in its details: as entryLabel, but never the description.
QString entryTypeLabel(const AppLocalizations& texts, const FinanceEntry& entry);
// A loan's title, or for one without a title its direction and day
// ("Borrow · 2025-03-03"), so two untitled loans read apart.
QString loanTitle(const AppLocalizations& texts, const LoanRecord& loan);

}  // namespace fenmor
