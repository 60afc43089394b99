/*
 * Checks how resolveAppearance turns the stored settings and the platform's locale into digits,
 * theme mode, locale, date style and accent. The settings are optional texts, and the tables cover
 * absent, known and unknown values. The tests share no state.
 */
#include <gtest/gtest.h>

#include "ui/fenmor_app.h"

namespace fenmor {
namespace {

// Keeps null and empty apart: null becomes an absent setting, "" a present one. The digit table
// needs both, since an absent format follows the language while "" gives Western digits.
std::optional<QString> text(const char* value) {
    return value ? std::optional<QString>(QString::fromUtf8(value)) : std::nullopt;
}

// The number format decides first. Only when it is absent or "system" does the language count, and
// only when that is absent or "system" too does the platform. So "system" with "en" on an Arabic
// platform gives Western digits.
TEST(AppearanceTest, DigitsFollowTheNumberFormatAndTheLanguageShown) {
    struct Row {
        const char* numberFormat;
        const char* language;
        QLocale::Language platform;
        bool arabicDigits;
    };
    const Row rows[] = {
        {nullptr, nullptr, QLocale::Arabic, true},  // absent means "system": the platform speaks Arabic
        {"system", "system", QLocale::Arabic, true},
        {"system", "en", QLocale::Arabic, false},  // English chosen on an Arabic system
        {"system", "ar", QLocale::English, true},
        {"system", nullptr, QLocale::French, false},
        {"arabic", "en", QLocale::English, true},  // Arabic-Indic digits with English texts
        {"arabic", nullptr, QLocale::French, true},
        {"western", "ar", QLocale::Arabic, false},  // anything else means Western digits
        {"", "ar", QLocale::Arabic, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.numberFormat ? row.numberFormat : "<none>") + " / " +
                     (row.language ? row.language : "<none>"));
        AppearanceSettings settings;
        settings.numberFormat = text(row.numberFormat);
        settings.language = text(row.language);
        EXPECT_EQ(resolveAppearance(settings, QLocale(row.platform)).arabicDigits, row.arabicDigits);
    }
}

// An unknown theme falls back to the system mode, and the match is case-sensitive: "Dark" is
// unknown.
TEST(AppearanceTest, ThemeModeLocaleDateStyleAndAccent) {
    const QLocale platform(QLocale::English);
    struct ThemeRow {
        const char* theme;
        ThemeMode mode;
    };
    for (const ThemeRow& row :
         {ThemeRow{nullptr, ThemeMode::system}, ThemeRow{"light", ThemeMode::light}, ThemeRow{"dark", ThemeMode::dark},
          ThemeRow{"blue", ThemeMode::system}, ThemeRow{"Dark", ThemeMode::system}}) {
        AppearanceSettings settings;
        settings.theme = text(row.theme);
        EXPECT_EQ(resolveAppearance(settings, platform).themeMode, row.mode) << (row.theme ? row.theme : "<none>");
    }

    AppearanceSettings none;
    const Appearance defaults = resolveAppearance(none, platform);
    EXPECT_FALSE(defaults.locale.has_value()) << "absent language follows the platform";
    EXPECT_EQ(defaults.dateStyle, DateStyle::iso);
    EXPECT_EQ(defaults.accent.rgba(), 0xFF177E71u);

    AppearanceSettings chosen;
    chosen.language = QStringLiteral("ar");
    chosen.dateFormat = QStringLiteral("dmy");
    // Stored as hexadecimal text with the alpha byte first, the same order rgba() returns, so the
    // two can be compared digit by digit.
    chosen.accentColor = QStringLiteral("0xFF1E88E5");
    const Appearance applied = resolveAppearance(chosen, platform);
    ASSERT_TRUE(applied.locale.has_value());
    EXPECT_EQ(applied.locale->language(), QLocale::Arabic);
    EXPECT_EQ(applied.dateStyle, DateStyle::dmy);
    EXPECT_EQ(applied.accent.rgba(), 0xFF1E88E5u);

    // "system" must give no locale at all, just as an absent language does, rather than a copy of
    // the platform's.
    chosen.language = QStringLiteral("system");
    EXPECT_FALSE(resolveAppearance(chosen, platform).locale.has_value());
}

}  // namespace
}  // namespace fenmor
