// The transactions page over a fixture ledger: what it lists and says when
// nothing matches, the entry actions with delete and restore, the filter
// sheet, and the details pane of wide windows.

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>

#include "support/shown_text.h"
#include "ui/entries/transactions_screen.h"
#include "ui/home_fixture.h"
#include "ui/kit/action_sheet.h"
#include "ui/kit/date_picker_sheet.h"
#include "ui/widgets/entry_list.h"
#include "ui/widgets/page_components.h"
#include "ui/widgets/transaction_details.h"

namespace fenmor::testing {
namespace {

// Drives the transactions page over a small ledger of three entries and checks the list, the
// action and filter sheets, and the details pane. SetUp writes the entries and showPage builds the
// page, so a test changes the repository before showPage to set the scene and after it to see the
// page react. Expectations use short names, which ids maps to the generated entry ids. The entry
// sheet is replaced by an opener that only records what was asked for, and most checks come after
// settle, because the page updates through the event loop.
struct OpenedSheet {
    EntryKind kind;
    EntrySheetOptions options;
};

class TransactionsScreenTest : public HomeTest {
protected:
    void SetUp() override {
        HomeTest::SetUp();
        // Amounts are whole hundredths and times are UTC: 300000 is shown as 3,000.00 EGP, and
        // 08:00Z as 10:00 local time. The dates run upward, so newest first means rent, salary,
        // bread.
        ids["bread"] = expense(1000, "2025-03-01T08:00:00Z", std::nullopt, "Bread");
        ids["salary"] = income(500000, "2025-03-03T08:00:00Z", std::nullopt, "Salary");
        ids["rent"] = expense(300000, "2025-03-05T08:00:00Z", std::nullopt, "Rent");
    }

    // The default width of 1100 is the narrowest that shows the details pane. Each call builds a
    // new page and points page_ at it.
    TransactionsScreen& showPage(int width = 1100) {
        QWidget* root = open(width);
        page_ = new TransactionsScreen(services(), root);
        page_->setClock(clock);
        // Takes the place of the real entry sheet: the request is stored in opened, and the result
        // callback is dropped, so no edit ever comes back to the page.
        page_->setEntrySheetOpener(
            [this](QWidget*, EntryKind kind, const EntrySheetOptions& options, EntrySheetResult) {
                opened.push_back({kind, options});
            });
        // Adding the page to the layout makes it a child of root, which then owns it; page_ is
        // only a borrowed pointer.
        root->layout()->addWidget(page_);
        // Typed searches run on the next turn of the event loop.
        page_->list().setSearchPause(0);
        settle();
        return *page_;
    }

    // The entry of the details pane's view, or empty.
    QString paneEntry() const {
        QWidget* pane = find("transactions-details-pane");
        auto* details = pane ? pane->findChild<TransactionDetails*>() : nullptr;
        return details ? details->entry().id : QString();
    }
    // Reads the page's own list, while shownRows reads the view's model, so comparing both shows
    // that the view follows the page. A list not read yet gives "<loading>", which keeps it apart
    // from one that is really empty.
    QStringList listedNames() const {
        QStringList out;
        const std::optional<QList<FinanceEntry>> listed = page_->listed();
        if (!listed) return {"<loading>"};
        for (const FinanceEntry& entry : *listed) out << nameOf(entry.id);
        return out;
    }
    QString nameOf(const QString& id) const {
        for (const auto& [name, entryId] : ids) {
            if (entryId == id) return QString::fromStdString(name);
        }
        // An id without a name is returned as it is, so an unexpected entry shows up in the
        // failure message.
        return id;
    }
    EntryListView* listView() const { return find<EntryListView>("transactions-list"); }
    // The entries of the list's rows, in order, by the rows' keys.
    QStringList shownRows() const {
        QStringList out;
        QAbstractItemModel* model = listView()->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            // The prefix "transaction-" has 12 characters, so mid(12) leaves the entry's id. Only
            // rows the model has loaded so far are counted.
            out << nameOf(model->index(row, 0).data(EntryListModel::KeyRole).toString().mid(12));
        }
        return out;
    }
    // The row whose key is "transaction-" + the entry's id.
    QModelIndex rowOf(const char* name) const {
        QAbstractItemModel* model = listView()->model();
        // The search starts at row 0 and stops at the first exact match. An entry that is filtered
        // out or not loaded yet gives an invalid index, which callers have to check.
        const QModelIndexList found = model->match(model->index(0, 0), EntryListModel::KeyRole,
                                                   QStringLiteral("transaction-") + ids.at(name), 1, Qt::MatchExactly);
        return found.isEmpty() ? QModelIndex() : found.first();
    }
    void clickRow(const char* name) {
        EntryListView* view = listView();
        const QModelIndex index = rowOf(name);
        // A failed ASSERT returns from this helper only; the calling test goes on with its next
        // line.
        ASSERT_TRUE(index.isValid());
        // The row has to be scrolled into view first, because the click goes to the viewport at
        // the row's visible rectangle.
        view->scrollTo(index);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
        settle();
    }
    // Reads the repository anew on each call, so it sees changes the page has just made, and it
    // finds deleted entries too. The entry must exist, as the result is dereferenced directly.
    FinanceEntry entry(const char* name) const { return *repository->entryById(ids.at(name)); }

