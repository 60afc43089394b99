// data.json as a stream both ways, so that neither the export nor the restore
// ever holds more of the ledger than one row: a ledger of 100,000 entries
// writes some 126 MiB of it, which as a parsed tree took three times that.

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

#include "core/errors/file_system_error.h"
#include "services/backup_archive.h"
#include "services/backup_jobs.h"

namespace fenmor::backup {
namespace {

constexpr size_t flushSize = 1 << 20;

int tableIndex(const std::string& key) {
    const QStringList& tables = ledgerTables();
    for (int index = 0; index < tables.size(); ++index) {
        if (tables[index].toLatin1() == QByteArrayView(key.data(), static_cast<qsizetype>(key.size()))) {
            return index;
        }
    }
    return -1;
}

// Reads the JSON text of a file in large pieces and hands its values to
// `events` in document order, with the rules of the JSON reader used for
// everything else (RFC 8259, strict): an optional UTF-8 byte order mark,
// no comments, nothing but white space after the value, UTF-8 checked byte
// by byte, \u escapes with their surrogate pairs, integers as 64-bit signed
// or unsigned values and every other number as a double, which must be
// finite. nlohmann's own lexer reads some 100 MiB a second, which made the
// two readings of a large data.json the costliest step of a restore after
// the inserts; this one copies plain text a run at a time.
template <typename Events>
class JsonStreamReader {
public:
    JsonStreamReader(const DataSource& source, Events& events)
        : source_(&source), buffer_(1 << 20, '\0'), events_(events) {}
    // Text held in memory, read where it lies: no copy of it is made.
    JsonStreamReader(QByteArrayView text, Events& events) : events_(events) {
        at_ = reinterpret_cast<const unsigned char*>(text.data());
        end_ = at_ + text.size();
    }

    void parse() {
        if (peek() == 0xEF) {
            // A byte order mark, whole or not at all.
            ++at_;
            if (next() != 0xBB || next() != 0xBF) invalid();
        }
        std::vector<char> open;  // '{' or '[' per open container
        for (;;) {
            // A value starts here.
            skipSpace();
            switch (const int c = next()) {
                case '{':
                    events_.start_object(static_cast<std::size_t>(-1));
                    skipSpace();
                    if (peek() == '}') {
                        ++at_;
                        events_.end_object();
                        break;
                    }
                    open.push_back('{');
                    readKey();
                    continue;
                case '[':
                    events_.start_array(static_cast<std::size_t>(-1));
                    skipSpace();
                    if (peek() == ']') {
                        ++at_;
                        events_.end_array();
                        break;
                    }
                    open.push_back('[');
                    continue;
                case '"':
                    readString(text_);
                    events_.string(text_);
                    break;
                case 't':
                    literal("rue");
                    events_.boolean(true);
                    break;
                case 'f':
                    literal("alse");
                    events_.boolean(false);
                    break;
                case 'n':
                    literal("ull");
                    events_.null();
                    break;
                default:
                    if (c == '-' || (c >= '0' && c <= '9')) {
                        readNumber(c);
                        break;
                    }
                    invalid();
            }
            // A value has ended: close what it ends, or go on to the next one.
            for (;;) {
                skipSpace();
                if (open.empty()) {
                    if (peek() != end) invalid();
                    return;
                }
                const int c = next();
                if (c == ',') {
                    if (open.back() == '{') readKey();
                    break;
                }
                if (c != (open.back() == '{' ? '}' : ']')) invalid();
                open.pop_back();
                if (c == '}') {
                    events_.end_object();
                } else {
                    events_.end_array();
                }
            }
        }
    }

private:
    static constexpr int end = -1;

    [[noreturn]] static void invalid() { fail(QStringLiteral("Invalid financial data")); }

