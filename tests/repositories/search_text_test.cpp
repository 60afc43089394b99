// The entry search's substring function against SQLite's own LIKE, which it
// stands in for.
#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "database/sql.h"
#include "repositories/search_text.h"

namespace fenmor {
namespace {

class SearchTextTest : public ::testing::Test {
protected:
    SearchTextTest() : db(":memory:", SQLite::OPEN_READWRITE) { search_text::addContainsFunction(db.getHandle()); }

    // fenmor_contains and LIKE on one stored value (the SQL literal `value`).
    std::pair<std::string, std::string> both(const std::string& value, const QString& search) {
        SQLite::Statement row(
            db, "SELECT quote(fenmor_contains(?, " + value + ")), quote(" + value + " LIKE '%' || ? || '%')");
        sql::bindAll(row, search_text::foldedNeedle(search), search);
        row.executeStep();
        return {row.getColumn(0).getString(), row.getColumn(1).getString()};
    }

    SQLite::Database db;
};

TEST_F(SearchTextTest, FindsWhatLikeFinds) {
    struct Case {
        const char* value;  // an SQL literal
        const char* search;
    };
    // clang-format off
    const Case cases[] = {
        {"'Coffee beans'", "coffee"},   {"'Coffee beans'", "COFFEE"},  {"'coffee'", "CoFfEe"},
        {"'Coffee beans'", "beans "},   {"'Coffee beans'", "e b"},     {"''", "a"},
        {"'aaab'", "aab"},              {"'abab'", "bab"},             {"'ab'", "abc"},
        {"'x'", "x"},                   {"'Receipt 9'", "receipt 9"},  {"'[1] {2}'", "] {"},
        // Only ASCII letters fold, as in LIKE.
        {"'Élan'", "élan"},             {"'élan'", "élan"},            {"'ÉLAN'", "élan"},
        {"'سوق الخضار'", "الخضار"},      {"'سوق'", "خضار"},             {"'ǅ'", "ǆ"},
        {"'[@Z`]'", "@z`"},             {"'[@Z`]'", "`z@"},
        // Other storage classes: numbers read as their text; NULL and blobs.
        {"12345", "234"},               {"1.5", "1.5"},                {"NULL", "a"},
        {"X'436F66666565'", "coffee"},  {"CAST('a' || char(0) || 'b' AS TEXT)", "b"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.value) + " / " + c.search);
        const QString search = QString::fromUtf8(c.search);
        ASSERT_TRUE(search_text::containsMatchesLike(db.getHandle(), search));
        const auto [contains, like] = both(c.value, search);
        EXPECT_EQ(contains, like);
    }
}

TEST_F(SearchTextTest, AnyOfSeveralTextsAndNull) {
    SQLite::Statement row(db,
                          "SELECT quote(fenmor_contains('tea', 'Coffee', NULL, 'Green TEA')),"
                          " quote(fenmor_contains('tea', 'Coffee', NULL, '')),"
                          " quote(fenmor_contains('tea', 'Coffee', '', ''))");
    row.executeStep();
    EXPECT_EQ(row.getColumn(0).getString(), "1");
    EXPECT_EQ(row.getColumn(1).getString(), "NULL");
    EXPECT_EQ(row.getColumn(2).getString(), "0");
}

TEST_F(SearchTextTest, TextsLikeTreatsSpeciallyStayWithLike) {
    sqlite3* handle = db.getHandle();
    EXPECT_TRUE(search_text::containsMatchesLike(handle, QStringLiteral("plain text 9")));
    for (const QString& search : {QStringLiteral("50%"), QStringLiteral("fo_d"), QStringLiteral("a\u0000b"),
                                  QStringLiteral("bad \uFFFD byte")}) {
        EXPECT_FALSE(search_text::containsMatchesLike(handle, search)) << search.toStdString();
    }
    // Past the pattern length limit LIKE fails, so the search must reach it.
    sqlite3_limit(handle, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, 12);
    EXPECT_TRUE(search_text::containsMatchesLike(handle, QStringLiteral("0123456789")));
    EXPECT_FALSE(search_text::containsMatchesLike(handle, QStringLiteral("0123456789a")));
    EXPECT_FALSE(search_text::containsMatchesLike(handle, QStringLiteral("012345678\u00e9")));  // bytes count
}

TEST_F(SearchTextTest, FoldsOnlyAsciiLetters) {
    EXPECT_EQ(search_text::foldedNeedle(QStringLiteral("AbZ@[`ÉÀ ق")), QStringLiteral("abz@[`ÉÀ ق"));
}

TEST_F(SearchTextTest, MatchingIdsKeepTheirStorageClass) {
    db.exec("CREATE TABLE names (id, name TEXT)");
    db.exec(
        "INSERT INTO names VALUES ('w-1', 'My FOO account'), (7, 'foo seven'), (NULL, 'foo none'),"
        " ('w-2', 'bar')");
    const std::optional<search_text::Ids> ids =
        search_text::matchingIds(db, "SELECT id FROM names WHERE name LIKE ? ORDER BY rowid", QStringLiteral("%foo%"));
    ASSERT_TRUE(ids.has_value());
    EXPECT_EQ(*ids, (search_text::Ids{QStringLiteral("w-1"), qint64{7}}));

    // A blob id could not be bound back as it is stored: none, so the caller
    // keeps the subquery.
    db.exec("INSERT INTO names VALUES (X'01', 'foo blob')");
    EXPECT_FALSE(search_text::matchingIds(db, "SELECT id FROM names WHERE name LIKE ?", QStringLiteral("%foo%")));
}

}  // namespace
}  // namespace fenmor
