// Typed amounts: Money::parse reads whatever the user types into an amount
// field. Besides not crashing, what it accepts must be an amount in range
// that formats back to text reading the same amount, in either digit style.
// The first eight bytes, read as a number, also go through the formatters.

#include <QString>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "core/display_settings.h"
#include "core/errors.h"
#include "core/money.h"
#include "fuzz_support.h"

namespace {

using fenmor::DisplaySettings;
using fenmor::FormatError;
using fenmor::Money;

constexpr qint64 kLargest = 1000000000000LL;

std::optional<qint64> parsed(const QString& text) {
    try {
        return Money::parse(text);
    } catch (const FormatError&) {
        return std::nullopt;
    }
}

void check(bool condition, const char* what) {
    if (!condition) {
        qFatal("money_text: %s", what);
    }
}

void checkRoundTrip(qint64 amount) {
    for (const bool arabic : {false, true}) {
        DisplaySettings::setUseArabicDigits(arabic);
        const QString text = Money::decimal(amount);
        const QString withCurrency = Money::format(amount, QStringLiteral("EGP"));
        check(withCurrency == text + QStringLiteral(" EGP"), "format is decimal plus the currency");
        const std::optional<qint64> back = parsed(text);
        if (amount >= -kLargest && amount <= kLargest) {
            check(back == amount, "a formatted amount in range reads back as itself");
        } else {
            check(!back, "a formatted amount out of range is refused");
        }
    }
    DisplaySettings::setUseArabicDigits(false);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fenmor::fuzz::initializeProcess(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (const std::optional<qint64> amount = parsed(text)) {
        check(*amount >= -kLargest && *amount <= kLargest, "a read amount is within 10^12 minor units");
        checkRoundTrip(*amount);
    }
    if (size >= sizeof(std::int64_t)) {
        std::int64_t amount = 0;
        std::memcpy(&amount, data, sizeof amount);
        checkRoundTrip(amount);
        Money::localizeDigits(text);
    }
    return 0;
}