    // Opens the entry's action sheet and returns its row codes.
    QStringList openActions(const char* name) {
        // The entry comes from the ledger and not from a row, so the sheet can be opened whatever
        // the list currently shows.
        page_->entryActions(entry(name));
        settle();
        QStringList codes;
        for (ui::ActionRow* row : topRoute()->findChildren<ui::ActionRow*>()) codes << row->code();
        return codes;
    }
    void choose(const char* code) {
        QTest::mouseClick(topRoute()->findChild<QAbstractButton*>(QStringLiteral("action-") + code), Qt::LeftButton);
        settle();
    }
    void click(const char* key) {
        QTest::mouseClick(find<QAbstractButton>(key), Qt::LeftButton);
        settle();
    }

    // Tests add the entries they create, so that listedNames and shownRows can name them as well.
    std::map<std::string, QString> ids;
    std::vector<OpenedSheet> opened;
    TransactionsScreen* page_ = nullptr;
};

TEST_F(TransactionsScreenTest, AFreshPageListsEveryLiveEntryNewestFirst) {
    // Deleted before the page exists, so the first read already has to leave it out.
    repository->deleteEntry(ids["bread"]);
    showPage();
    EXPECT_EQ(listedNames(), QStringList({"rent", "salary"}));
    EXPECT_EQ(shownRows(), QStringList({"rent", "salary"}));
    EXPECT_EQ(find<QLineEdit>("tutorial-transactions-search")->placeholderText(), "Search transactions");
    EXPECT_EQ(find<QAbstractButton>("tutorial-transactions-filters")->toolTip(), "Filters");

    // Each row names its wallet before the time, as the language shows it,
    // and carries the texts of the entry row.
    const QModelIndex rent = rowOf("rent");
    ASSERT_TRUE(rent.isValid());
    EXPECT_EQ(rent.data(EntryListModel::TitleRole).toString(), "Rent");
    // The time is local: 08:00Z on 5 March is 10:00 in the fixture's zone.
    EXPECT_EQ(rent.data(EntryListModel::SubtitleRole).toString(), shownText("{{Cash}} · [[2025-03-05 10:00]]"));
    EXPECT_EQ(rent.data(EntryListModel::AmountRole).toString(), shownText("[[3,000.00 EGP]]"));
    EXPECT_EQ(rent.data(Qt::AccessibleTextRole).toString(), shownText("Rent, [[3,000.00 EGP]]"));
    EXPECT_EQ(rent.data(EntryListModel::IconRole).toString(), "north_east");
    EXPECT_TRUE(rent.data(EntryListModel::SpendingRole).toBool());
    EXPECT_FALSE(rowOf("salary").data(EntryListModel::SpendingRole).toBool());

    // Every committed change shows at once, in the rows already there.
    ids["late"] = expense(10, "2025-03-06T08:00:00Z");
    settle();
    EXPECT_EQ(listedNames(), QStringList({"late", "rent", "salary"}));
    EXPECT_EQ(shownRows(), QStringList({"late", "rent", "salary"}));
    repository->deleteEntry(ids["rent"]);
    settle();
    EXPECT_EQ(shownRows(), QStringList({"late", "salary"}));
}

TEST_F(TransactionsScreenTest, LongListsAreReadAPageAtATimeAndKeepTheirPlaceOverACommit) {
    for (int i = 0; i < 250; ++i) {
        ids["many" + std::to_string(i)] = expense(100 + i, "2025-02-01T08:00:00Z", std::nullopt, "Many");
    }
    showPage(1000);
    EntryListView* view = listView();
    // The first page, then more as the view scrolls to its end.
    EXPECT_EQ(view->model()->rowCount(), EntryListModel::kPageSize);
    view->scrollToBottom();
    settle();
    EXPECT_GT(view->model()->rowCount(), EntryListModel::kPageSize);
    while (view->model()->canFetchMore({})) view->model()->fetchMore({});
    EXPECT_EQ(view->model()->rowCount(), 253);
    // The three March entries come before the 250 of 1 February, although they were saved first:
    // the order follows the entry's date.
    EXPECT_EQ(shownRows().mid(0, 3), QStringList({"rent", "salary", "bread"}));

    // Scrolled into the middle, a write somewhere else keeps the rows on screen.
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum() / 2);
    settle();
    const int scrolled = view->verticalScrollBar()->value();
    const QModelIndex top = view->indexAt(QPoint(10, 10));
    const QString topKey = top.data(EntryListModel::KeyRole).toString();
    ASSERT_FALSE(topKey.isEmpty());
    ASSERT_NE(scrolled, 0);
    repository->deleteEntry(ids["rent"]);
    // Dated 1 January, before all others, so it becomes the last row. One entry goes at the top
    // and one comes at the end, which leaves the count at 253.
    ids["newer"] = expense(5, "2025-01-01T08:00:00Z", std::nullopt, "Old one");
    settle();
    EXPECT_EQ(view->verticalScrollBar()->value(), scrolled);
    EXPECT_EQ(view->model()->rowCount(), 253);
    EXPECT_EQ(shownRows().first(), "salary");
    EXPECT_EQ(shownRows().last(), "newer");
}

