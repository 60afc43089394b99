/*
 * Turns dates and times into display text by reducing each input to one LocalDateTime and writing
 * its fields in the current date style. A QDateTime gives its own fields unchanged, while a
 * UtcTime first goes through LocalCalendar, so only the latter is converted to the local zone. The
 * text is put together in Western digits, and the digit setting is applied once, as the last step.
 */
#include "core/date_text.h"

#include "core/display_settings.h"
#include "core/money.h"

namespace fenmor {

namespace {

// The sign stays outside the padding, so -5 at width 4 becomes "-0005". Widening to qint64 before
// negating keeps the smallest int from overflowing.
QString pad(int value, int width) {
    const QString digits =
        QString::number(value < 0 ? -static_cast<qint64>(value) : value).rightJustified(width, QLatin1Char('0'));
    return value < 0 ? QLatin1Char('-') + digits : digits;
}

QString localized(const QString& text) {
    return DisplaySettings::useArabicDigits() ? Money::localizeDigits(text) : text;
}

QString hoursAndMinutes(const LocalDateTime& value) {
    return pad(value.hour, 2) + QLatin1Char(':') + pad(value.minute, 2);
}

LocalDateTime fieldsOf(const QDateTime& value) {
    const QDate date = value.date();
    const QTime time = value.time();
    return {date.year(), date.month(), date.day(), time.hour(), time.minute(), time.second(), time.msec() * 1000};
}

}  // namespace

QString DateText::format(const LocalDateTime& value, bool time) {
    const QString year = pad(value.year, 4);
    const QString month = pad(value.month, 2);
    const QString day = pad(value.day, 2);
    const QLatin1Char slash('/');
    const QLatin1Char dash('-');
    QString text;
    switch (DisplaySettings::dateStyle()) {
        case DateStyle::dmy: text = day + slash + month + slash + year; break;
        case DateStyle::mdy: text = month + slash + day + slash + year; break;
        case DateStyle::iso: text = year + dash + month + dash + day; break;
    }
    // Added before localized() runs, so the clock's digits follow the same setting as the date's.
    if (time) text += QLatin1Char(' ') + hoursAndMinutes(value);
    return localized(text);
}

QString DateText::format(const QDateTime& value, bool time) { return format(fieldsOf(value), time); }

QString DateText::format(UtcTime value, bool time) { return format(LocalCalendar::toLocal(value), time); }

QString DateText::time(const LocalDateTime& value) { return localized(hoursAndMinutes(value)); }

QString DateText::time(const QDateTime& value) { return time(fieldsOf(value)); }

QString DateText::time(UtcTime value) { return time(LocalCalendar::toLocal(value)); }

}  // namespace fenmor
