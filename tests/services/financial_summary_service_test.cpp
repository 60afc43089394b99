/*
 * Checks the wallet, custody and loan sums, the dashboard's spending periods and the rule for
 * personal expenses against a real AppDatabase in a temporary folder. The fixture adds wallets and
 * owners, the tests write entries through the row helper, and the service reads them back from the
 * same database. The local calendar's zone is set through a static call and outlives a test, so
 * the fixture sets Cairo first and resets it at the end.
 */
#include "services/financial_summary_service.h"

#include <QTimeZone>
#include <gtest/gtest.h>

#include <map>

#include "core/clock.h"
#include "database/app_database.h"
#include "support/ledger_rows.h"
#include "support/test_support.h"

namespace fenmor {
namespace {

using testing::EntryRow;
using testing::id;
using testing::local;
using testing::none;
using testing::utc;


// QHash iterates in no defined order; the ordered copy makes a failing comparison print its keys
// in the same order on each run.
template <class V>
std::map<QString, V> sorted(const QHash<QString, V>& hash) {
    return std::map<QString, V>(hash.keyValueBegin(), hash.keyValueEnd());
}

class FinancialSummaryServiceTest : public ::testing::Test {
protected:
    FinancialSummaryServiceTest()
        : database(AppDatabase::open(folder.path())),
          clock(utc("2024-03-15T10:00:00Z")),
          service(*database, clock),
          rows(*database) {
        // The expected midnights are worked out for Cairo, so the zone of the machine must not
        // decide them.
        LocalCalendar::setZone(QTimeZone("Africa/Cairo"));
        // Only the ids matter to the sums. w4 never gets an entry, so it stands for a known wallet
        // with nothing in it.
        rows.wallet("w1", "One", 0);
        rows.wallet("w2", "Two", 1);
        rows.wallet("w3", "Three", 2);
        rows.wallet("w4", "Four", 3);
        for (const char* owner : {"p1", "p2", "p3", "p4", "p5"}) {
            rows.owner(QString::fromLatin1(owner), QString::fromLatin1(owner));
        }
    }
    ~FinancialSummaryServiceTest() override { LocalCalendar::resetZone(); }

    // The returned id lets a test name the entry later, as the loan checks do. Without a deletion
    // time the entry is live.
    QString add(EntryKind kind, FinancialRole role, qint64 amount, const char* wallet, std::optional<QString> owner,
                std::optional<UtcTime> deleted = std::nullopt) {
        return rows.entry({.kind = kind,
                           .role = role,
                           .amount = amount,
                           .wallet = QString::fromLatin1(wallet),
                           .owner = owner,
                           .deletedAt = deleted});
    }
    // Role and owner stay at the row helper's defaults. The period sums count these entries, so
    // the defaults must amount to a standard expense without an owner.
    QString expenseAt(qint64 amount, UtcTime at) {
        return rows.entry({.kind = EntryKind::expense, .amount = amount, .wallet = "w1", .occurredAt = at});
    }

