/*
 * Builds pieces of screen text from Money, DateText or the number helpers here and closes each in
 * a direction isolate. Numbers go straight to leftToRight(), dates and times pass through
 * datePiece() first, and name() lets the text's first strong letter choose the direction. No built
 * text is kept, so a changed setting shows up in the next call. period() and amountOf() join two
 * finished pieces and then put a direction mark in front of the whole.
 */
#include "core/display_text.h"

#include <cstdint>

#include "core/date_text.h"
#include "core/display_settings.h"
#include "core/money.h"
#include "core/timestamp_text.h"

namespace fenmor {

namespace {

constexpr QChar kLeftToRightIsolate(u'\u2066');
constexpr QChar kFirstStrongIsolate(u'\u2068');
constexpr QChar kPopDirectionalIsolate(u'\u2069');
constexpr char16_t kArabicThousandsSeparator = u'\u066C';
constexpr char16_t kArabicDecimalSeparator = u'\u066B';

// The closing character is added here for both kinds of isolate; left open, an isolate would run
// on to the end of the paragraph and take in text appended later. The two extra reserved places
// are for this pair.
QString isolated(QChar opening, const QString& text) {
    QString result;
    result.reserve(text.size() + 2);
    result += opening;
    result += text;
    result += kPopDirectionalIsolate;
    return result;
}

QString twoDigits(int value) { return QString::number(value).rightJustified(2, QLatin1Char('0')); }

QString localized(const QString& text) {
    return DisplaySettings::useArabicDigits() ? Money::localizeDigits(text) : text;
}

// A date or time in one left-to-right piece. Arabic-Indic digits are numbers
// of the right-to-left kind: between two of them a blank or a "-" would turn
// the piece around ("09:07 05-03-2026"), so each is followed by a
// left-to-right mark. Western digits need none.
QString datePiece(QString text) {
    // Slashes, colons and points need no mark: the bidirectional algorithm counts a single one
    // between two Arabic-Indic digits as part of the number. A blank or "-" is not treated so, and
    // "2026-03-05 09:07" therefore takes three marks.
    if (DisplaySettings::useArabicDigits()) {
        const QString marked = QStringLiteral(" \u200E");
        text.replace(QLatin1Char(' '), marked);
        text.replace(QLatin1Char('-'), QStringLiteral("-\u200E"));
    }
    return DisplayText::leftToRight(text);
}

}  // namespace

QString DisplayText::amount(qint64 amount, const QString& currency) {
    return leftToRight(Money::format(amount, currency));
}

QString DisplayText::decimal(qint64 amount) { return leftToRight(Money::decimal(amount)); }

namespace {

// The magnitude's digits with its thousands grouped, the sign before them.
QString grouped(bool negative, std::uint64_t magnitude, bool arabic) {
    const QString digits = QString::number(magnitude);
    QString text;
    text.reserve(digits.size() + digits.size() / 3 + 1);
    if (negative) text += QLatin1Char('-');
    for (qsizetype i = 0; i < digits.size(); ++i) {
        // Groups are counted from the right end: "1234567" has 6 digits left at index 1 and 3 at
        // index 4, giving "1,234,567". Index 0 is skipped so that "123" does not start with a
        // separator.
        if (i > 0 && (digits.size() - i) % 3 == 0) text += arabic ? QChar(kArabicThousandsSeparator) : QLatin1Char(',');
        text += digits[i];
    }
    return text;
}

// Negating in unsigned arithmetic is defined for the smallest qint64 too, whose magnitude
// 9223372036854775808 does not fit in a qint64.
std::uint64_t magnitudeOf(qint64 value) {
    return value < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
}

}  // namespace

QString DisplayText::count(qint64 value) {
    const bool arabic = DisplaySettings::useArabicDigits();
    const QString text = grouped(value < 0, magnitudeOf(value), arabic);
    return leftToRight(arabic ? Money::localizeDigits(text) : text);
}

QString DisplayText::fraction(qint64 scaled, int places) {
    // A value outside the range is clamped, not rejected, which keeps the unit between 10 and
    // 1000000000.
    places = qBound(1, places, 9);
    const bool arabic = DisplaySettings::useArabicDigits();
    std::uint64_t unit = 1;
    for (int i = 0; i < places; ++i) unit *= 10;
    const std::uint64_t magnitude = magnitudeOf(scaled);
    // The sign comes from the scaled value, not from the quotient: -5 with two places has quotient
    // 0 and must still read "-0.05".
    QString text = grouped(scaled < 0, magnitude / unit, arabic);
    text += arabic ? QChar(kArabicDecimalSeparator) : QLatin1Char('.');
    // Padding restores the zeros the remainder loses: 1205 with two places leaves 5, written "05"
    // after "12".
    text += QString::number(magnitude % unit).rightJustified(places, QLatin1Char('0'));
    return leftToRight(arabic ? Money::localizeDigits(text) : text);
}

QString DisplayText::digits(const QString& text) { return leftToRight(localized(text)); }

QString DisplayText::date(QDate day) { return date(LocalDateTime::of(day)); }

QString DisplayText::date(UtcTime instant, bool time) { return datePiece(DateText::format(instant, time)); }

QString DisplayText::date(const QDateTime& value, bool time) { return datePiece(DateText::format(value, time)); }

QString DisplayText::date(const LocalDateTime& value, bool time) { return datePiece(DateText::format(value, time)); }

QString DisplayText::time(UtcTime instant) { return datePiece(DateText::time(instant)); }

QString DisplayText::time(const LocalDateTime& value) { return datePiece(DateText::time(value)); }

QString DisplayText::timestamp(UtcTime instant) { return datePiece(localized(localTimestampText(instant))); }

QString DisplayText::month(QDate day) {
    const QString month = twoDigits(day.month());
    const QString year = QString::number(day.year()).rightJustified(4, QLatin1Char('0'));
    const bool iso = DisplaySettings::dateStyle() == DateStyle::iso;
    return datePiece(localized(iso ? year + QLatin1Char('-') + month : month + QLatin1Char('/') + year));
}

QString DisplayText::dayAndMonth(QDate day) {
    const QString month = twoDigits(day.month());
    const QString dayOfMonth = twoDigits(day.day());
    QString text;
    switch (DisplaySettings::dateStyle()) {
        case DateStyle::dmy: text = dayOfMonth + QLatin1Char('/') + month; break;
        case DateStyle::mdy: text = month + QLatin1Char('/') + dayOfMonth; break;
        case DateStyle::iso: text = month + QLatin1Char('-') + dayOfMonth; break;
    }
    return datePiece(localized(text));
}

QString DisplayText::name(const QString& text) { return isolated(kFirstStrongIsolate, text); }

QString DisplayText::period(QDate first, QDate last, Qt::LayoutDirection direction) {
    // The dash stays outside both isolates and has no direction of its own, so the paragraph
    // direction set by inDirection() decides on which side each date stands.
    return inDirection(date(first) + QStringLiteral(" \u2014 ") + date(last), direction);
}

QString DisplayText::amountOf(qint64 part, qint64 whole, const QString& currency, Qt::LayoutDirection direction) {
    return inDirection(amount(part, currency) + QStringLiteral(" / ") + amount(whole, currency), direction);
}

QString DisplayText::inDirection(const QString& text, Qt::LayoutDirection direction) {
    return QChar(direction == Qt::RightToLeft ? u'\u200F' : u'\u200E') + text;
}

QString DisplayText::leftToRight(const QString& text) { return isolated(kLeftToRightIsolate, text); }

}  // namespace fenmor
