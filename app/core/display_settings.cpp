#include "core/display_settings.h"

namespace fenmor {

namespace {

bool& arabicDigits() {
    static bool on = false;
    return on;
}

QString& currentDateStyle() {
    static QString style = QStringLiteral("iso");
    return style;
}

}  // namespace

bool DisplaySettings::useArabicDigits() { return arabicDigits(); }

void DisplaySettings::setUseArabicDigits(bool on) { arabicDigits() = on; }

QString DisplaySettings::dateStyle() { return currentDateStyle(); }

void DisplaySettings::setDateStyle(const QString& style) {
    const bool known = style == QLatin1String("dmy") || style == QLatin1String("mdy");
    currentDateStyle() = known ? style : QStringLiteral("iso");
}

}  // namespace fenmor
