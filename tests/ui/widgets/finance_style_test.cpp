/*
 * Checks the helpers that give finance widgets their look: reading a stored colour text, the fixed
 * palette and icon keys, the glyph for a key, and the colour of a signed amount. The palette is
 * fed back through the colour reader, so the two cannot drift apart. The last test replaces the
 * process-wide current theme and must put the default back for the tests that run after it.
 */
#include <QWidget>
#include <gtest/gtest.h>

#include "ui/kit/kit_theme.h"
#include "ui/widgets/finance_style.h"

namespace fenmor {
namespace {

TEST(FinanceStyleTest, FinanceColorReadsDecimalAndHexadecimalTextAndFallsBackOtherwise) {
    // The text is read as a 64-bit number and cut to its low 32 bits. So 8577249192, which is
    // 4294967296 + 4282281896, gives the same colour as 4282281896, and -1 gives 0xFFFFFFFF.
    struct Case {
        const char* text;
        QRgb expected;
    };
    const Case cases[] = {
        {"0xFF177E71", 0xFF177E71},
        {"0xFF3E6FA8", 0xFF3E6FA8},
        {"0xff3e6fa8", 0xFF3E6FA8},   // lower-case digits are the same number
        {"4282281896", 0xFF3E6FA8},   // the decimal digits of the same number
        {"0x1FF3E6FA8", 0xFF3E6FA8},  // only the low 32 bits count
        {"8577249192", 0xFF3E6FA8},
        {"0x80FF0000", 0x80FF0000},  // alpha in the top byte
        {"0x00000000", 0x00000000},
        {"-1", 0xFFFFFFFF},
        {" 0xFF3E6FA8 ", 0xFF3E6FA8},
        // Fallbacks: not a number at all.
        {"", kDefaultFinanceColor},
        {"red", kDefaultFinanceColor},
        {"#FF3E6FA8", kDefaultFinanceColor},
        {"0x", kDefaultFinanceColor},
        {"0xGG3E6FA8", kDefaultFinanceColor},
        {"FF3E6FA8", kDefaultFinanceColor},
        {"0xFF3E6FA8x", kDefaultFinanceColor},
        {"12.5", kDefaultFinanceColor},
        {"99999999999999999999", kDefaultFinanceColor},  // beyond 64 bits
    };
    for (const Case& c : cases) {
        // Comparing rgba() rather than rgb() keeps the alpha byte in the check, which the
        // 0x80FF0000 and 0x00000000 rows depend on.
        EXPECT_EQ(financeColor(QString::fromLatin1(c.text)).rgba(), c.expected) << c.text;
    }
}

TEST(FinanceStyleTest, ThePaletteAndTheIconKeysComeInTheirFixedOrder) {
    EXPECT_EQ(stylePalette(), (QStringList{"0xFF177E71", "0xFF3E6FA8", "0xFF8C5CB2", "0xFFB07744", "0xFFC35A63",
                                           "0xFF597888", "0xFF758B37", "0xFF777777"}));
    EXPECT_EQ(financeIconKeys(), (QStringList{"wallet", "bank", "card", "savings", "person", "group", "home", "car",
                                              "work", "category", "flag", "star"}));
    // Every palette entry reads as itself.
    for (const QString& text : stylePalette()) {
        // Skips "0x" and parses the rest as base 16, a second route to the number that does not go
        // through the tested function.
        EXPECT_EQ(financeColor(text).rgba(), text.mid(2).toUInt(nullptr, 16)) << text.toStdString();
    }
}

TEST(FinanceStyleTest, EveryIconKeyHasItsOwnGlyphAndAnyOtherKeyTheLabel) {
    QStringList glyphs;
    // Collected in key order, so one list comparison checks the glyphs and their pairing with the
    // keys.
    for (const QString& key : financeIconKeys()) glyphs << financeIconName(key);
    EXPECT_EQ(glyphs, (QStringList{"account_balance_wallet", "account_balance", "credit_card", "savings",
                                   "person_outline", "groups", "home", "directions_car", "work_outline", "category",
                                   "outlined_flag", "star_outline"}));
    // Key matching is exact: a capital letter or a trailing space is enough to lose the glyph.
    for (const char* other : {"", "Wallet", "wallet ", "unknown"}) {
        EXPECT_EQ(financeIconName(QString::fromLatin1(other)), "label_outline") << other;
    }
    EXPECT_FALSE(financeIcon("bank").isNull());
}

TEST(FinanceStyleTest, FinancialValueColorFollowsTheSign) {
    const ui::KitTheme& theme = ui::KitTheme::current();
    EXPECT_EQ(financialValueColor(nullptr, -1), theme.error);
    // The smallest 64-bit value has no positive counterpart, so code that negated the amount to
    // find its sign would overflow here.
    EXPECT_EQ(financialValueColor(nullptr, std::numeric_limits<qint64>::min()), theme.error);
    EXPECT_EQ(financialValueColor(nullptr, 0), theme.outline);
    EXPECT_EQ(financialValueColor(nullptr, 1), theme.onSurface);

    // A theme without an outline colour: the context's text colour at zero.
    ui::KitTheme noOutline = ui::KitTheme::lightDefault();
    // An invalid QColor stands for a theme that leaves the outline unset, which sends the zero
    // case to the widget's palette.
    noOutline.outline = QColor();
    ui::KitTheme::setCurrent(noOutline);
    QWidget context;
    QPalette palette = context.palette();
    palette.setColor(QPalette::WindowText, QColor(0xFF101010u));
    context.setPalette(palette);
    EXPECT_EQ(financialValueColor(&context, 0), QColor(0xFF101010u));
    // Without this, later tests in the same process would run with the theme that has no outline.
    ui::KitTheme::setCurrent(ui::KitTheme::lightDefault());
}

}  // namespace
}  // namespace fenmor
