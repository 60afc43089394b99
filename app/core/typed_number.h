#pragma once
// What a user types in a whole-number field (a reminder's lead days): the
// keyboard may give Western, Arabic-Indic (U+0660..U+0669) or Eastern
// Arabic-Indic (U+06F0..U+06F9) digits, as in amounts (Money::parse) and
// PINs. Every such field reads its text through here, so they all take the
// same digits; the stored form is always Western digits.

#include <QString>
#include <QtGlobal>
#include <optional>

namespace fenmor {

class TypedNumber final {
public:
    TypedNumber() = delete;

    // The text trimmed, every Arabic-Indic or Eastern Arabic-Indic digit as
    // the Western digit of the same value and everything else kept: "٠١٤"
    // gives "014".
    static QString western(const QString& typed);
    // A whole number: after western(), an optional sign and digits only.
    // None for anything else (blank, "1.5", "1e3", "12 days", an overflow).
    static std::optional<qint64> whole(const QString& typed);
    // A whole number in Western digits exactly as stored: an optional sign
    // and digits only, nothing trimmed or converted.
    static std::optional<qint64> westernWhole(const QString& text);
};

}  // namespace fenmor
