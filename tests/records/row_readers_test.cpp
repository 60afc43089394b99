/*
 * Checks how a row of `entries` becomes a FinanceEntry, and how an active flag is read. The
 * fixture holds an in-memory database; a test inserts one row, sometimes damages it with SQL, and
 * reads it back through readOnly() or readFailure(). Columns are found by name, NULL becomes an
 * empty optional, and an unknown name or a time that does not parse fails the whole read with
 * FormatError. The flag test needs no table and uses a database of its own.
 */
#include "records/row_readers.h"

#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <optional>
#include <string>

#include "core/errors.h"

namespace fenmor {
namespace {

// The `entries` columns, without the constraints that would keep the damaged
// rows these tests need out of the table.
constexpr const char* kEntriesTable = R"(
CREATE TABLE entries (
  id TEXT PRIMARY KEY, kind TEXT NOT NULL, amount INTEGER NOT NULL, occurred_at TEXT NOT NULL,
  wallet_id TEXT NOT NULL, destination_wallet_id TEXT, owner_id TEXT, category_id TEXT,
  description TEXT NOT NULL DEFAULT '', notes TEXT NOT NULL DEFAULT '', location TEXT NOT NULL DEFAULT '',
  tags TEXT NOT NULL DEFAULT '', attachment_path TEXT, created_at TEXT NOT NULL, updated_at TEXT NOT NULL,
  deleted_at TEXT, financial_role TEXT NOT NULL DEFAULT 'standard', destination_owner_id TEXT))";

// The values of one inserted row that tests vary; insert() fixes the others. The defaults form a
// row that reads without failure, so a test changes only the field it is about. An empty deletedAt
// is stored as NULL.
struct Row {
    std::string id = "e1";
    std::string kind = "transfer";
    std::string financialRole = "standard";
    std::string occurredAt = "2026-03-05T07:07:01.250Z";
    std::string createdAt = "2026-03-05T07:08:00.000Z";
    std::string updatedAt = "2026-03-06T10:00:00.123456Z";
    std::optional<std::string> deletedAt;
};

// GoogleTest builds a new fixture for each test, so each one starts with an empty table and may
// reuse the id "e1".
class FinanceEntryReaderTest : public ::testing::Test {
protected:
    FinanceEntryReaderTest() : db_(":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE) {
        db_.exec(kEntriesTable);
    }

    void insert(const Row& row) {
        // The placeholders are numbered in the order they appear in VALUES, not by column: the
        // first three are id, kind and occurred_at, and the last four are created_at, updated_at,
        // deleted_at and financial_role.
        SQLite::Statement insert(db_, R"(
INSERT INTO entries (id, kind, amount, occurred_at, wallet_id, destination_wallet_id, owner_id, category_id,
  description, notes, location, tags, attachment_path, created_at, updated_at, deleted_at, financial_role,
  destination_owner_id)
VALUES (?, ?, 123456, ?, 'w-cash', 'w-bank', 'o-alice', NULL, 'Rent', 'March', 'Cairo', 'home,rent', NULL,
  ?, ?, ?, ?, 'o-bob'))");
        insert.bind(1, row.id);
        insert.bind(2, row.kind);
        insert.bind(3, row.occurredAt);
        insert.bind(4, row.createdAt);
        insert.bind(5, row.updatedAt);
        if (row.deletedAt) {
            insert.bind(6, *row.deletedAt);
        } else {
            // Binding an index without a value stores NULL, which is how a live entry is marked.
            insert.bind(6);
        }
        insert.bind(7, row.financialRole);
        insert.exec();
    }

    // Reads the only row of the table, so insert() has to run first. The column list goes into the
    // SQL as written, which lets a test change the order or add a column.
    FinanceEntry readOnly(const char* columns = "*") {
        SQLite::Statement query(db_, std::string("SELECT ") + columns + " FROM entries");
        // An ASSERT cannot be used in a function that returns a value, so a missing row is
        // recorded as a failure and the read still goes on.
        EXPECT_TRUE(query.executeStep());
        return readFinanceEntry(query);
    }

    // Gives the error text of a failed read. A read that succeeds returns a sentence no
    // expectation matches, so the caller's comparison fails and shows why. Exceptions of other
    // types pass through and fail the test.
    std::string readFailure() {
        try {
            readOnly();
        } catch (const FormatError& error) {
            return error.what();
        }
        return "read without failure";
    }

