#pragma once
// The catalogue of every user-visible text, in English and Arabic.
//
// How the texts are kept
// ----------------------
// The texts live in tables, one file per area under l10n/texts/ (common.inc,
// tour.inc, errors.inc, ...), listed in l10n/texts/all.inc. Each row holds the
// member name, the English text and the Arabic text:
//
//   FENMOR_TEXT(save, "Save", "حفظ")
//
// A text that embeds values lists its parameters, then both patterns, then the
// arguments that fill %1, %2, ... in that order:
//
//   FENMOR_TEXT_ARGS(tourStepOfTotal, (const QString& step, const QString& total),
//                    "Step %1 of %2", "الخطوة %1 من %2", step, total)
//
// Embedded values are finished text. The caller formats numbers and amounts
// (with the active digit style) before passing them, so a catalogue never
// decides which digits a sentence shows. All values are substituted in one
// pass, so a value that itself contains "%2" is left as it is.
//
// The tables are expanded three times from the same rows: below as the pure
// virtual members of AppLocalizations and the overrides of the two languages,
// and in app_localizations.cpp as the bodies that return the English or the
// Arabic column. Adding a text is adding a row; adding an area is a new .inc
// file and one include line in all.inc.
//
// Which catalogue is active
// -------------------------
// The root application decides the language from the setting `language` and
// calls AppLocalizations::setActive; views read AppLocalizations::active().
// Both catalogues are process-wide objects without state, so a reference from
// active() stays valid after the language changes (it then names the old
// language; a view re-reads active() when it rebuilds). Services that pick a
// language of their own call lookupAppLocalizations.

#include <QLocale>
#include <QString>
#include <Qt>
#include <memory>

namespace fenmor {

class AppLocalizations {
public:
    virtual ~AppLocalizations() = default;
    AppLocalizations(const AppLocalizations&) = delete;
    AppLocalizations& operator=(const AppLocalizations&) = delete;

    // "en" or "ar".
    const QString& localeName() const noexcept { return localeName_; }
    bool isArabic() const noexcept { return arabic_; }
    // Right to left for Arabic, left to right for English.
    Qt::LayoutDirection direction() const noexcept { return arabic_ ? Qt::RightToLeft : Qt::LeftToRight; }

    // The catalogue of the language the application shows; English until the
    // root application sets one.
    static const AppLocalizations& active() noexcept;
    // Makes the catalogue of `locale` the active one and returns it. A locale
    // whose language has no catalogue gets the English one, as the toolkit's
    // own locale resolution falls back to English.
    static const AppLocalizations& setActive(const QLocale& locale) noexcept;
    // The name of the language "en" or "ar" written in that language itself,
    // whichever is active, as a list to choose a language from shows it:
    // "English", "العربية". Any other code comes back as it is.
    static QString ownLanguageName(const QString& code);

#define FENMOR_TEXT(name, english, arabic) virtual QString name() const = 0;
#define FENMOR_TEXT_ARGS(name, params, english, arabic, ...) virtual QString name params const = 0;
#include "l10n/texts/all.inc"
#undef FENMOR_TEXT
#undef FENMOR_TEXT_ARGS

protected:
    explicit AppLocalizations(const QString& localeName)
        : localeName_(localeName), arabic_(localeName == QStringLiteral("ar")) {}

private:
    QString localeName_;
    bool arabic_;
};

class AppLocalizationsEn final : public AppLocalizations {
public:
    AppLocalizationsEn() : AppLocalizations(QStringLiteral("en")) {}

#define FENMOR_TEXT(name, english, arabic) QString name() const override;
#define FENMOR_TEXT_ARGS(name, params, english, arabic, ...) QString name params const override;
#include "l10n/texts/all.inc"
#undef FENMOR_TEXT
#undef FENMOR_TEXT_ARGS
};

class AppLocalizationsAr final : public AppLocalizations {
public:
    AppLocalizationsAr() : AppLocalizations(QStringLiteral("ar")) {}

#define FENMOR_TEXT(name, english, arabic) QString name() const override;
#define FENMOR_TEXT_ARGS(name, params, english, arabic, ...) QString name params const override;
#include "l10n/texts/all.inc"
#undef FENMOR_TEXT
#undef FENMOR_TEXT_ARGS
};

// A new catalogue for the language of `locale`: Arabic for language code "ar",
// English for "en"; region and script are ignored. Any other language fails
// with an ArgumentError whose message begins "AppLocalizations.delegate failed
// to load unsupported locale" and names the locale in double quotes.
std::unique_ptr<AppLocalizations> lookupAppLocalizations(const QLocale& locale);
// The same for a locale written as text ("ar", "ar_EG", "en-US"); the language
// code is the part before the first "_" or "-", read without regard to case.
std::unique_ptr<AppLocalizations> lookupAppLocalizations(const QString& localeName);

}  // namespace fenmor
