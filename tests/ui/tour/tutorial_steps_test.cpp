/*
 * Holds the content of the guided tour against hand-written tables. expectSteps compares pageTour
 * with tutorialSteps() and fieldTour with quickEntryFieldSteps(), row by row. Later tests point
 * into the same lists by position to check which steps stepsForSection picks, and the last one
 * checks how addCompletedTutorialSection turns the stored setting and a finished section into a
 * new value. Adding, moving or removing a step therefore means changing the table, the positions
 * and the counts together.
 */
#include "ui/tour/tutorial_steps.h"

#include <QSet>
#include <gtest/gtest.h>

namespace fenmor {
namespace {

// One row of the tables. It holds plain UTF-8 literals, which expectSteps decodes when it
// compares. The order of the rows counts as much as their content.
struct ExpectedStep {
    // The first part of an id does not decide the section: home.debt belongs to "debt", and
    // settings.reset to "backup_security".
    const char* id;
    const char* section;
    // Empty for the steps of the entry sheet, which point at fields of the sheet and not at a page
    // of the frame.
    std::optional<ShellPage> page;
    // Not unique: home.expense and quick_entry.amount both point at home-add-expense, so a step is
    // told apart by its id and not by its target.
    const char* targetKey;
    // True for the first seventeen rows of the page tour and false for the eight after them, which
    // are reached only through their own section. The rows of the entry sheet are all false.
    bool inFullTour;
    const char* titleEn;
    const char* titleAr;
    // The Arabic body has no column here; expectSteps only checks that it differs from the English
    // one.
    const char* bodyEn;
};

// clang-format off
const ExpectedStep pageTour[] = {
    {"home.total", "home", ShellPage::home, "home-card-physical", true, "Total Money", "مجموع الأموال",
     "This is the money physically available across all your wallets."},
    {"home.ownership", "home", ShellPage::home, "home-card-personal", true, "My available money", "مالي المتاح",
     "My available money belongs to you. Other people's money is held for them, even when it sits in your wallet."},
    {"home.expense", "home", ShellPage::home, "home-add-expense", true, "Expense", "مصروف",
     "Use Expense for money consumed, such as food or electricity. It reduces the selected wallet."},
    {"home.income", "home", ShellPage::home, "home-add-income", true, "Income", "دخل",
     "Use Income for money received. Choose its wallet and owner if needed."},
    {"home.transfer", "home", ShellPage::home, "home-add-transfer", true, "Transfer", "تحويل",
     "Transfer moves money between wallets, people, or both. It is not an expense."},
    {"home.debt", "debt", ShellPage::home, "home-add-debt", true, "Debt", "دين",
     "Borrow when you receive money you must repay; lend when someone owes you. Each loan and repayment stays "
     "separate."},
    {"home.wallets", "home", ShellPage::home, "home-add-wallet", true, "Wallets", "المحافظ",
     "Wallets show where money physically sits. Add one here; a wallet can be deleted only after its balance reaches "
     "zero."},
    {"home.people", "home", ShellPage::home, "home-add-person", true, "People", "الأشخاص",
     "People track who owns held money and who owes whom. Settle balances before deleting a person."},
    {"home.recent", "home", ShellPage::home, "home-recent-transactions-heading", true, "Recent activity", "آخر المعاملات",
     "Recent activity appears here. Open any transaction for its details and attachments, or view the full list."},
    {"transactions.search", "transactions", ShellPage::transactions, "tutorial-transactions-search", true, "Search transactions",
     "بحث في المعاملات", "Search your transactions by name or note."},
    {"transactions.filters", "transactions", ShellPage::transactions, "tutorial-transactions-filters", true, "Filters", "تصفية",
     "Filter by type, wallet, person, category, amount, or date."},
    {"wallets.list", "wallets", ShellPage::wallets, "tutorial-wallets-list", true, "Wallets", "المحافظ",
     "Open a wallet to see its balance and history. Transfers and reconciliation are available there."},
    {"people.list", "people", ShellPage::people, "tutorial-people-list", true, "People", "الأشخاص",
     "Open a person to see held money, debts, loans, and settlement options."},
    {"reports.summary", "reports", ShellPage::reports, "tutorial-reports-summary", true, "Reports", "التقارير",
     "Reports focus on your spending. Money spent for others and debt movements are tracked separately."},
    {"quick_entry.amount", "quick_entry", ShellPage::home, "home-add-expense", true, "Amount", "المبلغ",
     "Start with Expense, Income, Transfer, or Debt. Enter an amount, then choose the relevant wallet, person, and "
     "category. More Details is optional; Save comes last."},
    {"sync.status", "sync", ShellPage::home, "tutorial-sync-status", true, "Sync", "المزامنة",
     "Pair once by QR or code. Trusted devices reconnect automatically; use this status button to check sync and "
     "conflicts."},
    {"backup.security", "backup_security", ShellPage::settings, "tutorial-settings-backup", true, "Backup and restore",
     "النسخ الاحتياطي والاستعادة",
     "Create a backup before a major reset. Restore, app lock, and security controls live in Settings."},
    {"wallets.add", "wallets", ShellPage::wallets, "tutorial-wallets-add", false, "Add wallet", "إضافة محفظة",
     "Add a wallet for cash, bank, or another place where money is held."},
    {"people.add", "people", ShellPage::people, "tutorial-people-add", false, "Add person", "إضافة شخص",
     "Add a person when you need to track their money or a loan with them."},
    {"transactions.add", "transactions", ShellPage::transactions, "quick-add-entry", false, "Add", "إضافة",
     "Add a new transaction from here. Its amount and required wallet have defaults where possible."},
    {"reports.chart", "reports", ShellPage::reports, "tutorial-reports-summary", false, "Reports", "التقارير",
     "Tap a report card or chart to examine a period or category in more detail."},
    {"debt.repayment", "debt", ShellPage::home, "home-add-debt", false, "Debt", "دين",
     "Repaying a loan changes the outstanding debt and wallet balance; it is not normal spending or income."},
    {"sync.pairing", "sync", ShellPage::home, "tutorial-sync-status", false, "Pair new device", "إقران جهاز جديد",
     "Enter the code shown on your computer; Fenmor searches for it automatically. QR is another first-pairing "
     "option."},
    {"settings.security", "backup_security", ShellPage::settings, "tutorial-settings-security", false, "Security", "الأمان",
     "A local PIN and auto-lock protect this device. The PIN is not a sync password."},
    {"settings.reset", "backup_security", ShellPage::settings, "tutorial-settings-reset", false, "Reset Financial Data",
     "مسح البيانات المالية",
     "Financial reset removes activity and cannot be undone. Back up first; confirmation is required."},
};
// clang-format on

const ExpectedStep fieldTour[] = {
    {"quick_entry.type", "quick_entry", std::nullopt, "entry-kind", false, "Transaction type", "نوع المعاملة",
     "Choose Expense, Income, Transfer, or Debt from this searchable list."},
    {"quick_entry.amount_field", "quick_entry", std::nullopt, "entry-amount-container", false, "Amount", "المبلغ",
     "Enter the amount here. The app checks it before saving."},
    {"quick_entry.owner", "quick_entry", std::nullopt, "entry-owner", false, "People", "الأشخاص",
     "Choose whose money this is. Leave the optional person unselected for your own money."},
    {"quick_entry.wallet", "quick_entry", std::nullopt, "entry-wallet", false, "Wallet", "المحفظة",
     "Choose the wallet money leaves or enters. A default wallet is selected when available."},
    {"quick_entry.category", "quick_entry", std::nullopt, "entry-category", false, "Category", "الفئة",
     "Choose an optional category such as food, work, or electricity."},
    {"quick_entry.details", "quick_entry", std::nullopt, "entry-more-details", false, "More details", "تفاصيل إضافية",
     "Add a note, attachment, date, or other optional details here."},
    {"quick_entry.save", "quick_entry", std::nullopt, "save-entry", false, "Save", "حفظ",
     "Save is the final action. This guided tour never saves a transaction."},
};

// N is deduced from the array, so the expected count follows the table. The parameter has to stay
// a reference to an array; as a pointer it would lose its length.
template <std::size_t N>
void expectSteps(const std::vector<TutorialStep>& steps, const ExpectedStep (&expected)[N]) {
    const AppLocalizationsEn en;
    const AppLocalizationsAr ar;
    // Stops here on a wrong count, since the loop indexes both lists up to N.
    ASSERT_EQ(steps.size(), N);
    for (std::size_t i = 0; i < N; ++i) {
        const TutorialStep& step = steps[i];
        const ExpectedStep& want = expected[i];
        // Puts the id of the step into each failure message, as the checks below are the same for
        // each row.
        SCOPED_TRACE(want.id);
        // The literals are decoded as UTF-8 because the Arabic titles take several bytes per
        // letter; reading them as Latin-1 would turn each byte into a character of its own.
        EXPECT_EQ(step.id, QString::fromUtf8(want.id));
        EXPECT_EQ(step.section, QString::fromUtf8(want.section));
        EXPECT_EQ(step.page, want.page);
        EXPECT_EQ(step.targetKey, QString::fromUtf8(want.targetKey));
        EXPECT_EQ(step.inFullTour, want.inFullTour);
        EXPECT_EQ(step.titleIn(en), QString::fromUtf8(want.titleEn));
        EXPECT_EQ(step.titleIn(ar), QString::fromUtf8(want.titleAr));
        EXPECT_EQ(step.bodyIn(en), QString::fromUtf8(want.bodyEn));
        // Catches a body that was left in English for Arabic, without repeating the translation
        // here.
        EXPECT_NE(step.bodyIn(ar), step.bodyIn(en));
    }
}

TEST(TutorialStepsTest, PageTourStepsInOrder) { expectSteps(tutorialSteps(), pageTour); }

// The walkthrough test counts its clicks by this order: two from type to owner, then four to save.
TEST(TutorialStepsTest, EntrySheetFieldStepsInOrder) { expectSteps(quickEntryFieldSteps(), fieldTour); }

TEST(TutorialStepsTest, ListsAreBuiltOnceAndBodiesAreNotShared) {
    // Compares addresses, not contents: each call has to return a reference to the same list, so
    // that references taken from it, as in the tests below, stay valid.
    EXPECT_EQ(&tutorialSteps(), &tutorialSteps());
    EXPECT_EQ(&quickEntryFieldSteps(), &quickEntryFieldSteps());
    QSet<QString> bodies;
    const AppLocalizationsEn en;
    for (const auto* list : {&tutorialSteps(), &quickEntryFieldSteps()}) {
        for (const TutorialStep& step : *list) bodies.insert(step.bodyIn(en));
    }
    // 25 page steps and 7 field steps. The set drops repeats, so two steps with the same English
    // body would bring the number below 32.
    EXPECT_EQ(bodies.size(), 32);
}

// Compares the title members themselves and not their wording in one language. The indexes count
// from zero: page[6] is home.wallets and page[11] is wallets.list.
TEST(TutorialStepsTest, RepeatedTitlesShareOneText) {
    const auto& page = tutorialSteps();
    const auto& fields = quickEntryFieldSteps();
    EXPECT_EQ(page[6].title, page[11].title);    // Wallets
    EXPECT_EQ(page[7].title, page[12].title);    // People
    EXPECT_EQ(page[7].title, fields[2].title);   // People
    EXPECT_EQ(page[13].title, page[20].title);   // Reports
    EXPECT_EQ(page[5].title, page[21].title);    // Debt
    EXPECT_EQ(page[14].title, fields[1].title);  // Amount
}

// A section takes its steps in the order of the page tour, not as one block: "transactions" gives
// 10, 11 and then 20. "home" leaves out 6, because home.debt belongs to "debt". "full" is chosen
// by the inFullTour flag and gives 1 to 17. Names must match exactly, so another case or a
// trailing space finds nothing, and "settings" is only the start of some ids.
TEST(TutorialStepsTest, StepsForEachSection) {
    const struct {
        const char* section;
        std::vector<int> steps;  // 1-based positions in the page tour
    } cases[] = {
        {"full", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}},
        {"home", {1, 2, 3, 4, 5, 7, 8, 9}},
        {"transactions", {10, 11, 20}},
        {"wallets", {12, 18}},
        {"people", {13, 19}},
        {"reports", {14, 21}},
        {"quick_entry", {15}},
        {"debt", {6, 22}},
        {"sync", {16, 23}},
        {"backup_security", {17, 24, 25}},
        // No tour starts for a name that is no section.
        {"", {}},
        {"HOME", {}},
        {"Full", {}},
        {"home ", {}},
        {"settings", {}},
    };
    const auto& all = tutorialSteps();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.section);
        QStringList expected, actual;
        // Turns the 1-based position into an index: 12 and 18 for "wallets" read all[11] and
        // all[17], which are wallets.list and wallets.add.
        for (int n : c.steps) expected << all[std::size_t(n - 1)].id;
        for (const TutorialStep& step : stepsForSection(QString::fromUtf8(c.section))) actual << step.id;
        // Compares whole lists of ids, so a wrong order fails as well as a missing or additional
        // step.
        EXPECT_EQ(actual, expected);
    }
}