    SQLite::Database db_;
};

TEST_F(FinanceEntryReaderTest, ReadsEveryColumnByName) {
    insert(Row{.deletedAt = "2026-03-07T08:00:00.000Z"});
    // Columns in another order than the table's, with one the reader does not know.
    const FinanceEntry entry = readOnly(
        "'extra' AS extra, destination_owner_id, financial_role, deleted_at, updated_at, created_at, attachment_path, "
        "tags, location, notes, description, category_id, owner_id, destination_wallet_id, wallet_id, occurred_at, "
        "amount, kind, id");
    // The text columns all hold different values, so two swapped columns cannot go unnoticed.
    EXPECT_EQ(entry.id, QStringLiteral("e1"));
    EXPECT_EQ(entry.walletId, QStringLiteral("w-cash"));
    EXPECT_EQ(entry.description, QStringLiteral("Rent"));
    EXPECT_EQ(entry.notes, QStringLiteral("March"));
    EXPECT_EQ(entry.location, QStringLiteral("Cairo"));
    EXPECT_EQ(entry.tags, QStringLiteral("home,rent"));
    EXPECT_EQ(entry.destinationWalletId, QStringLiteral("w-bank"));
    EXPECT_EQ(entry.ownerId, QStringLiteral("o-alice"));
    EXPECT_EQ(entry.destinationOwnerId, QStringLiteral("o-bob"));
    EXPECT_EQ(entry.categoryId, std::nullopt);
    EXPECT_EQ(entry.attachmentPath, std::nullopt);
    EXPECT_EQ(entry.kind, EntryKind::transfer);
    EXPECT_EQ(entry.financialRole, FinancialRole::standard);
    EXPECT_EQ(entry.amount, 123456);
    EXPECT_EQ(entry.occurredAt.toIsoText().toStdString(), "2026-03-05T07:07:01.250Z");
    EXPECT_EQ(entry.createdAt.toIsoText().toStdString(), "2026-03-05T07:08:00.000Z");
    // Microseconds written by a peer survive the read.
    EXPECT_EQ(entry.updatedAt.toIsoText().toStdString(), "2026-03-06T10:00:00.123456Z");
    // Stops the test here if the time is missing, because the next line dereferences it.
    ASSERT_TRUE(entry.deletedAt.has_value());
    EXPECT_EQ(entry.deletedAt->toIsoText().toStdString(), "2026-03-07T08:00:00.000Z");
}

TEST_F(FinanceEntryReaderTest, LiveEntryHasNoDeletionTime) {
    Row row;
    row.financialRole = "borrowRepayment";
    insert(row);
    const FinanceEntry entry = readOnly();
    EXPECT_EQ(entry.deletedAt, std::nullopt);
    EXPECT_EQ(entry.financialRole, FinancialRole::borrowRepayment);
}

TEST_F(FinanceEntryReaderTest, UnknownNamesFailTheRead) {
    Row row;
    row.financialRole = "gift";
    insert(row);
    // rfind with position 0 can match only at the start, so a result of 0 means the text begins
    // with this prefix.
    EXPECT_EQ(readFailure().rfind("FormatException: ", 0), 0u);
    // The role is made valid again so that only the kind, wrong by its capital letter, can cause
    // the second failure.
    db_.exec("UPDATE entries SET financial_role = 'standard', kind = 'Income'");
    EXPECT_EQ(readFailure().rfind("FormatException: ", 0), 0u);
}

TEST_F(FinanceEntryReaderTest, StoredTimesThatDoNotParseFailTheRead) {
    for (const char* column : {"occurred_at", "created_at", "updated_at", "deleted_at"}) {
        // The id is the primary key, so inserting "e1" again without this would fail. It also
        // clears the previous column's damage, leaving one bad time per pass.
        db_.exec("DELETE FROM entries");
        insert(Row{.deletedAt = "2026-03-07T08:00:00.000Z"});
        // A column name cannot be a bound parameter, so it is joined into the SQL; the value is
        // bound.
        SQLite::Statement damage(db_, std::string("UPDATE entries SET ") + column + " = ?");
        damage.bind(1, "05/03/2026");
        damage.exec();
        EXPECT_EQ(readFailure(), "FormatException: Invalid date format") << column;
    }
}

TEST(ActiveFlagTest, OnlyTheIntegerOneIsActive) {
    SQLite::Database db(":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    struct Case {
        const char* value;
        bool active;
    };
    // 2 and -1 rule out a test for any nonzero value, and NULL counts as inactive.
    for (const Case c : {Case{"1", true}, Case{"0", false}, Case{"2", false}, Case{"-1", false}, Case{"NULL", false}}) {
        // A SELECT without a table gives exactly one row, and the alias provides the name that
        // getColumn() looks up.
        SQLite::Statement query(db, std::string("SELECT ") + c.value + " AS active");
        ASSERT_TRUE(query.executeStep());
        EXPECT_EQ(rows::activeFlag(query.getColumn("active")), c.active) << c.value;
    }
}

}  // namespace
}  // namespace fenmor
