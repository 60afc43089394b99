#pragma once
// The two process-wide display settings that amounts and dates follow. The
// root application sets them from the stored number and date formats each
// time it rebuilds; Money and DateText read them on every call, so text built
// afterwards follows the new values. Set and read on the UI thread only.

namespace fenmor {

// How a date is written: 2026-03-05 (iso), 05/03/2026 (dmy) or 03/05/2026 (mdy).
enum class DateStyle { iso, dmy, mdy };

class DisplaySettings final {
public:
    DisplaySettings() = delete;

    // Arabic-Indic digits and the Arabic decimal and thousands separators; off until set.
    static bool useArabicDigits();
    static void setUseArabicDigits(bool on);

    // iso until set.
    static DateStyle dateStyle();
    static void setDateStyle(DateStyle style);
};

}  // namespace fenmor
