/*
 * Checks the function that recognises an ELF file cut short from its first bytes and its size. A
 * helper builds tiny headers in both widths and both byte orders, each describing one segment, and
 * a table pairs them with file sizes that do or do not hold that segment. The last test repeats
 * the check on a real library, whole and cut to a third.
 */
#include <QFile>
#include <QtEndian>
#include <gtest/gtest.h>

#include "library_image.h"

namespace fenmor::host {
namespace {

// A minimal ELF header with one loadable segment at `offset` of `length` bytes.
QByteArray elfWithSegment(bool wide, bool bigEndian, quint64 offset, quint64 length) {
    // Room for the file header and one segment entry, nothing more: 120 bytes in the 64-bit form
    // and 84 in the 32-bit form. The segment's own content is never present.
    QByteArray bytes(wide ? 64 + 56 : 52 + 32, '\0');
    bytes[0] = '\x7f';
    bytes[1] = 'E';
    bytes[2] = 'L';
    bytes[3] = 'F';
    bytes[4] = wide ? 2 : 1;
    bytes[5] = bigEndian ? 2 : 1;
    // Writes `size` bytes of `value` starting at `at`, lowest byte first, or mirrored for
    // big-endian. Writing 56 in two bytes at 54 puts it in byte 54, or in byte 55 when big-endian.
    const auto put = [&](int at, quint64 value, int size) {
        for (int i = 0; i < size; ++i) {
            bytes[at + (bigEndian ? size - 1 - i : i)] = char((value >> (8 * i)) & 0xFF);
        }
    };
    // The segment table starts right behind the header. Its fields lie at different places in the
    // two widths, hence the separate branches.
    const int table = wide ? 64 : 52;
    if (wide) {
        put(32, table, 8);
        put(54, 56, 2);
        put(56, 1, 2);
        put(table, 1, 4);  // a loadable segment
        put(table + 8, offset, 8);
        put(table + 32, length, 8);
    } else {
        put(28, table, 4);
        put(42, 32, 2);
        put(44, 1, 2);
        put(table, 1, 4);
        put(table + 4, offset, 4);
        put(table + 16, length, 4);
    }
    return bytes;
}

TEST(LibraryImageTest, RefusesAnElfFileCutShortBeforeTheLoaderMapsIt) {
    struct Row {
        const char* name;
        QByteArray head;
        // Given apart from `head`, so 120 bytes of header can stand for a file of 4096 bytes.
        qint64 fileSize;
        bool refused;
    };
    const QByteArray wide = elfWithSegment(true, false, 0, 4096);
    const QByteArray narrow = elfWithSegment(false, false, 0, 4096);
    const QByteArray bigEndian = elfWithSegment(true, true, 0, 4096);
    // A segment ending exactly at the file's end is accepted: 0 + 4096 fits 4096 but not 4095. In
    // the row that wraps around, 16 plus the length overflows 64 bits and comes to 7, which a
    // plain sum would accept as lying within 4096.
    const Row rows[] = {
        {"segment within the file", wide, 4096, false},
        {"segment one byte beyond", wide, 4095, true},
        {"32-bit, within", narrow, 4096, false},
        {"32-bit, beyond", narrow, 4000, true},
        {"big-endian, within", bigEndian, 8192, false},
        {"big-endian, beyond", bigEndian, 100, true},
        {"segment offset past the end", elfWithSegment(true, false, 1 << 20, 1), 4096, true},
        {"length that wraps around", elfWithSegment(true, false, 16, ~quint64(0) - 8), 4096, true},
        {"header cut in the middle", wide.left(40), 40, true},
        {"only the magic",
         QByteArray("\x7f"
                    "ELF"),
         4, true},
        {"segment table beyond the file", wide.left(64), 64, true},
        {"not ELF at all", QByteArray("#!/bin/sh\n"), 10, false},
        {"empty", QByteArray(), 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Only the presence of a problem is compared here; the wording is checked in the next
        // test.
        EXPECT_EQ(elfImageProblem(row.head, row.fileSize).has_value(), row.refused);
    }
}

TEST(LibraryImageTest, ARealLibraryPassesAndItsFirstThirdDoesNot) {
    QFile file(QString::fromUtf8(HOST_FIXTURE_APP));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_EQ(elfImageProblem(bytes, bytes.size()), std::nullopt);
    const QByteArray third = bytes.left(bytes.size() / 3);
    const std::optional<QString> problem = elfImageProblem(third, third.size());
    ASSERT_TRUE(problem);
    EXPECT_TRUE(problem->startsWith(QStringLiteral("the file is cut short"))) << problem->toStdString();
}

}  // namespace
}  // namespace fenmor::host
