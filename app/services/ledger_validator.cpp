#include "services/ledger_validator.h"

#include <QHash>
#include <SQLiteCpp/Statement.h>
#include <array>
#include <optional>
#include <sqlite3.h>
#include <string>
#include <vector>

#include "core/errors.h"
#include "database/app_database.h"
#include "database/sql.h"
#include "records/row_readers.h"
#include "services/financial_summary_service.h"
#include "services/ledger_rules.h"

namespace fenmor {
namespace {

// A stored text as its UTF-8 bytes; NULL reads as empty text, as the
// records' readers take it, and is told apart where the column may hold it.
void readText(const SQLite::Column& column, std::string& bytes) {
    // The text first: its length in bytes is only right once SQLite has made it.
    const char* text = column.getText();
    bytes.assign(text, static_cast<size_t>(column.getBytes()));
}

struct StoredText {
    bool null = true;
    std::string bytes;

    void read(const SQLite::Column& column) {
        null = column.isNull();
        readText(column, bytes);
    }
    // The optional<QString> comparison: both absent, or both there and equal.
    bool operator==(const StoredText& other) const { return null == other.null && bytes == other.bytes; }
};

struct StoredPosting {
    std::string walletId;
    StoredText ownerId;
    qint64 delta = 0;
};

// What the checks read of an entry row.
struct StoredEntry {
    std::string id;
    EntryKind kind = EntryKind::income;
    FinancialRole financialRole = FinancialRole::standard;
    qint64 amount = 0;
    std::string walletId;
    StoredText destinationWalletId;
    StoredText ownerId;
    StoredText destinationOwnerId;
};

bool hasMagnitude(qint64 delta, qint64 amount) { return delta == amount || delta == -amount; }

// One posting of the entry's size on the entry's wallet for the entry's owner.
bool singlePostingMatch(const StoredEntry& entry, const std::vector<StoredPosting>& postings) {
    if (postings.size() != 1) return false;
    const StoredPosting& posting = postings.front();
    return hasMagnitude(posting.delta, entry.amount) && posting.walletId == entry.walletId &&
           posting.ownerId == entry.ownerId;
}

bool postingsFitKind(const StoredEntry& entry, const std::vector<StoredPosting>& postings) {
    switch (entry.kind) {
        case EntryKind::income: return singlePostingMatch(entry, postings) && postings.front().delta > 0;
        case EntryKind::expense: return singlePostingMatch(entry, postings) && postings.front().delta < 0;
        case EntryKind::settlement:
        case EntryKind::adjustment: return singlePostingMatch(entry, postings);
        case EntryKind::transfer: {
            if (postings.size() != 2 || entry.destinationWalletId.null) return false;
            if (entry.destinationWalletId.bytes == entry.walletId && entry.destinationOwnerId == entry.ownerId) {
                return false;
            }
            const auto isSource = [&](const StoredPosting& p) {
                return p.walletId == entry.walletId && p.delta == -entry.amount && p.ownerId == entry.ownerId;
            };
            const auto isDestination = [&](const StoredPosting& p) {
                return p.walletId == entry.destinationWalletId.bytes && p.delta == entry.amount &&
                       p.ownerId == entry.destinationOwnerId;
            };
            return (isSource(postings[0]) && isDestination(postings[1])) ||
                   (isSource(postings[1]) && isDestination(postings[0]));
        }
        case EntryKind::allocation: {
            if (postings.size() != 2 || entry.ownerId.null) return false;
            const StoredPosting& first = postings[0];
            const StoredPosting& second = postings[1];
            // The magnitude is bounded first, so negating it cannot overflow.
            if (!hasMagnitude(first.delta, entry.amount) || second.delta != -first.delta) return false;
            if (first.walletId != entry.walletId || second.walletId != entry.walletId) return false;
            return (first.ownerId.null && second.ownerId == entry.ownerId) ||
                   (second.ownerId.null && first.ownerId == entry.ownerId);
        }
    }
    return false;
}

bool roleFitsKind(const StoredEntry& entry) {
    const bool hasOwner = !entry.ownerId.null;
    switch (entry.financialRole) {
        case FinancialRole::standard: return true;
        case FinancialRole::transferIn: return entry.kind == EntryKind::income && !hasOwner;
        case FinancialRole::transferOut: return entry.kind == EntryKind::expense && !hasOwner;
        case FinancialRole::borrow:
        case FinancialRole::lendRepayment: return entry.kind == EntryKind::income && hasOwner;
        case FinancialRole::lend:
        case FinancialRole::borrowRepayment: return entry.kind == EntryKind::expense && hasOwner;
    }
    return false;
}

// The value of an enumeration column; any other text fails as the records'
// reader fails it.
template <typename E, int count>
E enumOf(const SQLite::Column& column) {
    static const std::array<QByteArray, count> names = [] {
        std::array<QByteArray, count> list;
        for (int index = 0; index < count; ++index)
            list[static_cast<size_t>(index)] = toString(static_cast<E>(index)).toUtf8();
        return list;
    }();
    if (column.getType() == SQLITE_TEXT) {
        const QByteArrayView text(column.getText(), column.getBytes());
        for (int index = 0; index < count; ++index) {
            if (names[static_cast<size_t>(index)] == text) return static_cast<E>(index);
        }
    }
    return rows::enumValue<E>(column);
}

bool digits(const char* text, int count) {
    for (int index = 0; index < count; ++index) {
        if (text[index] < '0' || text[index] > '9') return false;
    }
    return true;
}

int number(const char* text, int count) {
    int value = 0;
    for (int index = 0; index < count; ++index) value = value * 10 + (text[index] - '0');
    return value;
}

// True for the one form the ledger writes its times in, when its fields are
// in range ("2026-03-10T08:15:00.123456Z"): such a text always reads as a time.
bool plainUtcTime(const char* text, int length) {
    if (length < 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':' ||
        text[length - 1] != 'Z' || !digits(text, 4) || !digits(text + 5, 2) || !digits(text + 8, 2) ||
        !digits(text + 11, 2) || !digits(text + 14, 2) || !digits(text + 17, 2)) {
        return false;
    }
    if (length > 20 && (text[19] != '.' || length == 21 || !digits(text + 20, length - 21))) return false;
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int year = number(text, 4);
    const int month = number(text + 5, 2);
    const int day = number(text + 8, 2);
    if (month < 1 || month > 12 || day < 1) return false;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const int monthDays = month == 2 && leap ? 29 : days[month - 1];
    return day <= monthDays && number(text + 11, 2) <= 23 && number(text + 14, 2) <= 59 && number(text + 17, 2) <= 59;
}

// A time column that must read as a time; any other text fails as the
// records' reader fails it.
void checkTime(const SQLite::Column& column, bool optional) {
    if (optional && column.isNull()) return;
    if (column.getType() == SQLITE_TEXT) {
        const char* text = column.getText();
        if (plainUtcTime(text, column.getBytes())) return;
    }
    rows::utcTime(column);
}

}  // namespace

void LedgerValidator::validate(AppDatabase& database) const {
    // One walk over the entries in stored order, each with its postings
    // beside it (the index on the postings' entry covers what is read), so a
    // large ledger is never held whole and no entry costs a lookup of its own.
    // Per entry, as the records' reader and the checks after it would fail:
    // its kind and role, its times, its amount, its postings, its role.
    SQLite::Statement rows(database.connection(),
                           "SELECT e.rowid, e.id, e.kind, e.financial_role, e.occurred_at, e.created_at,"
                           " e.updated_at, e.deleted_at, e.amount, e.wallet_id, e.destination_wallet_id,"
                           " e.owner_id, e.destination_owner_id, p.rowid, p.wallet_id, p.owner_id, p.delta"
                           " FROM entries e LEFT JOIN postings p ON p.entry_id = e.id ORDER BY e.rowid");
    StoredEntry entry;
    std::vector<StoredPosting> postings;
    bool open = false;
    qint64 current = 0;
    const auto finishEntry = [&] {
        if (!postingsFitKind(entry, postings)) {
            throw FormatError(QStringLiteral("Invalid financial postings for entry ") +
                              QString::fromStdString(entry.id));
        }
        if (!roleFitsKind(entry)) {
            throw FormatError(QStringLiteral("Invalid financial role for entry ") + QString::fromStdString(entry.id));
        }
    };
    while (rows.executeStep()) {
        const qint64 rowid = rows.getColumn(0).getInt64();
        if (!open || rowid != current) {
            if (open) finishEntry();
            open = true;
            current = rowid;
            postings.clear();
            readText(rows.getColumn(1), entry.id);
            entry.kind = enumOf<EntryKind, 6>(rows.getColumn(2));
            entry.financialRole = enumOf<FinancialRole, 7>(rows.getColumn(3));
            checkTime(rows.getColumn(4), false);
            checkTime(rows.getColumn(5), false);
            checkTime(rows.getColumn(6), false);
            checkTime(rows.getColumn(7), true);
            entry.amount = rows.getColumn(8).getInt64();
            if (entry.amount > LedgerRules::kMaximumAmount) {
                throw FormatError(QStringLiteral("Backup contains an excessive amount"));
            }
            readText(rows.getColumn(9), entry.walletId);
            entry.destinationWalletId.read(rows.getColumn(10));
            entry.ownerId.read(rows.getColumn(11));
            entry.destinationOwnerId.read(rows.getColumn(12));
        }
        if (rows.getColumn(13).isNull()) continue;  // an entry without postings
        StoredPosting& posting = postings.emplace_back();
        readText(rows.getColumn(14), posting.walletId);
        posting.ownerId.read(rows.getColumn(15));
        posting.delta = rows.getColumn(16).getInt64();
    }
    if (open) finishEntry();

    const QHash<QString, LoanPosition> positions = FinancialSummaryService(database).loanPositions();
    for (const LoanPosition& position : positions) {
        if (position.borrowed < 0 || position.lent < 0) {
            throw FormatError(QStringLiteral("Loan repayments exceed their principals"));
        }
    }

    // A missing owner on the principal never counts as a mismatch.
    const bool loanMismatch = sql::exists(
        database,
        "SELECT 1 FROM ("
        " SELECT l.direction, l.person_id, e.financial_role, e.owner_id, e.amount, e.deleted_at,"
        "  (SELECT COALESCE(SUM(k.amount), 0) FROM loan_repayment_links k JOIN entries r ON r.id = k.entry_id"
        "   WHERE k.loan_id = l.id AND r.deleted_at IS NULL) AS repaid"
        " FROM loans l JOIN entries e ON e.id = l.principal_entry_id)"
        " WHERE financial_role != direction"
        " OR (owner_id IS NOT NULL AND owner_id != person_id)"
        " OR (deleted_at IS NULL AND repaid > amount)"
        " OR (deleted_at IS NOT NULL AND repaid != 0)"
        " LIMIT 1");
    if (loanMismatch) throw FormatError(QStringLiteral("Loan records do not match the ledger"));

    if (sql::exists(database,
                    "SELECT 1 FROM entries e WHERE e.financial_role IN ('borrow', 'lend')"
                    " AND NOT EXISTS (SELECT 1 FROM loans l WHERE l.principal_entry_id = e.id) LIMIT 1")) {
        throw FormatError(QStringLiteral("Loan principal is missing its record"));
    }

    if (sql::exists(database,
                    "SELECT 1 FROM loan_repayment_links k"
                    " JOIN entries r ON r.id = k.entry_id JOIN loans l ON l.id = k.loan_id"
                    " WHERE r.owner_id IS NOT l.person_id"
                    " OR (l.direction = 'borrow' AND r.financial_role != 'borrowRepayment')"
                    " OR (l.direction = 'lend' AND r.financial_role != 'lendRepayment')"
                    " LIMIT 1")) {
        throw FormatError(QStringLiteral("Repayment is linked to the wrong loan"));
    }

    if (sql::exists(database,
                    "SELECT 1 FROM entries e WHERE e.financial_role IN ('borrowRepayment', 'lendRepayment')"
                    " AND (SELECT COALESCE(SUM(k.amount), 0) FROM loan_repayment_links k WHERE k.entry_id = e.id)"
                    " != e.amount LIMIT 1")) {
        throw FormatError(QStringLiteral("Repayment allocation differs from its entry"));
    }
}

}  // namespace fenmor
