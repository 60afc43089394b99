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
using testing::local;
using testing::utc;

const std::optional<QString> none = std::nullopt;
std::optional<QString> id(const char* text) { return QString::fromLatin1(text); }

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
        LocalCalendar::setZone(QTimeZone("Africa/Cairo"));
        rows.wallet("w1", "One", 0);
        rows.wallet("w2", "Two", 1);
        rows.wallet("w3", "Three", 2);
        rows.wallet("w4", "Four", 3);
        for (const char* owner : {"p1", "p2", "p3", "p4", "p5"}) {
            rows.owner(QString::fromLatin1(owner), QString::fromLatin1(owner));
        }
    }
    ~FinancialSummaryServiceTest() override { LocalCalendar::resetZone(); }

    QString add(EntryKind kind, FinancialRole role, qint64 amount, const char* wallet, std::optional<QString> owner,
                std::optional<UtcTime> deleted = std::nullopt) {
        return rows.entry({.kind = kind,
                           .role = role,
                           .amount = amount,
                           .wallet = QString::fromLatin1(wallet),
                           .owner = owner,
                           .deletedAt = deleted});
    }
    QString expenseAt(qint64 amount, UtcTime at) {
        return rows.entry({.kind = EntryKind::expense, .amount = amount, .wallet = "w1", .occurredAt = at});
    }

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

    EXPECT_EQ(sorted(service.walletPositions()), (std::map<QString, qint64>{{"w1", 1100}, {"w2", 0}}));
    EXPECT_EQ(sorted(service.custodyPositions()), (std::map<QString, qint64>{{"p1", 500}, {"p4", 0}, {"p5", 200}}));
    EXPECT_EQ(sorted(service.loanPositions()),
              (std::map<QString, LoanPosition>{{"p1", {0, 0}}, {"p2", {600, 0}}, {"p4", {0, 0}}}));

    for (const char* wallet : {"w1", "w2", "w3", "w4"}) {
        EXPECT_EQ(service.walletPosition(wallet), service.walletPositions().value(wallet)) << wallet;
    }
    for (const char* owner : {"p1", "p2", "p3", "p4", "p5"}) {
        EXPECT_EQ(service.custodyPosition(owner), service.custodyPositions().value(owner)) << owner;
    }

    // Leaving one entry out of the loan sums, for checking an edit of it.
    EXPECT_EQ(service.loanPositions(repayment).value("p2"), (LoanPosition{1000, 0}));
    EXPECT_EQ(service.loanPositions(borrow).value("p2"), (LoanPosition{-400, 0}));
    EXPECT_EQ(sorted(service.loanPositions(QStringLiteral("no-such-entry"))), sorted(service.loanPositions()));
    const QString only = add(K::expense, R::lend, 90, "w2", id("p3"));
    EXPECT_EQ(service.loanPositions().value("p3"), (LoanPosition{0, 90}));
    EXPECT_FALSE(service.loanPositions(only).contains("p3"));
}

TEST_F(FinancialSummaryServiceTest, PeriodsAreLocalCalendarDaysAcrossDaylightSavingChanges) {
    // Cairo, spring 2023: Friday 28 April has no midnight (00:00 -> 01:00), so
    // the day runs 01:00 to midnight, 23 hours. The week of Monday 24 April
    // ends at the local midnight of 1 May, an hour before 7 x 86,400 s.
    expenseAt(1, utc("2023-04-27T22:00:00.000Z"));    // 28 Apr 01:00, the day's first instant
    expenseAt(2, utc("2023-04-27T21:59:59.999Z"));    // 27 Apr 23:59:59.999
    expenseAt(4, utc("2023-04-28T21:30:00.000Z"));    // 29 Apr 00:30, within 86,400 s of the day start
    expenseAt(8, utc("2023-04-30T21:30:00.000Z"));    // 1 May 00:30, within 604,800 s of the week start
    expenseAt(16, utc("2023-04-30T20:59:59.999Z"));   // 30 Apr 23:59:59.999, the week's last instant
    expenseAt(32, utc("2023-03-31T21:59:59.999Z"));   // 31 Mar 23:59:59.999
    expenseAt(64, utc("2023-03-31T22:00:00.000Z"));   // 1 Apr 00:00, the month's first instant
    const DashboardTotals spring = service.dashboard(local(2023, 4, 28, 12), 1);
    EXPECT_EQ(spring.spentToday, 1);
    EXPECT_EQ(spring.spentWeek, 1 + 2 + 4 + 16);
    EXPECT_EQ(spring.spentMonth, 1 + 2 + 4 + 16 + 64);

    // Autumn 2023: Thursday 26 October has 25 hours (midnight comes twice at
    // 00:00 -> 23:00). With weeks from Sunday, that week has 7 days and an hour.
    expenseAt(128, utc("2023-10-26T21:30:00.000Z"));   // 26 Oct 23:30, second time round
    expenseAt(256, utc("2023-10-26T22:00:00.000Z"));   // 27 Oct 00:00
    expenseAt(512, utc("2023-10-28T21:30:00.000Z"));   // Sat 28 Oct 23:30
    expenseAt(1024, utc("2023-10-28T22:00:00.000Z"));  // Sun 29 Oct 00:00, the next week
    expenseAt(2048, utc("2023-10-21T21:00:00.000Z"));  // Sun 22 Oct 00:00, the week's first instant
    expenseAt(4096, utc("2023-10-21T20:59:59.999Z"));  // Sat 21 Oct 23:59:59.999
    const DashboardTotals autumn = service.dashboard(local(2023, 10, 26, 12), 7);
    EXPECT_EQ(autumn.spentToday, 128);
    EXPECT_EQ(autumn.spentWeek, 128 + 256 + 512 + 2048);
    EXPECT_EQ(autumn.spentMonth, 128 + 256 + 512 + 1024 + 2048 + 4096);

    // December rolls into January of the next year.
    expenseAt(8192, utc("2024-12-31T21:59:59.999Z"));   // 31 Dec 23:59:59.999
    expenseAt(16384, utc("2024-12-31T22:00:00.000Z"));  // 1 Jan 2025 00:00
    EXPECT_EQ(service.dashboard(local(2024, 12, 20, 12), 1).spentMonth, 8192);

    // An entry exactly at the day's start belongs to that day.
    expenseAt(32768, utc("2024-12-19T22:00:00.000Z"));  // 20 Dec 00:00
    EXPECT_EQ(service.dashboard(local(2024, 12, 20, 12), 1).spentToday, 32768);
}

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
        FinanceEntry entry = own;
        c.change(entry);
        EXPECT_EQ(FinancialSummaryService::isPersonalExpense(entry), c.personal) << c.name;
    }
}

}  // namespace
}  // namespace fenmor
