// The layout page over a fixture ledger: the first visit, the stored JSON
// after moves and switches, the two resets, the colour chooser, and the home
// page following each change while both are shown.

#include <QAbstractButton>
#include <QLabel>
#include <QTabBar>
#include <QTest>

#include "ui/home/dashboard_screen.h"
#include "ui/home_fixture.h"
#include "ui/kit/toggle_switch.h"
#include "ui/settings/display_settings_screen.h"
#include "ui/widgets/money_card.h"

namespace fenmor::testing {
namespace {

// Drives the layout page over a repository and checks three things after each action: the rows on
// the page, the JSON text in the repository and, where asked for, the cards of a home page in the
// same window. Stored values have to be set before showPage, because the tests rely on the page
// reading them when it opens. The helpers find widgets anew by object name on every call and hold
// none between changes. settle() follows an action before its results are read.
class DisplaySettingsScreenTest : public HomeTest {
protected:
    // With `withHome` the home page is added to the same root with the same services, which lets a
    // test watch it follow the settings. Without it home_ stays null, so homeCards may only be
    // used after showPage(true).
    DisplaySettingsScreen& showPage(bool withHome = false) {
        QWidget* root = open(1100, 900);
        if (withHome) {
            home_ = new DashboardScreen(services(), {}, root);
            home_->setClock(clock);
            root->layout()->addWidget(home_);
        }
        page_ = new DisplaySettingsScreen(services(), root);
        root->layout()->addWidget(page_);
        settle();
        return *page_;
    }

    // The rows of a tab, top to bottom: their keys.
    QStringList rowKeys(const char* list) const {
        QStringList keys;
        auto* rows = page_->findChild<QWidget*>(QString::fromLatin1(list));
        // A missing list gives no keys, so the comparison in the test fails instead of the helper
        // crashing.
        if (!rows) return keys;
        // Only direct children, so that a button nested inside a row is not counted as a row. The
        // keys come in child order, which has to be the order on screen for the comparisons to
        // mean anything.
        for (QAbstractButton* row : rows->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly)) {
            keys.append(row->property("key").toString());
        }
        return keys;
    }
    // One lookup serves both tabs because no key is both a card and a chart. Gives null for a key
    // without a row.
    QAbstractButton* row(const QString& key) const {
        return page_->findChild<QAbstractButton*>(QStringLiteral("layout-row-") + key);
    }
    // A missing row or label reads as an empty text, so compare only with a text that is not
    // empty.
    QString rowText(const QString& key, const char* label) const {
        QAbstractButton* r = row(key);
        auto* l = r ? r->findChild<QLabel*>(QString::fromLatin1(label)) : nullptr;
        return l ? l->text() : QString();
    }
    // May be null, yet the tests use the result directly, so the key must have a row with a
    // switch.
    ui::ToggleSwitch* toggle(const QString& key) const {
        QAbstractButton* r = row(key);
        return r ? r->findChild<ui::ToggleSwitch*>(QStringLiteral("layout-row-switch")) : nullptr;
    }
    // Asks the repository, not the page. std::nullopt means the setting was never written, which
    // the tests keep apart from an empty "[]" or "{}".
    std::optional<QString> stored(const QString& key) const { return repository->setting(key); }
    // The home page's shown cards of one group (it keeps the balance cards
    // and the activity cards apart), in their order there.
    QStringList homeCards(const QStringList& group) const {
        QStringList keys;
        for (MoneyCard* card : home_->findChildren<MoneyCard*>()) {
            const QString key = card->objectName().mid(QStringLiteral("home-card-").size());
            // Visibility is asked relative to the home page, so a card counts as shown by its own
            // state and that of the widgets between, whether or not the window is on screen.
            if (card->isVisibleTo(home_) && group.contains(key)) keys.append(key);
        }
        return keys;
    }

