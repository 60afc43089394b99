/*
 * Measures the text up to its terminator or the limit, then decodes it unit by unit and appends
 * each code point as UTF-8, giving up with an empty string at the first unpaired surrogate.
 */
#include "wide_text.h"

namespace fenmor::host {

namespace {

bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The caller rules out lone surrogates first; the three-byte branch would encode them like any
// other value.
void appendUtf8(std::string& out, char32_t point) {
    if (point < 0x80) {
        out += char(point);
    } else if (point < 0x800) {
        out += char(0xC0 | (point >> 6));
        out += char(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        out += char(0xE0 | (point >> 12));
        out += char(0x80 | ((point >> 6) & 0x3F));
        out += char(0x80 | (point & 0x3F));
    } else {
        out += char(0xF0 | (point >> 18));
        out += char(0x80 | ((point >> 12) & 0x3F));
        out += char(0x80 | ((point >> 6) & 0x3F));
        out += char(0x80 | (point & 0x3F));
    }
}

}  // namespace

std::string wideToUtf8(const char16_t* text) {
    if (!text) return {};
    std::size_t length = 0;
    while (length < kWideTextLimit && text[length] != 0) ++length;

    std::string out;
    // One unit yields at most three bytes and a surrogate pair four, so the string never has to
    // grow.
    out.reserve(length * 3);
    for (std::size_t i = 0; i < length; ++i) {
        const char16_t unit = text[i];
        if (isHighSurrogate(unit)) {
            // A pair cut off by the limit is as unpaired as one with no partner.
            if (i + 1 >= length || !isLowSurrogate(text[i + 1])) return {};
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, written as F0 9F 98 80.
            const char32_t point = 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00);
            appendUtf8(out, point);
            ++i;
        } else if (isLowSurrogate(unit)) {
            return {};
        } else {
            appendUtf8(out, unit);
        }
    }
    return out;
}

}  // namespace fenmor::host
