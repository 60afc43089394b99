#pragma once
// Amount text: minor units (two decimals) to display text and typed text back
// to minor units. Follows DisplaySettings::useArabicDigits at every call.

#include <QString>
#include <QtGlobal>

namespace fenmor {

class Money final {
public:
    Money() = delete;

    // "1,234.56 EGP": grouped thousands, two decimals, a blank and the currency
    // as given (the currency is never localized).
    static QString format(qint64 amount, const QString& currency);
    // The number text of format() without a currency: "-1,234.56".
    static QString decimal(qint64 amount);
    // "-1234.56": ASCII digits, two decimals, no grouping and no currency,
    // whatever the display settings say; for files and for texts that must
    // read the same in every setting.
    static QString plainDecimal(qint64 amount);
    // Every ASCII digit replaced by the Arabic-Indic digit of the same value.
    static QString localizeDigits(const QString& text);
    // Every Arabic-Indic or Extended Arabic-Indic digit replaced by the ASCII
    // digit of the same value; everything else kept.
    static QString westernDigits(const QString& text);
    // Reads a typed amount in Western, Arabic-Indic or Extended Arabic-Indic
    // digits into minor units. Fails with FormatError "Invalid monetary amount"
    // or "Monetary amount is too large". Zero and negative amounts are read;
    // the callers decide whether they may be saved.
    static qint64 parse(const QString& text);
};

}  // namespace fenmor
