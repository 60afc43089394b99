#pragma once
// Texts as the screen gets them, written with brackets for their isolates.

#include <QString>

namespace fenmor::testing {

// "[[...]]" reads left to right whatever surrounds it (amounts, dates,
// counts); "{{...}}" takes the direction of its own first letter (names).
inline QString shownText(QString text) {
    text.replace(QStringLiteral("[["), QString(QChar(u'\u2066')));
    text.replace(QStringLiteral("{{"), QString(QChar(u'\u2068')));
    text.replace(QStringLiteral("]]"), QString(QChar(u'\u2069')));
    text.replace(QStringLiteral("}}"), QString(QChar(u'\u2069')));
    return text;
}
inline QString shownText(const char* utf8) { return shownText(QString::fromUtf8(utf8)); }

}  // namespace fenmor::testing