    bool fill() {
        if (source_ == nullptr) return false;
        const qint64 read = (*source_)(buffer_.data(), buffer_.size());
        at_ = reinterpret_cast<const unsigned char*>(buffer_.constData());
        end_ = at_ + read;
        return read > 0;
    }
    int peek() {
        if (at_ == end_ && !fill()) return end;
        return *at_;
    }
    int next() {
        if (at_ == end_ && !fill()) return end;
        return *at_++;
    }
    void skipSpace() {
        for (int c = peek(); c == ' ' || c == '\t' || c == '\n' || c == '\r'; c = peek()) ++at_;
    }
    void literal(const char* rest) {
        for (; *rest != '\0'; ++rest) {
            if (next() != static_cast<unsigned char>(*rest)) invalid();
        }
    }

    void readKey() {
        skipSpace();
        if (next() != '"') invalid();
        readString(key_);
        events_.key(key_);
        skipSpace();
        if (next() != ':') invalid();
    }

    // The bytes of a string after its opening quote, up to and with the closing one.
    void readString(std::string& out) {
        out.clear();
        for (;;) {
            if (at_ == end_ && !fill()) invalid();
            const unsigned char* run = at_;
            while (run != end_ && plainByte(*run)) ++run;
            out.append(reinterpret_cast<const char*>(at_), static_cast<size_t>(run - at_));
            at_ = run;
            if (at_ == end_) continue;
            const int c = *at_++;
            if (c == '"') return;
            if (c == '\\') {
                escape(out);
            } else if (c < 0x20) {
                invalid();
            } else {
                multiByte(c, out);
            }
        }
    }