// A page the frame keeps hidden reads the ledger again as it is shown, not
// after every commit, and then has what was committed meanwhile: the rows,
// the wallets' names in them and the details pane.
TEST_F(TransactionsScreenTest, AHiddenPageReadsWhatWasCommittedMeanwhileAsItIsShown) {
    const QString pocket = addWallet(QStringLiteral("Pocket"));
    EntryDraft tea = draft(EntryKind::expense, FinancialRole::standard, 700, std::nullopt, "2025-03-06T08:00:00Z");
    tea.walletId = pocket;
    tea.description = QStringLiteral("Tea");
    ids["tea"] = repository->saveEntry(tea);
    TransactionsScreen& page = showPage(1100);
    // Nothing is selected, so the pane shows the first listed entry, which is tea as the newest.
    ASSERT_EQ(paneEntry(), ids["tea"]);
    // Looks the pane up at each call, so it stays usable after the page has built its contents
    // again.
    const auto paneShows = [&](const QString& text) {
        return labelTexts(find("transactions-details-pane")).contains(text);
    };
    ASSERT_TRUE(paneShows(QStringLiteral("Pocket")));

    page.hide();
    ids["bun"] = expense(300, "2025-03-07T08:00:00Z", std::nullopt, "Bun");
    // Saving with the id of an existing wallet renames it. No entry changes, so the new name can
    // reach the row and the pane only if the wallets are read again too.
    repository->saveWallet({.name = QStringLiteral("Purse"), .type = QStringLiteral("bank"), .id = pocket});
    settle();
    EXPECT_EQ(listedNames(), QStringList({"tea", "rent", "salary", "bread"})) << "not read while hidden";
    EXPECT_TRUE(paneShows(QStringLiteral("Pocket"))) << "not built again while hidden";
    page.show();
    // There is no settle between show and this check, so the page has to read the ledger within
    // show itself.
    EXPECT_EQ(listedNames(), QStringList({"bun", "tea", "rent", "salary", "bread"})) << "read before it paints";
    // With nothing selected the pane follows the first entry, which is now bun; tea has to be
    // clicked to see its wallet's new name.
    EXPECT_EQ(paneEntry(), ids["bun"]);
    clickRow("tea");
    EXPECT_TRUE(paneShows(QStringLiteral("Purse")));
    EXPECT_EQ(shownRows(), QStringList({"bun", "tea", "rent", "salary", "bread"}));
    const QModelIndex teaRow = rowOf("tea");
    ASSERT_TRUE(teaRow.isValid());
    EXPECT_TRUE(teaRow.data(EntryListModel::SubtitleRole).toString().contains(QStringLiteral("Purse")));
}

