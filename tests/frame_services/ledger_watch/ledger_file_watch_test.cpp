// While the ledger is open, what another program commits to its file reaches
// the balances and the pages: the watch looks on its tick, the totals are
// vouched for again off the UI thread, and the change signal makes the pages
// read afresh. The process's own background writes announce themselves and
// make no second page refresh; the saves of the window, on the ledger writer,
// start no vouch at all.
#include <QDir>
#include <QFuture>
#include <QTest>
#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "frame_services/ledger_watch/ledger_file_watch.h"
#include "services/financial_summary_service.h"
#include "support/entries_fixture.h"
#include "support/event_loop.h"
#include "support/manual_time.h"

namespace fenmor {
namespace {

class LedgerFileWatchTest : public testing::EntriesFixture {
public:
    void SetUp() override {
        EntriesFixture::SetUp();
        // 1,030.00 in cash, 280.00 of it Amal's.
        save(income(100000));
        soldId = save(income(3000));
        save(income(30000, amal));
        save(expense(28000));
        save(expense(2000, amal));
        plain = std::make_unique<FinancialSummaryService>(repository->database(), clock);
        // The balances are read once, as the home page does at the start.
        ASSERT_EQ(cashBalance(), 103000);
        watch = std::make_unique<LedgerFileWatch>(*repository);
    }

    void TearDown() override { watch.reset(); }

    // A connection of another program to the ledger file.
    std::unique_ptr<SQLite::Database> otherProgram() {
        return std::make_unique<SQLite::Database>(
            QDir(folder.path()).filePath(QStringLiteral("fenmor.sqlite")).toStdString(), SQLite::OPEN_READWRITE);
    }

    // One tick of the watch, and the look and the vouch it started (if any)
    // heard back.
    void tick() {
        time.advance(LedgerFileWatch::interval);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !watch->isLooking(); }, 20000));
    }

    // A save as the window makes it: on the ledger writer, heard back here.
    void saveThroughTheWriter(qint64 amount) {
        QFuture<QString> saved =
            repository->write([draft = expense(amount)](FinanceRepository& writer) { return writer.saveEntry(draft); });
        testing::settle();
        ASSERT_TRUE(saved.isFinished());
        ASSERT_EQ(saved.resultCount(), 1);
    }

    // An entry another program adds with the triggers on: the totals stay
    // right, so only the look's word that it was another program's makes
    // the pages read it.
    void entryAddedByAnotherProgram(qint64 amount) {
        const std::string id = "typed-" + std::to_string(++typed);
        otherProgram()->exec(
            "INSERT INTO entries (id, kind, amount, occurred_at, wallet_id, created_at, updated_at)"
            " VALUES ('" +
            id + "', 'income', " + std::to_string(amount) + ", '2025-03-10T08:00:00.000Z', '" + cash.toStdString() +
            "', '2025-03-10T08:00:00.000Z', '2025-03-10T08:00:00.000Z')");
        otherProgram()->exec("INSERT INTO postings (id, entry_id, wallet_id, delta) VALUES ('" + id + "-p', '" + id +
                             "', '" + cash.toStdString() + "', " + std::to_string(amount) + ")");
    }

    qint64 cashBalance() {
        for (const WalletBalance& balance : repository->walletBalances()) {
            if (balance.wallet.id == cash) return balance.balance;
        }
        return -1;
    }
    qint64 amalBalance() {
        for (const OwnerBalance& balance : repository->ownerBalances()) {
            if (balance.owner.id == amal) return balance.balance;
        }
        return -1;
    }
    // What the repository shows equals a plain sum of the postings.
    void expectBalancesEqualThePostings() {
        EXPECT_EQ(cashBalance(), plain->walletPositions().value(cash));
        EXPECT_EQ(amalBalance(), plain->custodyPositions().value(amal));
        const DashboardTotals shown = repository->dashboard();
        const DashboardTotals summed = plain->dashboard(clock.now(), 1);
        EXPECT_EQ(shown.physical, summed.physical);
        EXPECT_EQ(shown.held, summed.held);
        EXPECT_EQ(shown.personal, summed.personal);
    }

    testing::ManualTime time;
    std::unique_ptr<FinancialSummaryService> plain;
    std::unique_ptr<LedgerFileWatch> watch;
    QString soldId;
    int typed = 0;
};

