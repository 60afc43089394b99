/*
 * Judges from a file's first bytes whether an ELF image is complete. It reads the class and byte
 * order, then the header, then walks the program header table, comparing each loadable segment's
 * range with the real file size. Whatever it cannot judge yields none and is left to the loader.
 */
#include "library_image.h"

namespace fenmor::host {

namespace {

// Reads ELF fields in the file's own byte order.
class Fields {
public:
    Fields(QByteArrayView bytes, bool bigEndian) : bytes_(bytes), bigEndian_(bigEndian) {}

    // Subtracts instead of adding, so a huge offset cannot wrap around: with 100 bytes, offset 90
    // and length 20 compares 20 with 10 and fails.
    bool has(quint64 offset, quint64 length) const {
        return offset <= quint64(bytes_.size()) && length <= quint64(bytes_.size()) - offset;
    }
    // Takes the most significant byte first. Little-endian bytes 34 12 (hex) are read from index 1
    // down to 0 and give 0x1234. Callers check the range with has beforehand.
    quint64 read(quint64 offset, int length) const {
        quint64 value = 0;
        for (int i = 0; i < length; ++i) {
            const quint64 byte = quint8(bytes_[qsizetype(offset) + (bigEndian_ ? i : length - 1 - i)]);
            value = (value << 8) | byte;
        }
        return value;
    }

private:
    QByteArrayView bytes_;
    bool bigEndian_;
};

constexpr quint32 kLoadableSegment = 1;  // PT_LOAD

}  // namespace

std::optional<QString> elfImageProblem(QByteArrayView head, qint64 fileSize) {
    if (head.size() < 4 || head[0] != '\x7f' || head[1] != 'E' || head[2] != 'L' || head[3] != 'F') return std::nullopt;
    const auto cutShort = [fileSize](const char* what) {
        return QStringLiteral("the file is cut short (%1 bytes; its %2 lie beyond)")
            .arg(fileSize)
            .arg(QLatin1String(what));
    };
    if (head.size() < 6) return cutShort("headers");
    const bool wide = head[4] == 2;                  // ELFCLASS64
    if (head[4] != 1 && !wide) return std::nullopt;  // an unknown class: the loader says so itself
    const Fields fields(head, head[5] == 2);         // ELFDATA2MSB

    const quint64 headerSize = wide ? 64 : 52;
    if (!fields.has(0, headerSize)) return cutShort("headers");
    const quint64 tableOffset = wide ? fields.read(32, 8) : fields.read(28, 4);
    const quint64 entrySize = fields.read(wide ? 54 : 42, 2);
    const quint64 entries = fields.read(wide ? 56 : 44, 2);
    // Both factors are 16-bit fields, so the product cannot overflow.
    const quint64 tableSize = entrySize * entries;
    if (tableOffset > quint64(fileSize) || tableSize > quint64(fileSize) - tableOffset) return cutShort("headers");
    // The table lies within the file but perhaps beyond `head`. The minimum entry size keeps the
    // field reads below inside their entry.
    if (!fields.has(tableOffset, tableSize) || entrySize < (wide ? 56u : 32u)) return std::nullopt;

    for (quint64 i = 0; i < entries; ++i) {
        const quint64 entry = tableOffset + i * entrySize;
        if (fields.read(entry, 4) != kLoadableSegment) continue;
        const quint64 offset = wide ? fields.read(entry + 8, 8) : fields.read(entry + 4, 4);
        // The size in the file, not in memory, which may rightly be larger for zero-filled data.
        // In a 5000-byte file, offset 4096 with length 2000 exceeds the 904 bytes left and is
        // refused.
        const quint64 length = wide ? fields.read(entry + 32, 8) : fields.read(entry + 16, 4);
        if (offset > quint64(fileSize) || length > quint64(fileSize) - offset) return cutShort("segments");
    }
    return std::nullopt;
}

}  // namespace fenmor::host