TEST_F(TransactionsScreenTest, ASearchWaitsForThePauseAfterTheLastKeystroke) {
    showPage();
    // Puts the real pause back, which showPage had set to 0, so that the query stays pending long
    // enough to be observed.
    page_->list().setSearchPause(EntryList::kSearchPauseMs);
    QTest::keyClicks(page_->searchField(), "Bre");
    settle();
    // Still the whole list: the query waits until the typing pauses.
    EXPECT_TRUE(page_->list().hasPendingQuery());
    EXPECT_EQ(listedNames(), QStringList({"rent", "salary", "bread"}));
    // Runs the waiting query at once, so the test need not sleep through the pause.
    page_->list().runPendingQuery();
    EXPECT_EQ(listedNames(), QStringList({"bread"}));
    // A selection never reads the list again.
    int reads = 0;
    // Counts from here on, after the search has been read, so that only reads caused by the
    // selection would show.
    QObject::connect(&page_->list(), &EntryList::listRead, page_, [&reads] { ++reads; });
    page_->state().selectedEntryId = ids["bread"];
    clickRow("bread");
    EXPECT_EQ(reads, 0);
}

TEST_F(TransactionsScreenTest, RowsNameTheSeededCashWalletInTheLanguageShown) {
    // The language is set before the page is built, so the rows are made in Arabic from the start.
    AppLocalizations::setActive(QLocale(QStringLiteral("ar")));
    ids["gone"] = transfer(100, bank, cash, "2025-03-06T08:00:00Z");
    showPage();
    EXPECT_TRUE(rowOf("rent").data(EntryListModel::SubtitleRole).toString().startsWith(shownText("{{نقدي}} · ")));
    // The name given to the other wallet stays as typed; only the seeded one is translated. A
    // transfer names its source wallet, here the bank.
    EXPECT_TRUE(rowOf("gone").data(EntryListModel::SubtitleRole).toString().startsWith(shownText("{{Bank}} · ")));
}

TEST_F(TransactionsScreenTest, TheEmptyListSaysWhetherASearchFoundNothing) {
    showPage();
    page_->state().kindFilter = EntryKind::transfer;
    // Writing to the state does not refresh the list by itself, so the page has to be told to read
    // again.
    page_->rebuildNow();
    ASSERT_NE(find<EmptyState>("transactions-empty"), nullptr);
    // The ledger does hold entries, but none is a transfer. The wording depends on the search text
    // alone, so a filter without a search still says this.
    EXPECT_EQ(find<EmptyState>("transactions-empty")->messageLabel()->text(), "No transactions yet");

    page_->searchField()->setText("zzz");
    settle();
    EXPECT_EQ(find<EmptyState>("transactions-empty")->messageLabel()->text(), "No matching transactions");
    // Only clears the state; the list is read again through the change of the search text that
    // follows.
    page_->state().kindFilter.reset();
    page_->searchField()->setText("ren");
    settle();
    EXPECT_EQ(listedNames(), QStringList({"rent"}));
}

TEST_F(TransactionsScreenTest, DeleteAsksFirstAndOnlyTheFilledButtonDeletes) {
    showPage();
    EXPECT_EQ(openActions("rent"), QStringList({"edit", "duplicate", "delete"}));
    EXPECT_EQ(topRoute()->findChild<QLabel*>("entry-actions-title")->text(), "Rent");
    EXPECT_EQ(topRoute()->findChild<QLabel*>("entry-actions-time")->text(), "2025-03-05 10:00:00.000");
    choose("delete");
    ASSERT_NE(find("delete-entry-dialog"), nullptr);
    click("delete-entry-cancel");
    // Cancelling leaves the entry untouched, so the next lines have to go through the action sheet
    // again.
    EXPECT_FALSE(entry("rent").deletedAt);

    openActions("rent");
    choose("delete");
    click("delete-entry-confirm");
    // Deleting only marks the entry: it can still be read by its id and is merely missing from the
    // list.
    EXPECT_TRUE(entry("rent").deletedAt);
    EXPECT_EQ(listedNames(), QStringList({"salary", "bread"}));
}

TEST_F(TransactionsScreenTest, RecentlyDeletedOffersOnlyRestoreWhichAsksNothing) {
    repository->deleteEntry(ids["rent"]);
    showPage();
    page_->filters();
    settle();
    find<QCheckBox>("filter-deleted")->setChecked(true);
    click("filter-apply");
    EXPECT_EQ(listedNames(), QStringList({"rent"}));
    EXPECT_EQ(openActions("rent"), QStringList({"restore"}));
    choose("restore");
    // A depth of 0 shows that the action sheet closed and that no confirmation was opened in its
    // place.
    EXPECT_EQ(navigator().depth(), 0);
    EXPECT_FALSE(entry("rent").deletedAt);
    // The page still lists deleted entries only, and the single one has just been restored.
    EXPECT_TRUE(page_->listed()->isEmpty());
}

