#pragma once
// The two process-wide display settings that amounts and dates follow. The
// root application sets them from the stored number and date formats each
// time it rebuilds; Money and DateText read them on every call, so text built
// afterwards follows the new values. Set and read on the UI thread only.

#include <QString>

namespace fenmor {

class DisplaySettings final {
public:
    DisplaySettings() = delete;

    // Arabic-Indic digits and the Arabic decimal and thousands separators; off until set.
    static bool useArabicDigits();
    static void setUseArabicDigits(bool on);

    // "iso", "dmy" or "mdy"; any other value counts as "iso", which is also the start value.
    static QString dateStyle();
    static void setDateStyle(const QString& style);
};

}  // namespace fenmor
