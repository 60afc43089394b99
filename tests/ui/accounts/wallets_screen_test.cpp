// The wallets page, a wallet's own page and the home page's wallet strip as a
// user meets them: the cards, the menu (edit, reconcile, archive and
// unarchive), the long press, a dropped card, the details page with its
// header, buttons and entries, and the editor.

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>

#include "support/shown_text.h"
#include "ui/accounts/accounts_fixture.h"
#include "ui/accounts/wallets_screen.h"
#include "ui/home/dashboard_screen.h"
#include "ui/widgets/entity_card.h"
#include "ui/widgets/entry_list.h"
#include "ui/widgets/finance_style.h"
#include "ui/widgets/money_card.h"
#include "ui/widgets/page_components.h"

namespace fenmor::testing {
namespace {

// Drives the wallets page, a wallet's details page and the home page's strips with mouse and key
// events, then compares what the widgets show with what the repository holds. A test usually
// builds the page, acts on a card or a menu, lets the events settle and reads both sides. Changes
// made straight on the repository need the same settling before an open page is read. Amounts are
// passed in hundredths, so an expense of 300 takes 3.00 off a balance.
class WalletsScreenTest : public AccountsPageTest<WalletsScreen> {
protected:
    // Opens the card's menu and clicks one item by object name: "archive" clicks
    // "wallet-menu-archive". It returns void because the ASSERT macros need that; a failed one
    // leaves this helper before the click, while the calling test goes on.
    void chooseFromMenu(const QString& wallet, const QString& item) {
        QTest::mouseClick(card(wallet)->findChild<QToolButton*>("wallet-menu"), Qt::LeftButton);
        settle();
        ASSERT_NE(topRoute(), nullptr);
        ASSERT_EQ(topRoute()->objectName(), "wallet-menu-sheet");
        click("wallet-menu-" + item);
    }
    WalletDetailsPage* details() const { return find<WalletDetailsPage>("wallet-details"); }
};

TEST_F(WalletsScreenTest, EveryWalletHasACardInTheStoredOrderArchivedOnesIncluded) {
    page();
    EXPECT_EQ(page_->shownIds(), (QStringList{cash, bank, savings}));
    struct Case {
        QString id;
        const char* title;
        const char* subtitle;
        const char* balance;
    };
    // The ids are the fixture's own, so each row ties a stored wallet to its texts. An archived
    // wallet keeps its card and has "Archive" added to its subtitle.
    const std::vector<Case> cases{
        {cash, "Cash", "EGP · Cash", "[[1,003.00 EGP]]"},
        {bank, "Bank", "EGP · Bank", "[[0.00 EGP]]"},
        {savings, "Savings box", "EGP · Savings · Archive", "[[0.00 EGP]]"},
    };
    for (const Case& c : cases) {
        ASSERT_NE(card(c.id), nullptr);
        EXPECT_EQ(card(c.id)->titleLabel()->text(), c.title);
        EXPECT_EQ(card(c.id)->subtitleLabel()->text(), QString::fromUtf8(c.subtitle));
        EXPECT_EQ(card(c.id)->findChild<ClampedLabel*>("wallet-balance")->text(), shownText(c.balance));
    }
    EXPECT_TRUE(find("tutorial-wallets-add")->isVisible());
    EXPECT_TRUE(find("tutorial-wallets-list")->isVisible());
}

// The frame keeps every page it built and hides all but the current one: a
// save meanwhile builds a hidden page's cards only once it is shown again,
// and then with the balance the save left. A page never shown builds at once.
TEST_F(WalletsScreenTest, AHiddenPageBuildsItsCardsWhenShownWithTheBalanceOfTheLastSave) {
    page();
    // Looks the card up afresh on each call, because a rebuild replaces the cards and a label kept
    // from before would belong to the old one.
    const auto balance = [&] { return card(cash)->findChild<ClampedLabel*>("wallet-balance")->text(); };
    EXPECT_EQ(balance(), shownText("[[1,003.00 EGP]]"));
    page_->hide();
    // Kept only to compare addresses: the same pointer means that the cards were not rebuilt. It
    // is not dereferenced after the rebuild.
    EntityCard* before = card(cash);
    expense(300);
    settle();
    EXPECT_EQ(card(cash), before) << "not built while hidden";
    expense(3);
    settle();
    page_->show();
    settle();
    EXPECT_NE(card(cash), before) << "built on showing";
    // 1003.00 less 3.00 and 0.03 is 999.97, so both saves made while the page was hidden are
    // counted, though the cards were built once it was shown.
    EXPECT_EQ(balance(), shownText("[[999.97 EGP]]"));

    // A page that was never shown follows every change.
    auto* unshown = new WalletsScreen(services());
    // The page is made without a parent, so no other widget deletes it and the pointer has to own
    // it.
    std::unique_ptr<WalletsScreen> owned(unshown);
    // Qt reports a widget that was never shown as hidden too. The page therefore can't go by
    // isHidden() alone to put off building its cards: this one must still follow the next expense,
    // from 999.97 to 998.97.
    ASSERT_TRUE(unshown->isHidden());
    expense(100);
    settle();
    EXPECT_EQ(unshown->findChild<EntityCard*>(cash)->findChild<ClampedLabel*>("wallet-balance")->text(),
              shownText("[[998.97 EGP]]"));
}

TEST_F(WalletsScreenTest, ArchiveAndUnarchiveFromTheMenu) {
    page();
    chooseFromMenu(bank, "archive");
    EXPECT_FALSE(walletBalance(bank).wallet.active);
    EXPECT_EQ(card(bank)->subtitleLabel()->text(), QString::fromUtf8("EGP · Bank · Archive"));
    // Opened by hand and not through chooseFromMenu, because the item's text has to be read before
    // it is clicked. The item keeps its object name in both states; only its text turns to
    // "Unarchive".
    QTest::mouseClick(card(bank)->findChild<QToolButton*>("wallet-menu"), Qt::LeftButton);
    settle();
    EXPECT_EQ(find<QAbstractButton>("wallet-menu-archive")->text(), "Unarchive");
    click("wallet-menu-archive");
    EXPECT_TRUE(walletBalance(bank).wallet.active);
    EXPECT_EQ(walletBalance(bank).wallet.name, "Bank");
    EXPECT_EQ(card(bank)->subtitleLabel()->text(), QString::fromUtf8("EGP · Bank"));
}

TEST_F(WalletsScreenTest, ArchivingTheCashWalletUnderArabicKeepsItTranslated) {
    // Set before the page is built, so that the cards take their titles in Arabic from the start.
    AppLocalizations::setActive(QLocale(QStringLiteral("ar")));
    page();
    const QString stored = walletBalance(cash).wallet.name;
    chooseFromMenu(cash, "archive");
    const Wallet archived = walletBalance(cash).wallet;
    EXPECT_FALSE(archived.active);
    // Archiving saves the wallet again, and that save must carry the stored name, not the
    // translated title on the card. The system key has to survive it as well.
    EXPECT_EQ(archived.name, stored);
    EXPECT_EQ(archived.systemKey, QStringLiteral("wallet.cash"));
    EXPECT_EQ(card(cash)->titleLabel()->text(), QString::fromUtf8("نقدي"));
}

TEST_F(WalletsScreenTest, TheMenuAndALongPressReconcile) {
    page();
    chooseFromMenu(cash, "reconcile");
    ASSERT_EQ(topRouteKey(), "reconcile-dialog");
    EXPECT_EQ(find<QLineEdit>("reconcile-actual")->text(), "1,003.00");
    // Leaves the first dialog without saving, so that the next lookup of "reconcile-actual" can
    // only find the field of the bank wallet's dialog.
    navigator().closeAll();
    settle();
    // A right click is the long press of a pointer.
    QContextMenuEvent press(QContextMenuEvent::Mouse, QPoint(10, 10), card(bank)->mapToGlobal(QPoint(10, 10)));
    // sendEvent delivers the event before it returns and does not take ownership, which is why the
    // event can live on the stack.
    QCoreApplication::sendEvent(card(bank), &press);
    settle();
    ASSERT_EQ(topRouteKey(), "reconcile-dialog");
    find<QLineEdit>("reconcile-actual")->setText("25");
    click("reconcile-save");
    EXPECT_EQ(walletBalance(bank).balance, 2500);
    EXPECT_EQ(card(bank)->findChild<ClampedLabel*>("wallet-balance")->text(), shownText("[[25.00 EGP]]"));
}

// A drop names the card's index and the gap it lands in, counted while the card is still in place.
// With three cards gap 3 lies below the last, so (0, 3) moves the first card to the end. For the
// card at 1, gaps 1 and 2 are its own two sides, so the order stays the same.
TEST_F(WalletsScreenTest, ADroppedCardStoresTheNewOrder) {
    page();
    // The first of three dropped below the last.
    page_->dropCard(0, 3);
    settle();
    EXPECT_EQ(page_->shownIds(), (QStringList{bank, savings, cash}));
    QStringList stored;
    for (const Wallet& wallet : repository->wallets()) stored << wallet.id;
    EXPECT_EQ(stored, (QStringList{bank, savings, cash}));
    // Dropped into the gaps on either side of itself: nothing is written.
    const int revision = repository->revision();
    emit page_->findChild<CardColumn*>("wallets-list")->dropped(1, 2);
    // The revision is compared and not the order, since writing the same order again would leave
    // the order equal and go unnoticed.
    EXPECT_EQ(repository->revision(), revision);
}

TEST_F(WalletsScreenTest, AddAndEditThroughTheEditor) {
    page();
    QTest::mouseClick(find<SectionHeading>("tutorial-wallets-add")->actionButton(), Qt::LeftButton);
    settle();
    ASSERT_NE(find("entity-editor-dialog"), nullptr);
    // Enter in the name saves, as the button does.
    auto* name = find<QLineEdit>("entity-editor-name");
    // The spaces around the name are there to be trimmed: the wallet is stored as "Travel card".
    name->setText("  Travel card ");
    name->setFocus();
    QTest::keyClick(name, Qt::Key_Return);
    settle();
    EXPECT_EQ(find("entity-editor-dialog"), nullptr);
    EXPECT_EQ(snackText(), "Saved");
    ASSERT_EQ(repository->wallets().size(), 4);
    const Wallet created = repository->wallets().last();
    EXPECT_EQ(created.name, "Travel card");
    // The test fills in nothing but the name, so the colour, icon and type checked here are the
    // ones the editor starts with.
    EXPECT_EQ(created.color, "0xFF177E71");
    EXPECT_EQ(created.icon, "wallet");
    EXPECT_EQ(created.type, "cash");
    EXPECT_EQ(page_->shownIds().last(), created.id);

    chooseFromMenu(created.id, "edit");
    ASSERT_NE(find("entity-editor-dialog"), nullptr);
    EXPECT_EQ(find<QLineEdit>("entity-editor-name")->text(), "Travel card");
    // A single space rather than an empty text: it must count as no name, since names are trimmed.
    find<QLineEdit>("entity-editor-name")->setText(" ");
    click("entity-editor-save");  // Save does nothing without a name
    ASSERT_NE(find("entity-editor-dialog"), nullptr);
    click("entity-editor-cancel");
    EXPECT_EQ(walletBalance(created.id).wallet.name, "Travel card");
}

TEST_F(WalletsScreenTest, TheWalletsPageShowsItsBalanceButtonsAndEntries) {
    page();
    QTest::mouseClick(card(cash), Qt::LeftButton);
    settle();
    ASSERT_EQ(topRouteKey(), "wallet-details-page");
    ASSERT_NE(details(), nullptr);
    EXPECT_EQ(details()->findChild<EntityBalanceHeader*>()->amountLabel()->text(), shownText("[[1,003.00 EGP]]"));
    EntryListModel& rows = details()->list().model();
    // The expected number of rows is asked from the repository with this filter each time, so it
    // stays right after the transfer below adds an entry.
    FinanceRepository::EntryFilter onCash;
    onCash.walletId = cash;
    EXPECT_EQ(rows.rowCount(), repository->entries(onCash).size());
    EXPECT_NE(find("delete-wallet-menu"), nullptr);

    // Transfer opens the entry sheet from this wallet.
    std::vector<std::pair<EntryKind, std::optional<QString>>> opened;
    // Takes the place of the real entry sheet and records what it was asked to open. No sheet
    // appears, so the transfer further down is saved directly through the fixture.
    details()->setEntrySheetOpener([&](QWidget*, EntryKind kind, const EntrySheetOptions& options, EntrySheetResult) {
        opened.emplace_back(kind, options.initialWalletId);
    });
    click("wallet-transfer");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened.front().first, EntryKind::transfer);
    EXPECT_EQ(opened.front().second, cash);

