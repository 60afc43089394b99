#pragma once
// The one way amounts, counts, dates and names reach the screen. Each piece
// is wrapped in a Unicode isolate, so that it keeps its own reading direction
// beside text in the other script: an amount stays "-15.00 EGP" on an Arabic
// page, and a date after an Arabic wallet name stays "2026-11-04 19:28" in an
// English row. The isolates are invisible; the digits, separators and date
// styles are those of Money and DateText, which they follow at every call.
// Typed and stored forms never go through here: Money::parse reads what the
// user types, and the ledger keeps integers and ISO text.

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QtGlobal>

#include "core/utc_time.h"

namespace fenmor {

class DisplayText final {
public:
    DisplayText() = delete;

    // Money::format of the amount, left to right as one piece.
    static QString amount(qint64 amount, const QString& currency);
    // Money::decimal of the amount (no currency), left to right as one piece.
    static QString decimal(qint64 amount);
    // A whole number in the digits of the setting, thousands grouped as in
    // amounts ("1,234" or "١٬٢٣٤"), left to right as one piece.
    static QString count(qint64 value);
    // A number kept in units of its last decimal place (15 with one place is
    // 1.5), written as count() writes whole numbers with the decimal
    // separator of amounts ("1,234.5" or "١٬٢٣٤٫٥"); `places` from 1 to 9.
    static QString fraction(qint64 scaled, int places);
    // A number as its text holds it ("014" stays "014"), in the digits of the
    // setting, left to right as one piece.
    static QString digits(const QString& text);

    // DateText::format and DateText::time, left to right as one piece.
    static QString date(QDate day);
    static QString date(UtcTime instant, bool time = false);
    static QString date(const QDateTime& value, bool time = false);
    static QString date(const LocalDateTime& value, bool time = false);
    static QString time(UtcTime instant);
    // localTimestampText (year-month-day, the seconds, a point and the
    // milliseconds, with the microseconds when they are not zero) in the
    // digits of the setting, every digit of it, as one left-to-right piece:
    // "2026-12-17 08:22:32.797307". The date style does not apply.
    static QString timestamp(UtcTime instant);
    static QString time(const LocalDateTime& value);
    // The parts of a date the charts label their periods with, in the order
    // and digits of the date style: a month ("2026-03", or "03/2026" in the
    // two styles with slashes) and a day of a month ("03-07", "07/03" in
    // "dmy", "03/07" in "mdy").
    static QString month(QDate day);
    static QString dayAndMonth(QDate day);

    // Two pieces read one after the other: a period from its first to its
    // last day ("2026-12-01 — 2026-12-31") and an amount out of another
    // ("25.00 EGP / 20.00 EGP"), as a paragraph of the page's direction, so
    // that the first piece stands where reading starts: at the left on an
    // English page, at the right on an Arabic one.
    static QString period(QDate first, QDate last, Qt::LayoutDirection direction);
    static QString amountOf(qint64 part, qint64 whole, const QString& currency, Qt::LayoutDirection direction);

    // A name or other text typed by someone, in the direction of its own
    // first letter whatever surrounds it.
    static QString name(const QString& text);
    // Text that reads left to right whatever surrounds it (codes, paths).
    static QString leftToRight(const QString& text);
    // The text as a paragraph of the page's direction. A label takes its
    // direction from the first letter outside an isolate; a text made only of
    // isolated pieces has none, so it is given the page's own mark.
    static QString inDirection(const QString& text, Qt::LayoutDirection direction);
};

}  // namespace fenmor
