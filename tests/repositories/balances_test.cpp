/*
 * Checks the wallet, owner and dashboard figures computed by the repository against amounts worked
 * out by hand. SetUp writes one fixed ledger row by row, and the BalancesTest cases read it back
 * as movements, positions and totals. Many expected numbers rest on the same rows, so changing one
 * amount or date means working out wallets, owners and totals again. Some tests then change the
 * ledger or a setting for themselves. The last test uses a fresh database without entries instead.
 */
#include <gtest/gtest.h>

#include "repositories/repository_test.h"
#include "services/financial_summary_service.h"

namespace fenmor {
namespace {

using testing::EntryRow;
using testing::id;
using testing::local;
using testing::none;
using testing::RepositoryTest;


// Joins the ten figures into one string, so that a single comparison covers them and a failure
// prints the whole set. Order and wording must match the literals in the tests.
std::string describeTotals(const DashboardTotals& t) {
    return "physical " + std::to_string(t.physical) + ", personal " + std::to_string(t.personal) + ", held " +
           std::to_string(t.held) + ", advanced " + std::to_string(t.advanced) + ", borrowed " +
           std::to_string(t.borrowed) + ", lent " + std::to_string(t.lent) + ", today " + std::to_string(t.spentToday) +
           ", week " + std::to_string(t.spentWeek) + ", month " + std::to_string(t.spentMonth) + ", income " +
           std::to_string(t.incomeMonth);
}

// A small ledger in March 2024 (Cairo, no clock change that month), looked at
// on Friday 15 March at noon.
class BalancesTest : public RepositoryTest {
protected:
    void SetUp() override {
        auto r = rows();
        r.wallet("cash", "Cash", 0);
        r.wallet("bank", "Bank", 1);
        // Being archived hides neither the wallet nor its money: it is listed between bank and
        // spare, and its 700 counts in the physical total.
        r.wallet("old", "Old account", 2, /*active=*/false);
        // SetUp gives this wallet no entry, so the tests see that an unused wallet is listed with
        // 0 rather than left out.
        r.wallet("spare", "Spare", 3);
        r.owner("alice", "Alice", OwnerKind::person, 0);
        r.owner("bob", "Bob", OwnerKind::person, 1);
        r.owner("trip", "Trip", OwnerKind::purpose, 2);
        r.owner("zed", "Zed", OwnerKind::person, 3);

        // The deletion time comes before the destination, so the transfer below has to pass
        // std::nullopt for it to reach the last two parameters.
        const auto add = [&](EntryKind kind, FinancialRole role, qint64 amount, const char* wallet,
                             std::optional<QString> owner, UtcTime at, std::optional<UtcTime> deleted = std::nullopt,
                             std::optional<QString> destinationWallet = std::nullopt,
                             std::optional<QString> destinationOwner = std::nullopt) {
            r.entry({.kind = kind,
                     .role = role,
                     .amount = amount,
                     .wallet = QString::fromLatin1(wallet),
                     .owner = owner,
                     .destinationWallet = destinationWallet,
                     .destinationOwner = destinationOwner,
                     .occurredAt = at,
                     .deletedAt = deleted});
        };
        using K = EntryKind;
        using R = FinancialRole;
        const UtcTime deleted = local(2024, 3, 15, 11);
        // The user's own money in cash.
        add(K::income, R::standard, 10000, "cash", none, local(2024, 3, 1));  // exactly at the month start
        // The whole of the 2500 spent today: the 50 transferred out and the deleted 9999 of the
        // same morning do not count.
        add(K::expense, R::standard, 2500, "cash", none, local(2024, 3, 15, 9));
        add(K::expense, R::standard, 400, "cash", none, local(2024, 3, 13, 18));
        // This row and the next lie one second apart, on either side of a week that starts on
        // Saturday. The 80 falls inside and the 20 outside, hence 2980 and not 3000.
        add(K::expense, R::standard, 80, "cash", none, local(2024, 3, 9));  // a Saturday, at midnight
        add(K::expense, R::standard, 20, "cash", none, local(2024, 3, 8, 23, 59, 59));
        add(K::expense, R::standard, 600, "cash", none, local(2024, 3, 2, 12));
        // Lowers the cash balance, but lies before March and so stays out of the 3600 spent in the
        // month.
        add(K::expense, R::standard, 700, "cash", none, local(2024, 2, 20));
        // Dated after the Friday the dashboard looks from, yet part of the cash balance of 11584.
        // The month's income leaves it out and stays at 10000.
        add(K::income, R::standard, 1234, "cash", none, local(2024, 4, 1));  // exactly at the next month start
        add(K::expense, R::transferOut, 50, "cash", none, local(2024, 3, 15, 8));
        add(K::expense, R::standard, 9999, "cash", none, local(2024, 3, 15, 10), deleted);
        // Custody: Alice's money held in cash, part of it moved to Bob in the bank.
        add(K::income, R::standard, 3000, "cash", id("alice"), local(2024, 3, 5));
        // One entry with two sides: cash and Alice lose 1000, bank and Bob gain 1000.
        add(K::transfer, R::standard, 1000, "cash", id("alice"), local(2024, 3, 6), std::nullopt, id("bank"),
            id("bob"));
        add(K::expense, R::standard, 300, "cash", id("alice"), local(2024, 3, 14));  // paid for Alice: not personal
        // Bob holds 1000 and 1500 is spent for him, which takes his custody to -500. The dashboard
        // reports that as 500 advanced.
        add(K::expense, R::standard, 1500, "bank", id("bob"), local(2024, 3, 8));
        // Sets money aside inside one wallet: bank stays the same (-800 + 800) while the trip goes
        // from 0 to 800.
        add(K::allocation, R::standard, 800, "bank", id("trip"), local(2024, 3, 9, 10));
        add(K::income, R::standard, 4444, "bank", id("alice"), local(2024, 3, 10), deleted);
        // Loans: Bob lent the user 5000 and got 2000 back; Alice was lent 1500 and repaid 2000.
        add(K::income, R::borrow, 5000, "cash", id("bob"), local(2024, 3, 7));
        // Leaves 5000 - 2000 = 3000 borrowed from Bob. Both rows change cash, but not his custody.
        add(K::expense, R::borrowRepayment, 2000, "cash", id("bob"), local(2024, 3, 10));
        add(K::expense, R::lend, 1500, "bank", id("alice"), local(2024, 3, 11));
        add(K::income, R::lendRepayment, 2000, "bank", id("alice"), local(2024, 3, 12));
        add(K::income, R::borrow, 100, "cash", id("zed"), local(2024, 3, 2), deleted);
        // Money from outside the ledger into an archived wallet.
        add(K::income, R::transferIn, 700, "old", none, local(2024, 3, 3));
    }

