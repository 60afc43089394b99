/*
 * Turns ledger records and their enum values into the texts shown for them. Entry labels try the
 * most specific source first and fall through: a role, then an allocation marker, then (in
 * entryLabel) the description, and last the kind's title. The helpers answer nullopt for "no
 * special label", which is what lets the callers move on. Nothing here keeps state; the language
 * comes in with each call through `texts`.
 */
#include "ui/widgets/finance_labels.h"

#include "core/date_text.h"
#include "l10n/built_in_names.h"

namespace fenmor {

namespace {

// The markers count only on allocation entries and only as the whole description: "__allocate__"
// gives a label, while "__allocate__ rent" gives none and entryLabel moves on to the description.
std::optional<QString> allocationLabel(const AppLocalizations& texts, const FinanceEntry& entry) {
    if (entry.kind != EntryKind::allocation) return std::nullopt;
    if (entry.description == kReleaseDescription) return texts.allocationRelease();
    if (entry.description == kAllocateDescription) return texts.allocationAllocate();
    return std::nullopt;
}

}  // namespace

QString entryTitle(const AppLocalizations& texts, EntryKind kind) {
    switch (kind) {
        case EntryKind::income: return texts.income();
        case EntryKind::expense: return texts.expense();
        case EntryKind::transfer: return texts.transfer();
        case EntryKind::allocation: return texts.kindAllocation();
        case EntryKind::settlement: return texts.kindSettlement();
        case EntryKind::adjustment: return texts.kindAdjustment();
    }
    // A kind that no case names is titled as an expense.
    return texts.expense();
}

std::optional<QString> roleLabel(const AppLocalizations& texts, FinancialRole role) {
    switch (role) {
        case FinancialRole::standard: return std::nullopt;
        case FinancialRole::transferIn: return texts.roleTransferIn();
        case FinancialRole::transferOut: return texts.roleTransferOut();
        case FinancialRole::borrow: return texts.roleBorrow();
        case FinancialRole::borrowRepayment: return texts.roleBorrowRepayment();
        case FinancialRole::lend: return texts.roleLend();
        case FinancialRole::lendRepayment: return texts.roleLendRepayment();
    }
    // A role that no case names counts like standard, so callers fall back to the entry's other
    // labels.
    return std::nullopt;
}

QString walletTypeLabel(const AppLocalizations& texts, const QString& type) {
    if (type == QStringLiteral("cash")) return texts.walletTypeCash();
    if (type == QStringLiteral("bank")) return texts.walletTypeBank();
    if (type == QStringLiteral("card")) return texts.walletTypeCard();
    if (type == QStringLiteral("mobile")) return texts.walletTypeMobile();
    if (type == QStringLiteral("savings")) return texts.walletTypeSavings();
    return texts.walletTypeOther();
}

QString localizedWalletName(const AppLocalizations& texts, const Wallet& wallet) {
    return builtInWalletName(texts, wallet.systemKey, wallet.name);
}

QString localizedCategoryName(const AppLocalizations& texts, const Category& category) {
    return builtInCategoryName(texts, category.systemKey, category.name);
}

QString entryLabel(const AppLocalizations& texts, const FinanceEntry& entry) {
    // The role outranks the description: a borrow entry described as "Rent" is headed with the
    // borrow label.
    if (auto role = roleLabel(texts, entry.financialRole)) return *role;
    if (auto allocation = allocationLabel(texts, entry)) return *allocation;
    if (!entry.description.isEmpty()) return entry.description;
    return entryTitle(texts, entry.kind);
}

QString entryTypeLabel(const AppLocalizations& texts, const FinanceEntry& entry) {
    if (auto role = roleLabel(texts, entry.financialRole)) return *role;
    if (auto allocation = allocationLabel(texts, entry)) return *allocation;
    return entryTitle(texts, entry.kind);
}

QString loanTitle(const AppLocalizations& texts, const LoanRecord& loan) {
    // Trimmed only for the test: a title of blanks counts as none, but " Car " is returned with
    // its blanks.
    if (!loan.title.trimmed().isEmpty()) return loan.title;
    // Any direction other than borrow reads as lending.
    const QString direction = loan.direction == FinancialRole::borrow ? texts.loanSheetBorrow() : texts.loanSheetLend();
    return direction + QStringLiteral(" \u00B7 ") + DateText::format(loan.createdAt);
}

}  // namespace fenmor
