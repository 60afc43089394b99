// The benchmark's generated ledger: its fast direct inserts write exactly the
// ledger that the repository's own operations write from the same plan.

#include <QFile>
#include <QSet>
#include <map>

#include "../../bench/ledger_generator.h"
#include "support/entries_fixture.h"

namespace fenmor::testing {
namespace {

// The lower bounds at the end of the test, such as more than 10 loans and more than 20 transfers,
// depend on these sizes. A smaller shape can miss them even when both writers agree.
bench::LedgerShape smallShape() {
    bench::LedgerShape shape;
    shape.entries = 700;
    shape.wallets = 4;
    shape.people = 6;
    shape.purposes = 2;
    shape.days = 90;
    return shape;
}

// Every ledger row in a comparable order. Ids the repository draws at random
// (postings, audit rows, allocation entries) are left out or masked.
QStringList ledgerDump(SQLite::Database& db) {
    // The ids of allocation entries are gathered before any row is dumped, because an entry's id
    // comes back in other tables. The mask compares whole column values, so an id inside a longer
    // text stays as it is.
    QSet<QString> drawn;
    SQLite::Statement allocations(db, "SELECT id FROM entries WHERE kind = 'allocation'");
    while (allocations.executeStep()) drawn.insert(sql::text(allocations, 0));
    const auto mask = [&](const QString& value) { return drawn.contains(value) ? QStringLiteral("<drawn>") : value; };
    // The from index skips leading columns; the audit query passes 1 to leave out its id. NULL is
    // written as a marker, so it never looks the same as an empty text.
    const auto row = [&](SQLite::Statement& statement, int from) {
        QString out;
        for (int i = from; i < statement.getColumnCount(); ++i) {
            const SQLite::Column column = statement.getColumn(i);
            out += QLatin1Char('|') + (column.isNull() ? QStringLiteral("<null>") : mask(sql::text(column)));
        }
        return out;
    };

    QStringList dump;
    // The rowid settles ties between entries with equal times, so both writers must also insert
    // such entries in the same order.
    SQLite::Statement entries(db, "SELECT * FROM entries ORDER BY occurred_at, created_at, rowid");
    while (entries.executeStep()) dump.append(QStringLiteral("entry") + row(entries, 0));
    SQLite::Statement postings(db,
                               "SELECT p.entry_id, p.wallet_id, p.owner_id, p.delta FROM postings p"
                               " JOIN entries e ON e.id = p.entry_id ORDER BY e.occurred_at, e.created_at, p.rowid");
    while (postings.executeStep()) dump.append(QStringLiteral("posting") + row(postings, 0));
    SQLite::Statement loans(db, "SELECT * FROM loans ORDER BY id");
    while (loans.executeStep()) dump.append(QStringLiteral("loan") + row(loans, 0));
    SQLite::Statement links(db, "SELECT * FROM loan_repayment_links ORDER BY entry_id, loan_id");
    while (links.executeStep()) dump.append(QStringLiteral("link") + row(links, 0));
    // Ordering by rowid compares the sequence in which the audit rows were written, not only their
    // contents.
    SQLite::Statement audit(db,
                            "SELECT id, at, action, entity, entity_id, before_json, after_json FROM audit_log"
                            " ORDER BY rowid");
    while (audit.executeStep()) dump.append(QStringLiteral("audit") + row(audit, 1));
    // The journal is compared as counts per entity type and operation, so the order and the ids of
    // its rows do not matter here.
    SQLite::Statement journal(db,
                              "SELECT entity_type, operation, COUNT(*) FROM sync_changes"
                              " GROUP BY entity_type, operation ORDER BY entity_type, operation");
    while (journal.executeStep()) dump.append(QStringLiteral("journal") + row(journal, 0));
    return dump;
}

TEST(GeneratedLedgerTest, DirectInsertsWriteWhatTheRepositoryWrites) {
    const bench::LedgerShape shape = smallShape();
    TempFolder direct;
    TempFolder saved;
    FixedClock clock(shape.end);
    {
        // One catalogue for both, so that the seeded categories' ids agree.
        FinanceRepository repository(AppDatabase::open(direct.path(), clock), clock);
        // The catalogue is written 100 days before the end of the shape, ten more than the 90 days
        // that the shape spans.
        clock.set(shape.end.addSeconds(-100LL * 86400));
        bench::addLedgerCatalogue(repository, shape);
        // The repository is closed before the copy because only the main database file is copied;
        // an open connection could still hold changes outside it.
        repository.close();
        ASSERT_TRUE(
            QFile::copy(direct.file(QStringLiteral("fenmor.sqlite")), saved.file(QStringLiteral("fenmor.sqlite"))));
    }

    FinanceRepository fast(AppDatabase::open(direct.path(), clock), clock);
    const bench::GeneratedLedger a = bench::addLedgerEntries(fast, clock, shape, bench::LedgerWriteMode::directInserts);
    FinanceRepository slow(AppDatabase::open(saved.path(), clock), clock);
    // This run differs from the one above only in its repository and its write mode, so a
    // difference between the dumps points at the way of writing.
    const bench::GeneratedLedger b = bench::addLedgerEntries(slow, clock, shape, bench::LedgerWriteMode::repository);

    EXPECT_EQ(a.savedEntryIds, b.savedEntryIds);
    EXPECT_EQ(a.entryCount, shape.entries);
    const QStringList fastDump = ledgerDump(fast.database().connection());
    const QStringList slowDump = ledgerDump(slow.database().connection());
    // The sizes are asserted first so that the index below stays in range for both lists. The loop
    // then stops at the first row that differs, as later rows would often only repeat the same
    // difference.
    ASSERT_EQ(fastDump.size(), slowDump.size());
    for (int i = 0; i < fastDump.size(); ++i) {
        ASSERT_EQ(fastDump.at(i), slowDump.at(i)) << "row " << i;
    }

    // The mix the benchmark relies on is there.
    SQLite::Database& db = fast.database().connection();
    // A query without a value counts as 0, which makes the lower bounds below fail instead of
    // reading an empty optional.
    const auto count = [&](const char* statement) { return sql::scalarInt(db, statement).value_or(0); };
    EXPECT_EQ(count("SELECT COUNT(*) FROM entries"), shape.entries);
    EXPECT_GT(count("SELECT COUNT(*) FROM loans"), 10);
    EXPECT_GT(count("SELECT COUNT(*) FROM loan_repayment_links"), 10);
    EXPECT_GT(count("SELECT COUNT(*) FROM entries WHERE deleted_at IS NOT NULL"), 3);
    EXPECT_GT(count("SELECT COUNT(*) FROM entries WHERE kind = 'allocation' AND description = '__release__'"), 0);
    EXPECT_GT(count("SELECT COUNT(*) FROM entries WHERE kind = 'transfer'"), 20);
    EXPECT_GT(count("SELECT COUNT(*) FROM entries WHERE financial_role = 'transferOut'"), 3);
    EXPECT_EQ(fast.wallets().size(), shape.wallets);
    EXPECT_EQ(fast.owners().size(), shape.people + shape.purposes);
    // A sound ledger by the integrity check's own rules.
    const IntegrityReport report = fast.checkIntegrity();
    EXPECT_TRUE(report.isHealthy()) << report.issues.join(QStringLiteral("; ")).toStdString();
    // No person ends up owing or owed a negative amount.
    for (const OwnerFinancialPosition& position : fast.ownerFinancialPositions()) {
        EXPECT_GE(position.borrowed, 0);
        EXPECT_GE(position.lent, 0);
    }
}

}  // namespace
}  // namespace fenmor::testing
