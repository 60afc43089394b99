/*
 * Checks how the frame arranges itself for a window's width, page and language, and that its
 * floating add button leaves page content readable. show() builds the frame at a width, resize()
 * or selectPage() changes it, and the checks look widgets up by object name. The room tests go
 * further: they fill the repository first, scroll the page or its strips, and let readSpots()
 * collect what is legible in window coordinates to compare with the button's rectangle. Language
 * and layout direction are process-wide, so they are set before a window is built and put back
 * after those loops.
 */
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "shell_fixture.h"
#include "support/entries_fixture.h"
#include "ui/all_pages.h"
#include "ui/report_wait.h"
#include "ui/widgets/money_card.h"
#include "ui/widgets/page_components.h"

namespace fenmor::testing {
namespace {

// What the frame shows at one window width on one page.
struct LayoutCase {
    // Width of the window in pixels; the rail takes over from the bar at 700.
    int width;
    ShellPage page;
    bool rail;
    bool bar;
    // False on Settings, where nothing can be quick-added.
    bool addButton;
    bool mobileSettings;
};

// GoogleTest finds this by its name and the argument's type, and prints it for a failing case
// instead of the raw bytes of the struct.
void PrintTo(const LayoutCase& c, std::ostream* os) {
    *os << "width " << c.width << ", page " << shellPageIndex(c.page);
}

class ShellLayoutTest : public ShellTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(ShellLayoutTest, RailOrBarFollowsTheWindowWidth) {
    const LayoutCase expected = GetParam();
    AppShell& shell = show(expected.width);
    shell.selectPage(expected.page);
    settle();
    // The limit is written out here and not asked of the shell, so a changed limit fails the test.
    EXPECT_EQ(shell.isWide(), expected.width >= 700);
    EXPECT_EQ(shown("navigation-rail"), expected.rail);
    EXPECT_EQ(shown("navigation-divider"), expected.rail);
    EXPECT_EQ(shown("navigation-bar"), expected.bar);
    EXPECT_EQ(shown("quick-add-entry"), expected.addButton);
    EXPECT_EQ(shown("mobile-settings"), expected.mobileSettings);
    // Snack bars have to float above the bottom bar, so their inset equals its height of 70, and
    // it drops to 0 when the rail replaces the bar.
    if (expected.bar) {
        EXPECT_EQ(find("navigation-bar")->height(), 70);
        EXPECT_EQ(snacks().bottomInset(), 70);
    } else {
        EXPECT_EQ(snacks().bottomInset(), 0);
    }
}

// 699 and 700 sit on either side of the limit, so home swaps bar and gear for the rail within one
// pixel. Settings has only wide rows, because on a narrower window it is a pushed page and not a
// page of the frame.
INSTANTIATE_TEST_SUITE_P(Widths, ShellLayoutTest,
                         ::testing::Values(LayoutCase{699, ShellPage::home, false, true, true, true},
                                           LayoutCase{700, ShellPage::home, true, false, true, false},
                                           LayoutCase{1100, ShellPage::home, true, false, true, false},
                                           LayoutCase{700, ShellPage::settings, true, false, false, false},
                                           LayoutCase{1100, ShellPage::reports, true, false, true, false}));

using ShellFrameTest = ShellTest;

TEST_F(ShellFrameTest, SettingsStaysNavigableWhenTheWindowNarrowsAndWidens) {
    AppShell& shell = show(1100);
    // Visited first so that the frame has a page other than home to fall back to when Settings
    // moves out of it.
    shell.selectPage(ShellPage::wallets);
    shell.selectPage(ShellPage::settings);
    settle();
    ASSERT_TRUE(shown("navigation-rail"));
    EXPECT_FALSE(shown("mobile-settings"));

    // Narrowed: Settings becomes the pushed page, over the page shown before it.
    resize(600);
    EXPECT_EQ(topRouteKey(), "settings-page");
    EXPECT_EQ(navigator().depth(), 1);
    EXPECT_EQ(shell.currentPage(), ShellPage::wallets);
    EXPECT_FALSE(shown("navigation-rail"));
    EXPECT_TRUE(shown("navigation-bar"));
    EXPECT_TRUE(find<QToolButton>("navigation-bar-wallets")->isChecked());
    // The button is looked up while the window is narrow and clicked after it is wide again, which
    // works only if the pushed page survives the resize.
    auto* back = navigator().topRoute()->layer()->findChild<QToolButton*>("page-back");
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->isVisible());

