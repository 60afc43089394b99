// Recording an expense from the home page's quick add, as a new user would:
// it shows at once on the home page and in the transactions list, and the
// "Undo" of the saved message takes it out of both again.

#include <QAbstractButton>

#include "ui/app_shell.h"
#include "ui/entries/transactions_screen.h"
#include "ui/home/dashboard_screen.h"
#include "ui/home_fixture.h"
#include "ui/widgets/entry_list.h"
#include "ui/widgets/money_card.h"
#include "ui/widgets/transaction_list_tile.h"

namespace fenmor::testing {
namespace {

class QuickAddTest : public HomeTest {
protected:
    // The main frame with an entry sheet that saves what a user would type:
    // a 45.00 expense from the cash wallet, "Lunch".
    AppShell& showFrame() {
        QWidget* root = open(1100, 800);
        AppShellDependencies fakes;
        fakes.showEntrySheet = [this](QWidget*, EntryKind kind, const EntrySheetOptions&, EntrySheetResult close) {
            kinds.push_back(kind);
            EntryDraft d = draft(kind, FinancialRole::standard, 4500);
            d.description = "Lunch";
            close(repository->saveEntry(d));
        };
        shell_ = new AppShell(services(), fakes, root);
        root->layout()->addWidget(shell_);
        settle();
        return *shell_;
    }

    QStringList rowsUnder(const QString& key) const {
        QStringList out;
        QWidget* area = find(key);
        if (!area) return {"<no " + key + ">"};
        for (TransactionListTile* row : area->findChildren<TransactionListTile*>()) out << row->entry().id;
        // A paged list: the rows of its model.
        if (auto* list = qobject_cast<EntryListView*>(area)) {
            for (int row = 0; row < list->model()->rowCount(); ++row) {
                out << list->model()->index(row, 0).data(EntryListModel::IdRole).toString();
            }
        }
        return out;
    }
    qint64 cardAmount(const char* key) const {
        auto* card = find<MoneyCard>(QStringLiteral("home-card-") + key);
        return card ? card->amount() : -1;
    }

    AppShell* shell_ = nullptr;
    std::vector<EntryKind> kinds;
};

TEST_F(QuickAddTest, AQuickExpenseShowsOnBothPagesAtOnceAndUndoTakesItBack) {
    AppShell& shell = showFrame();
    // The transactions page exists (visited once) and stays alive behind home.
    shell.selectPage(ShellPage::transactions);
    shell.selectPage(ShellPage::home);
    settle();
    auto* transactions = qobject_cast<TransactionsScreen*>(shell.builtPage(ShellPage::transactions));
    ASSERT_NE(transactions, nullptr);
    ASSERT_TRUE(transactions->listed()->isEmpty());
    EXPECT_EQ(rowsUnder("home-recent"), QStringList());
    EXPECT_NE(find("home-no-transactions"), nullptr);
    EXPECT_EQ(cardAmount("today"), 0);

    QTest::mouseClick(find<QAbstractButton>("home-add-expense"), Qt::LeftButton);
    settle();
    ASSERT_EQ(kinds, std::vector<EntryKind>{EntryKind::expense});
    const QList<FinanceEntry> saved = repository->entries();
    ASSERT_EQ(saved.size(), 1);
    const QString id = saved[0].id;

    // The home page: the recent list, the day's spending and the balance.
    EXPECT_EQ(rowsUnder("home-recent"), QStringList({id}));
    EXPECT_EQ(find("home-no-transactions"), nullptr);
    EXPECT_EQ(cardAmount("today"), 4500);
    EXPECT_EQ(cardAmount("physical"), -4500);
    ASSERT_NE(snacks().current(), nullptr);
    auto* undo = snacks().current()->findChild<QAbstractButton*>("quick-add-undo");
    ASSERT_NE(undo, nullptr);
    QTest::mouseClick(undo, Qt::LeftButton);
    settle();
    EXPECT_TRUE(repository->entries().isEmpty());
    EXPECT_TRUE(repository->entryById(id)->deletedAt);
    EXPECT_EQ(rowsUnder("home-recent"), QStringList());
    EXPECT_NE(find("home-no-transactions"), nullptr);
    EXPECT_EQ(cardAmount("today"), 0);
    EXPECT_EQ(cardAmount("physical"), 0);
    shell.selectPage(ShellPage::transactions);
    EXPECT_TRUE(transactions->listed()->isEmpty());
    settle();
    EXPECT_NE(find("transactions-empty"), nullptr);

    // Behind home the transactions page waits, and reads the new entry as it is shown.
    shell.selectPage(ShellPage::home);
    settle();
    QTest::mouseClick(find<QAbstractButton>("home-add-expense"), Qt::LeftButton);
    settle();
    const QList<FinanceEntry> again = repository->entries();
    ASSERT_EQ(again.size(), 1);
    EXPECT_EQ(rowsUnder("home-recent"), QStringList({again[0].id}));
    shell.selectPage(ShellPage::transactions);
    ASSERT_EQ(transactions->listed()->size(), 1);
    EXPECT_EQ(transactions->listed()->first().id, again[0].id);
    EXPECT_EQ(rowsUnder("transactions-list"), QStringList({again[0].id}));
}

// The undo is a write the interface asks: it commits on the ledger writer,
// and the window's own connection commits nothing for it.
TEST_F(QuickAddTest, UndoDeletesOnTheLedgerWriterNotOnTheWindowsConnection) {
    showFrame();
    QTest::mouseClick(find<QAbstractButton>("home-add-expense"), Qt::LeftButton);
    settle();
    const QList<FinanceEntry> saved = repository->entries();
    ASSERT_EQ(saved.size(), 1);
    const std::uint64_t uiCommits = repository->database().ownCommits();

    ASSERT_NE(snacks().current(), nullptr);
    auto* undo = snacks().current()->findChild<QAbstractButton*>("quick-add-undo");
    ASSERT_NE(undo, nullptr);
    QTest::mouseClick(undo, Qt::LeftButton);
    settle();
    EXPECT_TRUE(repository->entryById(saved[0].id)->deletedAt);
    EXPECT_EQ(repository->database().ownCommits(), uiCommits);
}

}  // namespace
}  // namespace fenmor::testing
