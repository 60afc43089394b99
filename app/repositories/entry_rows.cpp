#include "repositories/entry_rows.h"

#include <SQLiteCpp/Column.h>

#include <array>
#include <cstring>
#include <optional>

#include "records/enums.h"
#include "records/row_readers.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace fenmor::entry_rows {
namespace {

// clang-format off
constexpr std::array<const char*, 18> kNames = {
    "id",        "kind",        "amount", "occurred_at",     "wallet_id",  "destination_wallet_id",
    "owner_id",  "category_id", "description", "notes",      "location",   "tags",
    "attachment_path", "created_at", "updated_at", "deleted_at", "financial_role", "destination_owner_id"};
// clang-format on

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int number(const char* text, int from, int count) {
    int value = 0;
    for (int i = from; i < from + count; ++i) value = value * 10 + (text[i] - '0');
    return value;
}

int daysInMonth(int year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

// The fields of the repository's own time text, or none for any other text.
std::optional<UtcTime> fastTime(const char* t, int length) {
    if (length != 24 && length != 27) return std::nullopt;
    static constexpr int separators[] = {4, 7, 10, 13, 16, 19};
    static constexpr char expected[] = {'-', '-', 'T', ':', ':', '.'};
    for (int i = 0; i < length - 1; ++i) {
        bool separator = false;
        for (int s = 0; s < 6; ++s) {
            if (i == separators[s]) {
                if (t[i] != expected[s]) return std::nullopt;
                separator = true;
            }
        }
        if (!separator && !isDigit(t[i])) return std::nullopt;
    }
    if (t[length - 1] != 'Z') return std::nullopt;
    LocalDateTime f;
    f.year = number(t, 0, 4);
    f.month = number(t, 5, 2);
    f.day = number(t, 8, 2);
    f.hour = number(t, 11, 2);
    f.minute = number(t, 14, 2);
    f.second = number(t, 17, 2);
    f.microsecond = length == 24 ? number(t, 20, 3) * 1000 : number(t, 20, 6);
    if (f.month < 1 || f.month > 12 || f.day < 1 || f.day > daysInMonth(f.year, f.month) || f.hour > 23 ||
        f.minute > 59 || f.second > 59) {
        return std::nullopt;
    }
    return UtcTime::fromUtcFields(f);
}

struct Text {
    const char* data;
    int length;
    bool null;
};

Text textAt(SQLite::Statement& statement, int index) {
    const SQLite::Column column = statement.getColumn(index);
    // The text first: its length in bytes is only right once SQLite has made it.
    const char* data = column.getText();
    return {data, column.getBytes(), column.isNull()};
}

QString qtext(const Text& text) { return text.length == 0 ? QString() : QString::fromUtf8(text.data, text.length); }

std::optional<QString> optionalText(SQLite::Statement& statement, int column) {
    const Text text = textAt(statement, column);
    if (text.null) return std::nullopt;
    return QString::fromUtf8(text.data, text.length);
}

// The stored names of `values`, made once.
template <typename E, std::size_t N>
const std::array<QByteArray, N>& namesOf(const std::array<E, N>& values) {
    static const std::array<QByteArray, N> names = [&] {
        std::array<QByteArray, N> out;
        for (std::size_t i = 0; i < N; ++i) out[i] = toString(values[i]).toUtf8();
        return out;
    }();
    return names;
}

template <typename E, std::size_t N>
E enumAt(SQLite::Statement& statement, int column, const std::array<E, N>& values) {
    const Text text = textAt(statement, column);
    const std::array<QByteArray, N>& names = namesOf(values);
    for (std::size_t i = 0; i < N; ++i) {
        if (names[i].size() == text.length && std::memcmp(names[i].constData(), text.data, text.length) == 0) {
            return values[i];
        }
    }
    // Not a stored name: the general reader gives the format error.
    return fromString<E>(QString::fromUtf8(text.data, text.length));
}

}  // namespace

std::string columns(const char* table) {
    std::string list;
    for (const char* name : kNames) {
        if (!list.empty()) list += ", ";
        if (table) {
            list += table;
            list += '.';
        }
        list += name;
    }
    return list;
}

UtcTime storedTime(const char* text, int length) {
    if (const std::optional<UtcTime> fast = fastTime(text, length)) return *fast;
    return UtcTime::parse(QString::fromUtf8(text, length));
}

FinanceEntry read(SQLite::Statement& row, int first) { return Reader().read(row, first); }

QString Reader::shared(const SQLite::Column& column) {
    const char* data = column.getText();
    const int length = column.getBytes();
    if (length == 0) return QString();
    const auto found = texts_.constFind(QByteArray::fromRawData(data, length));
    if (found != texts_.constEnd()) return found.value();
    const QString text = QString::fromUtf8(data, length);
    texts_.insert(QByteArray(data, length), text);
    return text;
}

FinanceEntry Reader::read(SQLite::Statement& row, int first) {
    static const std::array<EntryKind, 6> kinds = {EntryKind::income,     EntryKind::expense,    EntryKind::transfer,
                                                   EntryKind::allocation, EntryKind::settlement, EntryKind::adjustment};
    static const std::array<FinancialRole, 7> roles = {
        FinancialRole::standard,        FinancialRole::transferIn, FinancialRole::transferOut,  FinancialRole::borrow,
        FinancialRole::borrowRepayment, FinancialRole::lend,       FinancialRole::lendRepayment};
    SQLite::Statement& s = row;
    const auto time = [&](int column) {
        const Text text = textAt(s, first + column);
        return storedTime(text.data, text.length);
    };
    const auto optionalShared = [&](int column) -> std::optional<QString> {
        const SQLite::Column value = s.getColumn(first + column);
        if (value.isNull()) return std::nullopt;
        return shared(value);
    };
    FinanceEntry entry;
    entry.id = qtext(textAt(s, first + 0));
    // Checked in the order readFinanceEntry() checks them, so that a damaged
    // row fails with the same error.
    entry.kind = enumAt(s, first + 1, kinds);
    entry.financialRole = enumAt(s, first + 16, roles);
    entry.amount = s.getColumn(first + 2).getInt64();
    entry.occurredAt = time(3);
    entry.walletId = shared(s.getColumn(first + 4));
    entry.destinationWalletId = optionalShared(5);
    entry.ownerId = optionalShared(6);
    entry.categoryId = optionalShared(7);
    entry.description = shared(s.getColumn(first + 8));
    entry.notes = qtext(textAt(s, first + 9));
    entry.location = shared(s.getColumn(first + 10));
    entry.tags = shared(s.getColumn(first + 11));
    entry.attachmentPath = optionalText(s, first + 12);
    entry.createdAt = time(13);
    entry.updatedAt = time(14);
    if (!s.getColumn(first + 15).isNull()) entry.deletedAt = time(15);
    entry.destinationOwnerId = optionalShared(17);
    return entry;
}

namespace {

// The list of every entry of a large ledger (some 36 MiB for 100,000 rows,
// and its texts as much again) is bigger than the largest block glibc serves
// from its heap by default: every read then maps fresh pages, which the
// kernel zeroes and faults in one at a time, and unmaps them when the list
// goes; that cost more than reading the rows. Served from the heap, and not
// handed back to the system as soon as it is free, a later read reuses the
// same pages. The free heap kept this way is what the largest read used
// (about 100 MiB for such a list), up to 256 MiB.
void keepLargeListsInTheHeap() {
#if defined(__GLIBC__)
    static const bool once = [] {
        mallopt(M_MMAP_THRESHOLD, 64 * 1024 * 1024);
        mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
        return true;
    }();
    (void)once;
#endif
}

}  // namespace

QList<FinanceEntry> readAll(SQLite::Statement& statement) {
    keepLargeListsInTheHeap();
    QList<FinanceEntry> result;
    Reader reader;
    const auto read = [&reader](SQLite::Statement& row) { return reader.read(row); };
    while (statement.executeStep()) {
        if (std::optional<FinanceEntry> entry = rows::readable(read, statement)) result.emplaceBack(std::move(*entry));
    }
    return result;
}

}  // namespace fenmor::entry_rows
