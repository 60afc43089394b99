// The running balance totals against a plain recomputation by the summary
// service, after every kind of write that can reach entries and postings.
#include <QDir>
#include <QFile>
#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "services/financial_summary_service.h"
#include "support/entries_fixture.h"

namespace fenmor {
namespace {

using testing::utc;

template <class Map>
std::map<QString, typename Map::mapped_type> sorted(const Map& map) {
    std::map<QString, typename Map::mapped_type> out;
    for (auto it = map.cbegin(); it != map.cend(); ++it) out[it.key()] = it.value();
    return out;
}

std::string describe(const std::map<QString, qint64>& map) {
    std::string out;
    for (const auto& [key, value] : map) out += key.toStdString() + "=" + std::to_string(value) + " ";
    return out;
}
std::string describe(const std::map<QString, LoanPosition>& map) {
    std::string out;
    for (const auto& [key, value] : map) {
        out += key.toStdString() + "=" + std::to_string(value.borrowed) + "/" + std::to_string(value.lent) + " ";
    }
    return out;
}
std::string describe(const DashboardTotals& t) {
    return std::to_string(t.physical) + " " + std::to_string(t.personal) + " " + std::to_string(t.held) + " " +
           std::to_string(t.advanced) + " " + std::to_string(t.borrowed) + " " + std::to_string(t.lent) + " " +
           std::to_string(t.spentToday) + " " + std::to_string(t.spentWeek) + " " + std::to_string(t.spentMonth) + " " +
           std::to_string(t.incomeMonth);
}

class BalanceTotalsTest : public testing::EntriesFixture {
public:
    void SetUp() override {
        EntriesFixture::SetUp();
        badr = addOwner(QStringLiteral("Badr"), OwnerKind::person);
        plain = std::make_unique<FinancialSummaryService>(repository->database(), clock);

        // Part of the ledger is there before the totals are first read...
        save(income(90000));
        save(income(5000, amal));
        borrowed = save(borrow(7000, amal));
        // ...the rest is kept by the triggers.
        repository->walletBalances();
        EXPECT_TRUE(totalsInUse());
        repository->entries({.search = QStringLiteral("first search")});
        save(expense(1200));
        save(expense(300, amal));
        EntryDraft moved = transfer(2000, cash, bank);
        moved.ownerId = amal;
        moved.destinationOwnerId = trip;
        save(moved);
        repayment = save(borrowRepayment(1000, amal));
        lent = save(lend(2500, badr));
        repository->moveAllocation(bank, trip, 400, false);
        save(draft(EntryKind::income, FinancialRole::transferIn, 800, bank));
        gone = save(expense(999));
        repository->deleteEntry(gone);
        clock.advanceMillis(1000);
    }

    // The running totals as the ledger file holds them right now, read
    // without going through the repository (which could fill them again).
    std::map<QString, qint64> keptWallets() {
        return keptSums("SELECT wallet_id, total FROM ledger_wallet_totals WHERE postings > 0");
    }
    std::map<QString, qint64> keptCustody() {
        return keptSums("SELECT owner_id, total FROM ledger_custody_totals WHERE postings > 0");
    }
    std::map<QString, LoanPosition> keptLoans() {
        std::map<QString, LoanPosition> out;
        SQLite::Statement rows(db(), "SELECT owner_id, borrowed, lent FROM ledger_loan_totals WHERE entries > 0");
        while (rows.executeStep()) {
            out[sql::text(rows, 0)] = {sql::integer(rows, 1), sql::integer(rows, 2)};
        }
        return out;
    }
    std::map<QString, qint64> keptSums(const char* statement) {
        std::map<QString, qint64> out;
        SQLite::Statement rows(db(), statement);
        while (rows.executeStep()) out[sql::text(rows, 0)] = sql::integer(rows, 1);
        return out;
    }
    bool totalsInUse() {
        // Four tables, three key indexes and sixteen triggers.
        return count(
                   "SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'ledger\\_%' ESCAPE '\\'"
                   " AND name LIKE '%totals%'") == 23 &&
               count("SELECT stale FROM ledger_totals_state") == 0;
    }

    // The kept totals equal a recomputation as they stand (nothing filled again).
    void expectKeptTotalsMatch() {
        ASSERT_TRUE(totalsInUse());
        EXPECT_EQ(describe(keptWallets()), describe(sorted(plain->walletPositions())));
        EXPECT_EQ(describe(keptCustody()), describe(sorted(plain->custodyPositions())));
        EXPECT_EQ(describe(keptLoans()), describe(sorted(plain->loanPositions())));
    }

    // The index of the searched texts holds the entries' own, value for value.
    QStringList rowsOf(const char* statement) {
        QStringList out;
        SQLite::Statement rows(db(), statement);
        while (rows.executeStep()) out << sql::text(rows, 0);
        return out;
    }
    void expectKeptTextsMatch() {
        EXPECT_EQ(rowsOf("SELECT rowid || '|' || quote(description) || '|' || quote(notes) || '|' || quote(tags)"
                         " FROM entries INDEXED BY entries_search_texts ORDER BY rowid"),
                  rowsOf("SELECT rowid || '|' || quote(description) || '|' || quote(notes) || '|' || quote(tags)"
                         " FROM entries NOT INDEXED ORDER BY rowid"));
    }

