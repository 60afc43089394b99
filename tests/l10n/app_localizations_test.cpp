#include "l10n/app_localizations.h"

#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>
#include <vector>

#include "core/errors.h"

namespace fenmor {
namespace {

// Every row of the text tables, read from the same tables the catalogues are
// built from, with a call of the member for plain texts. A constant table
// rather than a function that fills a list: one function with a statement
// per row took over a minute to compile under the sanitizers.
struct TextRow {
    const char* name;
    QString english;
    QString arabic;
    QString (*call)(const AppLocalizations&);  // null for texts with values
    int valueCount;                            // 0 for plain texts
};

struct TextTableRow {
    const char* name;
    const char16_t* english;
    const char16_t* arabic;
    QString (*call)(const AppLocalizations&);
    const char* arguments;
};

// clang-format off
constexpr TextTableRow textTable[] = {
#define FENMOR_TEXT(name, english, arabic) \
    {#name, u"" english, u"" arabic, [](const AppLocalizations& t) { return t.name(); }, nullptr},
#define FENMOR_TEXT_ARGS(name, params, english, arabic, ...) {#name, u"" english, u"" arabic, nullptr, #__VA_ARGS__},
#include "l10n/texts/all.inc"
#undef FENMOR_TEXT
#undef FENMOR_TEXT_ARGS
};
// clang-format on

int countValues(const char* arguments) { return int(QString::fromLatin1(arguments).split(u',').size()); }

std::vector<TextRow> allRows() {
    std::vector<TextRow> rows;
    for (const TextTableRow& row : textTable) {
        rows.push_back({row.name, QString::fromUtf16(row.english), QString::fromUtf16(row.arabic), row.call,
                        row.arguments ? countValues(row.arguments) : 0});
    }
    return rows;
}

// Letters only: an English label may show what Arabic-Indic digits look like
// ("Arabic digits (١٢٣)").
bool hasArabicLetter(const QString& text) {
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c.unicode() >= 0x0600 && c.unicode() <= 0x06FF && c.isLetter(); });
}

QSet<QString> placeholders(const QString& text) {
    QSet<QString> found;
    static const QRegularExpression marker(QStringLiteral("%\\d+"));
    for (auto it = marker.globalMatch(text); it.hasNext();) found.insert(it.next().captured());
    return found;
}

TEST(AppLocalizationsTest, EveryTableRowHasBothLanguagesAndBothCataloguesReturnTheirColumn) {
    const AppLocalizationsEn en;
    const AppLocalizationsAr ar;
    const auto rows = allRows();
    ASSERT_FALSE(rows.empty());
    for (const TextRow& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(row.english.trimmed().isEmpty());
        EXPECT_FALSE(row.arabic.trimmed().isEmpty());
        // A swapped pair of columns or an untranslated row shows here.
        EXPECT_FALSE(hasArabicLetter(row.english));
        EXPECT_TRUE(hasArabicLetter(row.arabic));
        EXPECT_NE(row.english, row.arabic);
        if (row.call) {
            EXPECT_EQ(row.call(en), row.english);
            EXPECT_EQ(row.call(ar), row.arabic);
        } else {
            // Both patterns take every value once, numbered from %1.
            QSet<QString> expected;
            for (int i = 1; i <= row.valueCount; ++i) expected.insert(QStringLiteral("%%1").arg(i));
            EXPECT_EQ(placeholders(row.english), expected);
            EXPECT_EQ(placeholders(row.arabic), expected);
        }
    }
}

TEST(AppLocalizationsTest, NoTextWritesADigitOfItsOwnSoEveryNumberFollowsTheDigitSetting) {
    // A number is a value the caller formats in the chosen digits; only the
    // two choices of that setting show what each style looks like.
    const QSet<QString> digitSamples{QStringLiteral("settingsWesternDigits"), QStringLiteral("settingsArabicDigits")};
    static const QRegularExpression digit(QStringLiteral("[0-9\\x{0660}-\\x{0669}\\x{06F0}-\\x{06F9}]"));
    static const QRegularExpression marker(QStringLiteral("%\\d+"));
    for (const TextRow& row : allRows()) {
        if (digitSamples.contains(QString::fromLatin1(row.name))) continue;
        SCOPED_TRACE(row.name);
        for (const QString& text : {row.english, row.arabic}) {
            EXPECT_FALSE(QString(text).remove(marker).contains(digit)) << text.toStdString();
        }
    }
}

TEST(AppLocalizationsTest, ArabicSaysOneThingOneWayEverywhere) {
    // A confirming button the English calls "OK" reads the same in every
    // picker and dialog.
    QSet<QString> ok;
    for (const TextRow& row : allRows()) {
        if (row.english == QStringLiteral("OK")) ok.insert(row.arabic);
    }
    EXPECT_EQ(ok, QSet<QString>{QString::fromUtf8("موافق")});
    // The tanwin of an accusative ending in alif sits on the letter before
    // the alif ("تلقائيًا", "إنفاقًا"), never on the alif itself.
    const QString onAlif = QString::fromUtf8("\u0627\u064B");
    for (const TextRow& row : allRows()) {
        EXPECT_FALSE(row.arabic.contains(onAlif)) << row.name << ": " << row.arabic.toStdString();
    }
}

TEST(AppLocalizationsTest, TextsWithValuesFillThemInOnePass) {
    const AppLocalizationsEn en;
    const AppLocalizationsAr ar;
    EXPECT_EQ(en.tourStepOfTotal(QStringLiteral("2"), QStringLiteral("7")), QStringLiteral("Step 2 of 7"));
    EXPECT_EQ(ar.tourStepOfTotal(QStringLiteral("٢"), QStringLiteral("٧")), QStringLiteral("الخطوة ٢ من ٧"));
    // A value holding a marker is not filled again.
    EXPECT_EQ(en.tourStepOfTotal(QStringLiteral("%2"), QStringLiteral("x")), QStringLiteral("Step %2 of x"));
}

TEST(AppLocalizationsTest, CorrectedArabicForOwnMoney) {
    const AppLocalizationsAr ar;
    EXPECT_EQ(ar.myMoney(), QStringLiteral("أموالي"));
    EXPECT_EQ(ar.personalFunds(), QStringLiteral("أموالي الشخصية"));
}

TEST(AppLocalizationsTest, LanguageNameAndDirection) {
    const AppLocalizationsEn en;
    const AppLocalizationsAr ar;
    EXPECT_EQ(en.localeName(), QStringLiteral("en"));
    EXPECT_FALSE(en.isArabic());
    EXPECT_EQ(en.direction(), Qt::LeftToRight);
    EXPECT_EQ(ar.localeName(), QStringLiteral("ar"));
    EXPECT_TRUE(ar.isArabic());
    EXPECT_EQ(ar.direction(), Qt::RightToLeft);
}

TEST(LookupAppLocalizationsTest, SupportedLocalesIgnoreRegionAndCase) {
    const struct {
        const char* locale;
        const char* expected;
    } cases[] = {
        {"ar", "ar"}, {"ar_EG", "ar"}, {"ar-SA", "ar"}, {"AR", "ar"}, {"en", "en"}, {"en_US", "en"}, {"en-GB", "en"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        const QString name = QString::fromLatin1(c.locale);
        const QString expected = QString::fromLatin1(c.expected);
        const auto byText = lookupAppLocalizations(name);
        const auto byLocale = lookupAppLocalizations(QLocale(name));
        EXPECT_EQ(byText->localeName(), expected);
        EXPECT_EQ(byLocale->localeName(), expected);
        const bool arabic = expected == QStringLiteral("ar");
        EXPECT_EQ(dynamic_cast<const AppLocalizationsAr*>(byText.get()) != nullptr, arabic);
        EXPECT_EQ(dynamic_cast<const AppLocalizationsEn*>(byText.get()) != nullptr, !arabic);
    }
}

TEST(LookupAppLocalizationsTest, UnsupportedLocalesFailNamingTheLocale) {
    const QString prefix = QStringLiteral("AppLocalizations.delegate failed to load unsupported locale ");
    const auto expectFailure = [&](auto&& lookup, const QString& named) {
        try {
            lookup();
            ADD_FAILURE() << "no error for " << named.toStdString();
        } catch (const ArgumentError& error) {
            EXPECT_TRUE(error.message().startsWith(prefix)) << error.what();
            EXPECT_TRUE(error.message().contains(u'"' + named + u'"')) << error.what();
        }
    };
    for (const char* text : {"fr", "fr_FR", "arb", "e", ""}) {
        const QString name = QString::fromLatin1(text);
        expectFailure([&] { lookupAppLocalizations(name); }, name);
    }
    expectFailure([] { lookupAppLocalizations(QLocale(QLocale::French, QLocale::France)); }, QStringLiteral("fr"));
    // QLocale reads the withdrawn code "iw" as Hebrew.
    expectFailure([] { lookupAppLocalizations(QLocale(QStringLiteral("iw"))); }, QStringLiteral("he"));
    expectFailure([] { lookupAppLocalizations(QLocale::c()); }, QStringLiteral("C"));
}

TEST(ActiveAppLocalizationsTest, FollowsTheChosenLocaleAndFallsBackToEnglish) {
    const AppLocalizations& initial = AppLocalizations::active();
    EXPECT_EQ(initial.localeName(), QStringLiteral("en"));  // nothing chose a language yet
    const AppLocalizations& arabic = AppLocalizations::setActive(QLocale(QStringLiteral("ar_EG")));
    EXPECT_TRUE(arabic.isArabic());
    EXPECT_EQ(&AppLocalizations::active(), &arabic);
    EXPECT_EQ(AppLocalizations::active().direction(), Qt::RightToLeft);

    // A French platform locale shows English, left to right.
    const AppLocalizations& english = AppLocalizations::setActive(QLocale(QStringLiteral("fr_FR")));
    EXPECT_EQ(english.localeName(), QStringLiteral("en"));
    EXPECT_EQ(AppLocalizations::active().direction(), Qt::LeftToRight);
    // The earlier catalogue is still alive and still Arabic.
    EXPECT_EQ(arabic.save(), QStringLiteral("حفظ"));

    AppLocalizations::setActive(QLocale(initial.localeName()));
}

}  // namespace
}  // namespace fenmor
