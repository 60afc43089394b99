// The home page over a fixture ledger: the cards' amounts, the entry list
// each card opens, the loan positions, the card area's two layouts and the
// wallet and people strips.

#include <QAbstractButton>
#include <QScrollArea>

#include "core/display_text.h"
#include "database/sql.h"
#include "support/shown_text.h"
#include "ui/home/dashboard_screen.h"
#include "ui/home/history_sheet.h"
#include "ui/home_fixture.h"
#include "ui/widgets/entry_list.h"
#include "ui/widgets/money_card.h"
#include "ui/widgets/page_components.h"
#include "ui/widgets/transaction_list_tile.h"

namespace fenmor::testing {
namespace {

// Checks the home page against a small ledger whose entries are known by name. SetUp records the
// entries, then a test calls showPage, which builds the page over the fixture's repository with
// the fixture's clock, and reads figures from widgets found by object name. Clicks open sheets on
// the navigator, and listedInTopSheet turns their rows back into the names kept in ids. Changes to
// the ledger or its settings go through the repository, and the page is read again after settle,
// which must come between an action and the check of its result. Amounts are in hundredths, so
// 15000 shows as 150.00 EGP.
class DashboardScreenTest : public HomeTest {
protected:
    void SetUp() override {
        HomeTest::SetUp();
        // The clock: Wednesday 12 March 2025, 10:00 in Cairo.
        ids["salary"] = income(100000, "2025-03-12T07:00:00Z", std::nullopt, "Salary");
        ids["today"] = expense(2000, "2025-03-12T06:00:00Z");
        ids["monday"] = expense(3000, "2025-03-10T06:00:00Z");
        ids["march"] = expense(5000, "2025-03-02T06:00:00Z");
        ids["february"] = expense(9999, "2025-02-20T06:00:00Z");
        ids["onBehalf"] = expense(7000, "2025-03-11T06:00:00Z", amal);
        ids["held"] = income(4000, "2025-03-11T07:00:00Z", trip);
        ids["move"] = transfer(1000, cash, bank, "2025-03-11T08:00:00Z");
        ids["borrow"] = borrow(20000, amal, "2025-03-05T08:00:00Z");
        ids["lend"] = lend(6000, amal, "2025-03-06T08:00:00Z");
        ids["repay"] = repayBorrowed(5000, amal, "2025-03-07T08:00:00Z");
        // Live, this entry would add 111 to the day, week and month figures and stand third among
        // the newest. Its id stays in ids so that a list wrongly showing it yields the name
        // "deleted" and fails the comparison.
        ids["deleted"] = expense(111, "2025-03-12T05:00:00Z");
        repository->deleteEntry(ids["deleted"]);
    }

    DashboardScreen& showPage(int width = 1100) {
        QWidget* root = open(width);
        // The parent widget owns the page, so page_ is a plain pointer that nothing here deletes.
        page_ = new DashboardScreen(services(), callbacks(), root);
        // The periods are reckoned from this clock. It is set before the first settle, so the
        // figures read by a test belong to the fixture's Wednesday and not to the day the test
        // runs.
        page_->setClock(clock);
        root->layout()->addWidget(page_);
        settle();
        return *page_;
    }

    // Each callback appends a word to calls, so a test can check which ones ran, in what order and
    // how often. The quick add also records the kind it was given, as in "add:expense".
    DashboardCallbacks callbacks() {
        return {.onWallets = [this] { calls << "wallets"; },
                .onPeople = [this] { calls << "people"; },
                .onTransactions = [this] { calls << "transactions"; },
                .onQuickAdd = [this](EntryKind kind) { calls << "add:" + toString(kind); },
                .onDebt = [this] { calls << "debt"; }};
    }

    // Looks the card up anew on each call and gives null when the page has no such card. Tests of
    // hidden cards rely on the null, and the others assert against it before using the card.
    MoneyCard* card(const char* key) const { return find<MoneyCard>(QStringLiteral("home-card-") + key); }