    // Searches find what the plain LIKE over every entry row finds.
    void expectSearchesMatch() {
        for (const char* text : {"e", "AMAL", "trip", "Cash", "fo_d", "999", "zzz"}) {
            SCOPED_TRACE(text);
            const QString search = QString::fromLatin1(text);
            const QString pattern = QLatin1Char('%') + search + QLatin1Char('%');
            QStringList expected;
            SQLite::Statement rows(db(),
                                   "SELECT id FROM entries WHERE deleted_at IS NULL AND (description LIKE ?1"
                                   " OR notes LIKE ?1 OR tags LIKE ?1"
                                   " OR wallet_id IN (SELECT id FROM wallets WHERE name LIKE ?1)"
                                   " OR owner_id IN (SELECT id FROM owners WHERE name LIKE ?1)"
                                   " OR destination_owner_id IN (SELECT id FROM owners WHERE name LIKE ?1)"
                                   " OR category_id IN (SELECT id FROM categories WHERE name LIKE ?1))");
            sql::bindAll(rows, pattern);
            while (rows.executeStep()) expected << sql::text(rows, 0);
            QStringList found;
            for (const FinanceEntry& entry : repository->entries({.search = search})) found << entry.id;
            expected.sort();
            found.sort();
            EXPECT_EQ(found, expected);
        }
    }

    // What the repository returns equals the recomputation.
    void expectRepositoryMatches() {
        const QHash<QString, qint64> wallets = plain->walletPositions();
        for (const WalletBalance& balance : repository->walletBalances()) {
            EXPECT_EQ(balance.balance, wallets.value(balance.wallet.id, 0)) << balance.wallet.name.toStdString();
        }
        const QHash<QString, qint64> custody = plain->custodyPositions();
        const QHash<QString, LoanPosition> loans = plain->loanPositions();
        for (const OwnerFinancialPosition& position : repository->ownerFinancialPositions()) {
            EXPECT_EQ(position.custody, custody.value(position.owner.id, 0)) << position.owner.name.toStdString();
            EXPECT_EQ(position.borrowed, loans.value(position.owner.id).borrowed) << position.owner.name.toStdString();
            EXPECT_EQ(position.lent, loans.value(position.owner.id).lent) << position.owner.name.toStdString();
        }
        for (const OwnerBalance& balance : repository->ownerBalances()) {
            EXPECT_EQ(balance.balance, custody.value(balance.owner.id, 0)) << balance.owner.name.toStdString();
        }
        EXPECT_EQ(describe(repository->dashboard()), describe(plain->dashboard(clock.now(), 1)));
    }

    // Closes the repository and opens the ledger again, as a new start does.
    void reopen() {
        plain.reset();
        repository.reset();
        repository = std::make_unique<FinanceRepository>(AppDatabase::open(folder.path(), clock), clock);
        repository->initialize();
        plain = std::make_unique<FinancialSummaryService>(repository->database(), clock);
    }

    // A connection of another program to the ledger file.
    std::unique_ptr<SQLite::Database> otherProgram() {
        return std::make_unique<SQLite::Database>(
            QDir(folder.path()).filePath(QStringLiteral("fenmor.sqlite")).toStdString(), SQLite::OPEN_READWRITE);
    }