    // Both pages are children of the window's root, which owns them; these pointers are valid only
    // while that window is open.
    DisplaySettingsScreen* page_ = nullptr;
    DashboardScreen* home_ = nullptr;
};

const QStringList kCards = {"physical", "personal", "held",  "advanced", "borrowed", "lent",
                            "today",    "week",     "month", "income",   "cash_flow"};
// The two groups joined in this order make up kCards. The home page keeps them apart, so one
// stored order is checked there as two separate sequences.
const QStringList kBalance = {"physical", "personal", "held", "advanced", "borrowed", "lent"};
const QStringList kActivity = {"today", "week", "month", "income", "cash_flow"};
const QStringList kCharts = {"daily", "weekly", "monthly", "category", "person", "wallet", "source", "income_expense"};

TEST_F(DisplaySettingsScreenTest, AFirstVisitShowsEveryCardAndChartInDefaultOrderSwitchedOnAndWritesNothing) {
    showPage();
    EXPECT_EQ(page_->currentTab(), 0);
    EXPECT_EQ(page_->findChild<QTabBar*>("layout-tabs")->tabText(0), "Rearrange cards");
    EXPECT_EQ(page_->findChild<QTabBar*>("layout-tabs")->tabText(1), "Report charts");
    EXPECT_EQ(rowKeys("layout-card-rows"), kCards);
    EXPECT_EQ(rowKeys("layout-chart-rows"), kCharts);
    for (const QString& key : kCards) {
        EXPECT_TRUE(toggle(key)->isChecked()) << key.toStdString();
        EXPECT_EQ(rowText(key, "layout-row-color"), "Default color");
        // The dot appears only for a card with a stored colour; the chooser test finds one on
        // held.
        EXPECT_EQ(row(key)->findChild<QWidget*>("layout-color-dot"), nullptr);
    }
    for (const QString& key : kCharts) EXPECT_TRUE(toggle(key)->isChecked()) << key.toStdString();
    EXPECT_EQ(rowText("cash_flow", "layout-row-name"), "Net cash flow");
    EXPECT_EQ(rowText("daily", "layout-row-name"), "Daily spending");
    // Showing the page must not store the defaults: every setting is still absent, not merely
    // equal to its default.
    for (const QString& key : {layout_keys::cardOrder, layout_keys::hiddenCards, layout_keys::cardColors,
                               layout_keys::chartOrder, layout_keys::hiddenCharts}) {
        EXPECT_FALSE(stored(key)) << key.toStdString();
    }
}

TEST_F(DisplaySettingsScreenTest, MovesAndSwitchesStoreCleanJsonAndTheHomePageFollows) {
    // A partial order with a repeated key. The page shows cash_flow once, and the first move below
    // writes the order back complete and without the repeat.
    repository->setSetting(layout_keys::cardOrder, QStringLiteral(R"(["cash_flow","physical","cash_flow"])"));
    showPage(true);
    const QStringList partial = {"cash_flow", "physical", "personal", "held",  "advanced", "borrowed",
                                 "lent",      "today",    "week",     "month", "income"};
    EXPECT_EQ(rowKeys("layout-card-rows"), partial);
    EXPECT_EQ(rowText("cash_flow", "layout-row-name"), "Net cash flow");
    EXPECT_EQ(homeCards(kActivity), (QStringList{"cash_flow", "today", "week", "month", "income"}));

    // The third card moved to the top.
    page_->moveCard(2, 0);
    settle();
    // Index 2 was personal, after cash_flow and physical. The text now names all eleven cards,
    // although only two different ones were stored before.
    EXPECT_EQ(
        stored(layout_keys::cardOrder),
        R"(["personal","cash_flow","physical","held","advanced","borrowed","lent","today","week","month","income"])");
    EXPECT_EQ(rowKeys("layout-card-rows").mid(0, 3), (QStringList{"personal", "cash_flow", "physical"}));
    // cash_flow stands between personal and physical in the stored order but belongs to the other
    // group, so here the two are neighbours.
    EXPECT_EQ(homeCards(kBalance), (QStringList{"personal", "physical", "held", "advanced", "borrowed", "lent"}));

    // Two switches off, then the first on again: the set keeps its order.
    toggle("held")->click();
    settle();
    toggle("today")->click();
    settle();
    EXPECT_EQ(stored(layout_keys::hiddenCards), R"(["held","today"])");
    EXPECT_FALSE(toggle("held")->isChecked());
    EXPECT_FALSE(homeCards(kBalance).contains("held"));
    EXPECT_EQ(homeCards(kActivity), (QStringList{"cash_flow", "week", "month", "income"}));
    toggle("held")->click();
    settle();
    EXPECT_EQ(stored(layout_keys::hiddenCards), R"(["today"])");
    EXPECT_TRUE(homeCards(kBalance).contains("held"));

    // The charts tab writes its own keys and nothing of the cards.
    page_->setCurrentTab(1);
    // The first of eight charts goes to index 7, the last place, and the other seven move up by
    // one.
    page_->moveChart(0, 7);
    toggle("source")->click();
    settle();
    EXPECT_EQ(stored(layout_keys::chartOrder),
              R"(["weekly","monthly","category","person","wallet","source","income_expense","daily"])");
    EXPECT_EQ(stored(layout_keys::hiddenCharts), R"(["source"])");
    EXPECT_EQ(rowKeys("layout-chart-rows").last(), "daily");
    EXPECT_EQ(stored(layout_keys::hiddenCards), R"(["today"])");
}

// The home reset covers the order and the hidden cards, the colour reset only the colours. Hidden
// charts are stored as well, to show that the home reset leaves them alone.
TEST_F(DisplaySettingsScreenTest, EachResetRestoresOnlyItsOwnPart) {
    repository->setSetting(layout_keys::cardOrder, QStringLiteral(R"(["lent","held"])"));
    repository->setSetting(layout_keys::hiddenCards, QStringLiteral(R"(["week","pie"])"));
    repository->setSetting(layout_keys::cardColors, QStringLiteral(R"({"held":"0xFF3E6FA8"})"));
    repository->setSetting(layout_keys::hiddenCharts, QStringLiteral(R"(["daily"])"));
    showPage();
    // Proves that the stored hidden set was read; otherwise the check after the reset would pass
    // without the reset doing anything.
    ASSERT_FALSE(toggle("week")->isChecked());

    page_->findChild<QAbstractButton*>("layout-reset-home")->click();
    settle();
    // The reset writes the full default order and an empty set instead of removing the settings,
    // so the unknown "pie" goes too.
    EXPECT_EQ(stored(layout_keys::cardOrder), DisplayPreferences::encode(kCards));
    EXPECT_EQ(stored(layout_keys::hiddenCards), "[]");
    EXPECT_EQ(stored(layout_keys::cardColors), R"({"held":"0xFF3E6FA8"})");
    EXPECT_EQ(stored(layout_keys::hiddenCharts), R"(["daily"])");
    EXPECT_EQ(rowKeys("layout-card-rows"), kCards);
    EXPECT_TRUE(toggle("week")->isChecked());
    EXPECT_EQ(rowText("held", "layout-row-color"), "Card color");

    page_->findChild<QAbstractButton*>("layout-reset-colors")->click();
    settle();
    EXPECT_EQ(stored(layout_keys::cardColors), "{}");
    EXPECT_EQ(stored(layout_keys::cardOrder), DisplayPreferences::encode(kCards));
    EXPECT_EQ(stored(layout_keys::hiddenCards), "[]");
    EXPECT_EQ(rowText("held", "layout-row-color"), "Default color");
}

TEST_F(DisplaySettingsScreenTest, TheColourChooserMarksTheCurrentColourAndStoresTheChoice) {
    repository->setSetting(layout_keys::cardColors,
                           QStringLiteral(R"({"today":"0xFF777777","pie":"0xFF000000","held":"0xFF3E6FA8"})"));
    showPage(true);
    EXPECT_EQ(rowText("held", "layout-row-color"), "Card color");
    ASSERT_NE(row("held")->findChild<QWidget*>("layout-color-dot"), nullptr);
    EXPECT_EQ(rowText("lent", "layout-row-color"), "Default color");

    // Looked up on each call, because every opening of the chooser puts a new sheet on top.
    const auto swatches = [this] { return topRoute()->findChildren<QAbstractButton*>("card-color-swatch"); };
    // Collects all marked indexes rather than the first, so a second mark would make the
    // comparison fail.
    const auto marked = [&] {
        QList<int> out;
        const auto all = swatches();
        for (int i = 0; i < all.size(); ++i) {
            if (all[i]->property("marked").toBool()) out.append(i);
        }
        return out;
    };

    // A tap on the row opens the chooser with the second swatch marked.
    row("held")->click();
    settle();
    ASSERT_EQ(topRouteKey(), "card-color-sheet");
    ASSERT_EQ(swatches().size(), 8);
    EXPECT_EQ(marked(), QList<int>{1});
    // Dismissed: nothing is written.
    navigator().pop();
    settle();
    // "pie" is still there, which shows that the map was not even rewritten with the same colours.
    EXPECT_EQ(stored(layout_keys::cardColors), R"({"today":"0xFF777777","pie":"0xFF000000","held":"0xFF3E6FA8"})");

    // A swatch for a card without colour: appended, the unknown key dropped.
    page_->chooseCardColor(QStringLiteral("lent"));
    settle();
    EXPECT_TRUE(marked().isEmpty());
    // Index 6 is the swatch whose colour 0xFF758B37 is expected at the end of the map.
    swatches().at(6)->click();
    settle();
    EXPECT_EQ(stored(layout_keys::cardColors), R"({"today":"0xFF777777","held":"0xFF3E6FA8","lent":"0xFF758B37"})");
    EXPECT_EQ(rowText("lent", "layout-row-color"), "Card color");
    // advanced has no stored colour and so serves as the card to compare with.
    EXPECT_NE(home_->findChild<MoneyCard*>("home-card-lent")->backgroundColor(),
              home_->findChild<MoneyCard*>("home-card-advanced")->backgroundColor());

    // "Default color" takes the entry out and keeps the others where they were.
    page_->chooseCardColor(QStringLiteral("today"));
    settle();
    topRoute()->findChild<QAbstractButton*>("card-color-default")->click();
    settle();
    EXPECT_EQ(stored(layout_keys::cardColors), R"({"held":"0xFF3E6FA8","lent":"0xFF758B37"})");
    // Choosing closes the sheet by itself; the test pops only the one it dismissed.
    EXPECT_EQ(navigator().depth(), 0);
}

}  // namespace
}  // namespace fenmor::testing
