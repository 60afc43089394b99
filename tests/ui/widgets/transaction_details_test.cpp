// The entry's details lines from the entry and the ledger data, then the row
// and the details view over a real ledger.

#include <QAbstractButton>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <algorithm>

#include "core/date_text.h"
#include "core/money.h"
#include "support/manual_time.h"
#include "support/shown_text.h"
#include "ui/kit/kit_theme.h"
#include "ui/widgets/transaction_details.h"
#include "ui/widgets/transaction_list_tile.h"
#include "views_fixture.h"

namespace fenmor::testing {
namespace {

// ---- the lines ----

Wallet wallet(const QString& id, const QString& name, std::optional<QString> systemKey = std::nullopt) {
    // A wallet with a system key is shown under the translated name for that key, one without
    // under its stored name; the tests below rely on both.
    Wallet w;
    w.id = id;
    w.name = name;
    w.systemKey = std::move(systemKey);
    return w;
}

Owner owner(const QString& id, const QString& name, OwnerKind kind) {
    Owner o;
    o.id = id;
    o.name = name;
    o.kind = kind;
    return o;
}

Category category(const QString& id, const QString& name, std::optional<QString> parentId = std::nullopt,
                  std::optional<QString> systemKey = std::nullopt) {
    Category c;
    c.id = id;
    c.name = name;
    c.parentId = std::move(parentId);
    c.systemKey = std::move(systemKey);
    return c;
}

// The ledger data the line tests share. The stored name "Cash box" differs on purpose from the
// "Cash" expected for its system key, so a line that printed the stored name would fail. "Snacks"
// names "food" as its parent, which is what produces a parent category line, while "Gifts" is a
// root without a system key.
EntryDetailsData ledger() {
    EntryDetailsData data;
    data.wallets = {{wallet("cash", "Cash box", QStringLiteral("wallet.cash")), 0}, {wallet("bank", "My bank"), 0}};
    data.owners = {{owner("sara", "Sara", OwnerKind::person), 0}, {owner("trip", "Trip", OwnerKind::purpose), 0}};
    data.categories = {category("food", "Food", std::nullopt, QStringLiteral("category.food")),
                       category("snacks", "Snacks", QStringLiteral("food")), category("gifts", "Gifts")};
    // The two sums differ so that a mix-up shows: 5000 comes out as "50.00 EGP" under what you owe
    // Sara, 3000 as "30.00 EGP" under what she owes you.
    data.positions = {{owner("sara", "Sara", OwnerKind::person), 0, 5000, 3000}};
    data.currency = QStringLiteral("EGP");
    return data;
}

// The smallest entry the cases start from; each case then sets the fields it is about. Amounts are
// whole hundredths, so 12345 reads as 123.45. The three times differ, so a line that took the
// wrong one would show another minute or day.
FinanceEntry entry(EntryKind kind, FinancialRole role = FinancialRole::standard) {
    FinanceEntry e;
    e.id = QStringLiteral("e1");
    e.kind = kind;
    e.financialRole = role;
    e.amount = 12345;
    e.walletId = QStringLiteral("cash");
    e.occurredAt = utc("2024-05-01T10:45:00.000Z");
    e.createdAt = utc("2024-05-01T10:46:00.000Z");
    e.updatedAt = utc("2024-05-02T08:00:00.000Z");
    return e;
}

// Keeps the order of the lines, so comparing the result checks their sequence as well as their
// presence.
QStringList keysOf(const QList<EntryDetailLine>& lines) {
    QStringList keys;
    for (const auto& line : lines) keys << line.key;
    return keys;
}

// Points into the list passed in, so that list must be a named one that outlives the pointer. Null
// means no line has the key; a caller that is not sure of the key asserts on the result before
// using it.
const EntryDetailLine* line(const QList<EntryDetailLine>& lines, const QString& key) {
    for (const auto& l : lines) {
        if (l.key == key) return &l;
    }
    return nullptr;
}

// One table covers the kinds and roles. The keys of a case are compared in full and in order, so a
// line too many fails as surely as a missing one. Captions and values are compared just for the
// keys a case lists; an empty list there means that nothing further is checked.
TEST(EntryDetailLinesTest, LinesFollowKindRoleAndWhatTheEntryHolds) {
    struct Case {
        const char* name;
        FinanceEntry entry;
        QStringList keys;                             // between time and created
        QList<std::pair<QString, QString>> captions;  // key -> caption
        QList<std::pair<QString, QString>> values;    // key -> value
    };
    // "trip" is an owner of kind purpose, which is why this case expects the caption "Purpose"
    // where the cases with Sara are about a person.
    FinanceEntry expense = entry(EntryKind::expense);
    expense.ownerId = QStringLiteral("trip");
    expense.categoryId = QStringLiteral("gifts");
    expense.description = QStringLiteral("Flowers");
    expense.notes = QStringLiteral("for mum");
    expense.tags = QStringLiteral("family, gifts");
    expense.location = QStringLiteral("Cairo");

    FinanceEntry transfer = entry(EntryKind::transfer);
    transfer.destinationWalletId = QStringLiteral("bank");

    // A copy of the plain transfer with an owner added, so the one difference between the two
    // cases is who the money belongs to: the "from" line changes from personal funds to Sara, and
    // the "to" line stays.
    FinanceEntry personTransfer = transfer;
    personTransfer.ownerId = QStringLiteral("sara");

    // The four loan roles. The two incomes caption their wallet "Received into wallet", the two
    // expenses "Paid from wallet". Which total is listed follows the role instead: lending and its
    // repayment show what the person owes you, borrowing and its repayment what you owe.
    FinanceEntry received = entry(EntryKind::income, FinancialRole::lendRepayment);
    received.ownerId = QStringLiteral("sara");
    FinanceEntry borrowed = entry(EntryKind::income, FinancialRole::borrow);
    borrowed.ownerId = QStringLiteral("sara");
    FinanceEntry lent = entry(EntryKind::expense, FinancialRole::lend);
    lent.ownerId = QStringLiteral("sara");
    FinanceEntry repaid = entry(EntryKind::expense, FinancialRole::borrowRepayment);
    repaid.ownerId = QStringLiteral("sara");

    // The entry holds the subcategory's id alone; the parent line has to be found through the
    // category's parentId.
    FinanceEntry sub = entry(EntryKind::expense);
    sub.categoryId = QStringLiteral("snacks");

    // Ids that the ledger data lacks. In a transfer the lines stay: a missing wallet reads as a
    // dash and a missing owner as personal funds. In the expense below, the owner and category
    // lines are dropped instead.
    FinanceEntry gone = entry(EntryKind::transfer);
    gone.walletId = QStringLiteral("deleted-wallet");
    gone.destinationWalletId = QStringLiteral("also-gone");
    gone.ownerId = QStringLiteral("nobody");
    FinanceEntry goneOwner = entry(EntryKind::expense);
    goneOwner.ownerId = QStringLiteral("nobody");
    goneOwner.categoryId = QStringLiteral("no-category");

    FinanceEntry allocation = entry(EntryKind::allocation);
    allocation.ownerId = QStringLiteral("trip");
    // This text is a marker kept in the description field. The case expects no description line,
    // so the marker must not reach the user.
    allocation.description = QStringLiteral("__allocate__");

    const QString personal = QStringLiteral("Personal funds");
    const Case cases[] = {
        {"expense of a purpose with a root category and texts",
         expense,
         {"details-wallet", "details-owner", "details-category", "details-description", "details-notes", "details-tags",
          "details-location"},
         {{"details-wallet", "Wallet"}, {"details-owner", "Purpose"}, {"details-category", "Category"}},
         {{"details-wallet", "Cash"},
          {"details-owner", "Trip"},
          {"details-category", "Gifts"},
          {"details-tags", "family, gifts"},
          {"details-type", "Expense"}}},
        {"transfer between wallets without people",
         transfer,
         {"details-wallet", "details-destination-wallet", "details-from-person", "details-to-person"},
         {{"details-from-person", "From person (optional)"}, {"details-to-person", "To person (optional)"}},
         {{"details-destination-wallet", "My bank"},
          {"details-from-person", personal},
          {"details-to-person", personal}}},
        {"transfer of a person's money",
         personTransfer,
         {"details-wallet", "details-destination-wallet", "details-from-person", "details-to-person"},
         {},
         {{"details-from-person", "Sara"}, {"details-to-person", personal}}},
        {"repayment received",
         received,
         {"details-wallet", "details-total-owes-you", "details-owner"},
         {{"details-wallet", "Received into wallet"},
          {"details-total-owes-you", "Total this person owes you"},
          {"details-owner", "Person"}},
         {{"details-total-owes-you", "[[30.00 EGP]]"}, {"details-type", "Receive loan repayment"}}},
        {"borrowing",
         borrowed,
         {"details-wallet", "details-total-you-owe", "details-owner"},
         {{"details-wallet", "Received into wallet"}, {"details-total-you-owe", "Total you owe this person"}},
         {{"details-total-you-owe", "[[50.00 EGP]]"}}},
        {"lending",
         lent,
         {"details-wallet", "details-total-owes-you", "details-owner"},
         {{"details-wallet", "Paid from wallet"}},
         {}},
        {"repaying a borrowing",
         repaid,
         {"details-wallet", "details-total-you-owe", "details-owner"},
         {{"details-wallet", "Paid from wallet"}},
         {}},
        {"subcategory",
         sub,
         {"details-wallet", "details-parent-category", "details-category"},
         {{"details-parent-category", "Category"}, {"details-category", "Subcategory"}},
         {{"details-parent-category", "Food"}, {"details-category", "Snacks"}}},
        {"records the ledger no longer has",
         gone,
         {"details-wallet", "details-destination-wallet", "details-from-person", "details-to-person"},
         {},
         {{"details-wallet", "—"}, {"details-destination-wallet", "—"}, {"details-from-person", personal}}},
        {"unknown owner and category are left out", goneOwner, {"details-wallet"}, {}, {}},
        {"an allocation's marker is no description",
         allocation,
         {"details-wallet", "details-owner"},
         {},
         {{"details-type", "Allocate money"}}},
    };
    const auto en = lookupAppLocalizations(QStringLiteral("en"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto lines = entryDetailLines(*en, c.entry, ledger());
        // The lines around the variable part are fixed: four before it and two after. The
        // subcategory case, with three keys of its own, therefore expects nine lines in all.
        QStringList expected{"details-amount", "details-type", "details-date", "details-time"};
        expected << c.keys << "details-created"
                 << "details-updated";
        EXPECT_EQ(keysOf(lines), expected);
        for (const auto& [key, caption] : c.captions) {
            // Asserted before the pointer is used below. The trace set above names the case, since
            // the key alone would not tell which one failed.
            ASSERT_NE(line(lines, key), nullptr) << key.toStdString();
            EXPECT_EQ(line(lines, key)->caption, caption) << key.toStdString();
        }
        for (const auto& [key, value] : c.values) {
            ASSERT_NE(line(lines, key), nullptr) << key.toStdString();
            // Expected values pass through shownText(), so plain names and texts marked with [[ ]]
            // can stand in the same table.
            EXPECT_EQ(line(lines, key)->value, shownText(value)) << key.toStdString();
        }
    }
}

// The expected texts hold with Cairo as the local time zone. Three hours are added: 10:45 becomes
// 13:45, 10:46 becomes 13:46 and 08:00 becomes 11:00, and none of them crosses midnight.
TEST(EntryDetailLinesTest, AmountDatesAndTimesAreFormattedInLocalTime) {
    const auto en = lookupAppLocalizations(QStringLiteral("en"));
    const auto lines = entryDetailLines(*en, entry(EntryKind::expense), ledger());
    // Cairo is UTC+3 in May 2024.
    EXPECT_EQ(line(lines, "details-amount")->value, shownText("[[123.45 EGP]]"));
    EXPECT_EQ(line(lines, "details-date")->value, shownText("[[2024-05-01]]"));
    EXPECT_EQ(line(lines, "details-time")->value, shownText("[[13:45]]"));
    EXPECT_EQ(line(lines, "details-created")->value, shownText("[[2024-05-01 13:46]]"));
    EXPECT_EQ(line(lines, "details-updated")->value, shownText("[[2024-05-02 11:00]]"));
}

// The wallet and the parent category carry system keys, so their names are translated here
// although the ledger stores "Cash box" and "Food". The same entry also gives the caption for a
// subcategory.
TEST(EntryDetailLinesTest, ArabicShowsSeededNamesAndCaptionsInArabic) {
    const auto ar = lookupAppLocalizations(QStringLiteral("ar"));
    FinanceEntry sub = entry(EntryKind::expense);
    sub.categoryId = QStringLiteral("snacks");
    const auto lines = entryDetailLines(*ar, sub, ledger());
    EXPECT_EQ(line(lines, "details-wallet")->caption, QString::fromUtf8("المحفظة"));
    EXPECT_EQ(line(lines, "details-wallet")->value, QString::fromUtf8("نقدي"));
    EXPECT_EQ(line(lines, "details-parent-category")->value, QString::fromUtf8("طعام"));
    EXPECT_EQ(line(lines, "details-category")->caption, QString::fromUtf8("فئة فرعية"));
    EXPECT_EQ(line(lines, "details-type")->caption, QString::fromUtf8("نوع المعاملة"));
}

TEST(EntryDetailLinesTest, LoansAreListedForLoanRolesOnlyAndAnUntitledLoanIsNamedByItsDirectionAndDay) {
    struct RoleCase {
        FinancialRole role;
        bool lists;
    };
    for (const RoleCase& c : {RoleCase{FinancialRole::standard, false}, RoleCase{FinancialRole::transferIn, false},
                              RoleCase{FinancialRole::transferOut, false}, RoleCase{FinancialRole::borrow, true},
                              RoleCase{FinancialRole::lend, true}, RoleCase{FinancialRole::borrowRepayment, true},
                              RoleCase{FinancialRole::lendRepayment, true}}) {
        // The kind is income for each role in the list, so a difference in the answer can come
        // from the role alone.
        EXPECT_EQ(listsLoans(entry(EntryKind::income, c.role)), c.lists) << toString(c.role).toStdString();
    }
    // With a title, the loan's direction and start day are not needed for its line, so they are
    // left unset. 150000 hundredths also check the thousands separator: "1,500.00".
    LoanRecord titled;
    titled.id = QStringLiteral("l1");
    titled.title = QStringLiteral("Car");
    titled.outstanding = 150000;
    LoanRecord untitled;
    untitled.id = QStringLiteral("l2");
    untitled.direction = FinancialRole::lend;
    untitled.createdAt = UtcTime::parse(QStringLiteral("2025-03-03T10:00:00.000Z"));
    // A loan with nothing outstanding is still listed, with an amount of 0.00.
    untitled.outstanding = 0;
    const auto en = lookupAppLocalizations(QStringLiteral("en"));
    const auto lines = entryLoanLines(*en, {titled, untitled}, QStringLiteral("USD"));
    ASSERT_EQ(lines.size(), 2);
    // Compares the whole line: the key with the loan's id at its end, the caption and the amount.
    // The extra parentheses are needed because the macro would otherwise split its arguments at
    // the commas inside the braces. The currency comes from the call, here USD, not from the
    // ledger data.
    EXPECT_EQ(lines[0], (EntryDetailLine{"details-loan-l1", "Car", shownText("[[1,500.00 USD]]")}));
    // Without a title a loan is named by its direction and the day it began.
    EXPECT_EQ(lines[1], (EntryDetailLine{"details-loan-l2", "Lend \u00B7 2025-03-03", shownText("[[0.00 USD]]")}));
}

// ---- the row ----

TEST(TransactionListTileRulesTest, IconByRoleFirstThenByKind) {
    struct Case {
        EntryKind kind;
        FinancialRole role;
        const char* icon;
    };
    // Three incomes show the order of the rules: borrow gives "handshake", lendRepayment
    // "payments", and standard falls through to the kind's "south_west". The transfer roles have
    // no icon of their own and fall through in the same way.
    const Case cases[] = {
        {EntryKind::income, FinancialRole::borrow, "handshake"},
        {EntryKind::expense, FinancialRole::lend, "handshake"},
        {EntryKind::expense, FinancialRole::borrowRepayment, "payments"},
        {EntryKind::income, FinancialRole::lendRepayment, "payments"},
        {EntryKind::income, FinancialRole::standard, "south_west"},
        {EntryKind::expense, FinancialRole::standard, "north_east"},
        {EntryKind::income, FinancialRole::transferIn, "south_west"},
        {EntryKind::expense, FinancialRole::transferOut, "north_east"},
        {EntryKind::transfer, FinancialRole::standard, "swap_horiz"},
        {EntryKind::allocation, FinancialRole::standard, "inventory_2"},
        {EntryKind::settlement, FinancialRole::standard, "handshake"},
        {EntryKind::adjustment, FinancialRole::standard, "tune"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TransactionListTile::iconName(entry(c.kind, c.role)), c.icon)
            << toString(c.kind).toStdString() << "/" << toString(c.role).toStdString();
    }
}

// Being an expense is not enough: lending, repaying a borrowing and the outgoing side of a
// transfer are expenses too, yet they are not marked as spending. The row test below checks the
// colour that follows from this.
TEST(TransactionListTileRulesTest, OnlyAStandardExpenseShowsItsAmountAsSpending) {
    struct Case {
        EntryKind kind;
        FinancialRole role;
        bool spending;
    };
    const Case cases[] = {
        {EntryKind::expense, FinancialRole::standard, true},
        {EntryKind::expense, FinancialRole::transferOut, false},
        {EntryKind::expense, FinancialRole::lend, false},
        {EntryKind::expense, FinancialRole::borrowRepayment, false},
        {EntryKind::income, FinancialRole::standard, false},
        {EntryKind::transfer, FinancialRole::standard, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TransactionListTile::showsAmountAsSpending(entry(c.kind, c.role)), c.spending)
            << toString(c.kind).toStdString() << "/" << toString(c.role).toStdString();
    }
}

// Adds rows to the page that the base fixture shows, and saves entries to its repository. A test
// has to call show() before addTile(), since the tile goes into the layout of the shown content.
class TransactionViewsTest : public ViewsTest {
protected:
    TransactionListTile* addTile(const FinanceEntry& e, TransactionListTileOptions options = {}) {
        // The content widget is the parent and deletes the tile with itself, so tests keep plain
        // pointers. Settling before the return gives the tile its place in the layout before a
        // test clicks it.
        auto* tile = new TransactionListTile(e, QStringLiteral("EGP"), std::move(options), content_);
        content_->layout()->addWidget(tile);
        settle();
        return tile;
    }
    // Returns the id of the saved entry, which is what the repository is later asked with.
    QString savedEntry(EntryDraft draft) { return repository_->saveEntry(draft); }
};

TEST_F(TransactionViewsTest, TheRowShowsLabelDateAmountAndKey) {
    show();
    FinanceEntry e = entry(EntryKind::expense);
    e.description = QStringLiteral("Lunch");
    TransactionListTile* tile = addTile(e, {.subtitlePrefix = QStringLiteral("Cash")});
    EXPECT_EQ(tile->objectName(), "transaction-e1");
    EXPECT_EQ(tile->titleLabel()->text(), "Lunch");
    // The subtitle opens with a left-to-right mark (U+200E), so the order of prefix and date does
    // not depend on the script of the first letter.
    EXPECT_EQ(tile->subtitleLabel()->text(), shownText("\u200E{{Cash}} · [[2024-05-01 13:45]]"));
    EXPECT_EQ(tile->amountLabel()->text(), shownText("[[123.45 EGP]]"));
    // A standard expense counts as spending, so its amount takes the theme's error colour. The
    // lent entry below is an expense as well, but its amount must not have that colour.
    EXPECT_EQ(tile->amountLabel()->palette().color(QPalette::WindowText), ui::KitTheme::current().error);

    FinanceEntry lent = entry(EntryKind::expense, FinancialRole::lend);
    lent.id = QStringLiteral("e2");
    TransactionListTile* other = addTile(lent);
    // Without a description the title falls back to a text for the role, and without a prefix the
    // subtitle starts at the date.
    EXPECT_EQ(other->titleLabel()->text(), "Lend money");
    EXPECT_EQ(other->subtitleLabel()->text(), shownText("\u200E[[2024-05-01 13:45]]"));
    EXPECT_NE(other->amountLabel()->palette().color(QPalette::WindowText), ui::KitTheme::current().error);
}

TEST_F(TransactionViewsTest, ATapOpensTheDetailsAsADialogFrom700AndAsASheetBelow) {
    // The two sides of the limit: 700 is the first width that gets a dialog, 699 the last that
    // gets a sheet.
    for (const int width : {700, 699}) {
        SCOPED_TRACE(width);
        show(width);
        TransactionListTile* tile = addTile(entry(EntryKind::expense));
        QTest::mouseClick(tile, Qt::LeftButton);
        settle();
        ASSERT_NE(navigator().topRoute(), nullptr);
        EXPECT_EQ(navigator().topRoute()->kind(), width >= 700 ? ui::RouteKind::dialog : ui::RouteKind::sheet);
        ASSERT_TRUE(shown("transaction-details"));
        EXPECT_EQ(find<QLabel>("details-title")->text(), "Details");
        EXPECT_EQ(find("details-close")->toolTip(), "Close");
        click("details-close");
        settle();
        // Checks that the close button removed the route, and with it that the next width starts
        // with nothing open.
        EXPECT_EQ(navigator().depth(), 0);
    }
}

// The columns of `label` as drawn that hold ink (pixels much darker than its
// background): first and last.
std::pair<int, int> inkColumns(QLabel* label) {
    // Draws the label into an image. The columns found are image pixels and match widget pixels at
    // a device pixel ratio of 1.
    const QImage image = label->grab().toImage();
    // Starting values for a label without ink. One that is 400 wide would return {400, -1}, so a
    // first column greater than the last means that nothing was drawn; the caller asserts against
    // that.
    int first = image.width();
    int last = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // qGray() runs from 0 for black to 255 for white. The limit of 110 skips the pale
            // edges of smoothed letters and presumes dark text on a light background; on a dark
            // one the background itself would count as ink.
            if (qGray(image.pixel(x, y)) < 110) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
        }
    }
    return {first, last};
}

TEST_F(TransactionViewsTest, ADescriptionInTheOtherScriptStandsAtTheReadingStartLikeEveryOtherValue) {
    // Each description is in the script of the other language. If the label aligned by its text,
    // the Arabic one would stand at the right of the English page and the English one at the left
    // of the Arabic page, the reverse of what is expected here.
    const struct {
        const char* language;
        const char* description;
        bool inkAtLeft;
    } cases[] = {
        {"en", "بقالة الأسبوع", true},
        {"ar", "Weekly groceries", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        useLanguage(c.language);
        show(1000);
        FinanceEntry e = entry(EntryKind::expense);
        e.description = QString::fromUtf8(c.description);
        TransactionListTile* tile = addTile(e);
        QTest::mouseClick(tile, Qt::LeftButton);
        settle();
        QWidget* row = find(QStringLiteral("details-description"));
        ASSERT_NE(row, nullptr);
        auto* value = row->findChild<QLabel*>(QStringLiteral("details-value"));
        ASSERT_NE(value, nullptr);
        // The label must be much wider than the text. In a tight label the ink would reach both
        // edges, and the checks below would pass for either alignment.
        ASSERT_GT(value->width(), 300);
        const auto [first, last] = inkColumns(value);
        ASSERT_GE(last, first);
        if (c.inkAtLeft) {
            // Twelve pixels of room for the space beside the first letter. In a label 400 wide,
            // ink must start at column 11 or before in English, and end at column 389 or later in
            // Arabic.
            EXPECT_LT(first, 12) << "starts at " << first << " of " << value->width();
        } else {
            EXPECT_GT(last, value->width() - 12) << "ends at " << last << " of " << value->width();
        }
        // The open details are closed first, then the window is destroyed, so the next language
        // starts from a new page and not from widgets built for the last one.
        navigator().closeAll();
        window_.reset();
        settle();
    }
    // The last pass leaves Arabic set, so English is put back before the test ends.
    useLanguage("en");
}

TEST_F(TransactionViewsTest, APageTapActionReplacesTheDetailsAndALongPressRunsItsAction) {
    // Declared before the tile is pressed, so that the hold is measured on this clock and takes no
    // real time.
    ManualTime time;
    show();
    int taps = 0;
    int holds = 0;
    TransactionListTile* tile =
        addTile(entry(EntryKind::income), {.onLongPress = [&holds] { ++holds; }, .onTap = [&taps] { ++taps; }});
    // With onTap given, the click must count a tap and open no route; the details are what a tile
    // without it shows.
    QTest::mouseClick(tile, Qt::LeftButton);
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(navigator().depth(), 0);
    // A held press is a long press, not a tap.
    QTest::mousePress(tile, Qt::LeftButton);
    time.advance(std::chrono::milliseconds(TransactionListTile::kLongPressMs - 1));
    EXPECT_EQ(holds, 0) << "not held long enough yet";
    // The first step stops one millisecond short of the limit and this one ends 150 past it. The
    // action has to run once, and the release that follows must not add a tap.
    time.advance(std::chrono::milliseconds(151));
    QTest::mouseRelease(tile, Qt::LeftButton);
    EXPECT_EQ(holds, 1);
    EXPECT_EQ(taps, 1);
    // A context menu request, such as a right click, runs the same action as a long press.
    // sendEvent() delivers it before returning, so an event on the stack is enough and the count
    // can be read at once.
    QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(5, 5), tile->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(tile, &menu);
    EXPECT_EQ(holds, 2);
}

TEST_F(TransactionViewsTest, ARepaymentReceivedListsThePersonsTotalAndTheLoansItRepays) {
    const QString wallet = repository_->wallets().first().id;
    const QString sara = repository_->saveOwner({.name = QStringLiteral("Sara"), .kind = OwnerKind::person});
    EntryDraft lend;
    lend.kind = EntryKind::expense;
    lend.financialRole = FinancialRole::lend;
    lend.amount = 10000;
    lend.walletId = wallet;
    lend.ownerId = sara;
    // An income first, so the wallet can pay the loan.
    EntryDraft income;
    income.kind = EntryKind::income;
    income.amount = 50000;
    income.walletId = wallet;
    savedEntry(income);
    savedEntry(lend);
    EntryDraft repay;
    repay.kind = EntryKind::income;
    repay.financialRole = FinancialRole::lendRepayment;
    repay.amount = 4000;
    repay.walletId = wallet;
    repay.ownerId = sara;
    // The draft names the person and no loan; the repository finds the loan it pays back. With
    // 10000 lent and 4000 returned, 6000 stay open, the "60.00 EGP" expected below both for the
    // person and for the loan.
    const QString repaymentId = savedEntry(repay);

    show();
    auto* details = new TransactionDetails(*repository_->entryById(repaymentId), true, content_);
    content_->layout()->addWidget(details);
    settle();
    EXPECT_EQ(find("details-title-bar"), nullptr);  // embedded: no title bar
    // Looks the row up by name on each call, so it can be used again after a refresh without
    // holding a pointer to a row that was replaced. A missing row gives an empty text and fails
    // the comparison.
    auto valueOf = [this](const char* key) {
        QWidget* row = find(QString::fromLatin1(key));
        return row ? row->findChild<QLabel*>("details-value")->text() : QString();
    };
    EXPECT_EQ(find(QStringLiteral("details-wallet"))->findChild<QLabel*>("details-caption")->text(),
              "Received into wallet");
    EXPECT_EQ(valueOf("details-total-owes-you"), shownText("[[60.00 EGP]]"));
    EXPECT_EQ(valueOf("details-owner"), "Sara");
    const QList<LoanRecord> loans = repository_->loansForEntry(repaymentId);
    // Asserted before loans[0] is used. There is one loan, so its balance and the person's total
    // are the same sum.
    ASSERT_EQ(loans.size(), 1);
    QWidget* loanRow = find(QStringLiteral("details-loan-") + loans[0].id);
    ASSERT_NE(loanRow, nullptr);
    // The loan was saved without a title, so it is named by direction and day. The day is taken
    // from the record, which keeps the test independent of the date it runs on.
    EXPECT_EQ(loanRow->findChild<QLabel*>("details-loan-title")->text(),
              "Lend \u00B7 " + DateText::format(loans[0].createdAt));
    EXPECT_EQ(loanRow->findChild<QLabel*>("details-loan-caption")->text(), "This loan's outstanding balance");
    EXPECT_EQ(loanRow->findChild<QLabel*>("details-loan-amount")->text(), shownText("[[60.00 EGP]]"));

    // The view follows the ledger: a renamed person shows the new name.
    repository_->saveOwner({.name = QStringLiteral("Sara K"), .kind = OwnerKind::person, .id = sara});
    // The draft above carries Sara's id, so it changes her record instead of adding a second
    // person. The refresh and the settling let the open view take up the change before its row is
    // read again.
    providers().refreshNow();
    settle();
    EXPECT_EQ(valueOf("details-owner"), "Sara K");
}

}  // namespace
}  // namespace fenmor::testing
