#include "services/analytics.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "support/test_support.h"

namespace fenmor {
namespace {

using testing::id;
using testing::none;
using testing::utc;
using Opt = std::optional<QString>;

// Tests run in Africa/Cairo: text without a zone is Cairo wall-clock time.
UtcTime local(const char* text) { return UtcTime::parse(QString::fromLatin1(text)); }

FinanceEntry entry(EntryKind kind, qint64 amount, const char* when, Opt category = none, Opt owner = none,
                   const char* wallet = "cash") {
    static int next = 0;
    FinanceEntry e;
    e.id = QStringLiteral("e%1").arg(++next);
    e.kind = kind;
    e.amount = amount;
    e.occurredAt = local(when);
    e.categoryId = category;
    e.ownerId = owner;
    e.walletId = QString::fromLatin1(wallet);
    return e;
}

FinanceEntry expense(qint64 amount, const char* when, Opt category = none, const char* wallet = "cash") {
    return entry(EntryKind::expense, amount, when, category, none, wallet);
}

Category category(const char* categoryId, const char* name, Opt parent = none) {
    Category c;
    c.id = QString::fromLatin1(categoryId);
    c.name = QString::fromUtf8(name);
    c.parentId = parent;
    return c;
}

Owner owner(const char* ownerId, const char* name, OwnerKind kind = OwnerKind::person) {
    Owner o;
    o.id = QString::fromLatin1(ownerId);
    o.name = QString::fromUtf8(name);
    o.kind = kind;
    return o;
}

Wallet wallet(const char* walletId, const char* name) {
    Wallet w;
    w.id = QString::fromLatin1(walletId);
    w.name = QString::fromUtf8(name);
    return w;
}

std::string describe(const QList<ReportGroup>& groups) {
    std::string text;
    for (const auto& g : groups) {
        if (!text.empty()) text += " ";
        text += (g.key ? g.key->toStdString() : "-") + ":" + g.label.toStdString() + ":" + std::to_string(g.total) +
                "/" + std::to_string(g.count);
    }
    return text;
}

// Series keys as UTC text, so a wrong local midnight shows its hour.
std::string describe(const TimeSeries& series) {
    std::string text;
    for (const auto& p : series) {
        if (!text.empty()) text += " ";
        text += p.start.toIsoText().toStdString() + "=" + std::to_string(p.amount);
    }
    return text;
}

AnalyticsSnapshot calculate(const QList<FinanceEntry>& entries, UtcTime now, qint64 firstDay = 1,
                            std::optional<UtcTime> from = std::nullopt, std::optional<UtcTime> until = std::nullopt,
                            const QList<Category>& categories = {}) {
    return Analytics::calculate(entries, categories, {}, {}, now, firstDay, from, until);
}

TEST(AnalyticsTest, EmptyLedgerGivesZeros) {
    const auto s = Analytics::calculate({}, {category("food", "Food")}, {owner("sara", "Sara")},
                                        {wallet("cash", "Cash")}, local("2025-03-12T10:00:00"), 1);
    for (qint64 figure : {s.today, s.week, s.month, s.year, s.averageDay, s.averageWeek, s.averageMonth, s.peakDay,
                          s.peakWeek, s.peakMonth, s.monthChange, s.weekChange}) {
        EXPECT_EQ(figure, 0);
    }
    EXPECT_TRUE(s.byCategory.isEmpty() && s.byPerson.isEmpty() && s.byWallet.isEmpty() && s.incomeByCategory.isEmpty());
    EXPECT_TRUE(s.daily.isEmpty() && s.weekly.isEmpty() && s.monthly.isEmpty() && s.monthlyIncome.isEmpty());
    EXPECT_FALSE(s.mostExpensiveCategory());
    EXPECT_FALSE(s.mostFrequentCategory());
}

// A small ledger with every kind of entry that must or must not count, seen on
// Wednesday 12 March 2025 with weeks starting on Saturday.
TEST(AnalyticsTest, ReportOfAFixtureLedger) {
    // clang-format off
    const QList<Category> categories = {
        category("food", "Food"),         category("groceries", "Groceries", id("food")),
        category("snacks", "Snacks", id("groceries")), category("transport", "Transport"),
        category("salary", "Salary"),     category("bonus", "Bonus", id("salary")),
    };
    // clang-format on
    const QList<Owner> owners = {owner("sara", "سارة"), owner("charity", "Charity", OwnerKind::purpose)};
    const QList<Wallet> wallets = {wallet("cash", "Cash"), wallet("bank", "Bank")};

    auto deleted = expense(600, "2025-03-09T12:00:00", id("food"));
    deleted.deletedAt = local("2025-03-10T12:00:00");
    auto repayment = expense(900, "2025-03-09T13:00:00", id("food"));
    repayment.financialRole = FinancialRole::borrowRepayment;
    const QList<FinanceEntry> entries = {
        expense(1000, "2025-03-12T09:00:00", id("groceries")),
        expense(250, "2025-03-11T20:00:00", id("snacks"), "bank"),
        entry(EntryKind::expense, 400, "2025-03-12T08:00:00", id("transport"), id("sara")),
        entry(EntryKind::income, 5000, "2025-03-10T09:00:00", id("salary")),
        entry(EntryKind::income, 700, "2025-03-05T09:00:00", id("bonus"), none, "bank"),
        expense(300, "2025-03-07T12:00:00", id("transport"), "bank"),
        entry(EntryKind::transfer, 999, "2025-03-09T11:00:00"),
        entry(EntryKind::allocation, 888, "2025-03-09T11:00:00", none, id("sara")),
        entry(EntryKind::adjustment, 777, "2025-03-09T11:00:00"),
        deleted,
        repayment,
        expense(150, "2025-02-20T10:00:00"),
        entry(EntryKind::income, 200, "2025-02-20T10:00:00", id("salary"), id("sara")),
        entry(EntryKind::expense, 50, "2025-02-20T11:00:00", none, id("charity")),
        expense(100, "2025-01-03T10:00:00", id("lost"), "gone"),
    };

    const auto s = Analytics::calculate(entries, categories, owners, wallets, local("2025-03-12T10:00:00"), 6);

    EXPECT_EQ(s.today, 1000);
    EXPECT_EQ(s.week, 1250);  // Saturday 8 March onwards
    EXPECT_EQ(s.month, 1550);
    EXPECT_EQ(s.year, 1800);
    EXPECT_EQ(s.weekChange, 1250 - 300);
    EXPECT_EQ(s.monthChange, 1550 - 150);
    // 3 January to the end of 12 March: 69 days, 10 weeks, 3 months.
    EXPECT_EQ(s.averageDay, 1800 / 69);
    EXPECT_EQ(s.averageWeek, 180);
    EXPECT_EQ(s.averageMonth, 600);
    EXPECT_EQ(s.peakDay, 1000);
    EXPECT_EQ(s.peakWeek, 1250);
    EXPECT_EQ(s.peakMonth, 1550);

    EXPECT_EQ(describe(s.byCategory), "food:Food:1250/2 transport:Transport:300/1 -:\u2014:150/1 lost:\u2014:100/1");
    EXPECT_EQ(describe(s.byPerson), "sara:سارة:400/1 charity:Charity:50/1");
    EXPECT_EQ(describe(s.byWallet), "cash:Cash:1150/2 bank:Bank:550/2 gone:\u2014:100/1");
    EXPECT_EQ(describe(s.incomeByCategory), "salary:Salary:5000/1 bonus:Bonus:700/1");

    // Keys in the order in which the (newest first) entries meet them; Cairo is UTC+2 in winter.
    EXPECT_EQ(describe(s.daily),
              "2025-03-11T22:00:00.000Z=1000 2025-03-10T22:00:00.000Z=250 2025-03-06T22:00:00.000Z=300 "
              "2025-02-19T22:00:00.000Z=150 2025-01-02T22:00:00.000Z=100");
    EXPECT_EQ(describe(s.weekly),
              "2025-03-07T22:00:00.000Z=1250 2025-02-28T22:00:00.000Z=300 2025-02-14T22:00:00.000Z=150 "
              "2024-12-27T22:00:00.000Z=100");
    EXPECT_EQ(describe(s.monthly),
              "2025-02-28T22:00:00.000Z=1550 2025-01-31T22:00:00.000Z=150 2024-12-31T22:00:00.000Z=100");
    EXPECT_EQ(describe(s.monthlyIncome), "2025-02-28T22:00:00.000Z=5700");

    EXPECT_EQ(s.mostExpensiveCategory()->key, id("food"));
    EXPECT_EQ(s.mostFrequentCategory()->key, id("food"));
}

TEST(AnalyticsTest, PastRangeIsSeenFromItsLastInstant) {
    // clang-format off
    const QList<FinanceEntry> entries = {
        expense(1000, "2025-01-31T23:30:00"), expense(2000, "2025-01-27T10:00:00"),
        expense(100, "2025-01-01T00:00:00"),
        expense(5000, "2025-02-01T00:00:00"),   // the exclusive end
        expense(7000, "2024-12-31T23:59:59"),  // before the range
        expense(9000, "2025-03-10T10:00:00"),  // today, outside the range
    };
    // clang-format on
    const auto s =
        calculate(entries, local("2025-03-12T10:00:00"), 1, local("2025-01-01T00:00:00"), local("2025-02-01T00:00:00"));
    EXPECT_EQ(s.today, 1000);  // 31 January
    EXPECT_EQ(s.week, 3000);   // Monday 27 January onwards
    EXPECT_EQ(s.month, 3100);
    EXPECT_EQ(s.year, 3100);
    EXPECT_EQ(s.monthChange, 3100);  // December lies outside the range
    // 31 days, 5 weeks, 1 month.
    EXPECT_EQ(s.averageDay, 100);
    EXPECT_EQ(s.averageWeek, 620);
    EXPECT_EQ(s.averageMonth, 3100);
}

TEST(AnalyticsTest, AllTimeCountsTodayAsAWholeDay) {
    const QList<FinanceEntry> entries = {expense(2090, "2025-03-12T09:00:00"), expense(110, "2025-03-02T18:00:00")};
    const auto s = calculate(entries, local("2025-03-12T10:00:00"));
    // From 2 March to the end of today: 11 days, 2 weeks, 1 month.
    EXPECT_EQ(s.averageDay, 200);
    EXPECT_EQ(s.averageWeek, 1100);
    EXPECT_EQ(s.averageMonth, 2200);
}

TEST(AnalyticsTest, AverageMonthIsNeverNegative) {
    // All time with spending only in the future: the range would start after its end.
    const QList<FinanceEntry> entries = {expense(900, "2025-05-20T10:00:00")};
    const auto s = calculate(entries, local("2025-03-12T10:00:00"));
    EXPECT_EQ(s.averageMonth, 0);
    EXPECT_EQ(s.averageDay, 900);
    EXPECT_EQ(s.averageWeek, 900);
    EXPECT_EQ(s.month, 0);
    EXPECT_EQ(s.peakMonth, 900);

    // A range whose start lies after its end has nothing in it.
    const auto reversed = calculate({expense(300, "2025-03-10T10:00:00")}, local("2025-03-12T10:00:00"), 1,
                                    local("2025-03-11T00:00:00"), local("2025-03-01T00:00:00"));
    EXPECT_EQ(reversed.averageMonth, 0);
    EXPECT_TRUE(reversed.daily.isEmpty());
}

TEST(AnalyticsTest, MostExpensiveAndMostFrequentCategories) {
    const QList<Category> categories = {category("a", "A"), category("b", "B"), category("c", "C")};
    const QList<FinanceEntry> entries = {
        expense(100, "2025-03-10T10:00:00", id("a")), expense(200, "2025-03-10T10:00:00", id("a")),
        expense(200, "2025-03-10T10:00:00", id("a")), expense(700, "2025-03-10T10:00:00", id("b")),
        expense(300, "2025-03-10T10:00:00", id("c")), expense(100, "2025-03-10T10:00:00", id("c")),
        expense(100, "2025-03-10T10:00:00", id("c")),
    };
    const auto s = calculate(entries, local("2025-03-12T10:00:00"), 1, std::nullopt, std::nullopt, categories);
    // a and c both total 500 with 3 entries: a came first and stays first.
    EXPECT_EQ(describe(s.byCategory), "b:B:700/1 a:A:500/3 c:C:500/3");
    EXPECT_EQ(s.mostExpensiveCategory()->key, id("b"));
    EXPECT_EQ(s.mostFrequentCategory()->key, id("a"));
}

TEST(AnalyticsTest, RootCategoryWalk) {
    // clang-format off
    const QList<Category> categories = {
        category("root", "Root"),         category("child", "Child", id("root")),
        category("grand", "Grand", id("child")), category("orphan", "Orphan", id("missing")),
        category("x", "X", id("y")),      category("y", "Y", id("z")),
        category("z", "Z", id("x")),
    };
    // clang-format on
    struct Case {
        Opt category;
        const char* group;
    };
    const Case cases[] = {
        {id("grand"), "root:Root:1/1"},
        {id("root"), "root:Root:1/1"},
        {id("orphan"), "orphan:Orphan:1/1"},  // its parent is not in the list
        {id("y"), "y:Y:1/1"},                 // a cycle answers the starting id
        {id("unknown"), "unknown:\u2014:1/1"},
        {none, "-:\u2014:1/1"},
    };
    for (const auto& c : cases) {
        const auto s = calculate({expense(1, "2025-03-10T10:00:00", c.category)}, local("2025-03-12T10:00:00"), 1,
                                 std::nullopt, std::nullopt, categories);
        EXPECT_EQ(describe(s.byCategory), c.group) << c.group;
    }
    // Income keeps the entry's own category, not its root.
    const auto income = calculate({entry(EntryKind::income, 5, "2025-03-10T10:00:00", id("grand"))},
                                  local("2025-03-12T10:00:00"), 1, std::nullopt, std::nullopt, categories);
    EXPECT_EQ(describe(income.incomeByCategory), "grand:Grand:5/1");
}

TEST(AnalyticsTest, WeekStartFollowsTheFirstDayOfTheWeek) {
    // Sunday 9 March 2025 10:00 and the expense of that Sunday.
    struct Case {
        qint64 firstDay;
        const char* weekStart;  // local date
    };
    const Case cases[] = {
        {1, "2025-03-03"},
        {6, "2025-03-08"},
        {7, "2025-03-09"},
        {0, "2025-03-09"},
        {8, "2025-03-03"},
        {-1, "2025-03-08"},
        {std::numeric_limits<qint64>::min(), "2025-03-08"},  // -9223372036854775808 = 6 (mod 7)
    };
    for (const auto& c : cases) {
        const auto s = calculate({expense(40, "2025-03-09T09:00:00"), expense(2, "2025-03-08T09:00:00")},
                                 local("2025-03-09T10:00:00"), c.firstDay);
        const UtcTime start = local(c.weekStart);
        EXPECT_EQ(s.weekly.first().start, start) << c.firstDay;
        EXPECT_EQ(s.week, start == local("2025-03-09") ? 40 : 42) << c.firstDay;
    }
    // With Sunday first, the Sunday expense starts a new key of its own.
    const auto sunday = calculate({expense(40, "2025-03-09T09:00:00"), expense(2, "2025-03-08T09:00:00")},
                                  local("2025-03-09T10:00:00"), 7);
    EXPECT_EQ(describe(sunday.weekly), "2025-03-08T22:00:00.000Z=40 2025-03-01T22:00:00.000Z=2");
    EXPECT_EQ(sunday.weekChange, 38);
}

TEST(AnalyticsTest, RangeBoundsAreInclusiveThenExclusive) {
    const QList<FinanceEntry> entries = {
        expense(1, "2025-03-01T00:00:00"),
        expense(10, "2025-03-09T23:59:59.999999"),
        expense(100, "2025-03-10T00:00:00"),
    };
    const auto s =
        calculate(entries, local("2025-03-12T10:00:00"), 1, local("2025-03-01T00:00:00"), local("2025-03-10T00:00:00"));
    EXPECT_EQ(s.month, 11);
    EXPECT_EQ(s.today, 10);  // the reference day is 9 March
}

// Egypt moves its clocks at midnight: 28 April 2023 starts at 01:00 (a day of
// 23 hours, summer time UTC+3 from then) and 26 October 2023 repeats
// 23:00-24:00 (25 hours, back to UTC+2). Today starts at the local midnight
// of the reference date; the day and the weeks are then exact counts of
// seconds, the months calendar months.
FinanceEntry expenseAtInstant(qint64 amount, UtcTime at) {
    FinanceEntry e = expense(amount, "2000-01-01T00:00:00");
    e.occurredAt = at;
    return e;
}

TEST(AnalyticsTest, PeriodsAcrossCairosClockChanges) {
    struct Period {
        const char* from;  // UTC
        const char* to;    // UTC, exclusive
    };
    struct Case {
        const char* label;
        const char* now;  // Cairo wall time
        qint64 firstDay;
        Period today, week, previousWeek, month;
    };
    // clang-format off
    const Case cases[] = {
        {"the spring day without midnight: 01:00 plus 24 h; the week from Monday's midnight",
         "2023-04-28T12:00:00", 1,
         {"2023-04-27T22:00:00Z", "2023-04-28T22:00:00Z"},
         {"2023-04-23T22:00:00Z", "2023-04-30T22:00:00Z"},
         {"2023-04-16T22:00:00Z", "2023-04-23T22:00:00Z"},
         {"2023-03-31T22:00:00Z", "2023-04-30T21:00:00Z"}},
        {"after the spring change the week starts 6 x 86,400 s back, at Sunday 23:00",
         "2023-04-30T12:00:00", 1,
         {"2023-04-29T21:00:00Z", "2023-04-30T21:00:00Z"},
         {"2023-04-23T21:00:00Z", "2023-04-30T21:00:00Z"},
         {"2023-04-16T21:00:00Z", "2023-04-23T21:00:00Z"},
         {"2023-03-31T22:00:00Z", "2023-04-30T21:00:00Z"}},
        {"the long autumn day ends before its repeated hour; the week ends Saturday 23:00",
         "2023-10-26T12:00:00", 7,
         {"2023-10-25T21:00:00Z", "2023-10-26T21:00:00Z"},
         {"2023-10-21T21:00:00Z", "2023-10-28T21:00:00Z"},
         {"2023-10-14T21:00:00Z", "2023-10-21T21:00:00Z"},
         {"2023-09-30T21:00:00Z", "2023-10-31T22:00:00Z"}},
        {"after the autumn change the week starts at Sunday 01:00",
         "2023-10-28T12:00:00", 7,
         {"2023-10-27T22:00:00Z", "2023-10-28T22:00:00Z"},
         {"2023-10-21T22:00:00Z", "2023-10-28T22:00:00Z"},
         {"2023-10-14T22:00:00Z", "2023-10-21T22:00:00Z"},
         {"2023-09-30T21:00:00Z", "2023-10-31T22:00:00Z"}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // An expense just before, at the start, at the last instant and at the
        // end of a period: only the middle two count in it.
        const auto edges = [](const Period& p) {
            return QList<FinanceEntry>{expenseAtInstant(1, utc(p.from).addMicros(-1)), expenseAtInstant(2, utc(p.from)),
                                       expenseAtInstant(4, utc(p.to).addMicros(-1)), expenseAtInstant(8, utc(p.to))};
        };
        const UtcTime now = local(c.now);
        EXPECT_EQ(calculate(edges(c.today), now, c.firstDay).today, 2 + 4);
        EXPECT_EQ(calculate(edges(c.week), now, c.firstDay).week, 2 + 4);
        const AnalyticsSnapshot previous = calculate(edges(c.previousWeek), now, c.firstDay);
        EXPECT_EQ(previous.week - previous.weekChange, 2 + 4);
        EXPECT_EQ(calculate(edges(c.month), now, c.firstDay).month, 2 + 4);
    }
}

TEST(AnalyticsTest, SeriesKeysAndDaysAcrossCairosClockChanges) {
    struct Key {
        const char* label;
        const char* at;  // Cairo wall time
        qint64 firstDay;
        const char* day;
        const char* week;
        const char* month;
    };
    const Key keys[] = {
        {"the day without midnight", "2023-04-28T12:00:00", 1, "2023-04-27T22:00:00.000Z", "2023-04-23T22:00:00.000Z",
         "2023-03-31T22:00:00.000Z"},
        {"a week key 6 x 86,400 s before a summer Sunday", "2023-04-30T12:00:00", 1, "2023-04-29T21:00:00.000Z",
         "2023-04-23T21:00:00.000Z", "2023-03-31T22:00:00.000Z"},
        {"the last hour of the long day", "2023-10-26T23:30:00", 7, "2023-10-25T21:00:00.000Z",
         "2023-10-21T21:00:00.000Z", "2023-09-30T21:00:00.000Z"},
        {"a week key across the autumn change", "2023-10-28T12:00:00", 7, "2023-10-27T22:00:00.000Z",
         "2023-10-21T22:00:00.000Z", "2023-09-30T21:00:00.000Z"},
    };
    for (const Key& k : keys) {
        SCOPED_TRACE(k.label);
        const auto s = calculate({expense(5, k.at)}, local("2023-12-01T12:00:00"), k.firstDay);
        EXPECT_EQ(describe(s.daily), std::string(k.day) + "=5");
        EXPECT_EQ(describe(s.weekly), std::string(k.week) + "=5");
        EXPECT_EQ(describe(s.monthly), std::string(k.month) + "=5");
    }

    // The days of a range are whole 86,400 s between its bounds: a month
    // that loses an hour to the spring change has a day less.
    struct Range {
        const char* label;
        const char* from;
        const char* until;
        qint64 days, weeks, months;
    };
    const Range ranges[] = {
        {"April 2023 lasts 30 days less an hour", "2023-04-01T00:00:00", "2023-05-01T00:00:00", 29, 5, 1},
        {"October 2023 lasts 31 days and an hour", "2023-10-01T00:00:00", "2023-11-01T00:00:00", 31, 5, 1},
        {"27 and 28 April last 47 hours", "2023-04-27T00:00:00", "2023-04-29T00:00:00", 1, 1, 1},
        {"June, no change", "2023-06-01T00:00:00", "2023-07-01T00:00:00", 30, 5, 1},
    };
    for (const Range& r : ranges) {
        SCOPED_TRACE(r.label);
        const qint64 total = 2 * 3 * 4 * 5 * 7 * 29 * 31;
        const auto s =
            calculate({expense(total, r.from)}, local("2024-01-10T12:00:00"), 1, local(r.from), local(r.until));
        EXPECT_EQ(s.averageDay, total / r.days);
        EXPECT_EQ(s.averageWeek, total / r.weeks);
        EXPECT_EQ(s.averageMonth, total / r.months);
    }
}

// A week that holds a clock change has two keys in the weekly series; the
// highest week is still the whole week, set against a plain week that beats
// either key alone but not their sum.
TEST(AnalyticsTest, PeakWeekIsAWholeWeekAcrossCairosClockChanges) {
    struct Case {
        const char* label;
        QList<FinanceEntry> entries;
        qint64 peak;
        QDate first;
    };
    const Case cases[] = {
        {"spring: Monday 24 to Sunday 30 April 2023",
         {expense(3000, "2023-04-24T12:00:00"), expense(12000, "2023-04-29T12:00:00"),
          expense(14000, "2023-04-11T12:00:00")},
         15000,
         QDate(2023, 4, 24)},
        {"autumn: Monday 23 to Sunday 29 October 2023",
         {expense(1000, "2023-10-24T12:00:00"), expense(2500, "2023-10-28T12:00:00"),
          expense(3000, "2023-10-10T12:00:00")},
         3500,
         QDate(2023, 10, 23)},
        {"a plain week larger than the split one wins",
         {expense(3000, "2023-04-24T12:00:00"), expense(12000, "2023-04-29T12:00:00"),
          expense(16000, "2023-04-11T12:00:00")},
         16000,
         QDate(2023, 4, 10)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto s = calculate(c.entries, local("2023-12-01T12:00:00"), 1);
        EXPECT_EQ(s.weekly.size(), 3);  // the week of the change keeps its two keys for the bars
        EXPECT_EQ(s.peakWeek, c.peak);
        EXPECT_EQ(s.peakWeekStart, c.first);
    }
    EXPECT_FALSE(calculate({}, local("2023-12-01T12:00:00"), 1).peakWeekStart.isValid());
}

}  // namespace
}  // namespace fenmor