    static bool plainByte(unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

    void escape(std::string& out) {
        switch (next()) {
            case '"': out += '"'; return;
            case '\\': out += '\\'; return;
            case '/': out += '/'; return;
            case 'b': out += '\b'; return;
            case 'f': out += '\f'; return;
            case 'n': out += '\n'; return;
            case 'r': out += '\r'; return;
            case 't': out += '\t'; return;
            case 'u': break;
            default: invalid();
        }
        std::uint32_t code = hexQuad();
        if (code >= 0xDC00 && code <= 0xDFFF) invalid();
        if (code >= 0xD800 && code <= 0xDBFF) {
            if (next() != '\\' || next() != 'u') invalid();
            const std::uint32_t low = hexQuad();
            if (low < 0xDC00 || low > 0xDFFF) invalid();
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    std::uint32_t hexQuad() {
        std::uint32_t code = 0;
        for (int index = 0; index < 4; ++index) {
            const int c = next();
            int digit;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            else
                invalid();
            code = code * 16 + static_cast<std::uint32_t>(digit);
        }
        return code;
    }

    // A UTF-8 sequence from its lead byte `lead`: the well-formed sequences
    // of RFC 3629, so no overlong forms, no surrogates, nothing past U+10FFFF.
    void multiByte(int lead, std::string& out) {
        int count;
        int low = 0x80;
        int high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            count = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            count = 2;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            count = 3;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            invalid();
        }
        out += static_cast<char>(lead);
        for (int index = 0; index < count; ++index) {
            const int c = next();
            if (c < low || c > high) invalid();
            out += static_cast<char>(c);
            low = 0x80;
            high = 0xBF;
        }
    }

    // A number from its first character `first`, checked against the JSON
    // grammar as it is read.
    void readNumber(int first) {
        number_.clear();
        number_ += static_cast<char>(first);
        const auto digits = [&] {
            int count = 0;
            for (int c = peek(); c >= '0' && c <= '9'; c = peek()) {
                number_ += static_cast<char>(c);
                ++at_;
                ++count;
            }
            return count;
        };
        if (first == '-') {
            const int c = next();
            if (c < '0' || c > '9') invalid();
            number_ += static_cast<char>(c);
            if (c != '0') digits();
        } else if (first != '0') {
            digits();
        }
        bool integral = true;
        if (peek() == '.') {
            ++at_;
            number_ += '.';
            integral = false;
            if (digits() == 0) invalid();
        }
        if (const int c = peek(); c == 'e' || c == 'E') {
            ++at_;
            number_ += 'e';
            integral = false;
            if (const int sign = peek(); sign == '+' || sign == '-') {
                ++at_;
                number_ += static_cast<char>(sign);
            }
            if (digits() == 0) invalid();
        }
        const char* begin = number_.data();
        const char* stop = begin + number_.size();
        if (integral) {
            // Beyond 64 bits an integer reads as a double, as nlohmann's does.
            if (first == '-') {
                std::int64_t value = 0;
                if (const auto result = std::from_chars(begin, stop, value); result.ec == std::errc()) {
                    events_.number_integer(value);
                    return;
                }
            } else {
                std::uint64_t value = 0;
                if (const auto result = std::from_chars(begin, stop, value); result.ec == std::errc()) {
                    events_.number_unsigned(value);
                    return;
                }
            }
        }
        static const locale_t plain = newlocale(LC_ALL_MASK, "C", nullptr);
        const double value = strtod_l(begin, nullptr, plain);
        if (!std::isfinite(value)) invalid();
        events_.number_float(value, number_);
    }

    const DataSource* source_ = nullptr;
    QByteArray buffer_;
    const unsigned char* at_ = nullptr;
    const unsigned char* end_ = nullptr;
    Events& events_;
    std::string text_;
    std::string key_;
    std::string number_;
};

// Follows the nesting of data.json: the root object, the table arrays, the
// row objects, and everything else skipped.
class DataJsonEvents {
public:
    DataJsonEvents(RowSink& sink, qint64 valueLimit) : sink_(sink), valueLimit_(valueLimit) {
        const auto tables = static_cast<size_t>(ledgerTables().size());
        shape_.present.assign(tables, false);
        shape_.null.assign(tables, false);
        shape_.malformed.assign(tables, false);
    }

    DataShape shape() const { return shape_; }

    bool null() {
        return scalar(true, [](Json& slot) { slot = nullptr; });
    }
    bool boolean(bool value) {
        return scalar(false, [&](Json& slot) { slot = value; });
    }
    bool number_integer(std::int64_t value) {
        return scalar(false, [&](Json& slot) { slot = value; });
    }
    bool number_unsigned(std::uint64_t value) {
        return scalar(false, [&](Json& slot) { slot = value; });
    }
    bool number_float(double value, const std::string&) {
        return scalar(false, [&](Json& slot) { slot = value; });
    }
    bool string(std::string& value) {
        return scalar(false, [&](Json& slot) {
            // Into the text the slot holds already, so a row costs no allocation.
            if (slot.is_string()) {
                slot.get_ref<std::string&>().assign(value);
            } else {
                slot = value;
            }
        });
    }

    bool start_object(std::size_t) {
        count();
        if (frames_.empty()) {
            shape_.object = true;
            frames_.push_back({Frame::root, -1});
            return true;
        }
        Frame& top = frames_.back();
        switch (top.kind) {
            case Frame::root:
                if (const int table = tableValue(); table >= 0) shape_.malformed[static_cast<size_t>(table)] = true;
                break;
            case Frame::table:
                used_ = 0;
                frames_.push_back({Frame::row, top.index});
                return true;
            case Frame::row: member() = Json::array(); break;
            case Frame::skipped: break;
        }
        frames_.push_back({Frame::skipped, -1});
        return true;
    }

    bool start_array(std::size_t) {
        count();
        if (frames_.empty()) {
            frames_.push_back({Frame::skipped, -1});
            return true;
        }
        Frame& top = frames_.back();
        switch (top.kind) {
            case Frame::root:
                if (const int table = tableValue(); table >= 0) {
                    if (!shape_.malformed[static_cast<size_t>(table)]) {
                        frames_.push_back({Frame::table, table});
                        sink_.tableBegins(table);
                        return true;
                    }
                }
                break;
            case Frame::table: shape_.malformed[static_cast<size_t>(top.index)] = true; break;
            case Frame::row: member() = Json::array(); break;
            case Frame::skipped: break;
        }
        frames_.push_back({Frame::skipped, -1});
        return true;
    }

    bool key(std::string& value) {
        if (!frames_.empty()) {
            if (frames_.back().kind == Frame::root) {
                rootKey_ = value;
            } else if (frames_.back().kind == Frame::row) {
                memberKey_.assign(value);
            }
        }
        return true;
    }

    bool end_object() { return end(); }
    bool end_array() { return end(); }

private:
    struct Frame {
        enum Kind { root, table, row, skipped };
        Kind kind;
        int index;  // the ledger table of a table or row frame
    };

    void count() {
        if (++shape_.values > valueLimit_) {
            fail(QStringLiteral("Financial data exceeds the backup size limit"));
        }
    }

    // The ledger table whose value starts now under the root key; a second
    // value for the same table marks it malformed. -1: not a ledger table.
    int tableValue() {
        const int table = tableIndex(rootKey_);
        if (table < 0) return -1;
        const auto index = static_cast<size_t>(table);
        if (shape_.present[index]) shape_.malformed[index] = true;
        shape_.present[index] = true;
        return table;
    }

    // The slot of the member whose key was read last, in the row being read.
    // The rows of a table have the same members, so each row takes over the
    // previous one's slots, keys and text buffers.
    Json& member() {
        for (size_t index = 0; index < used_; ++index) {
            if (row_[index].key == memberKey_) return row_[index].value;
        }
        if (used_ == row_.size()) {
            row_.push_back({memberKey_, Json()});
        } else {
            row_[used_].key.assign(memberKey_);
        }
        return row_[used_++].value;
    }

    template <typename Set>
    bool scalar(bool isNull, Set set) {
        count();
        if (frames_.empty()) return true;  // a root that is no object
        Frame& top = frames_.back();
        switch (top.kind) {
            case Frame::root:
                if (const int table = tableValue(); table >= 0) {
                    const auto index = static_cast<size_t>(table);
                    if (isNull) {
                        shape_.null[index] = true;
                    } else {
                        shape_.malformed[index] = true;
                    }
                }
                break;
            case Frame::table: shape_.malformed[static_cast<size_t>(top.index)] = true; break;
            case Frame::row: set(member()); break;
            case Frame::skipped: break;
        }
        return true;
    }

    bool end() {
        const Frame done = frames_.back();
        frames_.pop_back();
        if (done.kind == Frame::row && !shape_.malformed[static_cast<size_t>(done.index)]) {
            if (row_.size() > used_) row_.erase(row_.begin() + static_cast<std::ptrdiff_t>(used_), row_.end());
            sink_.row(done.index, row_);
        } else if (done.kind == Frame::table) {
            sink_.tableEnds(done.index);
        }
        return true;
    }

    RowSink& sink_;
    qint64 valueLimit_;
    DataShape shape_;
    std::vector<Frame> frames_;
    std::string rootKey_;
    std::string memberKey_;
    Row row_;
    size_t used_ = 0;  // members of the row being read
};

// The characters that a JSON string must escape, and those nlohmann checks
// (everything beyond ASCII, as UTF-8 must be valid).
bool plainText(const char* data, qint64 length) {
    for (qint64 index = 0; index < length; ++index) {
        const auto c = static_cast<unsigned char>(data[index]);
        if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') return false;
    }
    return true;
}

}  // namespace

DataShape readDataJson(const QString& path, RowSink& sink, qint64 valueLimit) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        fail(QStringLiteral("Invalid financial data"));
    }
    return readDataJson(
        [&file](char* data, qint64 length) {
            const qint64 read = file.read(data, length);
            if (read < 0) {
                throw FileSystemError::of(QStringLiteral("Cannot read file"), file);
            }
            return read;
        },
        sink, valueLimit);
}

DataShape readDataJson(const DataSource& source, RowSink& sink, qint64 valueLimit) {
    DataJsonEvents events(sink, valueLimit);
    JsonStreamReader<DataJsonEvents> reader(source, events);
    reader.parse();
    return events.shape();
}

DataShape readDataJson(QByteArrayView text, RowSink& sink, qint64 valueLimit) {
    DataJsonEvents events(sink, valueLimit);
    JsonStreamReader<DataJsonEvents> reader(text, events);
    reader.parse();
    return events.shape();
}

DataJsonWriter::DataJsonWriter(const QString& path, const ScratchSeal* seal) : file_(path), seal_(seal) {
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        const int captured = errno;
        failWriting(QStringLiteral("Cannot write file"), path, captured);
    }
    buffer_.reserve(flushSize + 4096);
    buffer_ += '{';
    ++values_;
}

