/*
 * Turns the text tables into the member bodies of both catalogues and decides which catalogue a
 * caller gets. The shared English and Arabic objects are built on first use; setActive() stores a
 * pointer to one of them and active() reads it. The lookup functions leave that pointer alone:
 * they create a catalogue the caller owns, and throw for any other language.
 */
#include "l10n/app_localizations.h"

#include <QStringView>
#include <atomic>
#include <type_traits>

#include "core/errors.h"

namespace fenmor {

namespace {

// Fills %1, %2, ... of a pattern in one pass. Values must already be text:
// QString::arg with two integers would read the second as a field width.
template <typename... Values>
QString fill(const QString& pattern, const Values&... values) {
    static_assert((std::is_convertible_v<const Values&, QStringView> && ...),
                  "values embedded in a text are finished text; format numbers before passing them");
    return pattern.arg(QStringView(values)...);
}

// A function-local static is built once, even when threads race to the first call, and is not
// replaced afterwards, so references to it outlast a change of language.
const AppLocalizationsEn& english() {
    static const AppLocalizationsEn catalogue;
    return catalogue;
}

const AppLocalizationsAr& arabic() {
    static const AppLocalizationsAr catalogue;
    return catalogue;
}

// Null until the first setActive(), which active() reads as English.
std::atomic<const AppLocalizations*> activeCatalogue{nullptr};

[[noreturn]] void failUnsupported(const QString& localeText) {
    throw ArgumentError(
        QStringLiteral("AppLocalizations.delegate failed to load unsupported locale \"%1\".").arg(localeText));
}

std::unique_ptr<AppLocalizations> forLanguageCode(const QString& code) {
    if (code == QStringLiteral("ar")) return std::make_unique<AppLocalizationsAr>();
    if (code == QStringLiteral("en")) return std::make_unique<AppLocalizationsEn>();
    return nullptr;
}

}  // namespace

#define FENMOR_TEXT(name, english, arabic) \
    QString AppLocalizationsEn::name() const { return QStringLiteral(english); }
// The trailing arguments reach fill() in row order: tourStepOfTotal with "3" and "12" turns "Step
// %1 of %2" into "Step 3 of 12".
#define FENMOR_TEXT_ARGS(name, params, english, arabic, ...) \
    QString AppLocalizationsEn::name params const { return fill(QStringLiteral(english), __VA_ARGS__); }
#include "l10n/texts/all.inc"
#undef FENMOR_TEXT
#undef FENMOR_TEXT_ARGS

#define FENMOR_TEXT(name, english, arabic) \
    QString AppLocalizationsAr::name() const { return QStringLiteral(arabic); }
#define FENMOR_TEXT_ARGS(name, params, english, arabic, ...) \
    QString AppLocalizationsAr::name params const { return fill(QStringLiteral(arabic), __VA_ARGS__); }
#include "l10n/texts/all.inc"
#undef FENMOR_TEXT
#undef FENMOR_TEXT_ARGS

const AppLocalizations& AppLocalizations::active() noexcept {
    const AppLocalizations* current = activeCatalogue.load();
    return current ? *current : english();
}

QString AppLocalizations::ownLanguageName(const QString& code) {
    if (code == QLatin1String("en")) return english().settingsLanguageEnglish();
    if (code == QLatin1String("ar")) return arabic().settingsLanguageArabic();
    return code;
}

const AppLocalizations& AppLocalizations::setActive(const QLocale& locale) noexcept {
    // The cast gives both branches a common type, since neither catalogue class converts to the
    // other. Only the language counts: ar_EG selects Arabic, fr_FR English.
    const AppLocalizations& chosen =
        locale.language() == QLocale::Arabic ? static_cast<const AppLocalizations&>(arabic()) : english();
    activeCatalogue.store(&chosen);
    return chosen;
}

std::unique_ptr<AppLocalizations> lookupAppLocalizations(const QLocale& locale) {
    // QLocale has already replaced withdrawn language codes ("iw") by their
    // current ones ("he"); a locale it could not place is the C locale.
    if (locale.language() != QLocale::C) {
        // French yields "fr", for which forLanguageCode() returns null, so control goes on to the
        // throw.
        if (auto catalogue = forLanguageCode(QLocale::languageToCode(locale.language()))) return catalogue;
        failUnsupported(locale.bcp47Name());
    }
    failUnsupported(QStringLiteral("C"));
}

std::unique_ptr<AppLocalizations> lookupAppLocalizations(const QString& localeName) {
    // No withdrawn language code stands for Arabic or English, so the language
    // part is compared as written.
    qsizetype end = 0;
    while (end < localeName.size() && localeName[end] != u'_' && localeName[end] != u'-') ++end;
    // "en-US" is cut at index 2 to "en", and "AR" becomes "ar". An empty name gives an empty code
    // and ends in the throw.
    const QString code = localeName.left(end).toLower();
    if (auto catalogue = forLanguageCode(code)) return catalogue;
    failUnsupported(localeName);
}

}  // namespace fenmor
