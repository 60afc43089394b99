#pragma once
// Sets the process-wide display settings for one test and puts the previous
// values back afterwards, so no test leaks its digit or date style.

#include <QString>

#include "core/display_settings.h"

namespace fenmor::testing {

class DisplaySettingsScope {
public:
    explicit DisplaySettingsScope(bool arabicDigits, const QString& dateStyle = QStringLiteral("iso"))
        : arabicDigits_(DisplaySettings::useArabicDigits()), dateStyle_(DisplaySettings::dateStyle()) {
        DisplaySettings::setUseArabicDigits(arabicDigits);
        DisplaySettings::setDateStyle(dateStyle);
    }
    ~DisplaySettingsScope() {
        DisplaySettings::setUseArabicDigits(arabicDigits_);
        DisplaySettings::setDateStyle(dateStyle_);
    }
    DisplaySettingsScope(const DisplaySettingsScope&) = delete;
    DisplaySettingsScope& operator=(const DisplaySettingsScope&) = delete;

private:
    bool arabicDigits_;
    QString dateStyle_;
};

}  // namespace fenmor::testing
