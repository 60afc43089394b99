/*
 * Builds ledger records from the current row of a query. The converters in rows turn one column
 * into a text, time, flag or enumeration value, and the four readers call them column by column.
 * The statement must already have been stepped onto a row. A FormatError from a converter passes
 * through the reader, and rows::readable turns it into none for lists.
 */
#include "records/row_readers.h"

#include <sqlite3.h>

namespace fenmor::rows {

QString text(const SQLite::Column& column) {
    // The text first: its length in bytes is only right once SQLite has made it.
    const char* utf8 = column.getText();
    // The explicit length keeps any text after an embedded zero byte. A NULL column gives an empty
    // string here, so callers that need to tell the two apart use optionalText().
    return QString::fromUtf8(utf8, column.getBytes());
}

std::optional<QString> optionalText(const SQLite::Column& column) {
    if (column.isNull()) return std::nullopt;
    return text(column);
}

UtcTime utcTime(const SQLite::Column& column) { return UtcTime::parse(text(column)); }

// NULL has to be caught first, because text() would turn it into an empty string and hand that to
// the time parser.
std::optional<UtcTime> optionalUtcTime(const SQLite::Column& column) {
    if (column.isNull()) return std::nullopt;
    return utcTime(column);
}

// The type is checked because SQLite converts on reading: the text '1' or the real 1.5 would also
// come back as the integer 1.
bool activeFlag(const SQLite::Column& column) { return column.getType() == SQLITE_INTEGER && column.getInt64() == 1; }

}  // namespace fenmor::rows

namespace fenmor {

// The query must return every column named here. A missing one throws SQLiteCpp's own exception,
// which rows::readable does not catch.
FinanceEntry readFinanceEntry(SQLite::Statement& row) {
    FinanceEntry entry;
    entry.id = rows::text(row.getColumn("id"));
    entry.walletId = rows::text(row.getColumn("wallet_id"));
    entry.description = rows::text(row.getColumn("description"));
    entry.notes = rows::text(row.getColumn("notes"));
    entry.location = rows::text(row.getColumn("location"));
    entry.tags = rows::text(row.getColumn("tags"));
    entry.destinationWalletId = rows::optionalText(row.getColumn("destination_wallet_id"));
    entry.ownerId = rows::optionalText(row.getColumn("owner_id"));
    entry.destinationOwnerId = rows::optionalText(row.getColumn("destination_owner_id"));
    entry.categoryId = rows::optionalText(row.getColumn("category_id"));
    entry.attachmentPath = rows::optionalText(row.getColumn("attachment_path"));
    entry.kind = rows::enumValue<EntryKind>(row.getColumn("kind"));
    entry.financialRole = rows::enumValue<FinancialRole>(row.getColumn("financial_role"));
    entry.amount = row.getColumn("amount").getInt64();
    entry.occurredAt = rows::utcTime(row.getColumn("occurred_at"));
    entry.createdAt = rows::utcTime(row.getColumn("created_at"));
    entry.updatedAt = rows::utcTime(row.getColumn("updated_at"));
    // A soft-deleted row is read like any other, so leaving it out is up to the query or the
    // caller.
    entry.deletedAt = rows::optionalUtcTime(row.getColumn("deleted_at"));
    return entry;
}

// No column here is a time or an enumeration, so no FormatError arises; an inactive wallet is
// returned with active false.
Wallet readWallet(SQLite::Statement& row) {
    Wallet wallet;
    wallet.id = rows::text(row.getColumn("id"));
    wallet.name = rows::text(row.getColumn("name"));
    wallet.currency = rows::text(row.getColumn("currency"));
    wallet.type = rows::text(row.getColumn("type"));
    wallet.color = rows::text(row.getColumn("color"));
    wallet.icon = rows::text(row.getColumn("icon"));
    wallet.notes = rows::text(row.getColumn("notes"));
    wallet.systemKey = rows::optionalText(row.getColumn("system_key"));
    wallet.active = rows::activeFlag(row.getColumn("active"));
    return wallet;
}

// The kind is the one column that can fail with a FormatError, for any name other than "person" or
// "purpose".
Owner readOwner(SQLite::Statement& row) {
    Owner owner;
    owner.id = rows::text(row.getColumn("id"));
    owner.name = rows::text(row.getColumn("name"));
    owner.color = rows::text(row.getColumn("color"));
    owner.icon = rows::text(row.getColumn("icon"));
    owner.notes = rows::text(row.getColumn("notes"));
    owner.kind = rows::enumValue<OwnerKind>(row.getColumn("kind"));
    owner.active = rows::activeFlag(row.getColumn("active"));
    return owner;
}

// Only the parent's id is read, so putting the tree together is left to the caller.
Category readCategory(SQLite::Statement& row) {
    Category category;
    category.id = rows::text(row.getColumn("id"));
    category.name = rows::text(row.getColumn("name"));
    category.color = rows::text(row.getColumn("color"));
    category.icon = rows::text(row.getColumn("icon"));
    category.notes = rows::text(row.getColumn("notes"));
    category.parentId = rows::optionalText(row.getColumn("parent_id"));
    category.systemKey = rows::optionalText(row.getColumn("system_key"));
    category.active = rows::activeFlag(row.getColumn("active"));
    return category;
}

}  // namespace fenmor
