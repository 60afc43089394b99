/*
 * Holds Money to fixed texts in both directions: writing amounts, converting digits and parsing
 * what a user typed. An amount is a qint64 count of hundredths, so 150 is written as 1.50. The
 * writing functions look up the digit setting at each call, except plainDecimal(), which gives the
 * same text under either setting. Parsing reports a refused text by throwing FormatError, and the
 * last test joins both directions by parsing what decimal() wrote.
 */
#include "core/money.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "core/errors.h"
#include "display_settings_scope.h"
#include "support/test_support.h"

namespace fenmor {
namespace {

using testing::DisplaySettingsScope;
using testing::q;
using testing::str;


TEST(MoneyTest, FormatsInBothDigitStyles) {
    struct Case {
        qint64 amount;
        const char* currency;
        const char* western;
        const char* arabic;
    };
    // 99999 and 100000 lie on either side of the first thousands separator. -5 has a whole part of
    // 0, so the minus cannot come from dividing by 100. An empty currency still leaves the blank
    // after the number.
    const Case cases[] = {
        {123456789, "USD", "1,234,567.89 USD", "١٬٢٣٤٬٥٦٧٫٨٩ USD"},
        {123456, "EGP", "1,234.56 EGP", "١٬٢٣٤٫٥٦ EGP"},
        {0, "EGP", "0.00 EGP", "٠٫٠٠ EGP"},
        {-5, "EGP", "-0.05 EGP", "-٠٫٠٥ EGP"},
        {100000, "SAR", "1,000.00 SAR", "١٬٠٠٠٫٠٠ SAR"},
        {99999, "EUR", "999.99 EUR", "٩٩٩٫٩٩ EUR"},
        {-100000000, "EUR", "-1,000,000.00 EUR", "-١٬٠٠٠٬٠٠٠٫٠٠ EUR"},
        // The currency text is appended as given, digits included.
        {100, "X2", "1.00 X2", "١٫٠٠ X2"},
        {100, "", "1.00 ", "١٫٠٠ "},
        // The extremes of 64 bits: the most negative amount has no signed magnitude.
        {std::numeric_limits<qint64>::max(), "EGP", "92,233,720,368,547,758.07 EGP", "٩٢٬٢٣٣٬٧٢٠٬٣٦٨٬٥٤٧٬٧٥٨٫٠٧ EGP"},
        {std::numeric_limits<qint64>::min(), "EGP", "-92,233,720,368,547,758.08 EGP", "-٩٢٬٢٣٣٬٧٢٠٬٣٦٨٬٥٤٧٬٧٥٨٫٠٨ EGP"},
    };
    for (const auto& c : cases) {
        {
            DisplaySettingsScope western(false);
            EXPECT_EQ(str(Money::format(c.amount, q(c.currency))), c.western) << c.amount;
        }
        {
            DisplaySettingsScope arabic(true);
            EXPECT_EQ(str(Money::format(c.amount, q(c.currency))), c.arabic) << c.amount;
        }
    }
}

TEST(MoneyTest, DecimalIsTheNumberWithoutCurrencyOrBlank) {
    {
        DisplaySettingsScope western(false);
        EXPECT_EQ(str(Money::decimal(-123456)), "-1,234.56");
        // Amounts below one unit are padded to a leading zero and two decimals.
        EXPECT_EQ(str(Money::decimal(7)), "0.07");
    }
    DisplaySettingsScope arabic(true);
    EXPECT_EQ(str(Money::decimal(-123456)), "-١٬٢٣٤٫٥٦");
}

TEST(MoneyTest, PlainDecimalIsAsciiAndUngroupedInEitherDigitStyle) {
    for (const bool arabic : {false, true}) {
        DisplaySettingsScope scope(arabic);
        EXPECT_EQ(str(Money::plainDecimal(0)), "0.00");
        EXPECT_EQ(str(Money::plainDecimal(-250)), "-2.50");
        // The same amount is 1,234,567.89 through format(); here neither separators nor Arabic
        // digits may appear, whatever the scope says.
        EXPECT_EQ(str(Money::plainDecimal(123456789)), "1234567.89");
        EXPECT_EQ(str(Money::plainDecimal(std::numeric_limits<qint64>::min())), "-92233720368547758.08");
    }
}

TEST(MoneyTest, FollowsTheDigitSettingAtEachCall) {
    DisplaySettingsScope western(false);
    EXPECT_EQ(str(Money::format(150, QStringLiteral("EGP"))), "1.50 EGP");
    // The setting changes while the scope stays open. Digits remembered from the first call would
    // fail here, and the switch back below catches a change that works in one direction only.
    DisplaySettings::setUseArabicDigits(true);
    EXPECT_EQ(str(Money::format(150, QStringLiteral("EGP"))), "١٫٥٠ EGP");
    DisplaySettings::setUseArabicDigits(false);
    EXPECT_EQ(str(Money::format(150, QStringLiteral("EGP"))), "1.50 EGP");
}

TEST(MoneyTest, LocalizeDigitsChangesOnlyAsciiDigits) {
    // The comma and the point stay ASCII, so the Arabic separators that format() writes do not
    // come from this function.
    EXPECT_EQ(str(Money::localizeDigits(q("a0-1,2.3 +4/5:6 Z789"))), "a٠-١,٢.٣ +٤/٥:٦ Z٧٨٩");
    // Arabic-Indic and Eastern Arabic-Indic digits, like the Arabic separators, pass through
    // unchanged.
    EXPECT_EQ(str(Money::localizeDigits(q("٫٬ ۱۲ ١٢ EGP"))), "٫٬ ۱۲ ١٢ EGP");
    EXPECT_EQ(str(Money::localizeDigits(QString())), "");
}

TEST(MoneyTest, WesternDigitsChangesOnlyArabicDigits) {
    // Both Arabic ranges map to ASCII, U+0660 to U+0669 and U+06F0 to U+06F9.
    EXPECT_EQ(str(Money::westernDigits(q("٠١٢٣٤٥٦٧٨٩ ۰۱۲۳۴۵۶۷۸۹"))), "0123456789 0123456789");
    // Separators, other scripts' digits (Devanagari) and letters stay.
    EXPECT_EQ(str(Money::westernDigits(q("٫٬ a7 १२ EGP"))), "٫٬ a7 १२ EGP");
}

TEST(MoneyTest, ParsesTypedAmounts) {
    struct Case {
        const char* text;
        qint64 minorUnits;
    };
    // The reading of a comma depends on the rest of the text. One comma with one or two digits
    // after it is a decimal mark, so "12,5" is 1250; with three digits after it, it separates
    // thousands, so "1,234" is 123400. Several commas, or a point beside them, make them all
    // thousands separators, and the group lengths are not checked: "1,2,3" is 123 units, or 12300.
    const Case cases[] = {
        {"12,5", 1250},
        {"12,50", 1250},
        {"1,234", 123400},
        {"1,234.5", 123450},
        {"1,234,567", 123456700},
        {"1,2,3", 12300},
        {"12.34", 1234},
        {"12.3", 1230},
        {"0", 0},
        {"-0", 0},
        {"-7", -700},
        {"007", 700},
        {"1 000", 100000},
        {"\t 12.34 \n", 1234},
        // Arabic-Indic digits with the Arabic decimal and thousands separators.
        {"  ١٢٣٫٤  ", 12340},
        {"١٬٢٣٤٫٥٦", 123456},
        {"۱۲۳", 12300},
        {"۱٫۵", 150},
        // The limits: an integer part of 10^10 and a total of 10^12 minor units.
        {"10000000000", 1000000000000LL},
        {"-10000000000", -1000000000000LL},
        {"9999999999.99", 999999999999LL},
        // Leading zeros do not make a number large.
        {"00000000000000000000001.5", 150},
    };
    for (const auto& c : cases) {
        // Catching inside the loop reports a refused text as one failure and lets the remaining
        // cases run.
        try {
            EXPECT_EQ(Money::parse(q(c.text)), c.minorUnits) << c.text;
        } catch (const FormatError& error) {
            ADD_FAILURE() << c.text << ": " << error.what();
        }
    }
}

TEST(MoneyTest, RefusesMalformedAndTooLargeAmounts) {
    const char* const invalid = "Invalid monetary amount";
    const char* const tooLarge = "Monetary amount is too large";
    struct Case {
        const char* text;
        const char* message;
    };
    // A separator needs digits on both sides, and at most two decimals may follow a point: "7.123"
    // is refused although "1,234" passes, because only a comma can separate thousands.
    // "10000000000.01" comes to 10^12 + 1 minor units, one over the limit. The 20 and 30 digit
    // numbers do not fit in a qint64, and they too must be reported as too large, not wrap around
    // or count as malformed.
    const Case cases[] = {
        {"", invalid},
        {"   ", invalid},
        {"abc", invalid},
        {"12a", invalid},
        {"+7", invalid},
        {"7.", invalid},
        {".5", invalid},
        {"7.123", invalid},
        {"1.2.3", invalid},
        {"-", invalid},
        {"--7", invalid},
        {"7-", invalid},
        {"1e3", invalid},
        {"5,", invalid},
        {",5", invalid},
        // A "." makes every comma a thousands separator, leaving five decimals.
        {"1.234,56", invalid},
        // Only plain blanks are removed inside the text.
        {"1\t000", invalid},
        {"1\u00A0000", invalid},
        // Digits of other scripts are not amounts (Devanagari, full-width, Bengali).
        {"१२", invalid},
        {"１２", invalid},
        {"১", invalid},
        {"10000000000.01", tooLarge},
        {"-10000000000.01", tooLarge},
        {"10000000001", tooLarge},
        {"99999999999999999999", tooLarge},
        {"123456789012345678901234567890", tooLarge},
    };
    for (const auto& c : cases) {
        try {
            const qint64 value = Money::parse(q(c.text));
            ADD_FAILURE() << '"' << c.text << "\" was read as " << value;
        } catch (const FormatError& error) {
            EXPECT_EQ(str(error.message()), c.message) << c.text;
            // what() puts "FormatException: " in front of the bare text that message() returns.
            EXPECT_EQ(std::string(error.what()), std::string("FormatException: ") + c.message) << c.text;
        }
    }
}

TEST(MoneyTest, ReadsBackWhatItWrites) {
    for (const bool arabic : {false, true}) {
        DisplaySettingsScope scope(arabic);
        // 10^12 is the largest total parse() accepts; bigger amounts can be written but not read
        // back.
        for (const qint64 amount : {0LL, 5LL, -5LL, 1250LL, 123456LL, -123456789LL, 1000000000000LL}) {
            // decimal() writes 123456 as "1,234.56", where the point makes the comma a thousands
            // separator, so 123456 returns. It is used instead of format() because parse() refuses
            // letters, which a currency code would add.
            EXPECT_EQ(Money::parse(Money::decimal(amount)), amount) << str(Money::decimal(amount));
        }
    }
}

}  // namespace
}  // namespace fenmor
