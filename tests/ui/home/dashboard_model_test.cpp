// The home page's rules without widgets: period bounds, card order and
// visibility, the balance split around "Total Money", the people strip order
// and the narrowing of a card's entry list.

#include <gtest/gtest.h>

#include "l10n/app_localizations.h"
#include "support/test_support.h"
#include "ui/home/dashboard_screen_model.h"

namespace fenmor::testing {
namespace {

// ---- period bounds ----------------------------------------------------------

struct WeekCase {
    const char* now;  // UTC
    // The setting as stored text, with Monday as 1 and Sunday as 7; empty when nothing is stored,
    // which must act like Monday.
    std::optional<const char*> firstDay;
    QDate expectedStart;
};

// GoogleTest finds this by the argument's type, so it has to stay in the same namespace as the
// struct. Without it a failing case would be printed as raw bytes.
void PrintTo(const WeekCase& c, std::ostream* os) { *os << c.now << " first=" << c.firstDay.value_or("<none>"); }

class WeekStartTest : public ::testing::TestWithParam<WeekCase> {};

TEST_P(WeekStartTest, TheWeekCountsFromItsFirstDayForSevenLocalDays) {
    const WeekCase c = GetParam();
    // Keeps "nothing stored" apart from a stored text: an empty optional stays empty and is not
    // turned into an empty string.
    const std::optional<QString> stored =
        c.firstDay ? std::optional<QString>(QString::fromLatin1(*c.firstDay)) : std::nullopt;
    const DashboardPeriods periods = dashboardPeriods(utc(c.now), stored);
    EXPECT_EQ(periods.weekStart, LocalCalendar::startOfDay(c.expectedStart));
    // The end is the first instant after the week, so a week from 10 March ends as 17 March
    // begins. Seven days are added to the date, not 168 hours to the instant, so a clock change
    // within the week would not shift the expected end.
    EXPECT_EQ(periods.weekEnd, LocalCalendar::startOfDay(c.expectedStart.addDays(7)));
}

// The start is the latest first day that is not after today. For Monday, day 1, a stored 6 means
// going back (1 - 6 + 7) % 7 = 2 days to 8 March, and 7 means one day to the 9th. An 8 leaves the
// remainder 1, which is Monday itself. The last two cases lie on either side of local midnight at
// UTC+2, so a week counted from UTC dates would put the second of them on the wrong side.
INSTANTIATE_TEST_SUITE_P(FirstDays, WeekStartTest,
                         ::testing::Values(
                             // Monday 10 March 2025, 10:00 local.
                             WeekCase{"2025-03-10T08:00:00Z", std::nullopt, QDate(2025, 3, 10)},
                             WeekCase{"2025-03-10T08:00:00Z", "6", QDate(2025, 3, 8)},     // Saturday two days before
                             WeekCase{"2025-03-10T08:00:00Z", "7", QDate(2025, 3, 9)},     // Sunday the day before
                             WeekCase{"2025-03-10T08:00:00Z", "abc", QDate(2025, 3, 10)},  // not a number: Monday
                             WeekCase{"2025-03-10T08:00:00Z", "8", QDate(2025, 3, 10)},    // taken modulo 7: Monday
                             // Sunday 16 March with the week starting on Sunday: today.
                             WeekCase{"2025-03-16T08:00:00Z", "7", QDate(2025, 3, 16)},
                             // Sunday 23:30 local is still Sunday although UTC is on Sunday too;
                             // Monday 00:30 local (Sunday 22:30 UTC) belongs to the new week.
                             WeekCase{"2025-03-16T21:30:00Z", std::nullopt, QDate(2025, 3, 10)},
                             WeekCase{"2025-03-16T22:30:00Z", std::nullopt, QDate(2025, 3, 17)}));

TEST(DashboardPeriodsTest, DayAndMonthEndsAreTheNextLocalMidnightsEvenAcrossAClockChange) {
    // Cairo, 28 April 2023 has no midnight (00:00 jumps to 01:00): the 27th
    // ends at 01:00 local of the 28th, and the 28th is 23 hours long.
    const DashboardPeriods day = dashboardPeriods(utc("2023-04-27T12:00:00Z"), std::nullopt);
    // Local midnight at UTC+2 is 22:00 UTC of the day before.
    EXPECT_EQ(day.todayStart, utc("2023-04-26T22:00:00Z"));
    EXPECT_EQ(day.todayEnd, utc("2023-04-27T22:00:00Z"));
    EXPECT_EQ(day.todayEnd.seconds() - day.todayStart.seconds(), 24 * 3600);
    const DashboardPeriods gapDay = dashboardPeriods(utc("2023-04-28T12:00:00Z"), std::nullopt);
    // The same instant as the end of the 27th above, so the two days neither overlap nor leave a
    // gap in which an entry would be counted nowhere.
    EXPECT_EQ(gapDay.todayStart, utc("2023-04-27T22:00:00Z"));  // 01:00 local, UTC+3
    EXPECT_EQ(gapDay.todayEnd, utc("2023-04-28T21:00:00Z"));
    // From 22:00 to 21:00 UTC is 23 hours. An end found by adding 24 hours would reach one hour
    // into the 29th.
    EXPECT_EQ(gapDay.todayEnd.seconds() - gapDay.todayStart.seconds(), 23 * 3600);

    // December rolls over into January of the next year.
    const DashboardPeriods december = dashboardPeriods(utc("2024-12-31T20:00:00Z"), std::nullopt);
    // 20:00 UTC is 22:00 local, still 31 December, so the current month is December and the next
    // one has to change the year as well.
    EXPECT_EQ(december.monthStart, LocalCalendar::startOfDay(QDate(2024, 12, 1)));
    EXPECT_EQ(december.nextMonthStart, LocalCalendar::startOfDay(QDate(2025, 1, 1)));
}

// ---- cards --------------------------------------------------------------------

const AppLocalizations& english() { return AppLocalizations::setActive(QLocale(QStringLiteral("en"))); }

// Reduces the cards to their ids, so one comparison checks both which cards are there and their
// order, and a failure prints readable lists.
QStringList keysOf(const QList<DashboardCard>& cards) {
    QStringList keys;
    for (const DashboardCard& card : cards) keys << card.id;
    return keys;
}

TEST(DashboardCardsTest, EachCardCarriesItsTotalAndTheListItOpens) {
    // Every total has a different value, so a card that reads the wrong field cannot pass by
    // chance.
    DashboardTotals totals;
    totals.physical = 1000;
    totals.personal = 700;
    totals.held = 200;
    totals.advanced = 50;
    totals.borrowed = 100;
    totals.lent = 30;
    totals.spentToday = 5;
    totals.spentWeek = 15;
    totals.spentMonth = 900;
    totals.incomeMonth = 400;
    const DashboardPeriods periods = dashboardPeriods(utc("2025-03-12T08:00:00Z"), std::nullopt);
    const QList<DashboardCard> cards = dashboardCards(english(), totals, periods);
    // An assertion that ends the test, because the checks below address the cards by position,
    // from 0 for "physical" to 10 for "cash_flow".
    ASSERT_EQ(keysOf(cards), QStringList({"physical", "personal", "held", "advanced", "borrowed", "lent", "today",
                                          "week", "month", "income", "cash_flow"}));

    struct Expected {
        qint64 amount;
        const char* title;
        bool prominent;
    };
    // In the same order as the keys above, since the loop pairs the two by index. The last amount
    // is the one derived here: income 400 less spending 900 gives -500.
    const Expected expected[] = {{1000, "Total Money", true},
                                 {700, "My available money", true},
                                 {200, "Other People's Money", false},
                                 {50, "Paid on Behalf of Others", false},
                                 {100, "Money I borrowed", false},
                                 {30, "Money I lent", false},
                                 {5, "Spent today", false},
                                 {15, "Spent this week", false},
                                 {900, "Spent this month", false},
                                 {400, "Income this month", false},
                                 {-500, "Net cash flow", false}};
    for (int i = 0; i < cards.size(); ++i) {
        SCOPED_TRACE(cards[i].id.toStdString());
        EXPECT_EQ(cards[i].amount, expected[i].amount);
        EXPECT_EQ(cards[i].title, QString::fromUtf8(expected[i].title));
        EXPECT_EQ(cards[i].prominent, expected[i].prominent);
        // The list is titled with the card; the loan totals open the positions instead.
        if (cards[i].history) {
            EXPECT_EQ(cards[i].history->title, cards[i].title);
        }
    }

    // A query with a title and no narrowing at all: the total covers all the money, so its list
    // must not leave any entry out. Comparing whole queries also catches a condition set by
    // mistake.
    HistoryQuery none;
    none.title = "Total Money";
    EXPECT_EQ(cards[0].history, none);
    EXPECT_TRUE(cards[1].history->personalOnly);
    const std::set<FinancialRole> standard{FinancialRole::standard};
    // Held and advanced money share one kind of list: entries that belong to an owner, with loans
    // kept out by the standard role.
    for (int i : {2, 3}) {
        EXPECT_TRUE(cards[i].history->allocatedOnly);
        EXPECT_EQ(cards[i].history->roles, standard);
    }
    EXPECT_FALSE(cards[4].history);
    // The flag names the side of the loans, true for borrowed and false for lent, with the same
    // meaning as the second argument of loanPositionsOf.
    EXPECT_EQ(cards[4].loanPositionsBorrowed, true);
    EXPECT_EQ(cards[5].loanPositionsBorrowed, false);

    struct Period {
        // The position in the list of cards, not an amount.
        int card;
        EntryKind kind;
        UtcTime from;
        UtcTime until;
    };
    // Each spending or income card must list exactly the span its total is named after. The upper
    // bounds are the starts of the next day, week or month, and both month cards share one pair of
    // bounds.
    for (const Period& p : {Period{6, EntryKind::expense, periods.todayStart, periods.todayEnd},
                            Period{7, EntryKind::expense, periods.weekStart, periods.weekEnd},
                            Period{8, EntryKind::expense, periods.monthStart, periods.nextMonthStart},
                            Period{9, EntryKind::income, periods.monthStart, periods.nextMonthStart}}) {
        const HistoryQuery& q = *cards[p.card].history;
        EXPECT_EQ(q.kind, p.kind);
        EXPECT_TRUE(q.personalOnly);
        EXPECT_EQ(q.from, p.from);
        EXPECT_EQ(q.until, p.until);
    }
    // Net cash flow counts income and spending together, so the kind stays unset; the cash flow
    // condition does the narrowing in place of the personal one.
    const HistoryQuery& flow = *cards[10].history;
    EXPECT_TRUE(flow.cashFlowOnly);
    EXPECT_FALSE(flow.kind);
    EXPECT_FALSE(flow.personalOnly);
    EXPECT_EQ(flow.from, periods.monthStart);
    EXPECT_EQ(flow.until, periods.nextMonthStart);
}

struct ArrangeCase {
    const char* name;
    // Both settings are the stored text of a JSON list of card keys; an empty optional means that
    // nothing was stored.
    std::optional<const char*> order;
    std::optional<const char*> hidden;
    QStringList balance;
    QStringList activity;
};

void PrintTo(const ArrangeCase& c, std::ostream* os) { *os << c.name; }

class ArrangeCardsTest : public ::testing::TestWithParam<ArrangeCase> {};

TEST_P(ArrangeCardsTest, StoredOrderAndHiddenKeysDecideWhatShowsWhere) {
    const ArrangeCase c = GetParam();
    auto text = [](std::optional<const char*> value) {
        return value ? std::optional<QString>(QString::fromUtf8(*value)) : std::nullopt;
    };
    // The totals are left at their defaults because arranging goes by key. It also shows that a
    // card without money is still displayed unless its key is hidden.
    const QList<DashboardCard> cards =
        dashboardCards(english(), {}, dashboardPeriods(utc("2025-03-12T08:00:00Z"), std::nullopt));
    const CardGroups groups = arrangeCards(cards, text(c.order), text(c.hidden));
    EXPECT_EQ(keysOf(groups.balance), c.balance);
    EXPECT_EQ(keysOf(groups.activity), c.activity);
}

// Put together, these two lists are the eleven keys in default order, split into the groups that
// the page shows apart.
const QStringList kBalance{"physical", "personal", "held", "advanced", "borrowed", "lent"};
const QStringList kActivity{"today", "week", "month", "income", "cash_flow"};

// One stored list orders both groups, so it may mix their keys. From lent, nope, cash_flow,
// physical the balance group takes lent and physical and then adds personal, held, advanced and
// borrowed; the activity group takes cash_flow and then adds the other four. Unreadable text
// counts as nothing stored for either setting, so a damaged value cannot make cards vanish.
INSTANTIATE_TEST_SUITE_P(
    Settings, ArrangeCardsTest,
    ::testing::Values(
        ArrangeCase{"nothing stored", std::nullopt, std::nullopt, kBalance, kActivity},
        ArrangeCase{"malformed order", "{not a list", std::nullopt, kBalance, kActivity},
        ArrangeCase{"unknown keys ignored, missing ones follow in default order",
                    R"(["lent","nope","cash_flow","physical"])",
                    std::nullopt,
                    {"lent", "physical", "personal", "held", "advanced", "borrowed"},
                    {"cash_flow", "today", "week", "month", "income"}},
        ArrangeCase{"hidden keys dropped",
                    std::nullopt,
                    R"(["held","week","nope"])",
                    {"physical", "personal", "advanced", "borrowed", "lent"},
                    {"today", "month", "income", "cash_flow"}},
        ArrangeCase{"all balance cards hidden",
                    std::nullopt,
                    R"(["physical","personal","held","advanced","borrowed","lent"])",
                    {},
                    kActivity},
        ArrangeCase{
            "all eleven hidden",
            std::nullopt,
            R"(["physical","personal","held","advanced","borrowed","lent","today","week","month","income","cash_flow"])",
            {},
            {}},
        ArrangeCase{"hidden text that is no list hides nothing", std::nullopt, "physical", kBalance, kActivity}));

struct SplitCase {
    const char* name;
    QStringList balance;
    QStringList before;
    // Whether the "physical" card is expected on its own; false when the user has hidden it.
    bool physical;
    QStringList after;
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class BalanceSplitTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(BalanceSplitTest, TotalMoneyStandsAloneBetweenTheCardsBeforeAndAfterIt) {
    const SplitCase c = GetParam();
    // The cards carry nothing but a key, so the split has to find "physical" by its id and not by
    // title or amount.
    QList<DashboardCard> balance;
    for (const QString& key : c.balance) {
        DashboardCard card;
        card.id = key;
        balance.append(card);
    }
    const BalanceSplit split = splitAroundPhysical(balance);
    EXPECT_EQ(keysOf(split.before), c.before);
    EXPECT_EQ(split.physical.has_value(), c.physical);
    EXPECT_EQ(keysOf(split.after), c.after);
}

// With "physical" hidden there is no point to split at: every card goes to the later part and the
// earlier part stays empty. A card at either end, or alone, leaves the side beyond it empty.
INSTANTIATE_TEST_SUITE_P(Positions, BalanceSplitTest,
                         ::testing::Values(SplitCase{"first", {"physical", "held", "lent"}, {}, true, {"held", "lent"}},
                                           SplitCase{"middle", {"held", "physical", "lent"}, {"held"}, true, {"lent"}},
                                           SplitCase{"last", {"held", "lent", "physical"}, {"held", "lent"}, true, {}},
                                           SplitCase{"hidden", {"held", "lent"}, {}, false, {"held", "lent"}},
                                           SplitCase{"alone", {"physical"}, {}, true, {}}));

TEST(PeopleStripTest, NonZeroBalancesComeFirstByTheirSizeThenTheZeroOnes) {
    auto owner = [](const char* id, qint64 balance) {
        OwnerBalance b;
        b.owner.id = QString::fromLatin1(id);
        b.balance = balance;
        return b;
    };
    // Size means the absolute value: -500 comes before 300 although it is the smallest number. The
    // two balances of 300 and the two zeros are there to show that equal sizes stay in the order
    // given, which needs a stable sort.
    const QList<OwnerBalance> ordered = peopleStripOrder(
        {owner("zero", 0), owner("minus", -500), owner("plus", 300), owner("zero2", 0), owner("small", 300)});
    QStringList ids;
    for (const OwnerBalance& b : ordered) ids << b.owner.id;
    // Ties keep their order.
    EXPECT_EQ(ids, QStringList({"minus", "plus", "small", "zero", "zero2"}));
}

// ---- narrowing a card's list ----------------------------------------------

FinanceEntry entry(const char* id, EntryKind kind, FinancialRole role, std::optional<QString> owner = std::nullopt) {
    // Id, kind, role and owner are all that is filled in, so the results below rest on these.
    // Without an owner the entry is the user's own.
    FinanceEntry e;
    e.id = QString::fromLatin1(id);
    e.kind = kind;
    e.financialRole = role;
    e.ownerId = std::move(owner);
    return e;
}

QStringList idsOf(const QList<FinanceEntry>& entries) {
    QStringList ids;
    for (const FinanceEntry& e : entries) ids << e.id;
    return ids;
}

TEST(NarrowHistoryTest, EachNarrowingKeepsOnlyItsEntriesInTheGivenOrder) {
    // Each entry differs from its neighbours in kind, role or owner, so an entry that slips
    // through a narrowing shows up by name in the failure.
    const QList<FinanceEntry> all = {
        entry("own-expense", EntryKind::expense, FinancialRole::standard),
        entry("own-income", EntryKind::income, FinancialRole::standard),
        entry("held-income", EntryKind::income, FinancialRole::standard, QStringLiteral("amal")),
        entry("transfer", EntryKind::transfer, FinancialRole::standard),
        entry("allocation", EntryKind::allocation, FinancialRole::standard, QStringLiteral("trip")),
        entry("adjustment", EntryKind::adjustment, FinancialRole::standard),
        entry("borrow", EntryKind::income, FinancialRole::borrow, QStringLiteral("amal")),
        entry("repay", EntryKind::expense, FinancialRole::borrowRepayment, QStringLiteral("amal")),
        entry("lend", EntryKind::expense, FinancialRole::lend, QStringLiteral("amal")),
    };
    // Five of the nine entries have an owner: held-income, allocation, borrow, repay and lend. The
    // last three are loans, which the role set leaves out, so two remain.
    HistoryQuery owned;
    owned.allocatedOnly = true;
    owned.roles = std::set<FinancialRole>{FinancialRole::standard};
    EXPECT_EQ(idsOf(narrowHistory(all, owned)), QStringList({"held-income", "allocation"}));

    // No roles are set here, so the condition itself has to drop the loans, along with the
    // transfer, the allocation, the adjustment and the income held for someone else.
    HistoryQuery cashFlow;
    cashFlow.cashFlowOnly = true;
    EXPECT_EQ(idsOf(narrowHistory(all, cashFlow)), QStringList({"own-expense", "own-income"}));

    // The borrowed side joins a loan with its repayment, although one is an income and the other
    // an expense. The held income has the same owner but is no loan, so matching the owner alone
    // would not be enough.
    EXPECT_EQ(idsOf(narrowHistory(all, loanHistoryQuery("Amal", "amal", true))), QStringList({"borrow", "repay"}));
    EXPECT_EQ(idsOf(narrowHistory(all, loanHistoryQuery("Amal", "amal", false))), QStringList({"lend"}));
    // A default query sets no condition and must let every entry through.
    EXPECT_EQ(narrowHistory(all, HistoryQuery{}).size(), all.size());
}

TEST(LoanPositionsTest, ASideListsThePeopleWithSomethingOutstandingOnIt) {
    // The two amounts are independent, so one person can owe and be owed at the same time.
    auto position = [](const char* id, qint64 borrowed, qint64 lent) {
        OwnerFinancialPosition p;
        p.owner.id = QString::fromLatin1(id);
        p.borrowed = borrowed;
        p.lent = lent;
        return p;
    };
    // A person is listed on a side when the amount there is above zero. "d", with 7 and 9, appears
    // on both sides, while "c", with -5 borrowed and nothing lent, appears on neither; a test for
    // non-zero amounts would wrongly list "c" as a borrowing.
    const QList<OwnerFinancialPosition> all = {position("a", 100, 0), position("b", 0, 40), position("c", -5, 0),
                                               position("d", 7, 9)};
    QStringList borrowed;
    for (const auto& p : loanPositionsOf(all, true)) borrowed << p.owner.id;
    QStringList lent;
    for (const auto& p : loanPositionsOf(all, false)) lent << p.owner.id;
    EXPECT_EQ(borrowed, QStringList({"a", "d"}));
    EXPECT_EQ(lent, QStringList({"b", "d"}));
}

}  // namespace
}  // namespace fenmor::testing