    // Widened again, the pushed page keeps its back button; behind it the rail.
    resize(1100);
    EXPECT_EQ(topRouteKey(), "settings-page");
    QTest::mouseClick(back, Qt::LeftButton);
    settle();
    EXPECT_EQ(navigator().depth(), 0);
    EXPECT_EQ(shell.currentPage(), ShellPage::wallets);
    EXPECT_TRUE(shown("navigation-rail"));

    // Narrow again from the frame's page: the gear opens one Settings page.
    resize(600);
    EXPECT_EQ(navigator().depth(), 0);
    QTest::mouseClick(find<QToolButton>("mobile-settings"), Qt::LeftButton);
    settle();
    EXPECT_EQ(navigator().depth(), 1);
    // Escape leaves it, as its back arrow does.
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    QTest::keyClick(focus, Qt::Key_Escape);
    settle();
    EXPECT_EQ(navigator().depth(), 0);
    EXPECT_EQ(shell.currentPage(), ShellPage::wallets);
}

TEST_F(ShellFrameTest, SettingsSelectedOnACompactWindowIsThePushedPage) {
    AppShell& shell = show(600);
    shell.selectPage(ShellPage::reports);
    shell.selectPage(ShellPage::settings);
    settle();
    EXPECT_EQ(topRouteKey(), "settings-page");
    // The pushed page does not become the frame's page, so the bar and the add button behind it
    // stay those of reports.
    EXPECT_EQ(shell.currentPage(), ShellPage::reports);
    EXPECT_TRUE(shown("navigation-bar"));
    EXPECT_TRUE(shown("quick-add-entry"));
}

TEST_F(ShellFrameTest, WhatSettingsOpenedStaysOpenAcrossANarrowingAndSettingsMovesAfterwards) {
    AppShell& shell = show(1100);
    shell.selectPage(ShellPage::settings);
    settle();
    auto* card = new QLabel(QStringLiteral("Question"));
    const ui::Route<bool> sheet = navigator().showSheet<bool>(card, {.objectName = QStringLiteral("a-sheet")});
    // Settings cannot be pushed now without landing on top of the open sheet. The move waits: the
    // depth stays 1 and Settings stays the frame's page until the sheet is gone.
    resize(600);
    EXPECT_EQ(topRouteKey(), "a-sheet");
    EXPECT_EQ(navigator().depth(), 1);
    EXPECT_EQ(shell.currentPage(), ShellPage::settings);
    sheet.dismiss();
    settle();
    EXPECT_EQ(topRouteKey(), "settings-page");
    // Home this time, since no other page was selected before Settings.
    EXPECT_EQ(shell.currentPage(), ShellPage::home);
    EXPECT_TRUE(shown("navigation-bar"));
}

TEST_F(ShellFrameTest, TheRailOffersAllSixPagesAndTheBarTheFirstFive) {
    show(1100);
    const QStringList keys{"home", "transactions", "wallets", "people", "reports", "settings"};
    const QStringList labels{"Home", "Transactions", "Wallets", "People", "Reports", "Settings"};
    for (int i = 0; i < keys.size(); ++i) {
        auto* rail = find<QToolButton>("navigation-rail-" + keys[i]);
        ASSERT_NE(rail, nullptr) << keys[i].toStdString();
        EXPECT_EQ(rail->text(), labels[i]);
        // The bar's buttons exist even while the wide window hides the bar, so they can be looked
        // up at 1100. Only settings, at i = 5, has a rail button and no bar button.
        EXPECT_EQ(find<QToolButton>("navigation-bar-" + keys[i]) != nullptr, i < 5);
    }
    QTest::mouseClick(find<QToolButton>("navigation-rail-reports"), Qt::LeftButton);
    EXPECT_EQ(shell_->currentPage(), ShellPage::reports);
    EXPECT_TRUE(find<QToolButton>("navigation-rail-reports")->isChecked());

    // The bar shows only below 700 pixels, so the window narrows before one of its buttons is
    // clicked.
    resize(600);
    QTest::mouseClick(find<QToolButton>("navigation-bar-wallets"), Qt::LeftButton);
    EXPECT_EQ(shell_->currentPage(), ShellPage::wallets);
    EXPECT_TRUE(find<QToolButton>("navigation-bar-wallets")->isChecked());
}

TEST_F(ShellFrameTest, TheTitleAndTheHomeActionsFollowThePage) {
    AppShell& shell = show(1100);
    auto* title = find<QLabel>("app-bar-title");
    EXPECT_EQ(title->text(), "Fenmor");
    // The first three belong to home alone and go with it below; the bell stays on the other page
    // too.
    for (const char* key : {"tutorial-sync-status", "home-reports", "customize-home", "notification-bell"}) {
        EXPECT_TRUE(shown(key)) << key;
    }
    EXPECT_EQ(find<QToolButton>("home-reports")->toolTip(), "Reports");
    EXPECT_EQ(find<QToolButton>("customize-home")->toolTip(), "Customize Home");
    EXPECT_EQ(find<QToolButton>("notification-bell")->toolTip(), "Notifications");
    EXPECT_EQ(find<QToolButton>("quick-add-entry")->toolTip(), "Add");
    // The top bar's buttons keep at least 40 pixels to click on, however small their icons are.
    EXPECT_GE(find("notification-bell")->width(), 40);
    EXPECT_GE(find("home-reports")->height(), 40);

    shell.selectPage(ShellPage::transactions);
    EXPECT_EQ(title->text(), "Transactions");
    EXPECT_FALSE(shown("tutorial-sync-status"));
    EXPECT_FALSE(shown("home-reports"));
    EXPECT_FALSE(shown("customize-home"));
    EXPECT_TRUE(shown("notification-bell"));

    // Back to home first, because the reports action is hidden on the other pages.
    shell.selectPage(ShellPage::home);
    QTest::mouseClick(find<QToolButton>("home-reports"), Qt::LeftButton);
    EXPECT_EQ(shell.currentPage(), ShellPage::reports);
    EXPECT_EQ(title->text(), "Reports");
}

TEST_F(ShellFrameTest, PagesAreBuiltOnFirstVisitAndKeptWithTheirState) {
    AppShell& shell = show(1100);
    ASSERT_EQ(shell.builtPages().size(), 1u);
    EXPECT_NE(qobject_cast<DashboardScreen*>(shell.builtPage(ShellPage::home)), nullptr);

    shell.selectPage(ShellPage::people);
    shell.selectPage(ShellPage::transactions);
    auto* transactions = qobject_cast<TransactionsScreen*>(shell.builtPage(ShellPage::transactions));
    ASSERT_NE(transactions, nullptr);
    transactions->searchField()->setText("rent");
    shell.selectPage(ShellPage::home);
    shell.selectPage(ShellPage::transactions);
    // The same pointer means that the page was kept and not built anew with the text copied over.
    EXPECT_EQ(shell.builtPage(ShellPage::transactions), transactions);
    EXPECT_EQ(transactions->searchField()->text(), "rent");
    // The order is that of the first visit: people comes before transactions here although the
    // rail lists it later. Coming back to a page does not move or repeat it.
    const std::vector<QWidget*> expected{shell.builtPage(ShellPage::home), shell.builtPage(ShellPage::people),
                                         shell.builtPage(ShellPage::transactions)};
    EXPECT_EQ(shell.builtPages(), expected);
    // Only the current page is visible; the others stay built, hidden.
    EXPECT_TRUE(transactions->isVisible());
    EXPECT_FALSE(shell.builtPage(ShellPage::people)->isVisible());
    EXPECT_NE(qobject_cast<OwnersScreen*>(shell.builtPage(ShellPage::people)), nullptr);
    shell.selectPage(ShellPage::settings);
    EXPECT_NE(qobject_cast<SettingsScreen*>(shell.builtPage(ShellPage::settings)), nullptr);
    // Asking for a page that was not visited gives null and does not build it.
    EXPECT_EQ(shell.builtPage(ShellPage::wallets), nullptr);
}

TEST_F(ShellFrameTest, SelectingTheShownPageStillHidesTheSnackBarAndTakesTheFocus) {
    AppShell& shell = show(1100);
    shell.selectPage(ShellPage::transactions);
    auto* transactions = qobject_cast<TransactionsScreen*>(shell.builtPage(ShellPage::transactions));
    transactions->searchField()->setFocus();
    ASSERT_TRUE(transactions->searchField()->hasFocus());
    // If selecting the current page returned early as a no-op, this message and the focus in the
    // search field would both survive the call below.
    snacks().show({.message = "Saved"});
    ASSERT_NE(snacks().current(), nullptr);

    shell.selectPage(ShellPage::transactions);
    EXPECT_EQ(snacks().current(), nullptr);
    EXPECT_FALSE(transactions->searchField()->hasFocus());
    EXPECT_TRUE(shell.hasFocus());
    EXPECT_EQ(shell.currentPage(), ShellPage::transactions);
}

TEST_F(ShellFrameTest, TheHomePageLinksSelectTheirPagesAndItsQuickActionsOpenTheSheet) {
    AppShell& shell = show(1100);
    // The headings' action buttons share one object name, so each is looked up inside its own
    // heading and not in the whole window.
    auto* wallets = find("home-wallets-heading")->findChild<QAbstractButton*>("section-heading-action");
    QTest::mouseClick(wallets, Qt::LeftButton);
    EXPECT_EQ(shell.currentPage(), ShellPage::wallets);
    shell.selectPage(ShellPage::home);
    QTest::mouseClick(find("home-people-heading")->findChild<QAbstractButton*>("section-heading-action"),
                      Qt::LeftButton);
    EXPECT_EQ(shell.currentPage(), ShellPage::people);
    shell.selectPage(ShellPage::home);
    QTest::mouseClick(find("home-recent-transactions-heading")->findChild<QAbstractButton*>("section-heading-action"),
                      Qt::LeftButton);
    EXPECT_EQ(shell.currentPage(), ShellPage::transactions);
    shell.selectPage(ShellPage::home);

    // The calls are recorded in the order of these keys, so sheetCalls[3] belongs to
    // home-add-debt: an income entry with the role borrow.
    for (const char* key : {"home-add-expense", "home-add-income", "home-add-transfer", "home-add-debt"}) {
        QTest::mouseClick(find<QAbstractButton>(key), Qt::LeftButton);
    }
    ASSERT_EQ(sheetCalls.size(), 4u);
    EXPECT_EQ(sheetCalls[0].kind, EntryKind::expense);
    EXPECT_EQ(sheetCalls[0].role, std::nullopt);
    EXPECT_EQ(sheetCalls[1].kind, EntryKind::income);
    EXPECT_EQ(sheetCalls[1].role, std::nullopt);
    EXPECT_EQ(sheetCalls[2].kind, EntryKind::transfer);
    EXPECT_EQ(sheetCalls[3].kind, EntryKind::income);
    EXPECT_EQ(sheetCalls[3].role, FinancialRole::borrow);

    // The floating button asks for no special kind, which gives an expense without a role, as call
    // 0 did.
    QTest::mouseClick(find<QAbstractButton>("quick-add-entry"), Qt::LeftButton);
    ASSERT_EQ(sheetCalls.size(), 5u);
    EXPECT_EQ(sheetCalls[4].kind, EntryKind::expense);
    EXPECT_EQ(sheetCalls[4].role, std::nullopt);
}

TEST_F(ShellFrameTest, TheTourKeysOfEveryPageAreFoundInTheFrame) {
    AppShell& shell = show(1100);
    // A page's keys exist only once it is built, so each page is visited first. The window is wide
    // so that Settings is built inside the frame and not pushed over it.
    for (const ShellPage page : kShellPages) shell.selectPage(page);
    // The reports page shows its range card once its report is computed.
    ASSERT_TRUE(settleReports(&shell));
    for (const char* key : {"home-card-physical",
                            "home-card-personal",
                            "home-add-expense",
                            "home-add-income",
                            "home-add-transfer",
                            "home-add-debt",
                            "home-add-wallet",
                            "home-add-person",
                            "home-recent-transactions-heading",
                            "tutorial-transactions-search",
                            "tutorial-transactions-filters",
                            "tutorial-wallets-add",
                            "tutorial-wallets-list",
                            "tutorial-people-add",
                            "tutorial-people-list",
                            "tutorial-reports-summary",
                            "tutorial-settings-backup",
                            "tutorial-settings-security",
                            "tutorial-settings-reset",
                            "tutorial-sync-status",
                            "quick-add-entry"}) {
        // Exactly one, because a second widget with the same name would make a lookup by key
        // ambiguous.
        EXPECT_EQ(shell.findChildren<QWidget*>(key).size(), 1) << key;
    }
}

TEST_F(ShellFrameTest, CompactWindowsPushTheSettingsPageAndHomeCustomisationIsAPushedPage) {
    show(600);
    QTest::mouseClick(find<QToolButton>("mobile-settings"), Qt::LeftButton);
    EXPECT_EQ(topRouteKey(), "settings-page");
    EXPECT_NE(qobject_cast<SettingsScreen*>(topRoute()), nullptr);
    EXPECT_NE(topRoute()->findChild<QWidget*>("tutorial-settings-backup"), nullptr);
    // The settings page covers the frame, so it has to go before the home action behind it can be
    // clicked.
    navigator().pop();
    settle();
    QTest::mouseClick(find<QToolButton>("customize-home"), Qt::LeftButton);
    EXPECT_EQ(topRouteKey(), "display-settings-page");
    EXPECT_NE(qobject_cast<DisplaySettingsScreen*>(topRoute()), nullptr);
}

// Where the user reads something on a page: the text of each label, each
// painted amount and each row of a list, in the window's coordinates and cut
// to what the scroll areas around it show. `what` names it for a failure.
struct ReadSpot {
    // In the coordinates of the window, like the button's rectangle, so the two can be intersected
    // directly.
    QRect rect;
    std::string what;
};

// Moves a rectangle from the widget's coordinates to the window's and cuts it by each parent on
// the way up. A row 60 high at y = 500 inside a viewport that ends at 540 comes back 40 high; one
// that is scrolled out altogether comes back empty. The window has to be an ancestor of the
// widget, as mapTo() requires.
QRect shownPart(const QWidget* widget, QRect rect, const QWidget* window) {
    rect = QRect(widget->mapTo(window, rect.topLeft()), rect.size());
    for (const QWidget* up = widget->parentWidget(); up && up != window; up = up->parentWidget()) {
        rect &= QRect(up->mapTo(window, QPoint(0, 0)), up->size());
    }
    return rect;
}

// Gathers from four kinds of widget, since not all text sits in a QLabel: plain labels, clamped
// labels, painted amounts and the rows of item views.
std::vector<ReadSpot> readSpots(const QWidget* page, const QWidget* window) {
    std::vector<ReadSpot> spots;
    // Drops whatever has nothing left after the cut. isVisible() alone would not do, as it stays
    // true for a widget that is merely scrolled out of sight.
    auto add = [&](const QWidget* widget, const QRect& local, const QString& what) {
        const QRect rect = shownPart(widget, local, window);
        if (!rect.isEmpty()) spots.push_back({rect, what.toStdString()});
    };
    for (const QLabel* label : page->findChildren<QLabel*>()) {
        if (!label->isVisible() || label->text().isEmpty()) continue;
        // The text itself, not the room a layout gave the label around it.
        const QRect inside = label->contentsRect();
        // Wrapped text may fill the label's whole inside, so all of it counts. Other text takes
        // its size hint, placed by the label's alignment: a hint 80 wide, aligned right in an
        // inside 300 wide, covers only 220 to 300. Counting the full width would report empty
        // space as being under the button.
        const QRect text = label->wordWrap() ? inside
                                             : QStyle::alignedRect(label->layoutDirection(), label->alignment(),
                                                                   label->sizeHint().boundedTo(inside.size()), inside);
        add(label, text, label->text());
    }
    // The clamped labels paint their lines themselves: the names and amounts
    // of the tiles and cards.
    for (const ClampedLabel* label : page->findChildren<ClampedLabel*>()) {
        if (!label->isVisible() || label->text().isEmpty()) continue;
        const QFontMetrics metrics(label->font());
        int y = 0;
        // Each line is a spot of its own, as wide as its text, so a short last line does not claim
        // the room beside it.
        for (const QString& line : label->linesFor(label->width())) {
            const QSize size(std::min(metrics.horizontalAdvance(line), label->width()), metrics.lineSpacing());
            // In a right-to-left layout alignedRect() turns AlignLeft into the right edge, so the
            // same call serves both languages.
            add(label,
                QStyle::alignedRect(label->layoutDirection(), Qt::AlignLeft | Qt::AlignTop, size,
                                    QRect(0, y, label->width(), metrics.lineSpacing())),
                line);
            // With a line spacing of 20 the lines start at 0, 20 and 40.
            y += metrics.lineSpacing();
        }
    }
    for (const AmountText* amount : page->findChildren<AmountText*>()) {
        if (amount->isVisible()) add(amount, amount->rect(), amount->text());
    }
    // visualRect() is relative to the viewport, so the viewport is passed as the widget and not
    // the view. All top-level rows are tried; those outside the visible part are dropped by add().
    for (const QAbstractItemView* view : page->findChildren<QAbstractItemView*>()) {
        if (!view->isVisible() || !view->model()) continue;
        for (int row = 0; row < view->model()->rowCount(); ++row) {
            const QModelIndex index = view->model()->index(row, 0);
            add(view->viewport(), view->visualRect(index), index.data().toString() + QStringLiteral(" (row)"));
        }
    }
    return spots;
}

// What the shell pages show at 600 pixels, for the floating add button.
struct AddButtonCase {
    const char* name;
    ShellPage page;
    int height;  // of the window: short, so the page scrolls, or tall, so it does not
    // On top of the wallets that the repository already holds.
    int extraWallets;
    int entries;
};

void PrintTo(const AddButtonCase& c, std::ostream* os) { *os << c.name; }

// Joins the shell fixture with GetParam(), so each case starts with a frame and a repository of
// its own.
class AddButtonRoomTest : public ShellTest, public ::testing::WithParamInterface<AddButtonCase> {};

// The floating add button may cover what a page shows at rest only while
// the page can still scroll it out from under the button: scrolled to its
// end (which is where it rests when it is too short to scroll), nothing the
// user reads lies under the button, on either side the button sits.
TEST_P(AddButtonRoomTest, ScrolledToItsEndAPageLeavesNothingToReadUnderTheAddButton) {
    const AddButtonCase c = GetParam();
    // The records are saved before a window exists, so the pages find them when they are first
    // built.
    for (int i = 0; i < c.extraWallets; ++i) addWallet(*repository_, QStringLiteral("Wallet %1").arg(i + 1));
    addOwner(*repository_, QStringLiteral("Amal"), OwnerKind::person);
    addOwner(*repository_, QStringLiteral("Trip"), OwnerKind::purpose);
    // The seeded ledger has to name a default wallet, because the optional is read without a
    // check.
    const QString cash = *repository_->setting(settings_keys::defaultWallet);
    const QStringList categories = {QStringLiteral("category.food"), QStringLiteral("category.home"),
                                    QStringLiteral("category.fuel")};
    for (int i = 0; i < c.entries; ++i) {
        EntryDraft draft;
        draft.kind = EntryKind::expense;
        draft.financialRole = FinancialRole::standard;
        draft.amount = 1250 + 100 * i;
        draft.walletId = cash;
        // The categories take turns: with three of them, i = 3 is back at the first.
        draft.categoryId = seededCategory(*repository_, categories[i % categories.size()]);
        draft.description = QStringLiteral("Item %1").arg(i + 1);
        repository_->saveEntry(draft);
    }
    for (const bool arabic : {false, true}) {
        SCOPED_TRACE(arabic ? "Arabic" : "English");
        // Set before show(), so that the frame is built in this language and direction and needs
        // no retranslating.
        AppLocalizations::setActive(QLocale(arabic ? QStringLiteral("ar") : QStringLiteral("en")));
        QApplication::setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
        AppShell& shell = show(600);
        window_->resize(600, c.height);
        shell.selectPage(c.page);
        settle();
        settleReports(window_.get());
        QWidget* page = find<QStackedWidget>("page-stack")->currentWidget();
        ASSERT_NE(page, nullptr);
        // An area whose content fits has a maximum of 0 and stays where it is, so long and short
        // pages share this loop.
        for (QAbstractScrollArea* area : page->findChildren<QAbstractScrollArea*>()) {
            if (area->isVisible()) area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
        }
        settle();
        const QWidget* button = find("quick-add-entry");
        ASSERT_TRUE(button->isVisible());
        // Mapped from the button's own origin, because its position is otherwise relative to its
        // parent.
        const QRect buttonRect(button->mapTo(window_.get(), QPoint(0, 0)), button->size());
        const std::vector<ReadSpot> spots = readSpots(page, window_.get());
        // With no spots the loop below would check nothing and pass.
        EXPECT_FALSE(spots.empty());
        for (const ReadSpot& spot : spots) {
            EXPECT_FALSE(spot.rect.intersects(buttonRect))
                << spot.what << " at " << spot.rect.x() << "," << spot.rect.y() << " " << spot.rect.width() << "x"
                << spot.rect.height() << " under the button at " << buttonRect.x() << "," << buttonRect.y();
        }
        // The window goes before the next pass changes the language, so each pass looks at a
        // freshly built one.
        window_.reset();
    }
    // The tests that follow in this process expect English and left to right.
    AppLocalizations::setActive(QLocale(QStringLiteral("en")));
    QApplication::setLayoutDirection(Qt::LeftToRight);
}

// Each page comes twice: in a window 480 high, where it should scroll, and in one 1000 high, where
// it should rest at its end. The people page needs no extra records, as the test itself adds Amal
// and Trip.
INSTANTIATE_TEST_SUITE_P(Pages, AddButtonRoomTest,
                         ::testing::Values(AddButtonCase{"home, long", ShellPage::home, 480, 2, 6},
                                           AddButtonCase{"home, short", ShellPage::home, 1000, 2, 0},
                                           AddButtonCase{"transactions, long", ShellPage::transactions, 480, 0, 12},
                                           AddButtonCase{"transactions, short", ShellPage::transactions, 1000, 0, 4},
                                           AddButtonCase{"wallets, long", ShellPage::wallets, 480, 2, 0},
                                           AddButtonCase{"wallets, short", ShellPage::wallets, 1000, 2, 0},
                                           AddButtonCase{"people, long", ShellPage::people, 480, 0, 0},
                                           AddButtonCase{"people, short", ShellPage::people, 1000, 0, 0},
                                           AddButtonCase{"reports, long", ShellPage::reports, 480, 0, 9},
                                           AddButtonCase{"reports, short", ShellPage::reports, 1000, 0, 3}),
                         [](const ::testing::TestParamInfo<AddButtonCase>& info) {
                             std::string name = info.param.name;
                             // GoogleTest accepts only letters, digits and underscores here, and
                             // the names have to differ. "home, long" becomes "home__long", one
                             // underscore for the comma and one for the space.
                             std::replace_if(
                                 name.begin(), name.end(), [](char ch) { return !std::isalnum(ch); }, '_');
                             return name;
                         });

// Home's strips at 600 pixels, for the floating add button.
struct StripRoomCase {
    const char* name;
    int height;       // of the window
    int wallets;      // in the wallet strip, the seeded cash wallet included
    // The number of digits is what matters: a long balance makes for wider text in the tile than
    // 1250 does.
    qint64 spending;  // from each wallet but the cash one: a long balance
};

void PrintTo(const StripRoomCase& c, std::ostream* os) { *os << c.name; }

class StripRoomTest : public ShellTest, public ::testing::WithParamInterface<StripRoomCase> {};

// Home's wallet, people and card strips scroll sideways inside the page. A
// strip the page has scrolled to the add button's height has to be able to
// bring each of its tiles out from under the button on its own, so at every
// position of the page, each strip scrolled to its end leaves nothing to read
// under the button.
TEST_P(StripRoomTest, AStripScrolledToItsEndLeavesNothingToReadUnderTheAddButton) {
    const StripRoomCase c = GetParam();
    const QString food = seededCategory(*repository_, QStringLiteral("category.food"));
    // Starts at 1 because the seeded cash wallet is counted already: for 3 wallets it adds Wallet
    // 1 and Wallet 2.
    for (int i = 1; i < c.wallets; ++i) {
        EntryDraft draft;
        draft.kind = EntryKind::expense;
        draft.financialRole = FinancialRole::standard;
        draft.amount = c.spending;
        draft.walletId = addWallet(*repository_, QStringLiteral("Wallet %1").arg(i));
        draft.categoryId = food;
        repository_->saveEntry(draft);
    }
    for (const char* name : {"Amal", "Basma", "Karim"})
        addOwner(*repository_, QString::fromLatin1(name), OwnerKind::person);
    for (const bool arabic : {false, true}) {
        SCOPED_TRACE(arabic ? "Arabic" : "English");
        AppLocalizations::setActive(QLocale(arabic ? QStringLiteral("ar") : QStringLiteral("en")));
        QApplication::setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
        AppShell& shell = show(600);
        window_->resize(600, c.height);
        shell.selectPage(ShellPage::home);
        settle();
        auto* page = find<QScrollArea>("dashboard-scroll");
        ASSERT_TRUE(page->isVisible());
        const QWidget* button = find("quick-add-entry");
        ASSERT_TRUE(button->isVisible());
        const QRect buttonRect(button->mapTo(window_.get(), QPoint(0, 0)), button->size());
        QList<QScrollArea*> strips;
        // The strips are told from other scroll areas by having their vertical bar turned off. The
        // search begins below the page's own scroll area, so that one is not among them.
        for (QScrollArea* area : page->widget()->findChildren<QScrollArea*>()) {
            if (area->isVisible() && area->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff) strips.append(area);
        }
        // Also keeps the test from passing with no strips to look at.
        ASSERT_GE(strips.size(), 3);  // the cards' strips, the wallets and the people
        // Once is enough: scrolling the page up and down later leaves the strips' sideways
        // positions alone.
        for (QScrollArea* strip : strips)
            strip->horizontalScrollBar()->setValue(strip->horizontalScrollBar()->maximum());
        QScrollBar* bar = page->verticalScrollBar();
        for (const QScrollArea* strip : strips) {
            // The first position of the page where the strip hides something.
            bool underTheButton = false;
            // Moves the page in steps of 4 pixels and stops at the first position with an overlap,
            // so one hidden tile is not reported again for each position after it.
            for (int position = 0; position <= bar->maximum() && !underTheButton; position += 4) {
                bar->setValue(position);
                // The strip's and the page's viewports both cut these spots, so tiles scrolled out
                // sideways and strips outside the window add nothing.
                for (const ReadSpot& spot : readSpots(strip->widget(), window_.get())) {
                    if (!spot.rect.intersects(buttonRect)) continue;
                    underTheButton = true;
                    // Not fatal, so the other spots at this position, the other strips and the
                    // Arabic pass are still checked.
                    ADD_FAILURE() << strip->objectName().toStdString() << ": " << spot.what << " at " << spot.rect.x()
                                  << "," << spot.rect.y() << " " << spot.rect.width() << "x" << spot.rect.height()
                                  << " under the button at " << buttonRect.x() << "," << buttonRect.y()
                                  << ", the page at " << position;
                }
            }
        }
        // Frees the frame so that the Arabic pass does not reuse one laid out for English.
        window_.reset();
    }
    AppLocalizations::setActive(QLocale(QStringLiteral("en")));
    QApplication::setLayoutDirection(Qt::LeftToRight);
}

// The cases vary what makes a strip overflow, the number of tiles or the length of their amounts,
// and the window's height, which decides how far the page has to scroll.
INSTANTIATE_TEST_SUITE_P(Home, StripRoomTest,
                         ::testing::Values(StripRoomCase{"three wallets, just too wide", 720, 3, 123456789012},
                                           StripRoomCase{"four wallets, tall window", 920, 4, 123456789012},
                                           StripRoomCase{"four wallets, short amounts", 720, 4, 1250}),
                         [](const ::testing::TestParamInfo<StripRoomCase>& info) {
                             std::string name = info.param.name;
                             // "four wallets, tall window" becomes "four_wallets__tall_window".
                             std::replace_if(
                                 name.begin(), name.end(), [](char ch) { return !std::isalnum(ch); }, '_');
                             return name;
                         });

TEST_F(ShellFrameTest, ArabicMirrorsTheFrameAndNamesThePagesInArabic) {
    AppLocalizations::setActive(QLocale(QStringLiteral("ar")));
    QApplication::setLayoutDirection(Qt::RightToLeft);
    // Comes after the language and direction, which the frame reads while it is being built.
    AppShell& shell = show(1100);
    EXPECT_EQ(find<QLabel>("app-bar-title")->text(), QString::fromUtf8("فنمور"));
    EXPECT_EQ(find<QToolButton>("navigation-rail-home")->text(), QString::fromUtf8("الرئيسية"));
    // The rail stands at the right edge, the add button at the left.
    const QWidget* rail = find("navigation-rail");
    const QWidget* area = find("page-area");
    // Both are mapped to the shell, since x() alone is relative to each widget's own parent. The
    // larger x is the one further right.
    EXPECT_GT(rail->mapTo(&shell, QPoint()).x(), area->mapTo(&shell, QPoint()).x());
    EXPECT_LT(find("quick-add-entry")->x(), area->width() / 2);
    shell.selectPage(ShellPage::transactions);
    // The title has to follow the language on a later page change too, not just when the frame is
    // built.
    EXPECT_EQ(find<QLabel>("app-bar-title")->text(), QString::fromUtf8("المعاملات"));
}

}  // namespace
}  // namespace fenmor::testing
