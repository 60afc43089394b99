#pragma once
// Sets the process-wide display settings for one test and puts the previous
// values back afterwards, so no test leaks its digit or date style. The date
// style is given as the setting stores it and read as the application reads it.

#include <QString>

#include "core/display_settings.h"
#include "core/setting_keys.h"

namespace fenmor::testing {

class DisplaySettingsScope {
public:
    explicit DisplaySettingsScope(bool arabicDigits, const QString& dateStyle = QStringLiteral("iso"))
        : arabicDigits_(DisplaySettings::useArabicDigits()), dateStyle_(DisplaySettings::dateStyle()) {
        DisplaySettings::setUseArabicDigits(arabicDigits);
        DisplaySettings::setDateStyle(dateStyleFrom(dateStyle));
    }
    ~DisplaySettingsScope() {
        DisplaySettings::setUseArabicDigits(arabicDigits_);
        DisplaySettings::setDateStyle(dateStyle_);
    }
    DisplaySettingsScope(const DisplaySettingsScope&) = delete;
    DisplaySettingsScope& operator=(const DisplaySettingsScope&) = delete;

private:
    bool arabicDigits_;
    DateStyle dateStyle_;
};

}  // namespace fenmor::testing