TEST(TutorialStepsTest, SectionNamesCoverEveryStep) {
    const QStringList& sections = tutorialSections();
    // "full" is a valid name although no step carries it as its section; the loop below checks
    // only the other direction, from steps to names.
    EXPECT_EQ(sections, (QStringList{"home", "transactions", "wallets", "people", "reports", "quick_entry", "debt",
                                     "sync", "backup_security", "full"}));
    for (const TutorialStep& step : tutorialSteps())
        EXPECT_TRUE(sections.contains(step.section)) << step.id.toStdString();
}

// The first debt step is the sixth of the page tour, which comes before debt.repayment, so the
// section opens with the button on the home page.
TEST(TutorialStepsTest, TheDebtSectionStartsOnTheHomePage) {
    const auto debt = stepsForSection(QStringLiteral("debt"));
    ASSERT_FALSE(debt.empty());
    EXPECT_EQ(debt.front().id, QStringLiteral("home.debt"));
    EXPECT_EQ(debt.front().page, ShellPage::home);
    EXPECT_EQ(debt.front().targetKey, QStringLiteral("home-add-debt"));
}

// Clearing one selection must not reach the shared list: the next call still finds eight home
// steps, and the page tour still has 25.
TEST(TutorialStepsTest, SelectionIsANewList) {
    auto home = stepsForSection(QStringLiteral("home"));
    home.clear();
    EXPECT_EQ(stepsForSection(QStringLiteral("home")).size(), 8u);
    EXPECT_EQ(tutorialSteps().size(), 25u);
}