    // The entry names of the rows of the topmost sheet, in order.
    QStringList listedInTopSheet() const {
        QStringList out;
        QWidget* sheet = topRoute();
        // No sheet, or a sheet without an entry list, gives the same empty result as a list
        // without rows, so tests check topRouteKey as well where the difference matters.
        if (!sheet) return out;
        auto* list = sheet->findChild<EntryListView*>();
        if (!list) return out;
        while (list->model()->canFetchMore({})) list->model()->fetchMore({});
        // The model loads its rows in pages and counts those loaded so far, so the loop above must
        // fetch to the end before the rows are counted.
        for (int row = 0; row < list->model()->rowCount(); ++row) {
            const QString id = list->model()->index(row, 0).data(EntryListModel::IdRole).toString();
            // Finds the name by its id. A row whose id is not in ids adds nothing to the result,
            // so an entry has to be recorded there to be seen by these comparisons.
            for (const auto& [name, entryId] : ids) {
                if (entryId == id) out << QString::fromStdString(name);
            }
        }
        return out;
    }

    void closeSheet() {
        navigator().pop();
        settle();
    }

    // Entry ids by the short names the expected lists use. The ids come from the repository as the
    // entries are saved.
    std::map<std::string, QString> ids;
    QStringList calls;
    DashboardScreen* page_ = nullptr;
};

TEST_F(DashboardScreenTest, TheCardsShowTheTotalsOfNow) {
    showPage();
    const DashboardTotals totals = repository->dashboard();
    struct Expected {
        const char* key;
        qint64 amount;
    };
    // Borrowed is 20000 less the 5000 repaid. The week is 2000 + 3000, the month adds 5000 to make
    // 10000, and the cash flow is 100000 - 10000. The 7000 paid for Amal counts as advanced and
    // stays out of the spending figures.
    for (const Expected& e :
         {Expected{"physical", totals.physical}, Expected{"personal", totals.personal}, Expected{"held", 4000},
          Expected{"advanced", 7000}, Expected{"borrowed", 15000}, Expected{"lent", 6000}, Expected{"today", 2000},
          Expected{"week", 5000}, Expected{"month", 10000}, Expected{"income", 100000}, Expected{"cash_flow", 90000}}) {
        SCOPED_TRACE(e.key);
        ASSERT_NE(card(e.key), nullptr);
        EXPECT_EQ(card(e.key)->amount(), e.amount);
        EXPECT_EQ(card(e.key)->amountText().contains("EGP"), true);
    }
    // Checks the repository's own total by hand, since the loop only compared the card with it:
    // the sum is 86001. The transfer has no term because it moves 1000 between two wallets and
    // leaves their sum alone.
    EXPECT_EQ(totals.physical, 100000 - 2000 - 3000 - 5000 - 9999 - 7000 + 4000 + 20000 - 6000 - 5000);
}

TEST_F(DashboardScreenTest, EveryCardOpensTheEntriesBehindItsFigure) {
    showPage();
    struct Case {
        const char* key;
        const char* title;
        QStringList entries;
    };
    // The lists run newest first. "personal" leaves out the loans and the entries that carry an
    // owner but keeps the transfer, and "held" and "advanced" open the same two entries though
    // their figures differ. The two loan cards are absent because they open a list of people
    // first, which the next test follows.
    const Case cases[] = {
        {"physical",
         "Total Money",
         {"salary", "today", "move", "held", "onBehalf", "monday", "repay", "lend", "borrow", "march", "february"}},
        {"personal", "My available money", {"salary", "today", "move", "monday", "march", "february"}},
        {"held", "Other People's Money", {"held", "onBehalf"}},
        {"advanced", "Paid on Behalf of Others", {"held", "onBehalf"}},
        {"today", "Spent today", {"today"}},
        {"week", "Spent this week", {"today", "monday"}},
        {"month", "Spent this month", {"today", "monday", "march"}},
        {"income", "Income this month", {"salary"}},
        {"cash_flow", "Net cash flow", {"salary", "today", "monday", "march"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        QTest::mouseClick(card(c.key), Qt::LeftButton);
        settle();
        // A fatal check, because the next line uses the sheet's title label without testing it for
        // null.
        ASSERT_EQ(topRouteKey(), "history");
        EXPECT_EQ(topRoute()->findChild<QLabel*>("sheet-title")->text(), QString::fromUtf8(c.title));
        EXPECT_EQ(listedInTopSheet(), c.entries);
        // The sheet must go before the next round, which clicks a card on the page beneath and
        // expects its own sheet on top.
        closeSheet();
    }
}

TEST_F(DashboardScreenTest, TheLoanCardsListThePeopleAndThenThatPersonsDebtEntries) {
    showPage();
    QTest::mouseClick(card("borrowed"), Qt::LeftButton);
    settle();
    ASSERT_EQ(topRouteKey(), "loan-positions");
    auto* row = topRoute()->findChild<QAbstractButton*>(QStringLiteral("loan-position-") + amal);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->findChild<QLabel*>("loan-position-name")->text(), "Amal");
    // The position is the net of both entries: 20000 borrowed less 5000 repaid.
    EXPECT_EQ(row->findChild<QLabel*>("loan-position-amount")->text(), shownText("[[150.00 EGP]]"));
    EXPECT_TRUE(labelTexts(row).contains("Outstanding balance"));
    QTest::mouseClick(row, Qt::LeftButton);
    settle();
    // The positions sheet closed and the person's borrowing list opened.
    ASSERT_EQ(navigator().depth(), 1);
    ASSERT_EQ(topRouteKey(), "history");
    EXPECT_EQ(topRoute()->findChild<QLabel*>("sheet-title")->text(), "Amal");
    // Only the borrowing side is listed, newest first. The loan made to the same person belongs to
    // the other card, checked below.
    EXPECT_EQ(listedInTopSheet(), QStringList({"repay", "borrow"}));
    closeSheet();

    QTest::mouseClick(card("lent"), Qt::LeftButton);
    settle();
    row = topRoute()->findChild<QAbstractButton*>(QStringLiteral("loan-position-") + amal);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->findChild<QLabel*>("loan-position-amount")->text(), shownText("[[60.00 EGP]]"));
    QTest::mouseClick(row, Qt::LeftButton);
    settle();
    EXPECT_EQ(listedInTopSheet(), QStringList({"lend"}));
}

TEST_F(DashboardScreenTest, ListsWithNothingToShowSayNoTransactionsYet) {
    // This is the only loan made to anyone, so without it the "lent" card has no person to list.
    repository->deleteEntry(ids["lend"]);
    showPage();
    QTest::mouseClick(card("lent"), Qt::LeftButton);
    settle();
    ASSERT_EQ(topRouteKey(), "loan-positions");
    EXPECT_NE(topRoute()->findChild<EmptyState*>(), nullptr);
    EXPECT_TRUE(labelTexts(topRoute()).contains("No transactions yet"));
    closeSheet();

    HistoryQuery nothing;
    nothing.title = "Spent today";
    nothing.kind = EntryKind::transfer;
    nothing.personalOnly = true;
    // The ledger's one transfer is from the day before, so a list starting at the clock's now has
    // no rows.
    nothing.from = clock.now();
    showHistorySheet(page_, *repository, "EGP", nothing);
    settle();
    ASSERT_EQ(topRouteKey(), "history");
    EXPECT_EQ(topRoute()->findChild<QLabel*>("sheet-title")->text(), "Spent today");
    EXPECT_TRUE(labelTexts(topRoute()).contains("No transactions yet"));
}

TEST_F(DashboardScreenTest, ACardListThatCannotBeReadOpensNoSheet) {
    showPage();
    // With only a title set, the query has no filter, so the same query can fail and then succeed
    // with nothing but the table's name changed.
    HistoryQuery all;
    all.title = "Everything";
    // The list's first page cannot be read: no sheet stuck on its loading state.
    sql::exec(repository->database(), "ALTER TABLE entries RENAME TO entries_away");
    EXPECT_FALSE(showHistorySheet(page_, *repository, "EGP", all).isOpen());
    settle();
    EXPECT_NE(topRouteKey(), "history");

    // With the table back, the same call opens its sheet, which shows that the refusal came from
    // the failed read and that it does not prevent a later opening.
    sql::exec(repository->database(), "ALTER TABLE entries_away RENAME TO entries");
    EXPECT_TRUE(showHistorySheet(page_, *repository, "EGP", all).isOpen());
    settle();
    EXPECT_EQ(topRouteKey(), "history");
}

TEST_F(DashboardScreenTest, TheQuickActionsAndHeadingLinksCallTheFrame) {
    showPage();
    for (const char* key : {"home-add-expense", "home-add-income", "home-add-transfer", "home-add-debt"}) {
        QTest::mouseClick(find<QAbstractButton>(key), Qt::LeftButton);
    }
    for (const char* heading : {"home-wallets-heading", "home-people-heading", "home-recent-transactions-heading"}) {
        // The three headings share one name for their link, so the link is looked up inside its
        // own heading.
        QTest::mouseClick(find(heading)->findChild<QAbstractButton*>("section-heading-action"), Qt::LeftButton);
    }
    // Comparing the whole list also catches a click that calls twice or calls the wrong target.
    // The debt button has a callback of its own, hence "debt" without the "add:" prefix.
    EXPECT_EQ(calls,
              QStringList({"add:expense", "add:income", "add:transfer", "debt", "wallets", "people", "transactions"}));
}

TEST_F(DashboardScreenTest, HiddenAndReorderedCardsFollowTheSettingsAtOnce) {
    showPage();
    // Hides the six balance cards and leaves the activity cards, so the financial overview stays.
    // It goes only in the next step, when no card is left.
    repository->setSetting(layout_keys::hiddenCards, R"(["physical","personal","held","advanced","borrowed","lent"])");
    settle();
    EXPECT_EQ(card("physical"), nullptr);
    EXPECT_EQ(card("lent"), nullptr);
    EXPECT_NE(card("today"), nullptr);
    EXPECT_NE(find("home-financial-overview"), nullptr);

    repository->setSetting(layout_keys::hiddenCards, R"(["physical","personal","held","advanced","borrowed","lent",)"
                                                     R"("today","week","month","income","cash_flow"])");
    settle();
    EXPECT_TRUE(find("home-overview")->findChildren<MoneyCard*>().isEmpty());
    EXPECT_EQ(find("home-financial-overview"), nullptr);

    repository->setSetting(layout_keys::hiddenCards, "[]");
    // The unknown key "nope" must neither disturb the stored colour of "held" nor tint another
    // card.
    repository->setSetting(layout_keys::cardColors, R"({"held":"0xFF3E6FA8","nope":"0xFF000000"})");
    settle();
    ASSERT_NE(card("held"), nullptr);
    // Only the card with a stored colour is tinted.
    EXPECT_NE(card("held")->backgroundColor(), card("advanced")->backgroundColor());
    EXPECT_EQ(card("lent")->backgroundColor(), card("advanced")->backgroundColor());
}

TEST_F(DashboardScreenTest, TheCardAreaUsesStripsBelow700PixelsOfItsOwnWidthAndGridsFrom700) {
    const QList<DashboardCard> cards =
        dashboardCards(AppLocalizations::active(), {}, dashboardPeriods(clock.now(), std::nullopt));
    QWidget* root = open();
    struct Case {
        int width;
        bool wide;
    };
    // 699 and 700 are the two sides of the limit, and the other widths lie well within each
    // layout.
    for (const Case& c : {Case{699, false}, Case{700, true}, Case{1200, true}, Case{320, false}}) {
        SCOPED_TRACE(c.width);
        // Plain labels stand in for the money cards, so only the arrangement is under test. Each
        // label gets the name by which it is found below.
        auto* area = new DashboardCardArea(
            arrangeCards(cards, R"(["personal","physical"])", std::nullopt),
            [](const DashboardCard& card, bool, QWidget* parent) {
                auto* widget = new QLabel(card.id, parent);
                widget->setObjectName(QStringLiteral("card-") + card.id);
                return widget;
            },
            root);
        area->show();
        // The area is a child of root but not in root's layout, so it keeps the width given here
        // whatever the window's size.
        area->resize(c.width, 600);
        settle();
        EXPECT_EQ(area->isWide(), c.wide);
        // "personal" before "Total Money", then the other four balance cards,
        // then the activity group: grids when wide, strips otherwise.
        const QString container = c.wide ? "home-card-grid" : "home-card-strip";
        EXPECT_EQ(area->findChildren<QWidget*>(container).size(), 3);
        auto* physical = area->findChild<QWidget*>("card-physical");
        ASSERT_NE(physical, nullptr);
        // The "physical" card stands directly in the area, outside the three containers, and so
        // takes its place between the first and the second.
        EXPECT_EQ(physical->parentWidget(), area);
        if (!c.wide) {
            EXPECT_EQ(physical->height(), DashboardCardArea::kCompactPhysicalHeight);
        }
        // Root would keep the area until the window closes, so it is removed before the next width
        // is tried.
        delete area;
    }
}

TEST_F(DashboardScreenTest, TheStripsShowFourWalletsAndEveryPersonByTheSizeOfTheirBalance) {
    for (const char* name : {"Savings", "Card", "Mobile", "Spare"}) addWallet(QString::fromLatin1(name));
    const QString zero = addOwner("Zero", OwnerKind::person);
    showPage();
    const QList<Wallet> wallets = repository->wallets();
    // The fixture's two wallets and the four added here make six, enough for the strip to leave
    // two out.
    ASSERT_EQ(wallets.size(), 6);
    for (int i = 0; i < wallets.size(); ++i) {
        EXPECT_EQ(find(QStringLiteral("home-wallet-") + wallets[i].id) != nullptr, i < 4) << i;
    }
    // Amal is owed 70.00 (paid on her behalf), Trip holds 40.00, Zero nothing.
    auto* strip = find<QScrollArea>("home-people-strip");
    ASSERT_NE(strip, nullptr);
    QStringList order;
    for (QAbstractButton* tile : strip->widget()->findChildren<QAbstractButton*>()) order << tile->objectName();
    // The order goes by size without the sign: 7000, then 4000, then 0. Amal comes first although
    // her balance is negative.
    EXPECT_EQ(order, QStringList({"home-person-" + amal, "home-person-" + trip, "home-person-" + zero}));
    auto* balance = find(QStringLiteral("home-person-") + amal)->findChild<ClampedLabel*>("home-person-balance");
    // Her open loans, 15000 borrowed and 6000 lent, are not part of this balance.
    EXPECT_EQ(balance->text(), shownText("[[-70.00 EGP]]"));
}

TEST_F(DashboardScreenTest, TheRecentListShowsTheFiveNewestLiveEntries) {
    showPage();
    QStringList shown;
    for (TransactionListTile* row : find("home-recent")->findChildren<TransactionListTile*>()) {
        shown << row->entry().id;
    }
    EXPECT_EQ(shown, QStringList({ids["salary"], ids["today"], ids["move"], ids["held"], ids["onBehalf"]}));
}

// A save changes the amounts and the newest entries only: the page shows the
// new figures in its cards and strips, lists the new entry first, and its
// cards keep them when the window's width lays them out again.
TEST_F(DashboardScreenTest, AfterASaveThePageShowsTheNewFiguresAndKeepsThemThroughANewLayout) {
    showPage();
    // Both new entries are later than the salary at 07:00, so they head the recent list.
    const QString added = expense(1500, "2025-03-12T07:30:00Z");
    const QString onBehalf = expense(500, "2025-03-12T07:40:00Z", amal);
    settle();
    const DashboardTotals totals = repository->dashboard();
    // Today grows by 1500 to 3500 and the month to 11500, while the 500 paid for Amal raises only
    // advanced, to 7500. The cards are looked up at each call, so the second call reads whatever
    // widgets the new layout shows. A fatal check in here leaves the lambda, not the test.
    const auto shownCards = [&] {
        for (const auto& [key, amount] : {std::pair{"today", qint64(3500)}, std::pair{"physical", totals.physical},
                                          std::pair{"advanced", qint64(7500)}, std::pair{"month", qint64(11500)}}) {
            SCOPED_TRACE(key);
            ASSERT_NE(card(key), nullptr);
            EXPECT_EQ(card(key)->amount(), amount);
        }
    };
    shownCards();
    for (const WalletBalance& wallet : repository->walletBalances()) {
        if (wallet.wallet.id != cash) continue;
        auto* balance = find(QStringLiteral("home-wallet-") + cash)->findChild<ClampedLabel*>("home-wallet-balance");
        EXPECT_EQ(balance->text(), DisplayText::amount(wallet.balance, wallet.wallet.currency));
    }
    auto* person = find(QStringLiteral("home-person-") + amal)->findChild<ClampedLabel*>("home-person-balance");
    EXPECT_EQ(person->text(), shownText("[[-75.00 EGP]]"));
    QStringList recent;
    for (TransactionListTile* row : find("home-recent")->findChildren<TransactionListTile*>()) {
        recent << row->entry().id;
    }
    // Two entries came in and the list holds five, so the two oldest, "held" and "onBehalf",
    // dropped out.
    EXPECT_EQ(recent, QStringList({onBehalf, added, ids["salary"], ids["today"], ids["move"]}));

    // At 600 pixels the card area falls below its limit of 700 and changes from grids to strips.
    window_->resize(600, 760);
    settle();
    ASSERT_NE(find("home-card-strip"), nullptr);
    shownCards();
}

// After a save the recent list moves the tiles of the entries that stay and
// builds only the new or changed one's: the tiles stand, are children and
// take Tab in the list's order, an edited entry shows its edit and a
// deleted one goes.
TEST_F(DashboardScreenTest, TheRecentTilesFollowEachSaveInTheListsOrder) {
    showPage();
    // Reads the tiles in layout order. A widget of another type becomes null and is listed as "?",
    // so it fails the comparison instead of being passed over.
    const auto tiles = [this] {
        QList<TransactionListTile*> out;
        QLayout* column = find("home-recent")->layout();
        for (int i = 0; i < column->count(); ++i)
            out << qobject_cast<TransactionListTile*>(column->itemAt(i)->widget());
        return out;
    };
    // This name hides the fixture's map, which is why the rest of the test writes this->ids.
    const auto ids = [](const QList<TransactionListTile*>& list) {
        QStringList out;
        for (const TransactionListTile* tile : list) out << (tile ? tile->entry().id : QStringLiteral("?"));
        return out;
    };
    const QList<TransactionListTile*> before = tiles();
    const QString added = expense(1500, "2025-03-12T07:30:00Z");
    // The edit keeps the entry's time, so its tile keeps its place after the salary and only the
    // amount changes, from 2000 to 2500.
    EntryDraft edit = draft(EntryKind::expense, FinancialRole::standard, 2500, std::nullopt, "2025-03-12T06:00:00Z");
    repository->saveEntry(edit, {.id = this->ids["today"]});
    repository->deleteEntry(this->ids["move"]);
    settle();

    const QList<TransactionListTile*> after = tiles();
    const QStringList expected{added, this->ids["salary"], this->ids["today"], this->ids["held"],
                               this->ids["onBehalf"]};
    EXPECT_EQ(ids(after), expected);
    // The order of the child widgets is compared apart from the layout's, since moving a widget
    // within a layout does not by itself reorder the parent's children.
    EXPECT_EQ(ids(find("home-recent")->findChildren<TransactionListTile*>(Qt::FindDirectChildrenOnly)), expected);
    ASSERT_EQ(after.size(), 5);
    QList<TransactionListTile*> tabbed;
    // The focus chain is a ring, so the walk ends once it has met as many tiles as the list holds.
    // Widgets between the tiles are passed over.
    for (QWidget* w = after[0]; w && tabbed.size() < after.size(); w = w->nextInFocusChain()) {
        if (auto* tile = qobject_cast<TransactionListTile*>(w)) tabbed << tile;
    }
    EXPECT_EQ(tabbed, after);
    // The salary and the two of the 11th stand; the edited one shows its amount.
    EXPECT_EQ(after[1], before[0]);
    EXPECT_EQ(after[3], before[3]);
    EXPECT_EQ(after[4], before[4]);
    EXPECT_EQ(after[2]->amountLabel()->text(), DisplayText::amount(2500, "EGP"));
}

}  // namespace
}  // namespace fenmor::testing
