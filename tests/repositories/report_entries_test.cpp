// The report over narrow rows (FinanceRepository::reportEntries) against the
// report over the whole entry rows it replaced, on the benchmark's generated
// ledger (deleted entries, every role, sub-categories, owners, stored times
// with and without microseconds) with entries that tie on both times and
// entries exactly at a range's bounds: every figure, every series in its
// order and every group in its order agree.

#include <QTimeZone>

#include "../../bench/ledger_generator.h"
#include "services/analytics.h"
#include "support/entries_fixture.h"

namespace fenmor::testing {
namespace {

void expectSameSnapshot(const AnalyticsSnapshot& narrow, const AnalyticsSnapshot& whole) {
    EXPECT_EQ(narrow.today, whole.today);
    EXPECT_EQ(narrow.week, whole.week);
    EXPECT_EQ(narrow.month, whole.month);
    EXPECT_EQ(narrow.year, whole.year);
    EXPECT_EQ(narrow.averageDay, whole.averageDay);
    EXPECT_EQ(narrow.averageWeek, whole.averageWeek);
    EXPECT_EQ(narrow.averageMonth, whole.averageMonth);
    EXPECT_EQ(narrow.peakDay, whole.peakDay);
    EXPECT_EQ(narrow.peakWeek, whole.peakWeek);
    EXPECT_EQ(narrow.peakMonth, whole.peakMonth);
    EXPECT_EQ(narrow.monthChange, whole.monthChange);
    EXPECT_EQ(narrow.weekChange, whole.weekChange);
    EXPECT_EQ(narrow.peakWeekStart, whole.peakWeekStart);
    EXPECT_EQ(narrow.byCategory, whole.byCategory);
    EXPECT_EQ(narrow.byPerson, whole.byPerson);
    EXPECT_EQ(narrow.byWallet, whole.byWallet);
    EXPECT_EQ(narrow.incomeByCategory, whole.incomeByCategory);
    EXPECT_EQ(narrow.daily, whole.daily);
    EXPECT_EQ(narrow.weekly, whole.weekly);
    EXPECT_EQ(narrow.monthly, whole.monthly);
    EXPECT_EQ(narrow.monthlyIncome, whole.monthlyIncome);
}

TEST(ReportEntriesTest, TheNarrowReadGivesTheReportOfTheWholeRows) {
    LocalCalendar::setZone(QTimeZone("Africa/Cairo"));  // clock changes inside the ledger's span
    bench::LedgerShape shape;
    shape.entries = 4000;
    shape.wallets = 4;
    shape.people = 6;
    shape.purposes = 2;
    shape.days = 500;
    TempFolder folder;
    FixedClock clock(shape.end);
    FinanceRepository repository(AppDatabase::open(folder.path(), clock), clock);
    const bench::GeneratedLedger ledger = bench::generateLedger(repository, clock, shape);

    // Equal amounts on both times, so only the rows' order tells them apart,
    // in two categories and wallets: their groups tie on their totals too.
    const UtcTime tie = shape.end.addSeconds(-40LL * 86400);
    clock.set(tie);
    for (int i = 0; i < 2; ++i) {
        EntryDraft d;
        d.kind = EntryKind::expense;
        d.amount = 777777;
        d.walletId = ledger.walletIds.value(i);
        d.categoryId = ledger.categoryIds.value(i + 3);
        d.occurredAt = tie;
        repository.saveEntry(d);
    }
    const UtcTime monthStart = Analytics::dayKey(QDate(2024, 11, 1));
    const UtcTime monthEnd = Analytics::dayKey(QDate(2024, 12, 1));
    for (const UtcTime at : {monthStart, monthEnd, monthEnd.addMicros(-1)}) {
        EntryDraft d;
        d.kind = EntryKind::expense;
        d.amount = 1234;
        d.walletId = ledger.walletIds.first();
        d.occurredAt = at;
        repository.saveEntry(d);
    }

    const QList<Category> categories = repository.categories();
    const QList<Owner> owners = repository.owners();
    const QList<Wallet> wallets = repository.wallets();
    const UtcTime now = shape.end.addSeconds(3600);
    struct Case {
        const char* label;
        std::optional<UtcTime> from;
        std::optional<UtcTime> until;
        qint64 firstDayOfWeek;
    };
    const Case cases[] = {
        {"all time, weeks from Saturday", std::nullopt, std::nullopt, 6},
        {"all time, weeks from Monday", std::nullopt, std::nullopt, 1},
        {"a month, on its bounds", monthStart, monthEnd, 7},
        {"from a day on", Analytics::dayKey(QDate(2024, 6, 15)), std::nullopt, 1},
        {"up to a day", std::nullopt, Analytics::dayKey(QDate(2024, 6, 15)), 1},
        {"a range without entries", Analytics::dayKey(QDate(2030, 1, 1)), Analytics::dayKey(QDate(2030, 2, 1)), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FinanceRepository::EntryFilter period;
        period.from = c.from;
        period.until = c.until;
        const AnalyticsSnapshot whole = Analytics::calculate(repository.entries(period), categories, owners, wallets,
                                                             now, c.firstDayOfWeek, c.from, c.until);
        const AnalyticsSnapshot narrow =
            Analytics::calculateReport(repository.reportEntries(c.from, c.until), categories, owners, wallets, now,
                                       c.firstDayOfWeek, c.from, c.until);
        expectSameSnapshot(narrow, whole);
        if (!c.from) {
            EXPECT_FALSE(whole.byCategory.isEmpty());
        }
    }
    LocalCalendar::resetZone();
}

}  // namespace
}  // namespace fenmor::testing
