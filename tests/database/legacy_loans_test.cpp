/*
 * Checks how loan and repayment entries of a version 5 ledger become rows in loans and
 * loan_repayment_links. The conversion tests write such a ledger with writeVersion5Ledger, close
 * it, and let AppDatabase::open upgrade it, then compare the links and loans with the entries they
 * came from. Cases that cannot be converted must throw a StateError and leave the file's digest
 * unchanged. The last test calls migrateLegacyLoans directly on a version 6 ledger that already
 * holds a loan.
 */
#include <QFile>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include "core/errors.h"
#include "database/app_database.h"
#include "database/legacy_loans.h"
#include "database/sql.h"
#include "ledger_fixtures.h"
#include "support/test_support.h"

namespace fenmor {
namespace {

using testing::TempFolder;

// One old entry with a loan role: id, role, amount, day of January or later
// (as "MM-DD"), person (or none), deleted.
struct OldEntry {
    const char* id;
    const char* role;
    qint64 amount;
    // Put into a 2024 timestamp, so "03-01" becomes 2024-03-01T10:00:00.000Z and text order is
    // date order.
    const char* day;
    const char* person;
    bool deleted = false;
};

// The connection closes on return, before the caller takes a digest of the file or opens it again.
void writeVersion5Ledger(const QString& path, const std::vector<OldEntry>& entries) {
    // Version 5 is the last one without the loan tables, so opening the file has to create and
    // fill them.
    auto db = testing::createLegacyLedger(path, 5);
    sql::exec(*db,
              "INSERT INTO wallets (id, name, currency, type, color, icon, notes, sort_order, active, created_at,"
              " updated_at) VALUES ('w1', 'Cash', 'EGP', 'cash', 'c', 'i', '', 0, 1, 't', 't')");
    sql::exec(*db,
              "INSERT INTO owners (id, name, kind, color, icon, notes, sort_order, active, created_at, updated_at)"
              " VALUES ('p1', 'Sara', 'person', 'c', 'i', '', 0, 1, 't', 't'),"
              " ('p2', 'Omar', 'person', 'c', 'i', '', 1, 1, 't', 't')");
    // Every entry has kind 'income'; only financial_role tells loans from repayments here. One
    // timestamp serves as occurred, created, updated and, where set, deleted time.
    for (const OldEntry& e : entries) {
        const QString time = QStringLiteral("2024-%1T10:00:00.000Z").arg(QLatin1String(e.day));
        sql::exec(*db,
                  "INSERT INTO entries (id, kind, amount, occurred_at, wallet_id, owner_id, description, notes,"
                  " created_at, updated_at, deleted_at, financial_role)"
                  " VALUES (?, 'income', ?, ?, 'w1', ?, ?, ?, ?, ?, ?, ?)",
                  e.id, e.amount, time, e.person, QStringLiteral("title of %1").arg(QLatin1String(e.id)),
                  QStringLiteral("notes of %1").arg(QLatin1String(e.id)), time, time,
                  e.deleted ? std::optional<QString>(time) : std::nullopt, e.role);
    }
}

// Lists links as "repayment>loan:amount" in rowid order, which here is the order of insertion, so
// the expected lists also fix the order in which repayments are handled.
QStringList links(SQLite::Database& db) {
    QStringList result;
    auto rows = sql::query(db, "SELECT entry_id, loan_id, amount FROM loan_repayment_links ORDER BY rowid");
    while (rows.executeStep()) {
        result << QStringLiteral("%1>%2:%3").arg(sql::text(rows, 0), sql::text(rows, 1)).arg(sql::integer(rows, 2));
    }
    return result;
}

TEST(LegacyLoansTest, SpreadsRepaymentsOverThePersonsLoansOldestFirst) {
    struct Case {
        const char* name;
        std::vector<OldEntry> entries;
        QStringList links;
    };
    // In the first case R1 pays 120: 100 settles L1 and 20 goes to L2, leaving 30 there, from
    // which R2 takes its 20. In the second, RD is dated before RL but is linked after it, and its
    // 150 goes to L1 in full although that loan is only 100.
    const Case cases[] = {
        {"a repayment split over two loans",
         {{"L1", "borrow", 100, "01-01", "p1"},
          {"L2", "borrow", 50, "02-01", "p1"},
          {"R1", "borrowRepayment", 120, "03-01", "p1"},
          {"R2", "borrowRepayment", 20, "03-02", "p1"}},
         {"R1>L1:100", "R1>L2:20", "R2>L2:20"}},
        {"live repayments first; a deleted one goes whole to the first loan",
         {{"L1", "lend", 100, "01-01", "p1"},
          {"L2", "lend", 100, "01-05", "p1"},
          {"RD", "lendRepayment", 150, "01-02", "p1", true},
          {"RL", "lendRepayment", 120, "01-09", "p1"}},
         {"RL>L1:100", "RL>L2:20", "RD>L1:150"}},
        {"a deleted repayment of a deleted loan",
         {{"L1", "borrow", 100, "01-01", "p1", true}, {"RD", "borrowRepayment", 30, "01-02", "p1", true}},
         {"RD>L1:30"}},
        {"directions and persons stay apart; a deleted loan is skipped by live repayments",
         {{"B1", "borrow", 30, "01-01", "p1", true},
          {"B2", "borrow", 30, "01-02", "p1"},
          {"N1", "lend", 40, "01-01", "p1"},
          {"N2", "lend", 70, "01-01", "p2"},
          {"R1", "lendRepayment", 40, "01-03", "p1"},
          {"R2", "borrowRepayment", 10, "01-04", "p1"},
          {"R3", "lendRepayment", 5, "01-05", "p2"}},
         {"R1>N1:40", "R2>B2:10", "R3>N2:5"}},
        {"no loan entries at all", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        // The file needs the name AppDatabase::open looks for in the folder, or the old ledger
        // would not be the one upgraded.
        writeVersion5Ledger(folder.file("fenmor.sqlite"), c.entries);
        auto database = AppDatabase::open(folder.path());
        EXPECT_EQ(links(database->connection()), c.links);

        // One loan per principal, shaped like the entry it came from.
        QStringList expectedLoans;
        // Deleted principals are expected too: a deleted borrow or lend entry still becomes a
        // loan.
        for (const OldEntry& e : c.entries) {
            if (QLatin1String(e.role) == QLatin1String("borrow") || QLatin1String(e.role) == QLatin1String("lend")) {
                // Each %1 is replaced, so L1 of the first case gives "L1 L1 p1 borrow title of L1
                // notes of L1 none". The loan takes over the entry's id, and "none" stands for no
                // due date.
                expectedLoans << QStringLiteral("%1 %1 %2 %3 title of %1 notes of %1 none")
                                     .arg(QLatin1String(e.id), QLatin1String(e.person), QLatin1String(e.role));
            }
        }
        // Each line starts with the id, which matches the ORDER BY of the query below.
        expectedLoans.sort();
        QStringList loans;
        // The last column is computed in SQL and is 1 when both timestamps equal those of the
        // entry. A loan whose id is no entry's id drops out of the join and shows up as a
        // difference in the list.
        auto rows = sql::query(*database,
                               "SELECT l.id, l.principal_entry_id, l.person_id, l.direction, l.title, l.notes,"
                               " l.due_at, l.created_at = e.created_at AND l.updated_at = e.updated_at"
                               " FROM loans l JOIN entries e ON e.id = l.id ORDER BY l.id");
        while (rows.executeStep()) {
            EXPECT_EQ(sql::integer(rows, 7), 1);
            loans << QStringLiteral("%1 %2 %3 %4 %5 %6 %7")
                         .arg(sql::text(rows, 0), sql::text(rows, 1), sql::text(rows, 2), sql::text(rows, 3),
                              sql::text(rows, 4), sql::text(rows, 5), sql::optionalText(rows, 6).value_or("none"));
        }
        EXPECT_EQ(loans, expectedLoans);
    }
}

// A conversion that cannot keep every total fails the upgrade, and the file
// is left exactly as it was.
TEST(LegacyLoansTest, RefusesWhatItCannotConvertAndLeavesTheFile) {
    struct Case {
        const char* name;
        std::vector<OldEntry> entries;
        const char* message;
    };
    // In the first case the loans hold 150 together, so 50 of the 200 would have no place. The
    // second shows that a deleted repayment also needs a loan of its own direction.
    const Case cases[] = {
        {"a live repayment larger than the loans",
         {{"L1", "borrow", 100, "01-01", "p1"},
          {"L2", "borrow", 50, "01-02", "p1"},
          {"R1", "borrowRepayment", 200, "01-03", "p1"}},
         "Legacy repayment cannot be allocated without changing totals"},
        {"a deleted repayment without a loan of its direction",
         {{"L1", "lend", 100, "01-01", "p1"}, {"RD", "borrowRepayment", 10, "01-03", "p1", true}},
         "Legacy repayment cannot be allocated without changing totals"},
        {"a live repayment whose only loan is deleted",
         {{"L1", "borrow", 100, "01-01", "p1", true}, {"R1", "borrowRepayment", 10, "01-03", "p1"}},
         "Legacy repayment cannot be allocated without changing totals"},
        {"a repayment of someone else's loan",
         {{"L1", "borrow", 100, "01-01", "p1"}, {"R1", "borrowRepayment", 10, "01-03", "p2"}},
         "Legacy repayment cannot be allocated without changing totals"},
        {"a repayment without a person",
         {{"L1", "borrow", 100, "01-01", "p1"}, {"R1", "borrowRepayment", 10, "01-03", nullptr}},
         "Legacy repayment has no person"},
        {"a loan without a person", {{"L1", "lend", 100, "01-01", nullptr}}, "Legacy loan has no person"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const QString path = folder.file("fenmor.sqlite");
        writeVersion5Ledger(path, c.entries);
        // Taken before the open, so it describes the ledger as version 5 left it.
        const QByteArray before = testing::fileDigest(path);
        try {
            AppDatabase::open(folder.path());
            // Reached only if the open succeeds. An exception of another type is not caught here
            // and fails the test as well.
            ADD_FAILURE() << "converted";
        } catch (const StateError& error) {
            EXPECT_EQ(error.message(), QLatin1String(c.message));
        }
        // Comparing bytes is stricter than comparing rows, since the stored schema version and the
        // file header count too.
        EXPECT_EQ(testing::fileDigest(path), before);
    }
}

TEST(LegacyLoansTest, RequiresEmptyLoanTables) {
    TempFolder folder;
    // Version 6 already has the loan tables, so the conversion can be called on the connection
    // without an upgrade around it.
    auto db = testing::createLegacyLedger(folder.file("ledger.sqlite"), 6);
    // Neither the entry 'x' nor the person 'p' exists; the insert passes because foreign keys are
    // off on this connection.
    sql::exec(*db,
              "INSERT INTO loans (id, principal_entry_id, person_id, direction, created_at, updated_at)"
              " VALUES ('x', 'x', 'p', 'borrow', 't', 't')");
    try {
        migrateLegacyLoans(*db);
        ADD_FAILURE() << "converted";
    } catch (const StateError& error) {
        // text() carries the "Bad state: " prefix, while message() in the test above is compared
        // without one.
        EXPECT_EQ(error.text(), QStringLiteral("Bad state: Loan migration requires empty loan tables"));
    }
    // The refusal must come before any link is written.
    EXPECT_EQ(sql::scalarInt(*db, "SELECT count(*) FROM loan_repayment_links"), 0);
}

}  // namespace
}  // namespace fenmor
