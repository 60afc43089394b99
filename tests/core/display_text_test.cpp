/*
 * Checks that DisplayText returns the texts of Money and DateText, or its own counts and
 * fractions, wrapped in Unicode isolates so that each keeps its order inside right-to-left text.
 * ltr() builds the expected wrapper and q() turns the UTF-8 literals into QStrings. The functions
 * take no style argument, so each expectation has to run while a DisplaySettingsScope with the
 * wanted digits and date style is alive.
 */
#include "core/display_text.h"

#include <gtest/gtest.h>

#include <limits>

#include "core/date_text.h"
#include "core/money.h"
#include "display_settings_scope.h"
#include "support/test_support.h"

namespace fenmor {
namespace {

using testing::DisplaySettingsScope;
using testing::q;

// Left-to-right isolate ... pop directional isolate.
QString ltr(const QString& text) { return QChar(u'\u2066') + text + QChar(u'\u2069'); }

TEST(DisplayTextTest, CountsFollowTheDigitSettingAndGroupThousands) {
    struct Case {
        qint64 value;
        const char* western;
        const char* arabic;
    };
    // 999 and 1000 stand on either side of the first separator. The lowest qint64 has a magnitude
    // of 2^63, one more than the type can hold, so a formatter that simply negates it overflows.
    const Case cases[] = {
        {0, "0", "٠"},
        {7, "7", "٧"},
        {999, "999", "٩٩٩"},
        {1000, "1,000", "١٬٠٠٠"},
        {-1234567, "-1,234,567", "-١٬٢٣٤٬٥٦٧"},
        {std::numeric_limits<qint64>::min(), "-9,223,372,036,854,775,808", "-٩٬٢٢٣٬٣٧٢٬٠٣٦٬٨٥٤٬٧٧٥٬٨٠٨"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.western);
        {
            // The inner block ends the Western scope before the Arabic one starts, so the two
            // never overlap.
            DisplaySettingsScope western(false);
            EXPECT_EQ(DisplayText::count(c.value), ltr(q(c.western)));
        }
        DisplaySettingsScope arabic(true);
        EXPECT_EQ(DisplayText::count(c.value), ltr(q(c.arabic)));
    }
}

TEST(DisplayTextTest, FractionsAndNumbersKeptAsTypedFollowTheDigitSetting) {
    struct Case {
        qint64 scaled;
        int places;
        const char* western;
        const char* arabic;
    };
    // The value is scaled divided by 10^places: 1005 with 3 places is 1.005. For -5 with 1 place
    // the whole part is 0, so the sign has to be written from the number itself, not from its
    // whole part.
    const Case cases[] = {
        {0, 1, "0.0", "٠٫٠"},
        {15, 1, "1.5", "١٫٥"},
        {-5, 1, "-0.5", "-٠٫٥"},
        {123450, 1, "12,345.0", "١٢٬٣٤٥٫٠"},
        {1005, 3, "1.005", "١٫٠٠٥"},
        {std::numeric_limits<qint64>::min(), 1, "-922,337,203,685,477,580.8", "-٩٢٢٬٣٣٧٬٢٠٣٬٦٨٥٬٤٧٧٬٥٨٠٫٨"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.western);
        {
            DisplaySettingsScope western(false);
            EXPECT_EQ(DisplayText::fraction(c.scaled, c.places), ltr(q(c.western)));
        }
        DisplaySettingsScope arabic(true);
        EXPECT_EQ(DisplayText::fraction(c.scaled, c.places), ltr(q(c.arabic)));
    }
    // A number kept as typed keeps its leading zero.
    {
        DisplaySettingsScope western(false);
        EXPECT_EQ(DisplayText::digits(QStringLiteral("014")), ltr(QStringLiteral("014")));
    }
    DisplaySettingsScope arabic(true);
    EXPECT_EQ(DisplayText::digits(QStringLiteral("014")), ltr(q("٠١٤")));
}

// The isolates only wrap: the digits, separators, sign, code and date style
// inside are exactly those of Money and DateText. With Arabic-Indic digits a
// date's blanks and dashes are followed by a left-to-right mark, so that its
// parts keep their order.
TEST(DisplayTextTest, AmountsAndDatesAreTheFixedTextsKeptInOnePiece) {
    // Day 5 and month 3 differ, so a swap of dmy and mdy shows, and every part but the year needs
    // a padding zero.
    const LocalDateTime at = LocalDateTime::of(QDate(2026, 3, 5), 9, 7);
    for (const char* style : {"iso", "dmy", "mdy"}) {
        DisplaySettingsScope scope(false, QString::fromLatin1(style));
        SCOPED_TRACE(style);
        // The expected side is computed under the same scope, so this loop checks the wrapping;
        // the literals below hold the Arabic-Indic content.
        EXPECT_EQ(DisplayText::amount(-1500, QStringLiteral("EGP")), ltr(Money::format(-1500, QStringLiteral("EGP"))));
        EXPECT_EQ(DisplayText::decimal(123456), ltr(Money::decimal(123456)));
        EXPECT_EQ(DisplayText::date(at, true), ltr(DateText::format(at, true)));
        EXPECT_EQ(DisplayText::date(QDate(2026, 3, 5)), ltr(DateText::format(LocalDateTime::of(QDate(2026, 3, 5)))));
        EXPECT_EQ(DisplayText::time(at), ltr(DateText::time(at)));
    }
    struct Case {
        const char* style;
        const char* dateAndTime;
        const char* month;
    };
    // In the bidirectional algorithm a single slash or colon joins two Arabic-Indic numbers, but a
    // hyphen does not. So iso has a mark after each dash, while the slashed styles have one only
    // after the blank.
    const Case arabic[] = {
        {"iso", "٢٠٢٦-\u200E٠٣-\u200E٠٥ \u200E٠٩:٠٧", "٢٠٢٦-\u200E٠٣"},
        {"dmy", "٠٥/٠٣/٢٠٢٦ \u200E٠٩:٠٧", "٠٣/٢٠٢٦"},
        {"mdy", "٠٣/٠٥/٢٠٢٦ \u200E٠٩:٠٧", "٠٣/٢٠٢٦"},
    };
    for (const Case& c : arabic) {
        DisplaySettingsScope scope(true, QString::fromLatin1(c.style));
        SCOPED_TRACE(c.style);
        EXPECT_EQ(DisplayText::amount(-1500, QStringLiteral("EGP")), ltr(q("-١٥٫٠٠ EGP")));
        EXPECT_EQ(DisplayText::date(at, true), ltr(q(c.dateAndTime)));
        EXPECT_EQ(DisplayText::month(QDate(2026, 3, 5)), ltr(q(c.month)));
    }
    // A name takes the direction of its own first letter.
    EXPECT_EQ(DisplayText::name(q("محفظة")), QChar(u'\u2068') + q("محفظة") + QChar(u'\u2069'));
}

}  // namespace
}  // namespace fenmor