void triggersOffOn(SQLite::Database& connection) {
    int enabled = -1;
    ASSERT_EQ(sqlite3_db_config(connection.getHandle(), SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, &enabled), SQLITE_OK);
    ASSERT_EQ(enabled, 0);
}

struct OutsideCommit {
    const char* name;
    std::function<void(LedgerFileWatchTest&, SQLite::Database&)> write;
    qint64 cashAfter;  // by the postings
    qint64 amalAfter;
};

void PrintTo(const OutsideCommit& c, std::ostream* os) { *os << c.name; }

class LedgerFileWatchOutsideCommits : public LedgerFileWatchTest,
                                      public ::testing::WithParamInterface<OutsideCommit> {};

TEST_P(LedgerFileWatchOutsideCommits, ReachTheBalancesAndThePagesOnTheNextTick) {
    const int revision = repository->revision();
    {
        const std::unique_ptr<SQLite::Database> other = otherProgram();
        GetParam().write(*this, *other);
    }
    tick();
    EXPECT_GT(repository->revision(), revision);
    EXPECT_EQ(cashBalance(), GetParam().cashAfter);
    EXPECT_EQ(amalBalance(), GetParam().amalAfter);
    expectBalancesEqualThePostings();
    // Nothing more to notice on the next tick.
    const int after = repository->revision();
    tick();
    EXPECT_EQ(repository->revision(), after);
}

