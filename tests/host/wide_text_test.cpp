/*
 * Checks the conversion of null-terminated UTF-16 to UTF-8. A table covers encoded lengths from
 * one to four bytes and surrogates without a partner, and a second test covers the cut at
 * kWideTextLimit. Broken input gives an empty string, not the part before the break.
 */
#include <gtest/gtest.h>

#include <string>

#include "wide_text.h"

namespace fenmor::host {
namespace {

TEST(WideTextTest, ConvertsValidTextAndRefusesBrokenSurrogates) {
    struct Row {
        const char* name;
        std::u16string input;
        std::string expected;
    };
    // The "b" after the pair is a separate literal because "\xB0b" would be read as one longer hex
    // escape.
    const Row rows[] = {
        {"ascii", u"--lang=en", "--lang=en"},
        {"empty", u"", ""},
        {"two-byte forms", u"caf\u00e9", "caf\xC3\xA9"},
        {"arabic", u"\u0641\u0646\u0645\u0648\u0631", "\xD9\x81\xD9\x86\xD9\x85\xD9\x88\xD8\xB1"},
        {"three-byte form", u"\u20AC", "\xE2\x82\xAC"},
        {"surrogate pair", u"a\U0001F4B0b",
         "a\xF0\x9F\x92\xB0"
         "b"},
        {"highest code point", u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
        {"unpaired high surrogate", std::u16string(u"ab") + char16_t(0xD83D), ""},
        {"high surrogate before a letter", std::u16string{u'a', char16_t(0xD83D), u'b'}, ""},
        {"lone low surrogate", std::u16string{char16_t(0xDCB0), u'x'}, ""},
        {"reversed pair", std::u16string{char16_t(0xDCB0), char16_t(0xD83D)}, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(wideToUtf8(row.input.c_str()), row.expected);
    }
    EXPECT_EQ(wideToUtf8(nullptr), "");
}

TEST(WideTextTest, ReadsAtMostTheLimit) {
    std::u16string longText(kWideTextLimit + 10, u'x');
    EXPECT_EQ(wideToUtf8(longText.c_str()), std::string(kWideTextLimit, 'x'));

    // A pair that the limit cuts in two leaves an unpaired surrogate.
    std::u16string cutPair(kWideTextLimit - 1, u'x');
    // The pair takes two code units, so the text is one unit over the limit.
    cutPair += u"\U0001F4B0";
    EXPECT_EQ(wideToUtf8(cutPair.c_str()), "");
    // One letter less ends the pair exactly at the limit, where it becomes four bytes.
    cutPair.erase(0, 1);
    EXPECT_EQ(wideToUtf8(cutPair.c_str()).size(), (kWideTextLimit - 2) + 4) << "the whole pair fits";
}

}  // namespace
}  // namespace fenmor::host
