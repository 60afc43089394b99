/*
 * Builds the guided tour's fixed steps and picks from them, and keeps the list of finished
 * sections as one text value. The two step tables are plain data in tour order, each built on the
 * first call that asks for it and then shared by reference. stepsForSection filters only the page
 * tour's table and keeps its order, so the order of the rows is the order the user sees.
 * addCompletedTutorialSection is separate from the tables: it takes the stored value and returns
 * the new one, and leaves the storing to its caller.
 */
#include "ui/tour/tutorial_steps.h"

#include <algorithm>

namespace fenmor {

namespace {

using L = AppLocalizations;

// Fills the struct by position, so the arguments must follow TutorialStep's member order. `title`
// and `body` have the same type, as do `id` and `targetKey`; swapping either pair still compiles
// and only shows on screen.
TutorialStep step(const char* id, QStringView section, std::optional<ShellPage> page, const char* targetKey,
                  TutorialText title, TutorialText body, bool inFullTour) {
    return TutorialStep{
        QString::fromLatin1(id), section.toString(), page, QString::fromLatin1(targetKey), title, body, inFullTour};
}

// Names for the last argument of step(), so that a row reads "full" or "extra" instead of a bare
// true or false.
constexpr bool full = true;
constexpr bool extra = false;

// A step's section is set by its second argument, not by its id: "home.debt" belongs to the debt
// section, so a tour of "debt" shows "home.debt" and then "debt.repayment". Targets may repeat
// ("home-add-expense" serves two steps), so only the id tells steps apart.
std::vector<TutorialStep> buildTutorialSteps() {
    using S = TutorialSection;
    using P = ShellPage;
    return {
        // The full tour, in this order.
        // The money steps point at the card they explain; the card area as a
        // whole would light up most of the page.
        step("home.total", S::home, P::home, "home-card-physical", &L::tourTotalMoneyTitle, &L::tourHomeTotalBody,
             full),
        step("home.ownership", S::home, P::home, "home-card-personal", &L::tourAvailableMoneyTitle,
             &L::tourHomeOwnershipBody, full),
        step("home.expense", S::home, P::home, "home-add-expense", &L::expense, &L::tourHomeExpenseBody, full),
        step("home.income", S::home, P::home, "home-add-income", &L::income, &L::tourHomeIncomeBody, full),
        step("home.transfer", S::home, P::home, "home-add-transfer", &L::transfer, &L::tourHomeTransferBody, full),
        step("home.debt", S::debt, P::home, "home-add-debt", &L::debt, &L::tourHomeDebtBody, full),
        step("home.wallets", S::home, P::home, "home-add-wallet", &L::wallets, &L::tourHomeWalletsBody, full),
        step("home.people", S::home, P::home, "home-add-person", &L::people, &L::tourHomePeopleBody, full),
        step("home.recent", S::home, P::home, "home-recent-transactions-heading", &L::tourRecentActivityTitle,
             &L::tourHomeRecentBody, full),
        step("transactions.search", S::transactions, P::transactions, "tutorial-transactions-search",
             &L::tourSearchTransactionsTitle, &L::tourTransactionsSearchBody, full),
        step("transactions.filters", S::transactions, P::transactions, "tutorial-transactions-filters", &L::filters,
             &L::tourTransactionsFiltersBody, full),
        step("wallets.list", S::wallets, P::wallets, "tutorial-wallets-list", &L::wallets, &L::tourWalletsListBody,
             full),
        step("people.list", S::people, P::people, "tutorial-people-list", &L::people, &L::tourPeopleListBody, full),
        step("reports.summary", S::reports, P::reports, "tutorial-reports-summary", &L::reports,
             &L::tourReportsSummaryBody, full),
        // Opens the entry sheet in tour mode instead of highlighting its target.
        step("quick_entry.amount", S::quickEntry, P::home, "home-add-expense", &L::amount, &L::tourQuickEntryBody,
             full),
        step("sync.status", S::sync, P::home, "tutorial-sync-status", &L::sync, &L::tourSyncStatusBody, full),
        step("backup.security", S::backupSecurity, P::settings, "tutorial-settings-backup", &L::tourBackupRestoreTitle,
             &L::tourBackupSecurityBody, full),
        // Steps shown only in their own section.
        step("wallets.add", S::wallets, P::wallets, "tutorial-wallets-add", &L::tourAddWalletTitle,
             &L::tourWalletsAddBody, extra),
        step("people.add", S::people, P::people, "tutorial-people-add", &L::tourAddPersonTitle, &L::tourPeopleAddBody,
             extra),
        step("transactions.add", S::transactions, P::transactions, "quick-add-entry", &L::add,
             &L::tourTransactionsAddBody, extra),
        step("reports.chart", S::reports, P::reports, "tutorial-reports-summary", &L::reports, &L::tourReportsChartBody,
             extra),
        step("debt.repayment", S::debt, P::home, "home-add-debt", &L::debt, &L::tourDebtRepaymentBody, extra),
        step("sync.pairing", S::sync, P::home, "tutorial-sync-status", &L::tourPairDeviceTitle, &L::tourSyncPairingBody,
             extra),
        step("settings.security", S::backupSecurity, P::settings, "tutorial-settings-security", &L::security,
             &L::tourSettingsSecurityBody, extra),
        step("settings.reset", S::backupSecurity, P::settings, "tutorial-settings-reset",
             &L::tourResetFinancialDataTitle, &L::tourSettingsResetBody, extra),
    };
}

// These steps pass std::nullopt for the page explicitly, because a TutorialStep left to its
// default would claim the home page. They stay out of the page tour's table; there,
// stepsForSection("quick_entry") would return them next to "quick_entry.amount".
std::vector<TutorialStep> buildQuickEntryFieldSteps() {
    const QStringView s = TutorialSection::quickEntry;
    return {
        step("quick_entry.type", s, std::nullopt, "entry-kind", &L::tourTransactionTypeTitle, &L::tourFieldTypeBody,
             extra),
        step("quick_entry.amount_field", s, std::nullopt, "entry-amount-container", &L::amount, &L::tourFieldAmountBody,
             extra),
        step("quick_entry.owner", s, std::nullopt, "entry-owner", &L::people, &L::tourFieldOwnerBody, extra),
        step("quick_entry.wallet", s, std::nullopt, "entry-wallet", &L::wallet, &L::tourFieldWalletBody, extra),
        step("quick_entry.category", s, std::nullopt, "entry-category", &L::category, &L::tourFieldCategoryBody, extra),
        step("quick_entry.details", s, std::nullopt, "entry-more-details", &L::tourMoreDetailsTitle,
             &L::tourFieldDetailsBody, extra),
        step("quick_entry.save", s, std::nullopt, "save-entry", &L::save, &L::tourFieldSaveBody, extra),
    };
}

}  // namespace

const QStringList& tutorialSections() {
    // clang-format off
    using S = TutorialSection;
    // Written out by hand in the order the header promises; a section added to TutorialSection
    // must be added here too.
    static const QStringList sections = {
        S::home.toString(),  S::transactions.toString(), S::wallets.toString(),
        S::people.toString(), S::reports.toString(),      S::quickEntry.toString(),
        S::debt.toString(),  S::sync.toString(),         S::backupSecurity.toString(),
        S::full.toString(),
    };
    // clang-format on
    return sections;
}

const std::vector<TutorialStep>& tutorialSteps() {
    // Built once; the reference stays valid until the program ends, so callers may hold on to it.
    static const std::vector<TutorialStep> steps = buildTutorialSteps();
    return steps;
}

const std::vector<TutorialStep>& quickEntryFieldSteps() {
    static const std::vector<TutorialStep> steps = buildQuickEntryFieldSteps();
    return steps;
}

std::vector<TutorialStep> stepsForSection(const QString& section) {
    // No step carries "full" as its section, so this name needs its own test; compared like the
    // others it would select nothing.
    const bool wholeTour = section == TutorialSection::full;
    std::vector<TutorialStep> selected;
    for (const TutorialStep& candidate : tutorialSteps()) {
        // The full tour goes by the flag alone and takes steps of several sections; a single
        // section takes its steps whether flagged or not. "sync" gives "sync.status" (full) and
        // "sync.pairing" (extra).
        if (wholeTour ? candidate.inFullTour : candidate.section == section) selected.push_back(candidate);
    }
    return selected;
}

QString addCompletedTutorialSection(const std::optional<QString>& stored, const QString& section) {
    // The stored value is taken apart and rebuilt completely, so unsorted or repeated items are
    // put in order as well. Example: stored "home,,debt" with section "home" becomes home, debt,
    // home, then debt, home, home after sorting, and "debt,home" in the end.
    QStringList sections = stored ? stored->split(u',', Qt::SkipEmptyParts) : QStringList{};
    // An empty section adds nothing, but the stored value is still tidied. A name must not contain
    // a comma, or the next call would split it in two.
    if (!section.isEmpty()) sections.append(section);
    // QString's operator< compares UTF-16 code units, the order the value is kept in.
    std::sort(sections.begin(), sections.end());
    // std::unique drops only neighbouring duplicates, so it relies on the sort just before it.
    sections.erase(std::unique(sections.begin(), sections.end()), sections.end());
    return sections.join(u',');
}

}  // namespace fenmor