TEST_F(TransactionsScreenTest, ARefusedDeleteOrRestoreIsReportedAndTheListStays) {
    ids["borrow"] = borrow(10000, amal, "2025-03-06T08:00:00Z");
    ids["repay"] = repayBorrowed(10000, amal, "2025-03-07T08:00:00Z");
    showPage();
    openActions("borrow");
    choose("delete");
    click("delete-entry-confirm");
    EXPECT_EQ(snackText(),
              "This person has repayment history in this debt direction. Remove or reverse those repayments before "
              "deleting the original debt.");
    EXPECT_FALSE(entry("borrow").deletedAt);
    EXPECT_EQ(listedNames().first(), "repay");
    // Clears the first message, so that the text read after the restore can only come from the
    // restore.
    snacks().hideCurrent();

    // A repayment deleted and then replaced cannot come back: the loan would go below zero.
    repository->deleteEntry(ids["repay"]);
    // This second repayment already covers the loan: 10000 borrowed less 10000 repaid is 0, and
    // bringing back the first would make it -10000.
    ids["again"] = repayBorrowed(10000, amal, "2025-03-08T08:00:00Z");
    page_->state().showDeleted = true;
    page_->rebuildNow();
    openActions("repay");
    choose("restore");
    EXPECT_FALSE(snackText().isEmpty());
    EXPECT_TRUE(entry("repay").deletedAt);
}

TEST_F(TransactionsScreenTest, EditAndDuplicateOpenTheEntrySheetForKindsItEdits) {
    showPage();
    openActions("salary");
    choose("edit");
    openActions("salary");
    choose("duplicate");
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0].kind, EntryKind::income);
    // Both requests carry the existing entry; the duplicate flag is what tells a copy from an
    // edit.
    EXPECT_EQ(opened[0].options.entry->id, ids["salary"]);
    EXPECT_FALSE(opened[0].options.duplicate);
    EXPECT_TRUE(opened[1].options.duplicate);

    // An adjustment only offers Delete.
    repository->reconcile(cash, 0);
    settle();
    // The reconciliation has written an entry of its own, which comes first in the list because it
    // is the newest.
    const FinanceEntry adjustment = page_->listed()->first();
    ASSERT_EQ(adjustment.kind, EntryKind::adjustment);
    page_->entryActions(adjustment);
    settle();
    EXPECT_EQ(topRoute()->findChildren<ui::ActionRow*>().size(), 1);
}

TEST_F(TransactionsScreenTest, TheFilterSheetWritesItsChoicesAndAppliesOrClearsThem) {
    showPage();
    page_->filters();
    settle();
    ASSERT_EQ(topRouteKey(), "transaction-filters-sheet");
    auto* kind = find<QComboBox>("filter-kind");
    EXPECT_EQ(kind->currentText(), "All");
    kind->setCurrentIndex(kind->findText("Expense"));
    // The limit is typed in whole pounds. The kind alone would keep rent and bread; 20 then drops
    // bread, which is only 10.00.
    find<QLineEdit>("filter-min-amount")->setText("20");
    // Choices are kept at once, but the list waits for "Filters".
    EXPECT_EQ(page_->state().kindFilter, EntryKind::expense);
    EXPECT_EQ(listedNames(), QStringList({"rent", "salary", "bread"}));
    click("filter-apply");
    EXPECT_EQ(navigator().depth(), 0);
    EXPECT_EQ(listedNames(), QStringList({"rent"}));

    // Reopened, the sheet shows the choices; "Clear" drops them all.
    page_->filters();
    settle();
    // The widgets are looked up again, because the earlier pointer belongs to the sheet that was
    // closed.
    EXPECT_EQ(find<QComboBox>("filter-kind")->currentText(), "Expense");
    EXPECT_EQ(find<QLineEdit>("filter-min-amount")->text(), "20");
    click("filter-clear");
    EXPECT_EQ(navigator().depth(), 0);
    EXPECT_FALSE(page_->state().kindFilter);
    EXPECT_TRUE(page_->state().minAmountText.isEmpty());
    EXPECT_EQ(listedNames(), QStringList({"rent", "salary", "bread"}));
}

