#include "l10n/file_size_text.h"

#include "core/display_text.h"

namespace fenmor {

QString fileSizeText(const AppLocalizations& texts, qint64 bytes) {
    constexpr qint64 kilobyte = 1024;
    constexpr qint64 megabyte = kilobyte * kilobyte;
    bytes = qMax<qint64>(bytes, 0);
    if (bytes < kilobyte) return texts.sizeBytes(DisplayText::count(bytes));
    // Tenths, rounded half up; a size that would read 1024.0 KB is a megabyte.
    const qint64 kilobyteTenths = (bytes * 10 + kilobyte / 2) / kilobyte;
    if (kilobyteTenths < 1024 * 10) return texts.sizeKilobytes(DisplayText::fraction(kilobyteTenths, 1));
    return texts.sizeMegabytes(DisplayText::fraction((bytes * 10 + megabyte / 2) / megabyte, 1));
}

}  // namespace fenmor
