// data.json as a stream both ways, so that neither the export nor the restore
// ever holds more of the ledger than one row: a ledger of 100,000 entries
// writes some 126 MiB of it, which as a parsed tree took three times that.

#include <charconv>
#include <iterator>

#include "core/file_system_error.h"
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

// Characters of a file for the JSON reader, read in large pieces; an input
// iterator over one pass of the file.
class FileChars {
public:
    explicit FileChars(const QString& path) : file_(path), buffer_(1 << 20, '\0') {
        if (!file_.open(QIODevice::ReadOnly)) {
            fail(QStringLiteral("Invalid financial data"));
        }
        fill();
    }

    bool fill() {
        const qint64 read = file_.read(buffer_.data(), buffer_.size());
        if (read < 0) {
            throw FileSystemError::of(QStringLiteral("Cannot read file"), file_);
        }
        position_ = 0;
        length_ = read;
        return read > 0;
    }

    class Iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = char;
        using difference_type = std::ptrdiff_t;
        using pointer = const char*;
        using reference = const char&;

        Iterator() = default;
        explicit Iterator(FileChars* source) : source_(source != nullptr && source->length_ > 0 ? source : nullptr) {}
        reference operator*() const { return source_->buffer_[source_->position_]; }
        Iterator& operator++() {
            if (++source_->position_ == source_->length_ && !source_->fill()) {
                source_ = nullptr;
            }
            return *this;
        }
        bool operator==(const Iterator& other) const { return source_ == other.source_; }
        bool operator!=(const Iterator& other) const { return source_ != other.source_; }

    private:
        FileChars* source_ = nullptr;
    };

    Iterator begin() { return Iterator(this); }
    Iterator end() { return Iterator(); }

private:
    QFile file_;
    QByteArray buffer_;
    qint64 position_ = 0;
    qint64 length_ = 0;
};

// Follows the nesting of data.json: the root object, the table arrays, the
// row objects, and everything else skipped.
class DataJsonEvents : public nlohmann::json_sax<Json> {
public:
    DataJsonEvents(RowSink& sink, qint64 valueLimit) : sink_(sink), valueLimit_(valueLimit) {
        const auto tables = static_cast<size_t>(ledgerTables().size());
        shape_.present.assign(tables, false);
        shape_.null.assign(tables, false);
        shape_.malformed.assign(tables, false);
    }

    DataShape shape() const { return shape_; }

    bool null() override { return scalar(Json(nullptr)); }
    bool boolean(bool value) override { return scalar(Json(value)); }
    bool number_integer(number_integer_t value) override { return scalar(Json(value)); }
    bool number_unsigned(number_unsigned_t value) override { return scalar(Json(value)); }
    bool number_float(number_float_t value, const string_t&) override { return scalar(Json(value)); }
    bool string(string_t& value) override { return scalar(Json(std::move(value))); }
    bool binary(binary_t&) override { return scalar(Json(nullptr)); }

    bool start_object(std::size_t) override {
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
            row_.clear();
            frames_.push_back({Frame::row, top.index});
            return true;
        case Frame::row:
            member(Json::array());
            break;
        case Frame::skipped:
            break;
        }
        frames_.push_back({Frame::skipped, -1});
        return true;
    }

    bool start_array(std::size_t) override {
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
        case Frame::table:
            shape_.malformed[static_cast<size_t>(top.index)] = true;
            break;
        case Frame::row:
            member(Json::array());
            break;
        case Frame::skipped:
            break;
        }
        frames_.push_back({Frame::skipped, -1});
        return true;
    }

    bool key(string_t& value) override {
        if (!frames_.empty()) {
            if (frames_.back().kind == Frame::root) {
                rootKey_ = value;
            } else if (frames_.back().kind == Frame::row) {
                memberKey_ = std::move(value);
            }
        }
        return true;
    }

    bool end_object() override { return end(); }
    bool end_array() override { return end(); }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        fail(QStringLiteral("Invalid financial data"));
    }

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

    void member(Json value) {
        for (RowMember& existing : row_) {
            if (existing.key == memberKey_) {
                existing.value = std::move(value);
                return;
            }
        }
        row_.push_back({memberKey_, std::move(value)});
    }

    bool scalar(Json value) {
        count();
        if (frames_.empty()) return true;  // a root that is no object
        Frame& top = frames_.back();
        switch (top.kind) {
        case Frame::root:
            if (const int table = tableValue(); table >= 0) {
                const auto index = static_cast<size_t>(table);
                if (value.is_null()) {
                    shape_.null[index] = true;
                } else {
                    shape_.malformed[index] = true;
                }
            }
            break;
        case Frame::table:
            shape_.malformed[static_cast<size_t>(top.index)] = true;
            break;
        case Frame::row:
            member(std::move(value));
            break;
        case Frame::skipped:
            break;
        }
        return true;
    }

    bool end() {
        const Frame done = frames_.back();
        frames_.pop_back();
        if (done.kind == Frame::row && !shape_.malformed[static_cast<size_t>(done.index)]) {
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
    FileChars chars(path);
    DataJsonEvents events(sink, valueLimit);
    if (!Json::sax_parse(chars.begin(), chars.end(), &events)) {
        fail(QStringLiteral("Invalid financial data"));
    }
    return events.shape();
}

DataJsonWriter::DataJsonWriter(const QString& path) : file_(path) {
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        throw FileSystemError::of(QStringLiteral("Cannot write file"), file_);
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
    if (file_.write(buffer_.data(), static_cast<qint64>(buffer_.size())) != static_cast<qint64>(buffer_.size())) {
        throw FileSystemError::of(QStringLiteral("Cannot write file"), file_);
    }
    buffer_.clear();
}

FileDigest DataJsonWriter::finish() {
    buffer_ += '}';
    flush();
    file_.close();
    if (file_.error() != QFileDevice::NoError) {
        throw FileSystemError::of(QStringLiteral("Cannot write file"), file_);
    }
    return FileDigest{digest_.finish(), written_};
}

}  // namespace fenmor::backup
