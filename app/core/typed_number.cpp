/*
 * Reads whole numbers in two stages: western() trims and converts the digits, then westernWhole()
 * checks and adds them up, giving nullopt for unfit text.
 */
#include "core/typed_number.h"

#include <limits>

#include "core/money.h"

namespace fenmor {

QString TypedNumber::western(const QString& typed) { return Money::westernDigits(typed.trimmed()); }

std::optional<qint64> TypedNumber::whole(const QString& typed) { return westernWhole(western(typed)); }

std::optional<qint64> TypedNumber::westernWhole(const QString& text) {
    qsizetype index = 0;
    bool negative = false;
    if (index < text.size() && (text[index] == QLatin1Char('+') || text[index] == QLatin1Char('-'))) {
        negative = text[index] == QLatin1Char('-');
        ++index;
    }
    // Empty text or a sign alone.
    if (index == text.size()) return std::nullopt;
    // Gathered as a negative number, so that the lowest value fits too.
    constexpr qint64 lowest = std::numeric_limits<qint64>::min();
    qint64 value = 0;
    for (; index < text.size(); ++index) {
        const char16_t unit = text[index].unicode();
        if (unit < u'0' || unit > u'9') return std::nullopt;
        const int digit = unit - u'0';
        // Division rounds toward zero, so this refuses exactly the digits that would pass the
        // lowest value: after -922337203685477580, 8 still fits and 9 does not.
        if (value < (lowest + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        // Its positive counterpart does not fit in 64 bits.
        if (value == lowest) return std::nullopt;
        value = -value;
    }
    return value;
}

}  // namespace fenmor
