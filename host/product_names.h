#pragma once
// The program's name in its two languages, as the window title shows it.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace fenmor::host {

// Compared byte for byte with what the application asks for...
inline constexpr char kEnglishProductNameUtf8[] = "Fenmor";
inline constexpr char kArabicProductNameUtf8[] = "\xD9\x81\xD9\x86\xD9\x85\xD9\x88\xD8\xB1";  // فنمور
// ...and shown from the host's own copy.
inline QString englishProductName() { return QString::fromUtf8(kEnglishProductNameUtf8); }
inline QString arabicProductName() { return QString::fromUtf8(kArabicProductNameUtf8); }

// Whether the user's interface languages, most preferred first (as
// QLocale::uiLanguages gives them), pick Arabic: the first language the
// program has a name in, Arabic or English, decides; neither is English.
bool prefersArabic(const QStringList& uiLanguages);

// The window's title before the application sets its own: the product name
// in the user's interface language.
QString initialWindowTitle(const QStringList& uiLanguages);

}  // namespace fenmor::host