DataJsonWriter::~DataJsonWriter() = default;

void DataJsonWriter::beginTable(const QString& name) {
    if (!firstTable_) buffer_ += ',';
    firstTable_ = false;
    buffer_ += '"';
    buffer_ += name.toStdString();
    buffer_ += "\":[";
    ++values_;
    firstRow_ = true;
}

void DataJsonWriter::endTable() { buffer_ += ']'; }

void DataJsonWriter::beginRow() {
    if (!firstRow_) buffer_ += ',';
    firstRow_ = false;
    buffer_ += '{';
    ++values_;
    firstMember_ = true;
}

void DataJsonWriter::endRow() {
    buffer_ += '}';
    flushIfFull();
}

void DataJsonWriter::key(const std::string& name) {
    if (!firstMember_) buffer_ += ',';
    firstMember_ = false;
    buffer_ += '"';
    buffer_ += name;  // column names are plain identifiers
    buffer_ += "\":";
}

void DataJsonWriter::value() {
    if (++values_ > BackupService::dataValueLimit) {
        fail(QStringLiteral("Financial data exceeds the backup size limit"));
    }
}

void DataJsonWriter::null() {
    value();
    buffer_ += "null";
}

void DataJsonWriter::integer(qint64 number) {
    value();
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, number);
    buffer_.append(digits, result.ptr);
}

