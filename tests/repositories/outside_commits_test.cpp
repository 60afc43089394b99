// What the UI connection tells of the ledger file since its last look: a
// commit of another program, one that this process's own connections may
// have made, or nothing.
#include <QDir>
#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "support/entries_fixture.h"

namespace fenmor {
namespace {

using Change = FinanceRepository::FileChange;

class OutsideCommitsTest : public testing::EntriesFixture {
public:
    // Opens the file directly through SQLiteCpp and not through AppDatabase, so the repository
    // does not count the connection as its own. That lets a test in one process play another
    // program.
    std::unique_ptr<SQLite::Database> otherProgram() {
        return std::make_unique<SQLite::Database>(
            QDir(folder.path()).filePath(QStringLiteral("fenmor.sqlite")).toStdString(), SQLite::OPEN_READWRITE);
    }
};

struct LookCase {
    const char* name;
    // Runs between two looks and gets the fixture, so a case can write through the repository,
    // through a connection opened from it, or from outside.
    std::function<void(OutsideCommitsTest&)> meanwhile;
    Change seen;
};

// GoogleTest finds this by argument lookup and shows the case name in failures instead of the raw
// bytes of the struct.
void PrintTo(const LookCase& c, std::ostream* os) { *os << c.name; }

class OutsideCommitsLooks : public OutsideCommitsTest, public ::testing::WithParamInterface<LookCase> {};

TEST_P(OutsideCommitsLooks, TellWhoCommittedSinceTheLastLook) {
    // The first look sets the starting point; whatever the set-up committed must not be reported
    // later.
    ASSERT_EQ(repository->lookForOutsideCommits(), Change::none);
    GetParam().meanwhile(*this);
    EXPECT_EQ(repository->lookForOutsideCommits(), GetParam().seen);
    EXPECT_EQ(repository->lookForOutsideCommits(), Change::none) << "each change is seen once";
}

// clang-format off
const LookCase kLooks[] = {
    {"Nothing", [](OutsideCommitsTest&) {}, Change::none},
    {"ASaveOnThisConnection", [](OutsideCommitsTest& t) { t.save(t.expense(100)); }, Change::none},
    {"AReadOfAnotherProgram",
     [](OutsideCommitsTest& t) { t.otherProgram()->execAndGet("SELECT COUNT(*) FROM entries"); }, Change::none},
    {"ACommitOfAnotherProgram",
     [](OutsideCommitsTest& t) { t.otherProgram()->exec("INSERT INTO settings (key, value) VALUES ('a', '1')"); },
     Change::outside},
    {"ACommitOfAConnectionOfThisProcess",
     [](OutsideCommitsTest& t) {
         // The connection is a temporary that closes at the end of the statement, so its commit
         // must still be known as ours after it is gone.
         t.repository->database().openConnection()->connection().exec(
             "INSERT INTO settings (key, value) VALUES ('a', '1')");
     },
     Change::ours},
    {"ACommitOfAConnectionOpenedFromSuchAConnection",
     [](OutsideCommitsTest& t) {
         const std::unique_ptr<AppDatabase> worker = t.repository->database().openConnection();
         // The connection is two steps away from the repository's, so being counted as ours has to
         // pass on to connections opened from a worker.
         worker->openConnection()->connection().exec("INSERT INTO settings (key, value) VALUES ('a', '1')");
     },
     Change::ours},
    {"AReadOfThisProcessBesideACommitOfAnotherProgram",
     [](OutsideCommitsTest& t) {
         // Having opened a connection is not enough to claim a commit: this one only reads, so the
         // change must still be reported as outside.
         t.repository->database().openConnection()->connection().execAndGet("SELECT COUNT(*) FROM entries");
         t.otherProgram()->exec("INSERT INTO settings (key, value) VALUES ('a', '1')");
     },
     Change::outside},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(All, OutsideCommitsLooks, ::testing::ValuesIn(kLooks),
                         [](const ::testing::TestParamInfo<LookCase>& info) { return std::string(info.param.name); });

// The vouch off the UI thread: totals as they should be stay; wrong ones are
// summed again from the postings.
TEST_F(OutsideCommitsTest, TheVouchSumsAgainOnlyTotalsItCannotVouchFor) {
    save(income(5000, amal));
    // False means that the totals were right and nothing was summed again.
    EXPECT_FALSE(repository->vouchForTotalsAsync().result());
    // Changes the stored total alone and leaves the postings as they are, so 5000 can be worked
    // out again from them in place of the 7.
    otherProgram()->exec("UPDATE ledger_custody_totals SET total = 7 WHERE owner_id = '" + amal.toStdString() + "'");
    EXPECT_TRUE(repository->vouchForTotalsAsync().result());
    EXPECT_EQ(count("SELECT total FROM ledger_custody_totals WHERE owner_id = '" + amal.toStdString() + "'"), 5000);
    // The repaired total now passes, so the repair was stored and is not repeated on each call.
    EXPECT_FALSE(repository->vouchForTotalsAsync().result());
}

}  // namespace
}  // namespace fenmor