    std::unique_ptr<FinancialSummaryService> plain;
    QString badr;
    QString borrowed;
    QString repayment;
    QString lent;
    QString gone;
};

TEST_F(BalanceTotalsTest, MadeFromTheTablesTheyEqualARecomputation) {
    // The totals were made while part of the ledger existed; the triggers
    // kept them through the rest.
    expectKeptTotalsMatch();
    expectRepositoryMatches();
    expectSearchesMatch();
    expectKeptTextsMatch();
    // The ledger has something in every map, so the comparisons above are not empty.
    EXPECT_EQ(keptWallets().size(), 2u);
    EXPECT_EQ(keptCustody().size(), 2u);
    EXPECT_EQ(keptLoans().size(), 3u);  // every owner with a live entry has a pair
}

struct WriteCase {
    const char* name;
    std::function<void(BalanceTotalsTest&)> write;
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class BalanceTotalsWrites : public BalanceTotalsTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(BalanceTotalsWrites, KeepTheTotalsEqualToARecomputation) {
    GetParam().write(*this);
    expectKeptTotalsMatch();
    expectKeptTextsMatch();
    expectRepositoryMatches();
    expectSearchesMatch();
}

// Every write path that reaches entries or postings: the repository's
// operations, the maintenance and restore paths that write with capture
// off, and raw SQL.
// clang-format off
const WriteCase kWrites[] = {
    {"NewExpense", [](BalanceTotalsTest& t) { t.save(t.expense(450)); }},
    {"NewPurposeIncome", [](BalanceTotalsTest& t) { t.save(t.income(650, t.trip)); }},
    {"EditAmountAndWallet",
     [](BalanceTotalsTest& t) {
         const QString id = t.save(t.expense(450));
         EntryDraft d = t.expense(700);
         d.walletId = t.bank;
         t.save(d, {.id = id});
     }},
    {"EditTurnsOwnExpenseIntoAPersonsAndBack",
     [](BalanceTotalsTest& t) {
         const QString id = t.save(t.expense(450));
         t.save(t.expense(450, t.badr), {.id = id});
     }},
    {"EditRoleStandardToExternalTransfer",
     [](BalanceTotalsTest& t) {
         const QString id = t.save(t.income(320, t.amal));
         t.save(t.draft(EntryKind::income, FinancialRole::transferIn, 320, t.cash), {.id = id});
     }},
    {"DeleteAndRestore",
     [](BalanceTotalsTest& t) {
         t.repository->deleteEntry(t.lent);
         t.repository->deleteEntry(t.gone, true);
     }},
    {"DeleteARepaymentThenRestoreIt",
     [](BalanceTotalsTest& t) {
         t.repository->deleteEntry(t.repayment);
         t.repository->deleteEntry(t.repayment, true);
         t.repository->deleteEntry(t.repayment);
     }},
    {"LoanAndLinkedRepayment",
     [](BalanceTotalsTest& t) {
         const QString loan = t.save(t.lend(900, t.amal));
         t.save(t.lendRepayment(400, t.amal, loan));
     }},
    {"Settlement", [](BalanceTotalsTest& t) { t.repository->settle(t.cash, t.amal, 1500); }},
    {"ReconcileUpAndDown",
     [](BalanceTotalsTest& t) {
         t.repository->reconcile(t.bank, 12345);
         t.repository->reconcile(t.cash, 10);
     }},
    {"AllocationAndRelease",
     [](BalanceTotalsTest& t) {
         t.repository->moveAllocation(t.cash, t.trip, 700, false);
         t.repository->moveAllocation(t.bank, t.trip, 400, true);
     }},
    {"DeleteWallet",
     [](BalanceTotalsTest& t) {
         // Only a wallet at zero can go; its entries, a deleted one among them, go with it.
         const QString spare = t.addWallet(QStringLiteral("Spare"));
         EntryDraft in = t.income(500, t.amal);
         in.walletId = spare;
         EntryDraft out = t.expense(500, t.amal);
         out.walletId = spare;
         EntryDraft dropped = t.expense(70);
         dropped.walletId = spare;
         t.save(in);
         t.save(out);
         t.repository->deleteEntry(t.save(dropped));
         t.repository->walletBalances();
         EXPECT_TRUE(t.repository->deleteWallet(spare));
     }},
    {"DeletePerson",
     [](BalanceTotalsTest& t) {
         const QString chadi = t.addOwner(QStringLiteral("Chadi"), OwnerKind::person);
         t.save(t.income(300, chadi));
         t.save(t.expense(300, chadi));
         t.repository->deleteEntry(t.save(t.income(40, chadi)));
         t.repository->ownerFinancialPositions();
         EXPECT_TRUE(t.repository->deletePerson(chadi));
     }},
    {"DeleteFinancialRange",
     [](BalanceTotalsTest& t) {
         t.clock.advanceMillis(1000);
         const UtcTime from = t.clock.now();
         // What the range holds nets to zero on each wallet and owner.
         t.save(t.expense(111));
         t.save(t.income(111));
         t.save(t.income(222, t.trip));
         t.save(t.expense(222, t.trip));
         t.repository->deleteEntry(t.save(t.expense(50)));
         t.repository->walletBalances();
         t.clock.advanceMillis(1000);
         t.repository->deleteFinancialRange(from, t.clock.now());
     }},
    {"FinancialReset", [](BalanceTotalsTest& t) { t.repository->resetFinancialData(); }},
    {"RestoreFromBackup",
     [](BalanceTotalsTest& t) {
         const BackupResult backup = t.repository->exportBackup();
         const QString kept = QDir(t.folder.path()).filePath(QStringLiteral("kept.zip"));
         ASSERT_TRUE(QFile::rename(backup.path, kept));
         t.clock.advanceMillis(1000);
         t.save(t.expense(5555));
         t.repository->deleteEntry(t.lent);
         // The restore writes on a connection of its own and sums the
         // totals afresh in its transaction: nothing is filled again here.
         t.repository->importBackup(kept);
     }},
    {"WriteOfAnotherConnection",
     [](BalanceTotalsTest& t) {
         SQLite::Database other(QDir(t.folder.path()).filePath(QStringLiteral("fenmor.sqlite")).toStdString(),
                                SQLite::OPEN_READWRITE);
         other.exec("UPDATE entries SET deleted_at = '2025-03-10T08:00:00.000Z' WHERE financial_role = 'borrow'");
         other.exec("UPDATE postings SET delta = delta + 1 WHERE owner_id IS NULL");
         other.exec("INSERT INTO entries (id, kind, amount, occurred_at, wallet_id, owner_id, created_at, updated_at)"
                    " VALUES ('other', 'income', 70, '2025-03-10T08:00:00.000Z', '" + t.cash.toStdString() + "', '" +
                    t.amal.toStdString() + "', '2025-03-10T08:00:00.000Z', '2025-03-10T08:00:00.000Z')");
         other.exec("INSERT INTO postings (id, entry_id, wallet_id, owner_id, delta) VALUES ('other-p', 'other', '" +
                    t.cash.toStdString() + "', '" + t.amal.toStdString() + "', 70)");
     }},
    {"RolledBackTransaction",
     [](BalanceTotalsTest& t) {
         EXPECT_THROW(t.repository->database().transaction([&] {
             t.save(t.expense(4321));
             t.repository->deleteEntry(t.lent);
             throw StateError(QStringLiteral("stop"));
         }),
                      StateError);
     }},
    {"RolledBackSavepointInsideACommit",
     [](BalanceTotalsTest& t) {
         t.repository->database().transaction([&] {
             t.save(t.expense(10));
             EXPECT_THROW(t.repository->database().transaction([&] {
                 t.repository->settle(t.cash, t.amal, 100);
                 throw StateError(QStringLiteral("stop"));
             }),
                          StateError);
         });
     }},
    {"RawSqlEntryAndPostings",
     [](BalanceTotalsTest& t) {
         t.db().exec("INSERT INTO entries (id, kind, amount, occurred_at, wallet_id, owner_id, created_at, updated_at)"
                     " VALUES ('raw', 'income', 70, '2025-03-10T08:00:00.000Z', '" + t.cash.toStdString() + "', '" +
                     t.amal.toStdString() + "', '2025-03-10T08:00:00.000Z', '2025-03-10T08:00:00.000Z')");
         t.db().exec("INSERT INTO postings (id, entry_id, wallet_id, owner_id, delta) VALUES ('raw-p', 'raw', '" +
                     t.cash.toStdString() + "', '" + t.amal.toStdString() + "', 70)");
     }},
    {"RawSqlPostingsBeforeTheirEntry",
     [](BalanceTotalsTest& t) {
         // Foreign keys off: a posting may arrive before its (deleted) entry.
         t.db().exec("PRAGMA foreign_keys = OFF");
         t.db().exec("INSERT INTO postings (id, entry_id, wallet_id, owner_id, delta) VALUES ('early', 'late', '" +
                     t.cash.toStdString() + "', '" + t.amal.toStdString() + "', 33)");
         t.db().exec("INSERT INTO entries (id, kind, amount, occurred_at, wallet_id, owner_id, created_at, updated_at,"
                     " deleted_at, financial_role) VALUES ('late', 'income', 33, '2025-03-10T08:00:00.000Z', '" +
                     t.cash.toStdString() + "', '" + t.amal.toStdString() +
                     "', '2025-03-10T08:00:00.000Z', '2025-03-10T08:00:00.000Z', '2025-03-10T08:00:00.000Z',"
                     " 'borrow')");
         t.db().exec("PRAGMA foreign_keys = ON");
     }},
    {"RawSqlUpdates",
     [](BalanceTotalsTest& t) {
         t.db().exec("UPDATE entries SET deleted_at = '2025-03-10T08:00:00.000Z' WHERE kind = 'income'");
         t.db().exec("UPDATE entries SET financial_role = 'standard', amount = amount + 1 WHERE financial_role = 'lend'");
         t.db().exec("UPDATE postings SET delta = delta * 2, wallet_id = '" + t.bank.toStdString() +
                     "' WHERE owner_id IS NOT NULL");
         t.db().exec("UPDATE entries SET owner_id = NULL WHERE financial_role = 'borrowRepayment'");
         // Searched texts: a new description, new notes, and a rowid moved.
         t.db().exec("UPDATE entries SET description = 'Food for the trip' WHERE kind = 'expense'"
                     " AND financial_role = 'standard' AND owner_id IS NULL");
         t.db().exec("UPDATE entries SET notes = 'TRIP notes' WHERE kind = 'transfer'");
         t.db().exec("UPDATE entries SET rowid = rowid + 1000 WHERE kind = 'allocation'");
     }},
    {"RawSqlPostingsMovedOneColumnAtATime",
     [](BalanceTotalsTest& t) {
         // Each column the totals read changed on its own, and an update that
         // changes none of them.
         const std::string posting = "(SELECT id FROM postings WHERE owner_id IS NULL AND entry_id IN"
                                     " (SELECT id FROM entries WHERE kind = 'expense' AND deleted_at IS NULL) LIMIT 1)";
         t.db().exec("UPDATE postings SET owner_id = '" + t.amal.toStdString() + "' WHERE id = " + posting);
         t.db().exec("UPDATE postings SET wallet_id = '" + t.bank.toStdString() + "' WHERE owner_id IS NOT NULL"
                     " AND wallet_id = '" + t.cash.toStdString() + "' AND rowid = (SELECT MIN(rowid) FROM postings"
                     " WHERE owner_id IS NOT NULL AND wallet_id = '" + t.cash.toStdString() + "')");
         t.db().exec("UPDATE postings SET delta = delta - 3 WHERE rowid = (SELECT MAX(rowid) FROM postings)");
         t.db().exec("UPDATE postings SET entry_id = '" + t.gone.toStdString() + "' WHERE entry_id = '" +
                     t.lent.toStdString() + "'");
         t.db().exec("UPDATE postings SET delta = delta, wallet_id = wallet_id");
     }},
    {"RawSqlEntriesThatMoveNothingOfTheirOwn",
     [](BalanceTotalsTest& t) {
         // A live standard entry without an owner, and deleted standard ones
         // with and without an owner, each arriving after its posting.
         t.db().exec("PRAGMA foreign_keys = OFF");
         for (const auto& [id, owner, deleted] :
              {std::tuple<std::string, std::string, std::string>{"plain", "NULL", "NULL"},
               {"gone-owned", "'" + t.amal.toStdString() + "'", "'2025-03-10T08:00:00.000Z'"},
               {"gone-plain", "NULL", "'2025-03-10T08:00:00.000Z'"}}) {
             t.db().exec("INSERT INTO postings (id, entry_id, wallet_id, owner_id, delta) VALUES ('" + id + "-p', '" +
                         id + "', '" + t.cash.toStdString() + "', " + owner + ", -41)");
             t.db().exec("INSERT INTO entries (id, kind, amount, occurred_at, wallet_id, owner_id, created_at,"
                         " updated_at, deleted_at) VALUES ('" + id + "', 'expense', 41, '2025-03-10T08:00:00.000Z', '" +
                         t.cash.toStdString() + "', " + owner + ", '2025-03-10T08:00:00.000Z',"
                         " '2025-03-10T08:00:00.000Z', " + deleted + ")");
         }
         t.db().exec("DELETE FROM entries WHERE id = 'plain'");
         t.db().exec("PRAGMA foreign_keys = ON");
     }},
    {"RawSqlDeletes",
     [](BalanceTotalsTest& t) {
         t.db().exec("PRAGMA foreign_keys = OFF");
         t.db().exec("DELETE FROM entries WHERE kind = 'transfer'");
         t.db().exec("DELETE FROM postings WHERE delta < 0 AND owner_id IS NULL");
         t.db().exec("PRAGMA foreign_keys = ON");
     }},
};
// clang-format on

// A ledger last opened by an earlier build keeps the trigger texts of that
// build; on open they give way to the current ones, and the totals they kept
// go on from where they were.
TEST_F(BalanceTotalsTest, TriggersOfAnEarlierBuildAreMadeAgainOnOpen) {
    const char* name = "ledger_totals_posting_insert";
    const auto storedText = [&] {
        return sql::scalarText(db(), "SELECT sql FROM sqlite_master WHERE type = 'trigger' AND name = ?",
                               QString::fromLatin1(name));
    };
    const std::optional<QString> current = storedText();
    ASSERT_TRUE(current);
    db().exec(std::string("DROP TRIGGER ") + name);
    db().exec(std::string("CREATE TRIGGER ") + name +
              " AFTER INSERT ON postings BEGIN"
              " INSERT INTO ledger_wallet_totals (wallet_id, total, postings) SELECT NEW.wallet_id, NEW.delta, 1"
              " WHERE NOT EXISTS (SELECT 1 FROM entries e WHERE e.id = NEW.entry_id AND e.deleted_at IS NOT NULL)"
              " ON CONFLICT (wallet_id) DO UPDATE SET total = total + excluded.total,"
              " postings = postings + excluded.postings;"
              "INSERT INTO ledger_custody_totals (owner_id, total, postings) SELECT NEW.owner_id, NEW.delta, 1"
              " WHERE NEW.owner_id IS NOT NULL AND NOT EXISTS (SELECT 1 FROM entries e WHERE e.id = NEW.entry_id"
              " AND (e.financial_role IN ('transferIn', 'transferOut', 'borrow', 'borrowRepayment', 'lend',"
              " 'lendRepayment') OR (e.deleted_at IS NOT NULL AND e.financial_role = 'standard')))"
              " ON CONFLICT (owner_id) DO UPDATE SET total = total + excluded.total,"
              " postings = postings + excluded.postings; END");
    // Written by the earlier text, then by the current one after the reopen.
    save(expense(640, amal));
    reopen();
    EXPECT_EQ(storedText(), current);
    save(expense(260, amal));
    save(income(75, trip));
    expectKeptTotalsMatch();
    expectRepositoryMatches();
}

INSTANTIATE_TEST_SUITE_P(All, BalanceTotalsWrites, ::testing::ValuesIn(kWrites),
                         [](const ::testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.name); });

// Writes the triggers cannot follow make the totals be built again before
// they are used; inside a transaction the repository sums the tables instead.
struct UnseenCase {
    const char* name;
    std::function<void(BalanceTotalsTest&)> write;
};

void PrintTo(const UnseenCase& c, std::ostream* os) { *os << c.name; }

class BalanceTotalsUnseenWrites : public BalanceTotalsTest, public ::testing::WithParamInterface<UnseenCase> {};

TEST_P(BalanceTotalsUnseenWrites, AreCaughtBeforeTheTotalsAreUsed) {
    GetParam().write(*this);
    // Read inside a transaction first: no rebuild is possible there.
    repository->database().transaction([&] {
        expectRepositoryMatches();
        expectSearchesMatch();
    });
    expectRepositoryMatches();
    expectSearchesMatch();
    expectKeptTotalsMatch();  // rebuilt outside the transaction
    expectKeptTextsMatch();
}

// clang-format off
const UnseenCase kUnseen[] = {
    {"ReplacedEntry",
     [](BalanceTotalsTest& t) {
         t.db().exec("INSERT OR REPLACE INTO entries (id, kind, amount, occurred_at, wallet_id, owner_id, created_at,"
                     " updated_at, deleted_at) SELECT id, kind, amount, occurred_at, wallet_id, owner_id, created_at,"
                     " updated_at, '2025-03-10T08:00:00.000Z' FROM entries WHERE id = '" + t.borrowed.toStdString() +
                     "'");
     }},
    {"ReplacedPosting",
     [](BalanceTotalsTest& t) {
         t.db().exec("INSERT OR REPLACE INTO postings (id, entry_id, wallet_id, owner_id, delta)"
                     " SELECT id, entry_id, wallet_id, owner_id, delta + 5 FROM postings LIMIT 1");
     }},
    {"RekeyedEntryReplacingAnother",
     [](BalanceTotalsTest& t) {
         t.db().exec("PRAGMA foreign_keys = OFF");
         t.db().exec("UPDATE OR REPLACE entries SET id = '" + t.gone.toStdString() + "' WHERE id = '" +
                     t.lent.toStdString() + "'");
         t.db().exec("PRAGMA foreign_keys = ON");
     }},
    {"WriteOfAnotherConnection",
     [](BalanceTotalsTest& t) {
         SQLite::Database other(QDir(t.folder.path()).filePath(QStringLiteral("fenmor.sqlite")).toStdString(),
                                SQLite::OPEN_READWRITE);
         other.exec("UPDATE entries SET deleted_at = '2025-03-10T08:00:00.000Z' WHERE financial_role = 'borrow'");
         other.exec("UPDATE postings SET delta = delta + 1 WHERE owner_id IS NULL");
     }},
    {"DroppedTrigger",
     [](BalanceTotalsTest& t) {
         t.db().exec("DROP TRIGGER ledger_totals_posting_insert");
         t.save(t.expense(777));
     }},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(All, BalanceTotalsUnseenWrites, ::testing::ValuesIn(kUnseen),
                         [](const ::testing::TestParamInfo<UnseenCase>& info) { return std::string(info.param.name); });

// Writes of builds and programs that know nothing of the totals: the
// totals they leave are wrong in the file. The next open sums them again
// before anything reads them; the integrity check of a connection that did
// not open the ledger again reports them and has them summed again before
// the next read.
struct ForeignCase {
    const char* name;
    std::function<void(BalanceTotalsTest&, SQLite::Database&)> write;
    bool integrityReportsIt;  // false where a reader sums them again anyway
};

void PrintTo(const ForeignCase& c, std::ostream* os) { *os << c.name; }

class BalanceTotalsForeignWrites : public BalanceTotalsTest, public ::testing::WithParamInterface<ForeignCase> {};

TEST_P(BalanceTotalsForeignWrites, AreReportedByTheIntegrityCheckAndSummedAgainBeforeTheNextRead) {
    {
        const std::unique_ptr<SQLite::Database> other = otherProgram();
        GetParam().write(*this, *other);
    }
    const IntegrityReport report = repository->checkIntegrityAsync().result();
    EXPECT_EQ(report.runningTotalsDiffer, GetParam().integrityReportsIt);
    EXPECT_EQ(report.isHealthy(), !GetParam().integrityReportsIt && report.issues.isEmpty());
    expectRepositoryMatches();
    expectKeptTotalsMatch();
    EXPECT_FALSE(repository->checkIntegrityAsync().result().runningTotalsDiffer);
}

// The repository's own check, as the reset and the range delete report it
// afterwards: outside a write it compares the totals too; inside one (a sync
// batch's, a deletion's) it is about the rows the write made.
TEST_P(BalanceTotalsForeignWrites, AreReportedByTheRepositorysCheckOutsideAWrite) {
    {
        const std::unique_ptr<SQLite::Database> other = otherProgram();
        GetParam().write(*this, *other);
    }
    repository->database().transaction([&] { EXPECT_FALSE(repository->checkIntegrity().runningTotalsDiffer); });
    const IntegrityReport report = repository->checkIntegrity();
    EXPECT_EQ(report.runningTotalsDiffer, GetParam().integrityReportsIt);
    EXPECT_EQ(report.isHealthy(), !GetParam().integrityReportsIt && report.issues.isEmpty());
    expectRepositoryMatches();
    expectKeptTotalsMatch();
    EXPECT_FALSE(repository->checkIntegrity().runningTotalsDiffer);
}

TEST_P(BalanceTotalsForeignWrites, AreNoticedOnOpenAndSummedAgain) {
    {
        const std::unique_ptr<SQLite::Database> other = otherProgram();
        GetParam().write(*this, *other);
    }
    reopen();
    expectKeptTotalsMatch();  // as the open left them, before any read
    expectRepositoryMatches();
    EXPECT_FALSE(repository->checkIntegrityAsync().result().runningTotalsDiffer);
    // Kept from here on by the triggers.
    save(expense(90, amal));
    repository->reconcile(bank, 777);
    expectKeptTotalsMatch();
}

// Inserts an income entry of `amount` into `wallet` (for `owner`, or none),
// with its posting.
void insertIncome(SQLite::Database& to, const std::string& id, const QString& wallet, const std::string& owner,
                  qint64 amount) {
    to.exec(
        "INSERT INTO entries (id, kind, amount, occurred_at, wallet_id, owner_id, created_at, updated_at)"
        " VALUES ('" +
        id + "', 'income', " + std::to_string(amount) + ", '2025-03-10T08:00:00.000Z', '" + wallet.toStdString() +
        "', " + owner + ", '2025-03-10T08:00:00.000Z', '2025-03-10T08:00:00.000Z')");
    to.exec("INSERT INTO postings (id, entry_id, wallet_id, owner_id, delta) VALUES ('" + id + "-p', '" + id + "', '" +
            wallet.toStdString() + "', " + owner + ", " + std::to_string(amount) + ")");
}

void triggersOff(SQLite::Database& connection) {
    int enabled = -1;
    ASSERT_EQ(sqlite3_db_config(connection.getHandle(), SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, &enabled), SQLITE_OK);
    ASSERT_EQ(enabled, 0);
}

// clang-format off
const ForeignCase kForeign[] = {
    {"RestoredByAnEarlierBuild",
     [](BalanceTotalsTest& t, SQLite::Database& other) {
         // That build took every trigger of the tables it loads out, loaded
         // the backup's rows and made the triggers again from their texts.
         std::vector<std::pair<std::string, std::string>> triggers;
         for (SQLite::Statement rows(other, "SELECT name, sql FROM sqlite_master WHERE type = 'trigger'"
                                            " AND tbl_name IN ('entries', 'postings', 'loans', 'loan_repayment_links')");
              rows.executeStep();) {
             triggers.emplace_back(rows.getColumn(0).getString(), rows.getColumn(1).getString());
         }
         ASSERT_GT(triggers.size(), 10u);
         other.exec("PRAGMA foreign_keys = OFF");
         other.exec("BEGIN IMMEDIATE");
         for (const auto& trigger : triggers) other.exec("DROP TRIGGER \"" + trigger.first + "\"");
         for (const char* table : {"loan_repayment_links", "loans", "postings", "entries"}) {
             other.exec(std::string("DELETE FROM ") + table);
         }
         insertIncome(other, "restored-1", t.cash, "NULL", 125000);
         insertIncome(other, "restored-2", t.bank, "'" + t.amal.toStdString() + "'", 4200);
         for (const auto& trigger : triggers) other.exec(trigger.second);
         other.exec("COMMIT");
     },
     true},
    {"MissingTrigger",
     [](BalanceTotalsTest& t, SQLite::Database& other) {
         other.exec("DROP TRIGGER ledger_totals_posting_insert");
         insertIncome(other, "unseen", t.cash, "NULL", 3100);
     },
     false},
    {"EditedWalletTotal",
     [](BalanceTotalsTest& t, SQLite::Database& other) {
         other.exec("UPDATE ledger_wallet_totals SET total = total + 500 WHERE wallet_id = '" + t.cash.toStdString() +
                    "'");
     },
     true},
    {"EditedCustodyTotal",
     [](BalanceTotalsTest& t, SQLite::Database& other) {
         other.exec("UPDATE ledger_custody_totals SET total = 0 WHERE owner_id = '" + t.amal.toStdString() + "'");
     },
     true},
    {"EditedLoanTotal",
     [](BalanceTotalsTest&, SQLite::Database& other) {
         other.exec("DELETE FROM ledger_loan_totals WHERE borrowed <> 0");
     },
     true},
    {"WriterWithTriggersOff",
     [](BalanceTotalsTest& t, SQLite::Database& other) {
         triggersOff(other);
         insertIncome(other, "quiet", t.bank, "'" + t.badr.toStdString() + "'", 610);
         other.exec("UPDATE entries SET deleted_at = '2025-03-10T08:00:00.000Z' WHERE id = '" +
                    t.repayment.toStdString() + "'");
     },
     true},
    {"PostingMovedToAnotherOwnerWithTriggersOff",
     [](BalanceTotalsTest& t, SQLite::Database& other) {
         // Every wallet, loan and entry count stays as it was: only custody moves.
         triggersOff(other);
         other.exec("UPDATE postings SET owner_id = '" + t.badr.toStdString() + "' WHERE owner_id = '" +
                    t.amal.toStdString() + "' AND entry_id IN (SELECT id FROM entries WHERE kind = 'expense'"
                    " AND financial_role = 'standard')");
         ASSERT_EQ(other.getChanges(), 1);
     },
     true},
    {"EntryRowsGoneWithTriggersOff",
     [](BalanceTotalsTest&, SQLite::Database& other) {
         // Their postings stay behind, counted by totals that never saw the rows go.
         triggersOff(other);
         other.exec("PRAGMA foreign_keys = OFF");
         other.exec("DELETE FROM entries WHERE kind = 'income' AND financial_role = 'standard'");
     },
     true},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(All, BalanceTotalsForeignWrites, ::testing::ValuesIn(kForeign),
                         [](const ::testing::TestParamInfo<ForeignCase>& info) {
                             return std::string(info.param.name);
                         });

// Totals the open can vouch for are kept as they are: a row left at zero by
// the triggers (which only a new sum removes) is still there after opening
// again, after an ordinary session and after a restore, which changes the
// schema and sums the totals itself.
TEST_F(BalanceTotalsTest, TotalsItCanVouchForAreNotSummedAgainOnOpen) {
    const auto zeroRowKept = [&] {
        return count("SELECT COUNT(*) FROM ledger_wallet_totals WHERE wallet_id = 'emptied'") == 1;
    };
    db().exec("INSERT INTO ledger_wallet_totals (wallet_id, total, postings) VALUES ('emptied', 0, 0)");
    reopen();
    EXPECT_TRUE(zeroRowKept());

    const BackupResult backup = repository->exportBackup();
    const QString kept = QDir(folder.path()).filePath(QStringLiteral("kept.zip"));
    ASSERT_TRUE(QFile::rename(backup.path, kept));
    repository->importBackup(kept);
    db().exec("INSERT INTO ledger_wallet_totals (wallet_id, total, postings) VALUES ('emptied', 0, 0)");
    reopen();
    EXPECT_TRUE(zeroRowKept());
    expectKeptTotalsMatch();
}

// A posting whose entry row is gone (another program, foreign keys off)
// counts in no balance: not in the totals the triggers keep, nor in the
// direct sums, nor in the totals summed again; the integrity check names the
// broken reference.
TEST_F(BalanceTotalsTest, APostingWithoutItsEntryRowCountsInNoBalance) {
    const std::map<QString, qint64> wallets = sorted(plain->walletPositions());
    const std::map<QString, qint64> custody = sorted(plain->custodyPositions());
    const QString gone = save(income(4000, amal));
    {
        const std::unique_ptr<SQLite::Database> other = otherProgram();
        other->exec("PRAGMA foreign_keys = OFF");
        other->exec("DELETE FROM entries WHERE id = '" + gone.toStdString() + "'");
        other->exec("INSERT INTO postings (id, entry_id, wallet_id, owner_id, delta) VALUES ('stray', 'never', '" +
                    bank.toStdString() + "', '" + amal.toStdString() + "', 900)");
    }
    const auto expectLeftOut = [&] {
        EXPECT_EQ(describe(keptWallets()), describe(wallets));
        EXPECT_EQ(describe(keptCustody()), describe(custody));
        EXPECT_EQ(describe(sorted(plain->walletPositions())), describe(wallets));
        EXPECT_EQ(describe(sorted(plain->custodyPositions())), describe(custody));
        EXPECT_EQ(plain->walletPosition(cash), wallets.at(cash));
        EXPECT_EQ(plain->walletPosition(bank), wallets.at(bank));
        EXPECT_EQ(plain->custodyPosition(amal), custody.at(amal));
        expectRepositoryMatches();
    };
    {
        SCOPED_TRACE("kept by the triggers");
        expectLeftOut();
    }
    db().exec("UPDATE ledger_totals_state SET stale = 1");
    repository->walletBalances();
    {
        SCOPED_TRACE("summed again");
        expectLeftOut();
    }
    const IntegrityReport report = repository->checkIntegrityAsync().result();
    EXPECT_FALSE(report.runningTotalsDiffer);
    EXPECT_EQ(report.issues.value(0), QStringLiteral("2 broken database reference(s)"));
}

// The repository's dashboard is built over the totals; it gives what the
// summary service gives for every first day of the week and around a
// daylight-saving change and a month end.
TEST_F(BalanceTotalsTest, DashboardEqualsTheSummaryServicesForEveryWeekStartAndMoment) {
    for (const char* at : {"2025-04-24T21:30:00.000Z", "2025-04-24T22:10:00.000Z", "2025-04-21T09:00:00.000Z",
                           "2025-03-31T21:00:00.000Z", "2025-10-30T20:30:00.000Z", "2025-10-30T21:30:00.000Z",
                           "2024-12-31T21:59:59.000Z", "2024-12-31T22:00:00.000Z"}) {
        saveAt(expense(17), at);
        saveAt(income(23), at);
    }
    for (const char* at : {"2025-03-10T08:00:00.000Z", "2025-04-24T22:30:00.000Z", "2025-04-25T00:00:00.000Z",
                           "2025-03-31T21:59:59.999Z", "2025-10-30T21:00:00.000Z", "2024-12-31T22:00:00.000Z"}) {
        for (qint64 first : {1, 3, 6, 7, 0, -2, 15}) {
            SCOPED_TRACE(std::string(at) + " first day " + std::to_string(first));
            if (first == 1) {
                repository->database().connection().exec("DELETE FROM settings WHERE key = 'first_day_week'");
            } else {
                repository->setSetting(settings_keys::firstDayWeek, QString::number(first));
            }
            EXPECT_EQ(describe(repository->dashboard(utc(at))), describe(plain->dashboard(utc(at), first)));
        }
    }
}

}  // namespace
}  // namespace fenmor
