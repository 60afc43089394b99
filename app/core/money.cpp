#include "core/money.h"

#include <cstdint>

#include "core/display_settings.h"
#include "core/errors.h"

namespace fenmor {

namespace {

constexpr char16_t kArabicIndicZero = u'\u0660';
constexpr char16_t kExtendedArabicIndicZero = u'\u06F0';
constexpr char16_t kArabicDecimalSeparator = u'\u066B';
constexpr char16_t kArabicThousandsSeparator = u'\u066C';

// Largest integer part, and largest total in minor units, that parse() accepts.
constexpr qint64 kMaxIntegerPart = 10000000000LL;
constexpr qint64 kMaxMinorUnits = 1000000000000LL;

[[noreturn]] void invalidAmount() { throw FormatError(QStringLiteral("Invalid monetary amount")); }
[[noreturn]] void amountTooLarge() { throw FormatError(QStringLiteral("Monetary amount is too large")); }

bool isAsciiDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

// Decides what commas mean: with a "." present, or with more than one comma,
// or with three or more characters behind a single comma, commas group
// thousands and are dropped; a single comma with at most two characters
// behind it is the decimal point.
QString resolveCommas(QString text) {
    const qsizetype commas = text.count(QLatin1Char(','));
    if (commas == 0) return text;
    if (!text.contains(QLatin1Char('.')) && commas == 1) {
        const qsizetype at = text.indexOf(QLatin1Char(','));
        if (text.size() - at - 1 <= 2) {
            text[at] = QLatin1Char('.');
            return text;
        }
    }
    text.remove(QLatin1Char(','));
    return text;
}

// The amount without its sign, taken unsigned so that the most negative
// amount has one.
std::uint64_t magnitudeOf(qint64 amount) {
    return amount < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(amount) : static_cast<std::uint64_t>(amount);
}

}  // namespace

QString Money::format(qint64 amount, const QString& currency) {
    const bool arabic = DisplaySettings::useArabicDigits();
    const std::uint64_t magnitude = magnitudeOf(amount);
    const QString major = QString::number(magnitude / 100);
    const QString minor = QString::number(magnitude % 100).rightJustified(2, QLatin1Char('0'));
    const QChar groupSeparator = arabic ? QChar(kArabicThousandsSeparator) : QLatin1Char(',');

    QString text;
    text.reserve(major.size() + major.size() / 3 + 4 + currency.size());
    if (amount < 0) text += QLatin1Char('-');
    for (qsizetype i = 0; i < major.size(); ++i) {
        if (i > 0 && (major.size() - i) % 3 == 0) text += groupSeparator;
        text += major[i];
    }
    text += arabic ? QChar(kArabicDecimalSeparator) : QLatin1Char('.');
    text += minor;
    if (arabic) text = localizeDigits(text);
    text += QLatin1Char(' ');
    text += currency;
    return text;
}

QString Money::decimal(qint64 amount) {
    QString text = format(amount, QString());
    text.chop(1);  // the blank that separates the currency
    return text;
}

QString Money::plainDecimal(qint64 amount) {
    const std::uint64_t magnitude = magnitudeOf(amount);
    const auto cents = static_cast<int>(magnitude % 100);
    QString text;
    if (amount < 0) text += QLatin1Char('-');
    text += QString::number(magnitude / 100);
    text += QLatin1Char('.');
    text += QLatin1Char(static_cast<char>('0' + cents / 10));
    text += QLatin1Char(static_cast<char>('0' + cents % 10));
    return text;
}

QString Money::localizeDigits(const QString& text) {
    QString result = text;
    for (QChar& c : result) {
        if (isAsciiDigit(c)) c = QChar(static_cast<char16_t>(kArabicIndicZero + (c.unicode() - u'0')));
    }
    return result;
}

QString Money::westernDigits(const QString& text) {
    QString result = text;
    for (QChar& c : result) {
        const char16_t u = c.unicode();
        if (u >= kArabicIndicZero && u <= kArabicIndicZero + 9) {
            c = QLatin1Char(static_cast<char>('0' + (u - kArabicIndicZero)));
        } else if (u >= kExtendedArabicIndicZero && u <= kExtendedArabicIndicZero + 9) {
            c = QLatin1Char(static_cast<char>('0' + (u - kExtendedArabicIndicZero)));
        }
    }
    return result;
}

qint64 Money::parse(const QString& input) {
    QString text = input.trimmed();
    text.replace(QChar(kArabicDecimalSeparator), QLatin1Char('.'));
    text.remove(QChar(kArabicThousandsSeparator));
    text.remove(QLatin1Char(' '));
    text = resolveCommas(westernDigits(text));

    // Shape: optional "-", one or more ASCII digits, optionally "." and one or
    // two digits. Only ASCII digits count: other scripts' digits are refused.
    qsizetype pos = 0;
    const bool negative = text.startsWith(QLatin1Char('-'));
    if (negative) ++pos;
    const qsizetype integerStart = pos;
    while (pos < text.size() && isAsciiDigit(text[pos])) ++pos;
    const qsizetype integerEnd = pos;
    if (integerEnd == integerStart) invalidAmount();
    const bool hasFraction = pos < text.size() && text[pos] == QLatin1Char('.');
    const qsizetype fractionStart = pos + 1;
    if (hasFraction) {
        ++pos;
        while (pos < text.size() && isAsciiDigit(text[pos])) ++pos;
        const qsizetype fractionDigits = pos - fractionStart;
        if (fractionDigits < 1 || fractionDigits > 2) invalidAmount();
    }
    if (pos != text.size()) invalidAmount();

    // Read digit by digit and stop as soon as the limit is passed, so an
    // integer part of any length is "too large" rather than an overflow.
    qint64 integerPart = 0;
    for (qsizetype i = integerStart; i < integerEnd; ++i) {
        integerPart = integerPart * 10 + (text[i].unicode() - u'0');
        if (integerPart > kMaxIntegerPart) amountTooLarge();
    }
    qint64 fraction = 0;
    if (hasFraction) {
        const QString digits = text.mid(fractionStart).leftJustified(2, QLatin1Char('0'));
        fraction = (digits[0].unicode() - u'0') * 10 + (digits[1].unicode() - u'0');
    }
    const qint64 total = integerPart * 100 + fraction;
    if (total > kMaxMinorUnits) amountTooLarge();
    return negative ? -total : total;
}

}  // namespace fenmor