TEST(TutorialStepsTest, FinishedSectionsAreKeptSortedWithoutGapsOrRepeats) {
    // The name is written out because ledgers already hold values under it; with another name the
    // finished sections stored there would no longer be found.
    EXPECT_EQ(settings_keys::tutorialCompletedSections, QStringLiteral("tutorial_completed_sections"));
    const struct {
        // Absent and empty are separate cases, for a setting never written and one that holds no
        // sections. Both give a list with just the finished section.
        std::optional<QString> stored;
        const char* finished;
        const char* expected;
    } cases[] = {
        {std::nullopt, "home", "home"},
        {QString(), "full", "full"},
        {QStringLiteral("full"), "home", "full,home"},
        {QStringLiteral("full,home"), "full", "full,home"},
        {QStringLiteral("home"), "debt", "debt,home"},
        {QStringLiteral("home"), "full", "full,home"},
        {QStringLiteral(",home,,debt"), "sync", "debt,home,sync"},
        {QStringLiteral("home,debt,"), "home", "debt,home"},
        {QStringLiteral("reports"), "quick_entry", "quick_entry,reports"},
        {QStringLiteral("debt"), "backup_security", "backup_security,debt"},
    };
    // The stored text is split at commas, empty parts are dropped, the finished section joins
    // once, and the result is sorted by name. So ",home,,debt" with "sync" becomes
    // "debt,home,sync", and "home,debt," with "home" becomes "debt,home" without a second "home".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.value_or(QStringLiteral("<absent>")).toStdString() + " + " + c.finished);
        EXPECT_EQ(addCompletedTutorialSection(c.stored, QString::fromUtf8(c.finished)), QString::fromUtf8(c.expected));
    }
}

}  // namespace
}  // namespace fenmor