    const UtcTime friday = local(2024, 3, 15, 12);
};

// An adjustment keeps its amount without a sign: what it moved on a wallet
// is the sum of its postings there.
TEST_F(BalancesTest, WhatAnEntryMovedOnAWalletIsTheSignedSumOfItsPostingsThere) {
    repository->reconcile("cash", 11000);  // 584 below what the postings say
    repository->reconcile("spare", 250);
    const auto adjustmentOn = [&](const char* wallet) {
        FinanceRepository::EntryFilter filter;
        filter.walletId = QString::fromLatin1(wallet);
        filter.kind = EntryKind::adjustment;
        const QList<FinanceEntry> found = repository->entries(filter);
        // An EXPECT does not stop the lambda, so the next line still has to handle an empty list
        // before it calls first().
        EXPECT_EQ(found.size(), 1) << wallet;
        return found.isEmpty() ? QString() : found.first().id;
    };
    const QString down = adjustmentOn("cash");
    const QString up = adjustmentOn("spare");
    EXPECT_EQ(repository->entryById(down)->amount, 584);
    // The last two cases must give 0 and not an error: an entry that never touched the wallet, and
    // an entry that does not exist.
    const struct {
        QString entry;
        const char* wallet;
        qint64 moved;
    } cases[] = {{down, "cash", -584}, {up, "spare", 250}, {down, "spare", 0}, {"no-such-entry", "cash", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wallet);
        EXPECT_EQ(repository->walletMovement(c.entry, QString::fromLatin1(c.wallet)), c.moved);
    }
}

TEST_F(BalancesTest, WalletBalancesFollowTheWalletOrder) {
    QStringList got;
    // The order comes from the position given to each wallet in SetUp, so the list is compared as
    // a whole and not looked up by id.
    for (const WalletBalance& balance : repository->walletBalances()) {
        got << QStringLiteral("%1 %2").arg(balance.wallet.id).arg(balance.balance);
    }
    // cash: 10000 - 2500 - 400 - 80 - 20 - 600 - 700 + 1234 - 50 + 3000 - 1000 - 300 + 5000 - 2000
    // bank: 1000 - 1500 - 800 + 800 - 1500 + 2000
    EXPECT_EQ(got, (QStringList{"cash 11584", "bank 0", "old 700", "spare 0"}));
    EXPECT_EQ(repository->walletPosition("cash"), 11584);
    EXPECT_EQ(repository->walletPosition("spare"), 0);
    EXPECT_EQ(repository->walletPosition("no-such-wallet"), 0);
}

TEST_F(BalancesTest, OwnerPositionsCountCustodyAndLoansApart) {
    QStringList balances;
    // This balance is custody alone. Bob shows -500 although 3000 is borrowed from him, and Alice
    // shows 3000 - 1000 - 300 = 1700 whatever she was lent.
    for (const OwnerBalance& balance : repository->ownerBalances()) {
        balances << QStringLiteral("%1 %2").arg(balance.owner.id).arg(balance.balance);
    }
    EXPECT_EQ(balances, (QStringList{"alice 1700", "bob -500", "trip 800", "zed 0"}));

    QStringList positions;
    for (const OwnerFinancialPosition& p : repository->ownerFinancialPositions()) {
        positions << QStringLiteral("%1 %2 %3 %4").arg(p.owner.name).arg(p.custody).arg(p.borrowed).arg(p.lent);
    }
    // Alice repaid more than she was lent: the position stays negative here.
    EXPECT_EQ(positions, (QStringList{"Alice 1700 0 -500", "Bob -500 3000 0", "Trip 800 0 0", "Zed 0 0 0"}));

    EXPECT_EQ(repository->ownerPosition("alice"), 1700);
    EXPECT_EQ(repository->ownerPosition("bob"), -500);
    EXPECT_EQ(repository->ownerPosition("zed"), 0);
}

TEST_F(BalancesTest, DashboardTotals) {
    // Bob's -500 is not netted against the others: held is 1700 + 800 = 2500 and advanced is a
    // separate 500. Personal is 12284 - 2500 - 3000 = 6784.
    const DashboardTotals totals = repository->dashboard(friday);
    // physical 11584 + 700; held alice + trip; advanced bob; borrowed bob; Alice's negative lent adds nothing;
    // personal = physical - held - borrowed.
    EXPECT_EQ(describeTotals(totals),
              "physical 12284, personal 6784, held 2500, advanced 500, borrowed 3000, lent 0, "
              "today 2500, week 2900, month 3600, income 10000");

    // Without a moment the clock's time counts (Friday 15 March, 12:00 in Cairo).
    clock.set(friday);
    EXPECT_EQ(describeTotals(repository->dashboard()), describeTotals(totals));
}

TEST_F(BalancesTest, TheWeekStartsOnTheStoredFirstDay) {
    struct Case {
        // No value stands for a missing settings row, which differs from a stored empty string.
        // Both must give 2900, as must text that is no number.
        std::optional<const char*> setting;
        qint64 week;
    };
    // Friday the 15th: from Monday the 11th 2900; from Saturday the 9th 80 more;
    // from Sunday the 10th 2900; from Friday (today) only today's 2500.
    const Case cases[] = {
        {std::nullopt, 2900}, {"1", 2900}, {"6", 2980},  {"7", 2900},  {"5", 2500},
        {"x", 2900},          {"", 2900},  {"13", 2980}, {"-1", 2980}, {"100000000000004", 2980},
    };
    // Numbers outside 1 to 7 wrap around the week: 13, -1 and 100000000000004 all come out as 6,
    // Saturday. The last one does not fit in 32 bits; cut down to them it would give 2, Tuesday,
    // and 2900 instead of 2980.
    for (const Case& c : cases) {
        if (c.setting) {
            repository->setSetting(settings_keys::firstDayWeek, *c.setting);
        } else {
            sql::exec(db(), "DELETE FROM settings WHERE key = 'first_day_week'");
        }
        EXPECT_EQ(repository->dashboard(friday).spentWeek, c.week) << c.setting.value_or("absent");
    }
}

TEST_F(BalancesTest, DeletingAndRestoringAnEntryMovesEveryFigure) {
    const DashboardTotals before = repository->dashboard(friday);
    // The amount 9999 occurs once in the ledger, so it picks out the deleted expense. Clearing its
    // deletion time is the only change, and balances and spending must both follow it.
    sql::exec(db(), "UPDATE entries SET deleted_at = NULL WHERE amount = 9999");
    const DashboardTotals restored = repository->dashboard(friday);
    EXPECT_EQ(restored.physical, before.physical - 9999);
    EXPECT_EQ(restored.spentToday, before.spentToday + 9999);
    EXPECT_EQ(restored.spentMonth, before.spentMonth + 9999);
    EXPECT_EQ(repository->walletPosition("cash"), 11584 - 9999);
}

TEST(EmptyLedgerTest, EveryFigureIsZero) {
    // Declared before the repository and so destroyed after it, which keeps the folder object
    // alive while the database in it is open.
    testing::TempFolder folder;
    FinanceRepository repository(AppDatabase::open(folder.path()));
    repository.initialize();
    repository.saveOwner({.name = "Alice"});
    EXPECT_EQ(describeTotals(repository.dashboard()),
              "physical 0, personal 0, held 0, advanced 0, borrowed 0, lent 0, "
              "today 0, week 0, month 0, income 0");
    // The one wallet comes from initialize(), since the test saves only an owner. The size is
    // asserted first because the next line indexes the list.
    ASSERT_EQ(repository.walletBalances().size(), 1);
    EXPECT_EQ(repository.walletBalances()[0].balance, 0);
    ASSERT_EQ(repository.ownerFinancialPositions().size(), 1);
    EXPECT_EQ(repository.ownerFinancialPositions()[0].custody, 0);
    EXPECT_EQ(repository.ownerFinancialPositions()[0].borrowed, 0);
}

}  // namespace
}  // namespace fenmor