void DataJsonWriter::real(double number) {
    value();
    buffer_ += Json(number).dump();
}

void DataJsonWriter::text(const char* data, qint64 length) {
    value();
    if (plainText(data, length)) {
        buffer_ += '"';
        buffer_.append(data, static_cast<size_t>(length));
        buffer_ += '"';
    } else {
        // Escapes as the JSON writer does, and refuses text that is not UTF-8.
        buffer_ += Json(std::string(data, static_cast<size_t>(length))).dump();
    }
    flushIfFull();
}

void DataJsonWriter::flushIfFull() {
    if (buffer_.size() >= flushSize) flush();
}

void DataJsonWriter::flush() {
    written_ += static_cast<qint64>(buffer_.size());
    if (written_ > BackupService::dataSizeLimit) {
        fail(QStringLiteral("Financial data exceeds the backup size limit"));
    }
    digest_.add(buffer_.data(), static_cast<qint64>(buffer_.size()));
    if (seal_ != nullptr) {
        seal_->apply(written_ - static_cast<qint64>(buffer_.size()), buffer_.data(),
                     static_cast<qint64>(buffer_.size()));
    }
    if (file_.write(buffer_.data(), static_cast<qint64>(buffer_.size())) != static_cast<qint64>(buffer_.size())) {
        const int captured = errno;
        failWriting(QStringLiteral("Cannot write file"), file_.fileName(), captured);
    }
    buffer_.clear();
}

FileDigest DataJsonWriter::finish() {
    buffer_ += '}';
    flush();
    file_.close();
    if (file_.error() != QFileDevice::NoError) {
        const int captured = errno;
        failWriting(QStringLiteral("Cannot write file"), file_.fileName(), captured);
    }
    return FileDigest{digest_.finish(), written_};
}

}  // namespace fenmor::backup