    // The order of these members matters: they are built from the top down and destroyed from the
    // bottom up. The folder must exist before the database opens in it, and service and rows,
    // which work on *database, must go before it closes.
    testing::TempFolder folder;
    std::unique_ptr<AppDatabase> database;
    FixedClock clock;
    FinancialSummaryService service;
    testing::LedgerRows rows;
};

TEST_F(FinancialSummaryServiceTest, MapsHoldAKeyOnlyWhereSomethingCounts) {
    using K = EntryKind;
    using R = FinancialRole;
    const UtcTime gone = utc("2024-03-01T00:00:00Z");
    add(K::income, R::standard, 500, "w1", id("p1"));
    add(K::income, R::standard, 300, "w2", none);
    add(K::expense, R::standard, 300, "w2", none);  // w2 sums to 0 and keeps its key
    add(K::expense, R::standard, 50, "w3", none, gone);
    const QString borrow = add(K::income, R::borrow, 1000, "w1", id("p2"));
    const QString repayment = add(K::expense, R::borrowRepayment, 400, "w1", id("p2"));
    add(K::expense, R::standard, 70, "w1", id("p3"), gone);
    add(K::income, R::standard, 100, "w1", id("p4"));
    add(K::expense, R::standard, 100, "w1", id("p4"));
    // The user's own money earmarked for p5 in the same wallet: p5 holds
    // custody without being the owner of any entry.
    rows.entry({.kind = EntryKind::transfer,
                .amount = 200,
                .wallet = "w1",
                .destinationWallet = "w1",
                .destinationOwner = "p5"});

    // w1 is 500 + 1000 - 400 + 100 - 100 = 1100; the earmarking adds -200 and +200, and p3's 70 is
    // deleted. w3 has only a deleted entry and w4 none, so neither gets a key.
    EXPECT_EQ(sorted(service.walletPositions()), (std::map<QString, qint64>{{"w1", 1100}, {"w2", 0}}));
    // p2 is absent because its entries are loans, p3 because its one entry is deleted. p4's 100 in
    // and 100 out leave 0 but keep the key.
    EXPECT_EQ(sorted(service.custodyPositions()), (std::map<QString, qint64>{{"p1", 500}, {"p4", 0}, {"p5", 200}}));
    // p1 and p4 own live entries, so they appear with zeros although none of these is a loan. p2
    // still has 1000 - 400 = 600 to settle. p5 is only a destination owner and gets no key.
    EXPECT_EQ(sorted(service.loanPositions()),
              (std::map<QString, LoanPosition>{{"p1", {0, 0}}, {"p2", {600, 0}}, {"p4", {0, 0}}}));

    // The single lookup must agree with the map. w3 and w4 have no key, so value() falls back to 0
    // and the lookup has to give 0 as well.
    for (const char* wallet : {"w1", "w2", "w3", "w4"}) {
        EXPECT_EQ(service.walletPosition(wallet), service.walletPositions().value(wallet)) << wallet;
    }
    for (const char* owner : {"p1", "p2", "p3", "p4", "p5"}) {
        EXPECT_EQ(service.custodyPosition(owner), service.custodyPositions().value(owner)) << owner;
    }

    // Leaving one entry out of the loan sums, for checking an edit of it.
    EXPECT_EQ(service.loanPositions(repayment).value("p2"), (LoanPosition{1000, 0}));
    // Without the 1000 borrowed only the repayment is left, so the sum goes below zero and is not
    // held at 0.
    EXPECT_EQ(service.loanPositions(borrow).value("p2"), (LoanPosition{-400, 0}));
    EXPECT_EQ(sorted(service.loanPositions(QStringLiteral("no-such-entry"))), sorted(service.loanPositions()));
    // Money lent counts in the second field. This is p3's only live entry, so leaving it out must
    // remove the key and not leave {0, 0} behind.
    const QString only = add(K::expense, R::lend, 90, "w2", id("p3"));
    EXPECT_EQ(service.loanPositions().value("p3"), (LoanPosition{0, 90}));
    EXPECT_FALSE(service.loanPositions(only).contains("p3"));
}

// Cairo moves its clocks at midnight: 28 April 2023 starts at 01:00 (23 hours,
// UTC+3 from then) and 26 October 2023 repeats 23:00-24:00 (25 hours, back to
// UTC+2). Today starts at the local midnight of the moment's date; the day
// and the week are exact counts of seconds from there, the month runs from
// one local midnight of the 1st to the next.
TEST_F(FinancialSummaryServiceTest, PeriodsAcrossCairosClockChanges) {
    struct Period {
        const char* from;  // UTC
        const char* to;    // UTC, exclusive
    };
    // firstDay follows Qt's day numbers: 1 starts the week on Monday, 7 on Sunday.
    struct Case {
        const char* label;
        UtcTime at;
        qint64 firstDay;
        Period today, week, month;
    };
    // clang-format off
    const Case cases[] = {
        {"the spring day without midnight: 01:00 plus 24 h; the week from Monday's midnight",
         local(2023, 4, 28, 12), 1,
         {"2023-04-27T22:00:00Z", "2023-04-28T22:00:00Z"},
         {"2023-04-23T22:00:00Z", "2023-04-30T22:00:00Z"},
         {"2023-03-31T22:00:00Z", "2023-04-30T21:00:00Z"}},
        {"after the spring change the week starts 6 x 86,400 s back, at Sunday 23:00",
         local(2023, 4, 30, 12), 1,
         {"2023-04-29T21:00:00Z", "2023-04-30T21:00:00Z"},
         {"2023-04-23T21:00:00Z", "2023-04-30T21:00:00Z"},
         {"2023-03-31T22:00:00Z", "2023-04-30T21:00:00Z"}},
        {"the long autumn day ends before its repeated hour; the week ends Saturday 23:00",
         local(2023, 10, 26, 12), 7,
         {"2023-10-25T21:00:00Z", "2023-10-26T21:00:00Z"},
         {"2023-10-21T21:00:00Z", "2023-10-28T21:00:00Z"},
         {"2023-09-30T21:00:00Z", "2023-10-31T22:00:00Z"}},
        {"after the autumn change the week starts at Sunday 01:00",
         local(2023, 10, 28, 12), 7,
         {"2023-10-27T22:00:00Z", "2023-10-28T22:00:00Z"},
         {"2023-10-21T22:00:00Z", "2023-10-28T22:00:00Z"},
         {"2023-09-30T21:00:00Z", "2023-10-31T22:00:00Z"}},
        {"December rolls into January", local(2024, 12, 20, 12), 1,
         {"2024-12-19T22:00:00Z", "2024-12-20T22:00:00Z"},
         {"2024-12-15T22:00:00Z", "2024-12-22T22:00:00Z"},
         {"2024-11-30T22:00:00Z", "2024-12-31T22:00:00Z"}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // An expense just before, at the start, at the last instant and at
        // the end of a period: only the middle two count in it.
        const auto sumOf = [&](const Period& p, qint64 DashboardTotals::*field) {
            // Each call starts with an empty ledger, or the expenses of the period checked before
            // would count too. Postings go first because they refer to entries.
            database->connection().exec("DELETE FROM postings; DELETE FROM entries");
            // The amounts are powers of two, so a wrong sum tells which instants were counted: 7
            // means the one before the start slipped in, 14 the exclusive end.
            expenseAt(1, utc(p.from).addMillis(-1));
            expenseAt(2, utc(p.from));
            expenseAt(4, utc(p.to).addMillis(-1));
            expenseAt(8, utc(p.to));
            // The moment comes from the case and not from the fixture's clock; the member pointer
            // picks the total that belongs to the period.
            return service.dashboard(c.at, c.firstDay).*field;
        };
        EXPECT_EQ(sumOf(c.today, &DashboardTotals::spentToday), 2 + 4);
        EXPECT_EQ(sumOf(c.week, &DashboardTotals::spentWeek), 2 + 4);
        EXPECT_EQ(sumOf(c.month, &DashboardTotals::spentMonth), 2 + 4);
    }
}

// The rule is a static function of the entry alone, so no rows are written. Each case but the
// first changes one field of a personal expense, which ties a false result to that field.
TEST_F(FinancialSummaryServiceTest, OnlyLiveStandardExpensesWithoutOwnerAreTheUsersOwnSpending) {
    FinanceEntry own;
    own.kind = EntryKind::expense;
    own.financialRole = FinancialRole::standard;

    struct Case {
        const char* name;
        std::function<void(FinanceEntry&)> change;
        bool personal;
    };
    const Case cases[] = {
        {"own expense", [](FinanceEntry&) {}, true},
        {"deleted", [](FinanceEntry& e) { e.deletedAt = UtcTime::fromSeconds(1); }, false},
        {"income", [](FinanceEntry& e) { e.kind = EntryKind::income; }, false},
        {"paid for a person", [](FinanceEntry& e) { e.ownerId = QStringLiteral("p1"); }, false},
        {"out of the ledger", [](FinanceEntry& e) { e.financialRole = FinancialRole::transferOut; }, false},
        {"lent", [](FinanceEntry& e) { e.financialRole = FinancialRole::lend; }, false},
    };
    for (const Case& c : cases) {
        // A new copy for each case keeps one change from reaching the next.
        FinanceEntry entry = own;
        c.change(entry);
        EXPECT_EQ(FinancialSummaryService::isPersonalExpense(entry), c.personal) << c.name;
    }
}

}  // namespace
}  // namespace fenmor