TEST_F(TransactionsScreenTest, ThePickedToDateIsShownAndIncludedWholeAndReopensOnIt) {
    // One second before the next local day begins, so it is listed only if the picked day counts
    // up to its very end.
    ids["late"] = expense(10, "2025-03-03T21:59:59Z");  // 23:59:59 local on 3 March
    showPage();
    page_->filters();
    settle();
    EXPECT_EQ(find<QPushButton>("filter-to-date")->text(), "All");
    click("filter-to-date");
    auto* picker = find<ui::DatePickerSheet>("date-picker");
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->calendar()->selectedDate(), QDate(2025, 3, 12));  // today
    picker->calendar()->setSelectedDate(QDate(2025, 3, 3));
    QTest::mouseClick(picker->confirmButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(find<QPushButton>("filter-to-date")->text(), shownText("[[2025-03-03]]"));
    click("filter-to-date");
    // The picker opens on the day that was chosen, not on 4 March, where the stored exclusive end
    // lies.
    EXPECT_EQ(find<ui::DatePickerSheet>("date-picker")->calendar()->selectedDate(), QDate(2025, 3, 3));
    navigator().pop();
    settle();
    click("filter-apply");
    // The bound is midnight local time on 4 March, which is 22:00Z on 3 March: late at 21:59:59Z
    // is inside, rent on 5 March is not.
    EXPECT_EQ(listedNames(), QStringList({"late", "salary", "bread"}));
}

TEST_F(TransactionsScreenTest, WideWindowsShowTheDetailsOfTheSelectedOrFirstEntry) {
    struct Case {
        int width;
        bool pane;
    };
    // The widths 1099 and 1100 sit on either side of the limit, so a shift by one pixel would be
    // noticed.
    for (const Case& c : {Case{1100, true}, Case{1400, true}, Case{1099, false}, Case{700, false}}) {
        SCOPED_TRACE(c.width);
        showPage(c.width);
        EXPECT_EQ(page_->showsDetailsPane(), c.pane);
        EXPECT_EQ(find("transactions-details-pane") != nullptr, c.pane);
        if (c.pane) {
            EXPECT_EQ(page_->detailsEntryId(), ids["rent"]);
            EXPECT_EQ(paneEntry(), ids["rent"]);
            EXPECT_TRUE(find("transactions-details-pane")->findChild<TransactionDetails*>()->isEmbedded());
        }
        // Drops the window before the next width builds its own, so that lookups cannot find
        // widgets of the previous page.
        window_.reset();
        settle();
    }

    showPage(1100);
    // A tap selects the row's entry on wide windows.
    clickRow("salary");
    EXPECT_EQ(paneEntry(), ids["salary"]);
    EXPECT_EQ(page_->state().selectedEntryId, ids["salary"]);
    // The tap selected instead of opening the details over the page.
    EXPECT_EQ(navigator().depth(), 0);
    // Filtered out, the pane falls back to the first listed entry.
    page_->searchField()->setText("Bread");
    settle();
    EXPECT_EQ(paneEntry(), ids["bread"]);
    page_->searchField()->clear();
    settle();
    // The search hid the selected entry but did not clear the selection, so salary returns to the
    // pane once it is listed again.
    EXPECT_EQ(paneEntry(), ids["salary"]);

    // Narrowed below 1100 the pane goes; widened again it comes back.
    resize(1099);
    EXPECT_FALSE(page_->showsDetailsPane());
    resize(1100);
    EXPECT_TRUE(page_->showsDetailsPane());
}

TEST_F(TransactionsScreenTest, BelowTheWideLayoutATapOpensTheEntrysOwnDetails) {
    showPage(1000);
    clickRow("salary");
    ASSERT_EQ(navigator().depth(), 1);
    // The route on top may be the details view itself or a wrapper that holds it; both are
    // accepted.
    auto* details = qobject_cast<TransactionDetails*>(topRoute());
    if (!details) details = topRoute()->findChild<TransactionDetails*>();
    ASSERT_NE(details, nullptr);
    EXPECT_EQ(details->entry().id, ids["salary"]);
    EXPECT_FALSE(details->isEmbedded());
    // A tap in the narrow layout leaves the selection alone, which only matters to the pane.
    EXPECT_FALSE(page_->state().selectedEntryId);
}

}  // namespace
}  // namespace fenmor::testing
