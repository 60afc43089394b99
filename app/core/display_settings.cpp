/*
 * Keeps both settings as function-local statics handed out by reference, so each getter and setter
 * pair shares one variable that holds its default from first use.
 */
#include "core/display_settings.h"

namespace fenmor {

namespace {

bool& arabicDigits() {
    static bool on = false;
    return on;
}

DateStyle& currentDateStyle() {
    static DateStyle style = DateStyle::iso;
    return style;
}

}  // namespace

bool DisplaySettings::useArabicDigits() { return arabicDigits(); }

void DisplaySettings::setUseArabicDigits(bool on) { arabicDigits() = on; }

DateStyle DisplaySettings::dateStyle() { return currentDateStyle(); }

void DisplaySettings::setDateStyle(DateStyle style) { currentDateStyle() = style; }

}  // namespace fenmor
