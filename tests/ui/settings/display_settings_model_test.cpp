// The layout page's rules without widgets: what the stored settings read as
// (partial, duplicated, unknown and malformed values), and the text each
// move, switch and colour choice writes back.

#include <gtest/gtest.h>

#include "l10n/app_localizations.h"
#include "ui/settings/display_settings_model.h"

namespace fenmor {
namespace {

// Table-driven checks of the functions that carry the layout page's settings between stored JSON
// text and the lists the page shows. readHomeLayout turns the text into a HomeLayout;
// orderAfterMove, hiddenAfterSwitch and colorsAfterChoice take one part of a layout and one user
// action and give the text to store. Some cases pass a reading on to a writer, which shows how the
// next change tidies a damaged stored value. Expected lists are written as comma-joined strings
// and split by this helper.
QStringList keys(const char* joined) { return QString::fromLatin1(joined).split(QLatin1Char(','), Qt::SkipEmptyParts); }

// The default order. Keys missing from a stored order are expected after the stored ones in this
// sequence, so changing it changes most expected values below. "pie" is in neither list and serves
// as the unknown key.
const char* const kCards = "physical,personal,held,advanced,borrowed,lent,today,week,month,income,cash_flow";
const char* const kCharts = "daily,weekly,monthly,category,person,wallet,source,income_expense";

// An order is completed and a hidden set is not. The order
// ["month","today","month","physical","today"] keeps month, today and physical at their first
// places, then gets the eight missing keys in default order. A hidden set only loses its repeats
// and keeps keys the page does not know.
TEST(DisplaySettingsModelTest, StoredValuesReadAsTheOrderAndSetsThePageShows) {
    struct Case {
        const char* name;
        StoredLayout stored;
        const char* cards;
        const char* hidden;
        const char* charts;
    };
    // clang-format off
    const Case cases[] = {
        {"first visit", {}, kCards, "", kCharts},
        {"partial order",
         {.cardOrder = QStringLiteral(R"(["cash_flow","physical"])")},
         "cash_flow,physical,personal,held,advanced,borrowed,lent,today,week,month,income", "", kCharts},
        {"a key stored twice shows once, at its first place",
         {.cardOrder = QStringLiteral(R"(["month","today","month","physical","today"])")},
         "month,today,physical,personal,held,advanced,borrowed,lent,week,income,cash_flow", "", kCharts},
        {"unknown and non-text keys are skipped",
         {.cardOrder = QStringLiteral(R"(["pie",7,"lent",null])"), .chartOrder = QStringLiteral(R"(["source","x"])")},
         "lent,physical,personal,held,advanced,borrowed,today,week,month,income,cash_flow", "",
         "source,daily,weekly,monthly,category,person,wallet,income_expense"},
        {"hidden keeps stored order, once each, unknown keys included",
         {.hiddenCards = QStringLiteral(R"(["week","pie","held","week"])")}, kCards, "week,pie,held", kCharts},
        {"malformed text reads as the defaults",
         {.cardOrder = QStringLiteral("[\"lent\""), .hiddenCards = QStringLiteral("{}"),
          .chartOrder = QStringLiteral("null")},
         kCards, "", kCharts},
    };
    // clang-format on
    for (const Case& c : cases) {
        // All three lists are compared in every case, so a case that stores one value also shows
        // that the other two stay at their defaults.
        const HomeLayout layout = readHomeLayout(c.stored);
        EXPECT_EQ(layout.cardOrder, keys(c.cards)) << c.name;
        EXPECT_EQ(layout.hiddenCards, keys(c.hidden)) << c.name;
        EXPECT_EQ(layout.chartOrder, keys(c.charts)) << c.name;
    }
}

TEST(DisplaySettingsModelTest, AMoveStoresEveryKeyOnceInTheNewOrder) {
    const QStringList defaults = keys(kCards);
    // Goes through the reader first, as a stored value does: lent ends up once at index 0 and held
    // at index 1, followed by the nine other keys.
    const QStringList duplicated = readHomeLayout({.cardOrder = QStringLiteral(R"(["lent","lent","held"])")}).cardOrder;
    struct Case {
        const char* name;
        QStringList order;
        int from;
        int to;
        std::optional<QString> stored;
    };
    // `to` is the place the key has after the move: 0 to 2 gives personal, held, physical. With
    // eleven cards the last index is 10, so 11 is the first one outside. std::nullopt means there
    // is nothing to write, which differs from writing the same text again.
    const Case cases[] = {
        {"first to third", defaults, 0, 2,
         QStringLiteral(
             R"(["personal","held","physical","advanced","borrowed","lent","today","week","month","income","cash_flow"])")},
        {"last to first", defaults, 10, 0,
         QStringLiteral(
             R"(["cash_flow","physical","personal","held","advanced","borrowed","lent","today","week","month","income"])")},
        {"a duplicated stored order is written clean", duplicated, 1, 0,
         QStringLiteral(
             R"(["held","lent","physical","personal","advanced","borrowed","today","week","month","income","cash_flow"])")},
        {"to its own place writes nothing", defaults, 4, 4, std::nullopt},
        {"from outside the list writes nothing", defaults, 11, 0, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(orderAfterMove(c.order, c.from, c.to), c.stored) << c.name;
}

TEST(DisplaySettingsModelTest, ASwitchAddsAtTheEndOrRemovesAndKeepsTheRest) {
    const QStringList hidden = keys("week,pie");
    struct Case {
        const char* name;
        const char* key;
        bool shown;
        std::optional<QString> stored;
    };
    // `shown` is the state the switch is turned to. The result is std::nullopt when the set
    // already agrees with it, so a repeated switch neither adds a second "week" nor rewrites the
    // setting.
    const Case cases[] = {
        {"off adds at the end", "held", false, QStringLiteral(R"(["week","pie","held"])")},
        {"on removes, the unknown key stays", "week", true, QStringLiteral(R"(["pie"])")},
        {"off for a hidden key changes nothing", "week", false, std::nullopt},
        {"on for a shown key changes nothing", "held", true, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hiddenAfterSwitch(hidden, QString::fromLatin1(c.key), c.shown), c.stored) << c.name;
    }
}

TEST(DisplaySettingsModelTest, AColourChoiceKeepsTheMapsOrderAndAppendsANewCard) {
    // The reading already leaves "pie" out, so none of the texts expected below contain it.
    const HomeLayout layout = readHomeLayout(
        {.cardColors = QStringLiteral(R"({"today":"0xFF777777","pie":"0xFF3E6FA8","held":"0xFF3E6FA8"})")});
    struct Case {
        const char* name;
        const char* card;
        QString choice;
        const char* stored;
    };
    // Unlike the order and the hidden set, a colour choice gives text even when it changes
    // nothing: the default for lent, which has no colour, returns the two known entries.
    const Case cases[] = {
        {"a new card goes last", "physical", QStringLiteral("0xFF758B37"),
         R"({"today":"0xFF777777","held":"0xFF3E6FA8","physical":"0xFF758B37"})"},
        {"an existing card keeps its place", "today", QStringLiteral("0xFFC35A63"),
         R"({"today":"0xFFC35A63","held":"0xFF3E6FA8"})"},
        {"default removes the entry", "today", kDefaultCardColor, R"({"held":"0xFF3E6FA8"})"},
        // The unknown key is dropped because the map is rebuilt from its reading.
        {"default for a card without colour stores the map as read", "lent", kDefaultCardColor,
         R"({"today":"0xFF777777","held":"0xFF3E6FA8"})"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(colorsAfterChoice(layout.cardColors, QString::fromLatin1(c.card), c.choice),
                  QString::fromUtf8(c.stored))
            << c.name;
    }
    EXPECT_EQ(layout.colorOf(QStringLiteral("held")), QStringLiteral("0xFF3E6FA8"));
    EXPECT_EQ(layout.colorOf(QStringLiteral("lent")), std::nullopt);
    // markedSwatch gives the index of the swatch to mark. The colour of held is the second swatch,
    // hence 1; a colour outside the palette and no colour at all both give -1, so nothing is
    // marked.
    EXPECT_EQ(markedSwatch(layout.colorOf(QStringLiteral("held"))), 1);
    EXPECT_EQ(markedSwatch(QStringLiteral("0xFF123456")), -1);
    EXPECT_EQ(markedSwatch(std::nullopt), -1);
}

TEST(DisplaySettingsModelTest, NamesOfCardsAndChartsWithTheFallbackForOtherKeys) {
    const AppLocalizations& en = AppLocalizations::setActive(QLocale(QStringLiteral("en")));
    EXPECT_EQ(cardName(en, QStringLiteral("held")), "Other People's Money");
    // An unknown key gets the same name as cash_flow, and in the chart list the same as
    // income_expense.
    EXPECT_EQ(cardName(en, QStringLiteral("unknown")), "Net cash flow");
    EXPECT_EQ(chartName(en, QStringLiteral("daily")), "Daily spending");
    EXPECT_EQ(chartName(en, QStringLiteral("unknown")), "Income vs expenses");
    QStringList names;
    for (const QString& key : keys(kCards)) names.append(cardName(en, key));
    // A known key that lost its own name would fall back to one already in the list, and removing
    // duplicates would leave fewer than eleven names.
    names.removeDuplicates();
    EXPECT_EQ(names.size(), 11);
    names.clear();
    for (const QString& key : keys(kCharts)) names.append(chartName(en, key));
    names.removeDuplicates();
    EXPECT_EQ(names.size(), 8);
}

}  // namespace
}  // namespace fenmor
