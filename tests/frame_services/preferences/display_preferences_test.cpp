/*
 * Checks how stored JSON text becomes card and chart orders, lists of texts and colour maps, and
 * how lists and colours are written back as text. Reading is lenient throughout: missing, broken
 * or wrongly shaped text gives the default order or an empty result, and unusable elements are
 * dropped one by one. The default key lists are pinned as literals first, because the expected
 * orders of the dashboard cases are built from them. The tests share no state and can run in any
 * order.
 */
#include "frame_services/preferences/display_preferences.h"

#include <gtest/gtest.h>

namespace fenmor {
namespace {

// Builds an expected order: the given keys first, then the remaining default keys in their default
// sequence. An empty list gives the plain defaults, and month, lent gives month, lent, physical,
// personal, held and so on. Keys in the argument are not checked or deduplicated, so a case must
// list known keys once.
QStringList cards(std::initializer_list<const char*> first) {
    QStringList result;
    for (const char* key : first) result.append(QString::fromLatin1(key));
    for (const QString& key : DisplayPreferences::dashboardCardKeys()) {
        if (!result.contains(key)) result.append(key);
    }
    return result;
}

// Written out as literals because cards() reads the same list from the code under test; a key
// moved or lost there would shift both sides of the dashboard order cases alike and go unnoticed.
TEST(DisplayPreferencesTest, DefaultKeysInTheirOrder) {
    EXPECT_EQ(DisplayPreferences::dashboardCardKeys().join(QLatin1Char(',')),
              "physical,personal,held,advanced,borrowed,lent,today,week,month,income,cash_flow");
    EXPECT_EQ(DisplayPreferences::reportChartKeys().join(QLatin1Char(',')),
              "daily,weekly,monthly,category,person,wallet,source,income_expense");
}

// The result is a permutation of the default keys whatever was stored, so a card missing from an
// older or damaged value still shows up, after the stored ones.
TEST(DisplayPreferencesTest, OrderKeepsKnownKeysOnceAndCompletesWithDefaults) {
    struct Case {
        const char* name;
        std::optional<QString> stored;
        QStringList expected;
    };
    const Case cases[] = {
        {"absent", std::nullopt, cards({})},
        {"empty text", QString(), cards({})},
        {"not json", QStringLiteral("[\"month\""), cards({})},
        {"an object", QStringLiteral(R"({"month":1})"), cards({})},
        {"a json text", QStringLiteral(R"("month")"), cards({})},
        {"unknown key dropped", QStringLiteral(R"(["month","physical","pie"])"), cards({"month", "physical"})},
        {"stored twice counts once", QStringLiteral(R"(["month","lent","month","lent"])"), cards({"month", "lent"})},
        {"non-text elements dropped", QStringLiteral(R"([1,null,"cash_flow",{},["held"],true])"), cards({"cash_flow"})},
        {"complete custom order",
         QStringLiteral(
             R"(["cash_flow","income","month","week","today","lent","borrowed","advanced","held","personal","physical"])"),
         cards({"cash_flow", "income", "month", "week", "today", "lent", "borrowed", "advanced", "held", "personal",
                "physical"})},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DisplayPreferences::order(c.stored, DisplayPreferences::dashboardCardKeys()), c.expected) << c.name;
    }
    // The same function works against another key list. Here month is a card key but not a chart
    // key, so it is dropped; wallet and daily lead, and the other charts follow in default order.
    EXPECT_EQ(DisplayPreferences::order(QStringLiteral(R"(["wallet","month","daily"])"),
                                        DisplayPreferences::reportChartKeys())
                  .join(QLatin1Char(',')),
              "wallet,daily,weekly,monthly,category,person,source,income_expense");
}

TEST(DisplayPreferencesTest, HiddenFavouritesAndTagsAreTheDistinctTextsOfAnArray) {
    struct Case {
        const char* name;
        std::optional<QString> stored;
        QStringList expected;
    };
    // The escapes in the raw literal reach the JSON parser as backslash sequences and are decoded
    // there, while in the expected list the compiler turns them into characters. In the mixed case
    // 3 and null go, the second held is skipped, and held, lent remain.
    const Case cases[] = {
        {"absent", std::nullopt, {}},
        {"empty text", QString(), {}},
        {"mixed elements and a repeat",
         QStringLiteral(R"([3,"held",null,"held","lent"])"),
         {QStringLiteral("held"), QStringLiteral("lent")}},
        {"an empty object", QStringLiteral("{}"), {}},
        {"not json", QStringLiteral("held,lent"), {}},
        {"a number", QStringLiteral("42"), {}},
        {"texts outside the card keys are kept",
         QStringLiteral(R"(["tag one","\u0637\u0639\u0627\u0645"])"),
         {QStringLiteral("tag one"), QStringLiteral("\u0637\u0639\u0627\u0645")}},
    };
    // Hidden cards and charts, starred ids and saved tags are stored alike.
    const std::pair<const char*, QStringList (*)(const std::optional<QString>&)> decoders[] = {
        {"hidden", &DisplayPreferences::hidden},
        {"favorites", &DisplayPreferences::favorites},
        {"savedTags", &DisplayPreferences::savedTags},
    };
    // Each decoder runs through the whole table, so a new row must hold for all three. The failure
    // message names both the decoder and the case.
    for (const auto& [decoder, decode] : decoders) {
        for (const Case& c : cases) {
            EXPECT_EQ(decode(c.stored), c.expected) << decoder << ": " << c.name;
        }
    }
}

// An entry needs a known card key and a text value: pie fails the first condition, and held fails
// the second because its colour is a bare number. The map sorts by key, so stored order is not
// checked here.
TEST(DisplayPreferencesTest, ColorsKeepOnlyTextValuesOfCardKeys) {
    using Map = QMap<QString, QString>;
    struct Case {
        const char* name;
        std::optional<QString> stored;
        Map expected;
    };
    const Case cases[] = {
        {"absent", std::nullopt, {}},
        {"mixed entries", QStringLiteral(R"({"physical":"4287090801","pie":"4280000000","held":4280000000})"),
         Map{{QStringLiteral("physical"), QStringLiteral("4287090801")}}},
        {"an array", QStringLiteral(R"(["physical"])"), {}},
        {"not json", QStringLiteral("{physical:1"), {}},
        {"the reset value", QStringLiteral("{}"), {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DisplayPreferences::colors(c.stored), c.expected) << c.name;
    }
}

TEST(DisplayPreferencesTest, ColorEntriesKeepTheStoredOrderAndWriteItBack) {
    using Entries = DisplayPreferences::ColorEntries;
    // Of the five entries, pie is no card key and lent holds a number, which leaves today, held
    // and physical in that sequence.
    const Entries entries = DisplayPreferences::colorEntries(QStringLiteral(
        R"({"today":"0xFF777777","pie":"0xFF3E6FA8","held":"0xFF3E6FA8","lent":3,"physical":"0xFF177E71"})"));
    // Not sorted by key: the map rewritten after one change differs only there.
    EXPECT_EQ(entries, (Entries{{QStringLiteral("today"), QStringLiteral("0xFF777777")},
                                {QStringLiteral("held"), QStringLiteral("0xFF3E6FA8")},
                                {QStringLiteral("physical"), QStringLiteral("0xFF177E71")}}));
    EXPECT_EQ(DisplayPreferences::encodeColors(entries),
              R"({"today":"0xFF777777","held":"0xFF3E6FA8","physical":"0xFF177E71"})");
    // No entries still produce an object, the same text that colors() reads back as an empty map.
    EXPECT_EQ(DisplayPreferences::encodeColors({}), "{}");
    // A key written twice in the text is one entry, at its first place.
    EXPECT_EQ(DisplayPreferences::colorEntries(
                  QStringLiteral(R"({"held":"0xFF3E6FA8","month":"0xFF777777","held":"0xFF758B37"})"))
                  .size(),
              2);
}

TEST(DisplayPreferencesTest, EncodeWritesCompactArraysThatReadBack) {
    EXPECT_EQ(DisplayPreferences::encode({}), "[]");
    const QStringList tags = {QStringLiteral("rent"), QStringLiteral("say \"hi\""),
                              QStringLiteral("\u0637\u0639\u0627\u0645")};
    EXPECT_EQ(DisplayPreferences::encode(tags),
              QStringLiteral("[\"rent\",\"say \\\"hi\\\"\",\"\u0637\u0639\u0627\u0645\"]"));
    // The round trip is exact because these tags are distinct; reading would drop a repeat.
    EXPECT_EQ(DisplayPreferences::savedTags(DisplayPreferences::encode(tags)), tags);
}

}  // namespace
}  // namespace fenmor