// clang-format off
const OutsideCommit kOutsideCommits[] = {
    {"EntryRowDeletedWithTriggersOff",
     [](LedgerFileWatchTest& t, SQLite::Database& other) {
         triggersOffOn(other);
         other.exec("PRAGMA foreign_keys = OFF");
         other.exec("DELETE FROM entries WHERE id = '" + t.soldId.toStdString() + "'");
     },
     100000, 28000},
    {"EditedWalletTotal",
     [](LedgerFileWatchTest& t, SQLite::Database& other) {
         other.exec("UPDATE ledger_wallet_totals SET total = 1 WHERE wallet_id = '" + t.cash.toStdString() + "'");
     },
     103000, 28000},
    {"EditedCustodyTotal",
     [](LedgerFileWatchTest& t, SQLite::Database& other) {
         other.exec("UPDATE ledger_custody_totals SET total = 99 WHERE owner_id = '" + t.amal.toStdString() + "'");
     },
     103000, 28000},
    {"PostingMovedToAnotherOwnerWithTriggersOff",
     [](LedgerFileWatchTest& t, SQLite::Database& other) {
         triggersOffOn(other);
         other.exec("UPDATE postings SET owner_id = '" + t.trip.toStdString() + "' WHERE owner_id = '" +
                    t.amal.toStdString() + "' AND delta < 0");
     },
     103000, 30000},
    {"EntryAddedWithTheTriggersOn",
     [](LedgerFileWatchTest& t, SQLite::Database& other) {
         other.exec("INSERT INTO entries (id, kind, amount, occurred_at, wallet_id, created_at, updated_at)"
                    " VALUES ('typed', 'income', 500, '2025-03-10T08:00:00.000Z', '" + t.cash.toStdString() +
                    "', '2025-03-10T08:00:00.000Z', '2025-03-10T08:00:00.000Z')");
         other.exec("INSERT INTO postings (id, entry_id, wallet_id, delta) VALUES ('typed-p', 'typed', '" +
                    t.cash.toStdString() + "', 500)");
     },
     103500, 28000},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(All, LedgerFileWatchOutsideCommits, ::testing::ValuesIn(kOutsideCommits),
                         [](const ::testing::TestParamInfo<OutsideCommit>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(LedgerFileWatchTest, TheUiConnectionsOwnWritesStartNoVouch) {
    const int revision = repository->revision();
    save(expense(500));
    tick();
    EXPECT_EQ(watch->vouchesBegun(), 0);
    EXPECT_EQ(repository->revision(), revision + 1);
}

// The window's saves, from the first (which makes the ledger writer) on, with
// another program's commits among them: every save is the writer's own and
// starts no vouch, and each commit of the other program is told as one,
// whenever it falls, so that the pages read it.
struct WriterRun {
    const char* name;
    const char* steps;  // s: a save through the writer, o: another program's entry, t: a tick
    int vouches;        // begun in all
    int outsideSeen;    // change signals beyond the saves' own
};

void PrintTo(const WriterRun& c, std::ostream* os) { *os << c.name; }

class LedgerFileWatchWriterSaves : public LedgerFileWatchTest, public ::testing::WithParamInterface<WriterRun> {};

TEST_P(LedgerFileWatchWriterSaves, CostNoVouchAndHideNoOutsideCommit) {
    const int revision = repository->revision();
    int saves = 0;
    qint64 added = 0;
    for (const char* step = GetParam().steps; *step != '\0'; ++step) {
        switch (*step) {
            case 's':
                saveThroughTheWriter(100);
                ++saves;
                break;
            case 'o':
                entryAddedByAnotherProgram(700);
                added += 700;
                break;
            default: tick(); break;
        }
    }
    EXPECT_EQ(watch->vouchesBegun(), GetParam().vouches);
    EXPECT_EQ(repository->revision(), revision + saves + GetParam().outsideSeen);
    EXPECT_EQ(cashBalance(), 103000 - 100 * saves + added);
    expectBalancesEqualThePostings();
}

// clang-format off
const WriterRun kWriterRuns[] = {
    {"SavesAlone",                         "ssstst",   0, 0},
    {"AnOutsideCommitBeforeTheFirstSave",  "osst",     1, 1},
    {"AnOutsideCommitBetweenSaves",        "sost",     1, 1},
    {"AnOutsideCommitAfterTheSaves",       "ssot",     1, 1},
    {"OutsideCommitsInTwoLooks",           "sotsost",  2, 2},
    {"AnOutsideCommitRightAfterALook",     "stsotst",  1, 1},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(All, LedgerFileWatchWriterSaves, ::testing::ValuesIn(kWriterRuns),
                         [](const ::testing::TestParamInfo<WriterRun>& info) { return std::string(info.param.name); });

// A commit of the process's own worker connection (as the sync worker's and
// the ledger writer's) announced itself; the watch refreshes the pages only
// when the totals it vouches for again turn out wrong.
TEST_F(LedgerFileWatchTest, OwnBackgroundCommitsMakeNoSecondRefreshUnlessTheTotalsWereWrong) {
    const std::unique_ptr<AppDatabase> worker = repository->database().openConnection();
    worker->connection().exec("INSERT INTO settings (key, value) VALUES ('watch_probe', '1')");
    const int revision = repository->revision();
    tick();
    EXPECT_EQ(watch->vouchesBegun(), 1);
    EXPECT_EQ(repository->revision(), revision);

    worker->connection().exec("UPDATE ledger_wallet_totals SET total = 1 WHERE wallet_id = '" + cash.toStdString() +
                              "'");
    tick();
    EXPECT_GT(repository->revision(), revision);
    EXPECT_EQ(cashBalance(), 103000);
}

// A commit of another program while the process's own connection wrote too
// still has its totals vouched for.
TEST_F(LedgerFileWatchTest, TotalsAnotherProgramBrokeBesideAnOwnCommitAreSummedAgain) {
    const std::unique_ptr<AppDatabase> worker = repository->database().openConnection();
    worker->connection().exec("INSERT INTO settings (key, value) VALUES ('watch_probe', '1')");
    otherProgram()->exec("UPDATE ledger_custody_totals SET total = 99 WHERE owner_id = '" + amal.toStdString() + "'");
    tick();
    EXPECT_EQ(amalBalance(), 28000);
    expectBalancesEqualThePostings();
}

}  // namespace
}  // namespace fenmor
