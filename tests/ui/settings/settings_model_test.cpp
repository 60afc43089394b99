// The settings page's rules without a window: which item each drop-down
// shows for absent, known and unknown stored values, the wallet and
// category fallbacks, the checked accent swatch and the crash-report switch.

#include <gtest/gtest.h>

#include <QLocale>

#include "core/display_settings_scope.h"
#include "support/shown_text.h"
#include "ui/settings/settings_screen_model.h"

namespace fenmor {
namespace {

// Checks the settings model functions by feeding them stored values and comparing the row index,
// label or text they give back. The helper here both supplies the English strings and makes
// English the active language, so tests that switch to Arabic call it again to switch back. The
// drop-down tests build a list of choices first and then look up which of them a stored value
// shows. The remaining tests cover swatches, the crash switch, saved tags, the integrity report
// and the cleanup line.
const AppLocalizations& english() { return AppLocalizations::setActive(QLocale(QStringLiteral("en"))); }

// Builds the choices for the key and looks the stored value up among them, as the two functions
// are meant to be combined. A negative index means there is nothing to show and becomes an empty
// string, so the list is never indexed with it.
QString shownLabel(const QString& key, const std::optional<QString>& stored) {
    const QList<SettingChoice> choices = settingChoices(english(), key);
    const int index = shownChoiceIndex(choices, stored);
    return index < 0 ? QString() : choices[index].label;
}

TEST(SettingsModel, FixedDropDownsShowTheStoredItemOrTheKeysDefault) {
    struct Case {
        QString key;
        std::optional<QString> stored;
        const char* shown;
    };
    // Absent, empty and unlisted values all end on the key's default, which need not be called
    // System: a stored JPY is not among the currencies, so EGP is shown, and a stored first day of
    // 2 shows Monday.
    const Case cases[] = {
        {settings_keys::theme, std::nullopt, "System"},
        {settings_keys::theme, QStringLiteral("dark"), "Dark"},
        {settings_keys::theme, QStringLiteral("Dark"), "System"},  // compared exactly
        {settings_keys::theme, QStringLiteral("sepia"), "System"},
        {settings_keys::language, std::nullopt, "System"},
        {settings_keys::language, QStringLiteral("ar"), "العربية"},  // in its own language
        {settings_keys::language, QStringLiteral("fr"), "System"},
        {settings_keys::numberFormat, QStringLiteral("arabic"), "Arabic digits (\u0661\u0662\u0663)"},
        {settings_keys::numberFormat, QString(), "System"},
        {settings_keys::dateFormat, std::nullopt, "YYYY-MM-DD"},
        {settings_keys::dateFormat, QStringLiteral("mdy"), "MM/DD/YYYY"},
        {settings_keys::currency, std::nullopt, "EGP"},
        {settings_keys::currency, QStringLiteral("SAR"), "SAR"},
        {settings_keys::currency, QStringLiteral("JPY"), "EGP"},
        {settings_keys::firstDayWeek, std::nullopt, "Monday"},
        {settings_keys::firstDayWeek, QStringLiteral("6"), "Saturday"},
        {settings_keys::firstDayWeek, QStringLiteral("2"), "Monday"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shownLabel(c.key, c.stored), QString::fromUtf8(c.shown))
            << c.key.toStdString() << " " << c.stored.value_or(QStringLiteral("<absent>")).toStdString();
    }
    // The accent colour has no drop-down list, and looking anything up in an empty list gives -1,
    // the case the label helper guards against.
    EXPECT_TRUE(settingChoices(english(), settings_keys::accentColor).isEmpty());
    EXPECT_EQ(shownChoiceIndex({}, QStringLiteral("x")), -1);
}

// Pins the stored strings and their order, since the list comparison is sensitive to both.
// Changing one of these values would make settings already stored under it fall back to the
// default.
TEST(SettingsModel, StoredValuesOfTheFixedDropDownsAreTheOnesTheRestOfTheAppReads) {
    auto values = [](const QString& key) {
        QStringList out;
        for (const SettingChoice& c : settingChoices(english(), key)) out << c.value;
        return out;
    };
    EXPECT_EQ(values(settings_keys::theme), (QStringList{"system", "light", "dark"}));
    EXPECT_EQ(values(settings_keys::language), (QStringList{"system", "en", "ar"}));
    EXPECT_EQ(values(settings_keys::numberFormat), (QStringList{"system", "western", "arabic"}));
    EXPECT_EQ(values(settings_keys::dateFormat), (QStringList{"iso", "dmy", "mdy"}));
    EXPECT_EQ(values(settings_keys::currency), (QStringList{"EGP", "USD", "EUR", "SAR"}));
    EXPECT_EQ(values(settings_keys::firstDayWeek), (QStringList{"1", "6", "7"}));
    // Arabic labels, same values.
    const auto arabic =
        settingChoices(AppLocalizations::setActive(QLocale(QStringLiteral("ar"))), settings_keys::firstDayWeek);
    // The Arabic choices are already held in their own list, so English can be made active again
    // before their label is checked.
    english();
    // Index 2 is the row whose stored value is 7, the third of 1, 6 and 7.
    EXPECT_EQ(arabic[2].label, QStringLiteral("الأحد"));
}

TEST(SettingsModel, EachLanguageIsNamedInItselfWhicheverLanguageIsShown) {
    for (const char* shown : {"en", "ar"}) {
        SCOPED_TRACE(shown);
        const QList<SettingChoice> languages =
            settingChoices(AppLocalizations::setActive(QLocale(QString::fromLatin1(shown))), settings_keys::language);
        ASSERT_EQ(languages.size(), 3);
        EXPECT_EQ(languages[1].label, QStringLiteral("English"));
        EXPECT_EQ(languages[2].label, QStringLiteral("العربية"));
    }
    // The last pass leaves Arabic active, so English is set again for whatever runs next.
    english();
}

TEST(SettingsModel, DefaultWalletFallsBackToTheFirstListedWalletAndCategoryToNone) {
    Wallet cash;
    cash.id = QStringLiteral("w-cash");
    cash.name = QStringLiteral("Cash");
    Wallet bank;
    bank.id = QStringLiteral("w-bank");
    bank.name = QStringLiteral("Bank");
    const auto wallets = walletChoices(english(), {cash, bank});
    EXPECT_EQ(shownWalletIndex(wallets, QStringLiteral("w-bank")), 1);
    // An id that matches no listed wallet shows the first one, just as an absent setting does;
    // only an empty wallet list gives -1.
    EXPECT_EQ(shownWalletIndex(wallets, QStringLiteral("w-from-a-paired-device")), 0);
    EXPECT_EQ(shownWalletIndex(wallets, std::nullopt), 0);
    EXPECT_EQ(shownWalletIndex({}, QStringLiteral("w-bank")), -1);

    Category food;
    food.id = QStringLiteral("c-food");
    food.name = QStringLiteral("Food");
    Category old;
    old.id = QStringLiteral("c-old");
    old.name = QStringLiteral("Old");
    old.active = false;
    const auto categories = categoryChoices(english(), {food, old});
    // Two categories make three rows, because the None row comes first and shifts each category
    // down by one. The inactive one is listed too, at index 2.
    ASSERT_EQ(categories.size(), 3);
    // No default: a new expense starts without a category, not with all of them.
    EXPECT_EQ(categories[0], (SettingChoice{QString(), QStringLiteral("None")}));
    EXPECT_EQ(shownCategoryIndex(categories, QStringLiteral("c-old")), 2);  // archived stays shown
    EXPECT_EQ(shownCategoryIndex(categories, QStringLiteral("c-gone")), 0);
    EXPECT_EQ(shownCategoryIndex(categories, QString()), 0);
    // With no categories the None row is still there, so the fallback is 0 and not the -1 that an
    // empty wallet list gives.
    EXPECT_EQ(shownCategoryIndex(categoryChoices(english(), {}), QStringLiteral("c-food")), 0);
}

TEST(SettingsModel, AccentSwatchAndCrashSwitchCompareTheStoredTextExactly) {
    // An absent value checks the first swatch, the same one as its stored text does. Text that
    // matches no swatch gives -1, so unlike the drop-downs there is no fallback to the default.
    EXPECT_EQ(checkedAccentIndex(std::nullopt), 0);
    EXPECT_EQ(checkedAccentIndex(QStringLiteral("0xFF177E71")), 0);
    EXPECT_EQ(checkedAccentIndex(QStringLiteral("0xFF777777")), 7);
    EXPECT_EQ(checkedAccentIndex(QStringLiteral("0xff3e6fa8")), -1);
    EXPECT_EQ(checkedAccentIndex(QStringLiteral("not a colour")), -1);

    EXPECT_TRUE(crashReportsOn(QStringLiteral("true")));
    // Only the exact text "true" turns reports on; absent, differently cased or numeric values
    // leave them off.
    for (const std::optional<QString>& off :
         {std::optional<QString>{}, std::optional<QString>{QStringLiteral("True")},
          std::optional<QString>{QStringLiteral("false")}, std::optional<QString>{QStringLiteral("1")}}) {
        EXPECT_FALSE(crashReportsOn(off));
    }
}

TEST(SettingsModel, SavedTagsOpenSortedAndSaveTrimmedUniqueInTypedOrder) {
    // The sort is case-sensitive, with capitals first: Food comes before car, although c precedes
    // f in the alphabet.
    EXPECT_EQ(savedTagsText({QStringLiteral("rent"), QStringLiteral("Food"), QStringLiteral("car")}),
              QStringLiteral("Food, car, rent"));
    EXPECT_EQ(savedTagsText({}), QString());
    // Splitting at the commas gives food, Food, an empty piece, food again and a lone line break.
    // Trimming empties the last one, empty pieces are dropped and the repeated food is kept once,
    // while Food counts as a different tag.
    EXPECT_EQ(savedTagsFrom(QStringLiteral(" food , Food,, food ,\n")),
              (QStringList{QStringLiteral("food"), QStringLiteral("Food")}));
    EXPECT_TRUE(savedTagsFrom(QString()).isEmpty());
    EXPECT_TRUE(savedTagsFrom(QStringLiteral(" , ,")).isEmpty());
}

TEST(SettingsModel, IntegrityTextAndCleanupLine) {
    const AppLocalizations& t = english();
    EXPECT_EQ(integrityReportText(t, {}), QStringLiteral("All financial records verified."));
    IntegrityReport bad;
    bad.issues = {QStringLiteral("Wallets contain mixed currencies")};
    bad.missingAttachments = {QStringLiteral("Missing attachment for entry e1")};
    EXPECT_EQ(integrityReportText(t, bad), QStringLiteral("Issues were found:\nWallets contain mixed currencies\n"
                                                          "Missing attachment for entry e1"));
    // Running totals that differ are an issue of their own, named after the others.
    bad.runningTotalsDiffer = true;
    EXPECT_EQ(integrityReportText(t, bad).split(QLatin1Char('\n')).value(2), t.integrityTotalsDiffer());
    IntegrityReport totalsOnly;
    totalsOnly.runningTotalsDiffer = true;
    EXPECT_EQ(integrityReportText(t, totalsOnly), QStringLiteral("Issues were found:\n") + t.integrityTotalsDiffer());

    // The count and the size in the digits of the setting, whatever the
    // language; the size in bytes below a kilobyte, in kilobytes below a
    // megabyte, and in megabytes from there, its unit in the language shown.
    struct Case {
        // Set independently of the language, so Arabic text with Western digits and English text
        // with Arabic digits are both covered.
        bool arabicDigits;
        const char* language;
        AttachmentCleanupResult found;
        const char* ending;
    };
    // Units step by 1024: 1572864 / 1048576 is 1.5 MB, and 2970 / 1024 is 2.9 KB. Bytes are shown
    // whole, the larger units with one decimal. The LL suffix matters because 1048576 times 12345
    // is about 12.9 billion, too large for a 32-bit int.
    const Case cases[] = {
        {false, "en", {.count = 3, .bytes = 1572864}, "Unused files found: [[3]] \u2022 [[1.5]] MB"},
        {false, "en", {.count = 1, .bytes = 1}, "Unused files found: [[1]] \u2022 [[1]] B"},
        {false, "en", {.count = 1, .bytes = 1023}, ": [[1]] \u2022 [[1,023]] B"},
        {false, "en", {.count = 1, .bytes = 1024}, ": [[1]] \u2022 [[1.0]] KB"},
        {false, "en", {.count = 2, .bytes = 2970}, ": [[2]] \u2022 [[2.9]] KB"},
        {false, "en", {.count = 1, .bytes = 52429}, ": [[1]] \u2022 [[51.2]] KB"},
        // 1023.99 KB would round to 1,024.0 KB: a megabyte by then.
        {false, "en", {.count = 1, .bytes = 1048575}, ": [[1]] \u2022 [[1.0]] MB"},
        {false, "en", {.count = 1234, .bytes = 1048576LL * 12345}, ": [[1,234]] \u2022 [[12,345.0]] MB"},
        {false, "ar", {.count = 12, .bytes = 1048576 * 3}, ": [[12]] \u2022 [[3.0]] ميجابايت"},
        {true, "ar", {.count = 12, .bytes = 1572864}, ": [[١٢]] \u2022 [[١٫٥]] ميجابايت"},
        {true, "ar", {.count = 2, .bytes = 2970}, ": [[٢]] \u2022 [[٢٫٩]] كيلوبايت"},
        {true, "ar", {.count = 1, .bytes = 700}, ": [[١]] \u2022 [[٧٠٠]] بايت"},
        {true, "en", {.count = 1234, .bytes = 1048576LL * 12345}, ": [[١٬٢٣٤]] \u2022 [[١٢٬٣٤٥٫٠]] MB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ending);
        // Lives until the end of the pass, so the digit setting covers both the line being built
        // and the expected text made by shownText.
        const testing::DisplaySettingsScope digits(c.arabicDigits);
        const QString line =
            unusedAttachmentsLine(AppLocalizations::setActive(QLocale(QString::fromLatin1(c.language))), c.found);
        english();
        // Only the end of the line is compared, which lets most cases leave out the wording before
        // the count.
        EXPECT_TRUE(line.endsWith(testing::shownText(c.ending))) << line.toStdString();
    }
}

}  // namespace
}  // namespace fenmor