    // An entry saved meanwhile shows in the list and the balance.
    transfer(1700, cash, bank, "2025-03-11T08:00:00Z");
    settle();
    EXPECT_EQ(rows.rowCount(), repository->entries(onCash).size());
    // 1003.00 less the 17.00 transferred to the bank wallet.
    EXPECT_EQ(details()->findChild<EntityBalanceHeader*>()->amountLabel()->text(), shownText("[[986.00 EGP]]"));

    click("wallet-reconcile");
    EXPECT_EQ(topRouteKey(), "reconcile-dialog");
}

// The texts of the page's bar (its title), outside the page's own content.
QStringList walletPageBarTexts(const QWidget* layer, const QWidget* content) {
    QStringList out;
    for (const QLabel* label : layer->findChildren<QLabel*>()) {
        // The route's layer holds the bar and the page together, so labels below the page are left
        // out. Empty labels go too, which lets a caller compare the result with a list of just the
        // title.
        if (!content->isAncestorOf(label) && !label->text().isEmpty()) out << label->text();
    }
    return out;
}

// Turned into a QImage because that type compares by pixels, which QPixmap does not offer. A
// header without the avatar label gives a null image.
QImage balanceAvatarImage(const QWidget* header) {
    const auto* avatar = header->findChild<QLabel*>(QStringLiteral("entity-balance-avatar"));
    return avatar ? avatar->pixmap().toImage() : QImage();
}

// An edit made through the page's own menu shows on the page at once: its
// bar's title and its header take the new name and icon, whether the same
// save archives the wallet or not.
TEST_F(WalletsScreenTest, AWalletEditedFromItsPageShowsTheNewNameAndIcon) {
    for (const bool archive : {false, true}) {
        SCOPED_TRACE(archive ? "archived in the same save" : "still active");
        const QString wallet = addWallet(archive ? QStringLiteral("Old box") : QStringLiteral("Old card"));
        const QString oldName = walletBalance(wallet).wallet.name;
        const QString newName = archive ? QStringLiteral("Kept box") : QStringLiteral("Travel card");
        const QString newIcon = financeIconKeys().last();
        // The new icon must differ from the one the wallet was created with, or the checks after
        // the save would pass without any change.
        ASSERT_NE(walletBalance(wallet).wallet.icon, newIcon);
        page();
        QTest::mouseClick(card(wallet), Qt::LeftButton);
        settle();
        ASSERT_NE(details(), nullptr);
        // The route and the header are taken before the edit and read again after it, so the open
        // page has to update its own widgets; opening a new page with the new name would not do.
        ui::RouteEntry* route = navigator().topRoute();
        ASSERT_NE(route, nullptr);
        auto* header = details()->findChild<EntityBalanceHeader*>("wallet-balance-header");
        ASSERT_NE(header, nullptr);
        ASSERT_EQ(walletPageBarTexts(route->layer(), details()), QStringList{oldName});

        click("delete-wallet-menu");
        click("delete-menu-edit");
        ASSERT_EQ(topRouteKey(), "entity-editor-dialog");
        find<QLineEdit>("entity-editor-name")->setText(newName);
        // The number in the object name is an index into stylePalette(), which is how the saved
        // colour is checked below.
        click("style-color-3");
        click("style-icon-" + newIcon);
        // The switch starts on for an active wallet, so one click archives it.
        if (archive) click("entity-editor-active");
        click("entity-editor-save");
        settle();
        const Wallet saved = walletBalance(wallet).wallet;
        ASSERT_EQ(saved.name, newName);
        ASSERT_EQ(saved.active, !archive);
        ASSERT_EQ(saved.color, stylePalette().at(3));
        ASSERT_EQ(topRouteKey(), "wallet-details-page");

        EXPECT_EQ(walletPageBarTexts(route->layer(), details()), QStringList{newName});
        EXPECT_EQ(header->findChild<ClampedLabel*>("entity-balance-title")->text(), newName);
        // A header built from the saved name and icon serves as the model; its avatar must match
        // the page's pixel for pixel.
        const EntityBalanceHeader expected(newName, "Total Money", 0, saved.currency, financeIconName(newIcon));
        EXPECT_TRUE(balanceAvatarImage(header) == balanceAvatarImage(&expected)) << "the avatar shows the new icon";
        EXPECT_EQ(details()->wallet().wallet.name, newName);
        // Ends the round: the routes are closed before the window is released, and the next round
        // calls page() again with a wallet of its own.
        navigator().closeAll();
        window_.reset();
        settle();
    }
}

TEST_F(WalletsScreenTest, AWalletsPageMarksEveryEntryThatTookMoneyOutOfIt) {
    const QString spare = addWallet(QStringLiteral("Spare"));
    auto onSpare = [&](EntryKind kind, qint64 amount) {
        EntryDraft d = draft(kind, FinancialRole::standard, amount);
        d.walletId = spare;
        return repository->saveEntry(d);
    };
    struct Expected {
        const char* what;
        qint64 amount;  // unique among the rows, to find each
        bool out;
    };
    // clang-format off
    const Expected expected[] = {
        {"income", 10000, false},
        {"expense", 2000, true},
        {"transfer away", 3000, true},
        {"transfer in", 4000, false},
        {"adjustment down", 500, true},
        {"adjustment up", 700, false},
    };
    // clang-format on
    onSpare(EntryKind::income, 10000);
    onSpare(EntryKind::expense, 2000);
    transfer(3000, spare, cash);
    transfer(4000, cash, spare);
    // The entries so far leave 10000 - 2000 - 3000 + 4000 = 9000. Reconciling to 8500 records an
    // adjustment of 500 down, and then to 9200 one of 700 up, which are the amounts in the table.
    repository->reconcile(spare, 9000 - 500);
    repository->reconcile(spare, 9000 - 500 + 700);

    page();
    QTest::mouseClick(card(spare), Qt::LeftButton);
    settle();
    ASSERT_NE(details(), nullptr);
    EntryListModel& rows = details()->list().model();
    // Finds each row by its amount and not its position, so the order of the list does not matter,
    // but two expected entries must not share an amount. The count is checked first, so an extra
    // row fails too.
    auto check = [&](const std::vector<Expected>& all) {
        ASSERT_EQ(rows.rowCount(), int(all.size()));
        for (const Expected& e : all) {
            SCOPED_TRACE(e.what);
            int row = -1;
            for (int i = 0; i < rows.rowCount(); ++i) {
                if (rows.entryAt(i).amount == e.amount) row = i;
            }
            ASSERT_GE(row, 0);
            EXPECT_EQ(rows.index(row).data(EntryListModel::SpendingRole).toBool(), e.out);
        }
    };
    std::vector<Expected> shown(std::begin(expected), std::end(expected));
    check(shown);

    // Entries added and removed while the page is open shift the rows; each
    // row's colour follows its own entry.
    transfer(600, spare, cash, "2025-03-12T09:00:00Z");
    shown.push_back({"transfer away, added while open", 600, true});
    settle();
    check(shown);
    transfer(800, cash, spare, "2025-03-12T09:30:00Z");
    shown.push_back({"transfer in, added while open", 800, false});
    settle();
    check(shown);
    // Read back so that the adjustment comes to 900 whatever was saved before. Here it is 9200 -
    // 600 + 800 = 9400, reconciled to 8500.
    const qint64 balance = walletBalance(spare).balance;
    repository->reconcile(spare, balance - 900);
    shown.push_back({"adjustment down, added while open", 900, true});
    settle();
    check(shown);
    FinanceRepository::EntryFilter spareEntries;
    spareEntries.walletId = spare;
    // The transfer is found again by its unique amount. Once it is deleted the rows shift, and the
    // remaining ones must keep their own marks.
    for (const FinanceEntry& entry : repository->entries(spareEntries)) {
        if (entry.amount == 800) repository->deleteEntry(entry.id);
    }
    std::erase_if(shown, [](const Expected& e) { return e.amount == 800; });
    settle();
    check(shown);
    // The list of all entries keeps its rule: only an expense in the error colour.
    EntryListModel all;
    // An empty filter names no wallet, so there is no side from which a transfer could count as
    // money out. Transfers and downward adjustments that were marked on the wallet's page are
    // unmarked here, as is an expense whose role is not standard.
    all.setFilter(repository.get(), {});
    for (int i = 0; i < all.rowCount(); ++i) {
        const FinanceEntry& entry = all.entryAt(i);
        EXPECT_EQ(all.index(i).data(EntryListModel::SpendingRole).toBool(),
                  entry.kind == EntryKind::expense && entry.financialRole == FinancialRole::standard);
    }
}

TEST_F(WalletsScreenTest, ABalanceThatBlocksTheDeleteLeadsToReconcile) {
    page();
    QTest::mouseClick(card(cash), Qt::LeftButton);
    settle();
    click("delete-wallet-menu");
    click("delete-menu-delete");
    click("entity-delete-confirm");  // refused by the balance
    // One button does two jobs. The first click asks for the delete, which the 1,003.00 in the
    // wallet blocks; the dialog has to stay on top, because the second click goes to the same
    // object name, now leading to the reconcile dialog.
    ASSERT_EQ(topRouteKey(), "entity-delete-dialog");
    click("entity-delete-confirm");  // "Reconcile"
    EXPECT_EQ(topRouteKey(), "reconcile-dialog");
}

TEST_F(WalletsScreenTest, AnEmptyLedgerShowsNoWalletsAndAddStillWorks) {
    // The financial data goes first, because the cash wallet has a balance and a balance blocks
    // deleting it.
    repository->resetFinancialData();
    for (const QString& id : {cash, bank, savings}) repository->deleteWallet(id);
    page();
    EXPECT_TRUE(find("wallets-empty")->isVisible());
    EXPECT_EQ(find<EmptyState>("wallets-empty")->messageLabel()->text(), "No wallets yet");
    QTest::mouseClick(find<SectionHeading>("tutorial-wallets-add")->actionButton(), Qt::LeftButton);
    settle();
    find<QLineEdit>("entity-editor-name")->setText("Pocket");
    click("entity-editor-save");
    // value(0) gives an empty wallet when nothing was saved, where indexing would read past the
    // end of the list.
    EXPECT_NE(card(repository->wallets().value(0).id), nullptr);
    EXPECT_FALSE(find("wallets-empty")->isVisible());
}

TEST_F(WalletsScreenTest, TheHomeStripsOpenTheRealPages) {
    QWidget* root = open();
    // Given the window's root as parent, which therefore owns and deletes it.
    auto* home = new DashboardScreen(services(), {}, root);
    home->setClock(clock);
    root->layout()->addWidget(home);
    settle();
    click("home-wallet-" + cash);
    EXPECT_EQ(topRouteKey(), "wallet-details-page");
    // Each page opened from a strip is closed before the next click, so that the home page is on
    // top again and topRouteKey() speaks of the new route.
    navigator().closeAll();
    settle();
    click("home-person-" + carla);
    EXPECT_EQ(topRouteKey(), "owner-details-page");
    navigator().closeAll();
    settle();
    click("home-add-wallet");
    EXPECT_EQ(topRouteKey(), "entity-editor-dialog");
    navigator().closeAll();
    settle();
    click("home-add-person");
    EXPECT_EQ(topRouteKey(), "entity-editor-dialog");
    find<QLineEdit>("entity-editor-name")->setText("Farid");
    click("entity-editor-save");
    const Owner farid = repository->owners().last();
    EXPECT_EQ(farid.name, "Farid");
    // Only the name is typed, so the kind follows from the strip whose add button was clicked. The
    // colour and icon are the editor's starting values for a person, and differ from those of a
    // new wallet.
    EXPECT_EQ(farid.kind, OwnerKind::person);
    EXPECT_EQ(farid.color, "0xFFB07744");
    EXPECT_EQ(farid.icon, "person");
}

}  // namespace
}  // namespace fenmor::testing
