// Stored and received times: UtcTime::parse reads the ISO-8601 texts of the
// ledger file, of backups and of sync peers. Whatever it accepts must write
// back (toIsoText) as text that reads as the same instant, and must format
// for display (DateText) in every date style and digit style.

#include <QString>
#include <cstdint>
#include <optional>

#include "core/date_text.h"
#include "core/display_settings.h"
#include "core/utc_time.h"
#include "fuzz_support.h"

namespace {

using fenmor::DateStyle;
using fenmor::DateText;
using fenmor::DisplaySettings;
using fenmor::UtcTime;

void check(bool condition, const char* what, const QString& text) {
    if (!condition) {
        qFatal("date_text: %s: %s", what, qPrintable(text));
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fenmor::fuzz::initializeProcess(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::optional<UtcTime> instant = UtcTime::tryParse(text);
    if (!instant) {
        return 0;
    }
    const QString iso = instant->toIsoText();
    check(UtcTime::tryParse(iso) == instant, "the written form reads back as the same instant", text);
    check(UtcTime::tryParse(instant->toIsoTextMillis()) == UtcTime::fromMillis(instant->millis()),
          "the millisecond form reads back as the same millisecond", text);
    for (const bool arabic : {false, true}) {
        DisplaySettings::setUseArabicDigits(arabic);
        for (const DateStyle style : {DateStyle::iso, DateStyle::dmy, DateStyle::mdy}) {
            DisplaySettings::setDateStyle(style);
            DateText::format(*instant, true);
            DateText::time(*instant);
        }
    }
    DisplaySettings::setUseArabicDigits(false);
    DisplaySettings::setDateStyle(DateStyle::iso);
    return 0;
}
