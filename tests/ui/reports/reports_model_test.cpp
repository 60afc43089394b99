// The reports page's rules without a window: the reference day and week
// start, the chart order, the chart rows read back from a report across a
// Cairo clock change and a month end, the figures and their drill-downs, the
// group rows and the loans summary. Tests run in Africa/Cairo.

#include <gtest/gtest.h>

#include "core/display_settings_scope.h"
#include "l10n/app_localizations.h"
#include "services/analytics.h"
#include "support/shown_text.h"
#include "support/test_support.h"
#include "ui/reports/reports_screen_model.h"

namespace fenmor::testing {
namespace {

// Builds small ledgers by hand and checks what the reports page's model functions make of them. In
// the chart and figure tests, entries and a fixed now go through Analytics::calculate,
// reportPeriods() works out the matching days, and the rows are built from the two together, so
// both need the same now and first day of the week. Expected borders come from the local calendar,
// as days and months with a clock change have no fixed length. The active language is shared
// between tests: en() sets it as well as returning it, and a test that changes it has to put
// English back.
const AppLocalizations& en() { return AppLocalizations::setActive(QLocale(QStringLiteral("en"))); }
// Cairo wall-clock text.
UtcTime local(const char* text) { return UtcTime::parse(QString::fromLatin1(text)); }
// The first instant of a local day, asked of the calendar because adding 86,400 s per day goes
// wrong across a clock change.
UtcTime dayStart(int y, int m, int d) { return LocalCalendar::startOfDay(QDate(y, m, d)); }

// The time text doubles as the id, so entries of one ledger need different times. Without a
// category the field stays unset, which is not the same as an empty id.
FinanceEntry spend(qint64 amount, const char* when, const char* category = nullptr) {
    FinanceEntry e;
    e.id = QString::fromLatin1(when);
    e.kind = EntryKind::expense;
    e.financialRole = FinancialRole::standard;
    e.amount = amount;
    e.walletId = QStringLiteral("cash");
    if (category) e.categoryId = QString::fromLatin1(category);
    e.occurredAt = local(when);
    return e;
}
// Differs from spend() in the kind alone; the wallet and the role stay the same, and no category
// is set.
FinanceEntry earn(qint64 amount, const char* when) {
    FinanceEntry e = spend(amount, when);
    e.kind = EntryKind::income;
    return e;
}

TEST(ReportsModelTest, WeekStartFollowsTheFirstDayOfTheWeek) {
    // From a Monday each setting gives a different step back: two days to Saturday, one to Sunday,
    // none to Monday.
    const UtcTime monday = local("2025-03-10T12:00:00");
    struct Case {
        // Days are numbered as in Qt, 1 for Monday to 7 for Sunday. A missing setting and text
        // that is not a number both fall back to Monday.
        std::optional<QString> setting;
        QDate weekStart;
    };
    // clang-format off
    const Case cases[] = {
        {QStringLiteral("6"), QDate(2025, 3, 8)},  // Saturday, two days before
        {QStringLiteral("1"), QDate(2025, 3, 10)},
        {QStringLiteral("7"), QDate(2025, 3, 9)},
        {std::nullopt, QDate(2025, 3, 10)},
        {QStringLiteral("Saturday"), QDate(2025, 3, 10)},
    };
    // clang-format on
    for (const Case& c : cases) {
        // The empty range leaves now as the reference day, so the week start depends on the
        // setting alone.
        const ReportPeriods p = reportPeriods(monday, {}, firstDayOfWeekFrom(c.setting));
        EXPECT_EQ(p.weekStartDate, c.weekStart) << c.setting.value_or("none").toStdString();
        EXPECT_EQ(p.weekStart, LocalCalendar::startOfDay(c.weekStart));
    }
}

TEST(ReportsModelTest, TheReferenceDayIsTheEarlierOfNowAndTheRangesEnd) {
    const UtcTime now = local("2025-03-12T10:00:00");
    struct Case {
        const char* label;
        // Half open: the second bound is the first instant after the range, so a range up to the
        // start of 1 February has 31 January as its last day.
        ReportRange bounds;
        QDate reference;
    };
    const Case cases[] = {
        {"all time", {}, QDate(2025, 3, 12)},
        {"a range in the past: its last day", {dayStart(2025, 1, 1), dayStart(2025, 2, 1)}, QDate(2025, 1, 31)},
        // The report itself looks from now, so the page does too.
        {"a range that ends in the future: today", {dayStart(2025, 3, 1), dayStart(2025, 4, 1)}, QDate(2025, 3, 12)},
    };
    for (const Case& c : cases) {
        const ReportPeriods p = reportPeriods(now, c.bounds, 1);
        EXPECT_EQ(p.referenceDate, c.reference) << c.label;
        // The period's today is the start of the reference day, not the hour that now carries.
        EXPECT_EQ(p.today, LocalCalendar::startOfDay(c.reference)) << c.label;
    }
    ReportsScreenState state;
    EXPECT_EQ(state.bounds(), ReportRange{});
    // The picker's range includes its last day, while bounds() excludes its end: 1 to 31 January
    // becomes the start of 1 January up to the start of 1 February. Without a range the bounds are
    // empty, which means all time.
    state.setRange(ui::DayRange{QDate(2025, 1, 1), QDate(2025, 1, 31)});
    EXPECT_EQ(state.bounds(), (ReportRange{dayStart(2025, 1, 1), dayStart(2025, 2, 1)}));
    state.clear();
    EXPECT_FALSE(state.range());
}

TEST(ReportsModelTest, ChartOrderAndVisibility) {
    struct Case {
        // Both settings are stored as JSON arrays in text. Text that cannot be read counts as not
        // set: the order falls back to the default and nothing is hidden.
        std::optional<QString> order, hidden;
        QStringList shown;
    };
    // The default order. A stored order puts its known names first, drops unknown ones such as
    // "bogus", and lets the remaining charts follow in this order, so a chart the setting does not
    // name is still shown.
    const QStringList all{"daily", "weekly", "monthly", "category", "person", "wallet", "source", "income_expense"};
    // clang-format off
    const Case cases[] = {
        {std::nullopt, std::nullopt, all},
        {QStringLiteral(R"(["wallet","bogus","daily"])"), std::nullopt,
         {"wallet", "daily", "weekly", "monthly", "category", "person", "source", "income_expense"}},
        {QStringLiteral("not json"), QStringLiteral("{"), all},
        {std::nullopt, QStringLiteral(R"(["daily","source"])"),
         {"weekly", "monthly", "category", "person", "wallet", "income_expense"}},
        {std::nullopt, QStringLiteral(R"(["daily","weekly","monthly","category","person","wallet","source","income_expense"])"),
         {}},
    };
    // clang-format on
    for (const Case& c : cases) EXPECT_EQ(shownReportCharts(c.order, c.hidden), c.shown);
}

// Egypt's clocks went forward on Friday 28 April 2023 (00:00 -> 01:00). The
// week of Monday 24 April holds the change and ends on Sunday 30 April, the
// month's last day: every day column and the week bar must read what the
// report summed, although the days after the change start an hour earlier
// than whole 86,400 s steps from the week start.
TEST(ReportsModelTest, ChartsReadTheReportAcrossAClockChangeAndAMonthEnd) {
    // Each expense is a different power of two, so a sum tells exactly which entries went into it:
    // 127 is the whole last week, 255 is all of April. The times sit close to the borders. 00:30
    // on 29 April comes before the sixth whole-day step from Monday, which starts at 01:00 local
    // time after the change. The income at 00:10 on 1 April is still 31 March in UTC, so months
    // taken in UTC would misplace it.
    const QList<FinanceEntry> entries{
        spend(1, "2023-04-24T12:00:00"),   spend(2, "2023-04-25T12:00:00"),   spend(4, "2023-04-26T12:00:00"),
        spend(8, "2023-04-27T23:30:00"),   spend(16, "2023-04-28T01:30:00"),  spend(32, "2023-04-29T00:30:00"),
        spend(64, "2023-04-30T23:59:00"),  spend(128, "2023-04-17T12:00:00"), spend(256, "2023-03-31T23:30:00"),
        earn(1000, "2023-04-01T00:10:00"),
    };
    // Noon, yet the entry of 23:59 on the same day is expected in the sums: the report counts the
    // reference day as a whole.
    const UtcTime now = local("2023-04-30T12:00:00");
    const AnalyticsSnapshot s = Analytics::calculate(entries, {}, {}, {}, now, 1);
    // Given the same now and the same 1 as the calculation above; otherwise the columns would look
    // for days and weeks the snapshot does not hold.
    const ReportPeriods p = reportPeriods(now, {}, 1);
    EXPECT_EQ(p.weekStartDate, QDate(2023, 4, 24));

    const QList<ChartBar> days = dayColumns(s, p);
    ASSERT_EQ(days.size(), 7);
    QList<qint64> values;
    QStringList labels;
    for (const ChartBar& day : days) {
        values << day.value;
        labels << day.label;
    }
    EXPECT_EQ(values, (QList<qint64>{1, 2, 4, 8, 16, 32, 64}));
    EXPECT_EQ(labels, (QStringList{shownText("[[24]]"), shownText("[[25]]"), shownText("[[26]]"), shownText("[[27]]"),
                                   shownText("[[28]]"), shownText("[[29]]"), shownText("[[30]]")}));
    // Heights are shares of the largest column, here 64.
    EXPECT_DOUBLE_EQ(days.last().fraction, 1.0);
    EXPECT_DOUBLE_EQ(days.first().fraction, 0.02);  // 1/64 is below the least height
    // The columns' periods keep exact days from the week start.
    EXPECT_EQ(days.at(5).drillDown.from, p.weekStart.addSeconds(5 * 86400));
    EXPECT_EQ(days.at(5).drillDown.until, p.weekStart.addSeconds(6 * 86400));
    EXPECT_EQ(days.at(5).drillDown.title, shownText("[[2023-04-29]]"));
    EXPECT_EQ(days.at(5).drillDown.kind, EntryKind::expense);
    EXPECT_TRUE(days.at(5).drillDown.personalOnly);

    const QList<ChartBar> weeks = weekBars(s, p);
    // Eight weeks that end with the reference week, so index 6 is the week before it.
    ASSERT_EQ(weeks.size(), 8);
    EXPECT_EQ(weeks.last().label, shownText("[[04-24]]"));
    EXPECT_EQ(weeks.last().value, 127);  // both keys of the week of the change
    EXPECT_EQ(weeks.at(6).label, shownText("[[04-17]]"));
    EXPECT_EQ(weeks.at(6).value, 128);
    // 604,800 s are seven whole days. The week of 17 April has no clock change, so this step back
    // lands on its local midnight.
    EXPECT_EQ(weeks.at(6).drillDown.from, p.weekStart.addSeconds(-604800));
    EXPECT_EQ(weeks.at(6).drillDown.until, p.weekStart);

    const QList<ChartBar> months = monthBars(s, p);
    // Twelve months that end with the reference month: May 2022 to April 2023.
    ASSERT_EQ(months.size(), 12);
    EXPECT_EQ(months.first().label, shownText("[[2022-05]]"));
    EXPECT_EQ(months.last().label, shownText("[[2023-04]]"));
    // 127 from the last week and 128 from 17 April.
    EXPECT_EQ(months.last().value, 255);
    EXPECT_EQ(months.at(10).value, 256);  // 31 March, 23:30
    EXPECT_EQ(months.last().drillDown.from, dayStart(2023, 4, 1));
    // April 2023 is an hour short of 30 days, so the end has to come from the calendar and not
    // from a fixed length.
    EXPECT_EQ(months.last().drillDown.until, dayStart(2023, 5, 1));
    EXPECT_DOUBLE_EQ(months.at(10).fraction, 1.0);

    const QList<ComparisonRow> rows = comparisonRows(s, p);
    ASSERT_EQ(rows.size(), 12);
    EXPECT_EQ(rows.last().label, shownText("[[2023-04]]"));
    EXPECT_EQ(rows.last().income.drillDown.title, shownText("[[2023-04]]"));
    EXPECT_EQ(rows.last().income.drillDown.kind, EntryKind::income);
    EXPECT_EQ(rows.last().income.value, 1000);
    EXPECT_DOUBLE_EQ(rows.last().income.fraction, 1.0);  // one maximum over both series
    // 255 / 1000: the expense is measured against the income bar, which is the larger. Against the
    // largest expense, 256, it would nearly fill the row.
    EXPECT_DOUBLE_EQ(rows.last().expense.fraction, 0.255);

    // The figures and the periods they open.
    const QList<ReportFigure> figures = reportFigures(en(), s, p);
    ASSERT_EQ(figures.size(), 12);
    // Figures are read by position: 0 to 3 are the day, week, month and year, and 7 to 9 the
    // highest day, week and month. A figure added among them shifts the indexes here and in the
    // tests below.
    EXPECT_EQ(figures.at(0).amount, 64);
    EXPECT_EQ(figures.at(0).drillDown->from, dayStart(2023, 4, 30));
    EXPECT_EQ(figures.at(0).drillDown->until, dayStart(2023, 4, 30).addSeconds(86400));
    EXPECT_EQ(figures.at(1).amount, 127);
    EXPECT_EQ(figures.at(2).amount, 255);
    EXPECT_EQ(figures.at(2).drillDown->from, dayStart(2023, 4, 1));
    EXPECT_EQ(figures.at(2).drillDown->until, dayStart(2023, 5, 1));
    EXPECT_EQ(figures.at(3).drillDown->from, dayStart(2023, 1, 1));
    EXPECT_EQ(figures.at(3).drillDown->until, dayStart(2024, 1, 1));
    for (int i : {4, 5, 6, 10, 11}) EXPECT_FALSE(figures.at(i).drillDown) << i;
    EXPECT_EQ(figures.at(7).title, QStringLiteral("Highest spending day"));
    // The peaks are taken over the whole ledger, not the current month: 256 on 31 March beats
    // every day of April.
    EXPECT_EQ(figures.at(7).subtitle, shownText("[[2023-03-31]]"));
    // March wins by one, 256 against 255, so an entry counted in the wrong month would show here.
    EXPECT_EQ(figures.at(9).subtitle, shownText("[[2023-03]]"));
    EXPECT_EQ(figures.at(9).drillDown->until, dayStart(2023, 4, 1));
    // The week of 27 March holds just this one expense, and still beats the 127 of the last week.
    EXPECT_EQ(figures.at(8).amount, 256);
}

// The highest week holds the spring clock change, so the analytics keep two
// keys for it: the card still names and opens the whole week, Monday to Sunday.
TEST(ReportsModelTest, TheHighestWeekAcrossAClockChangeIsTheWholeWeek) {
    // 3000 falls before the clock change and 12000 after it, in the same week. Joined they make
    // 15000 and beat the 14000 of 11 April; left under two keys, neither part would.
    const QList<FinanceEntry> entries{spend(3000, "2023-04-24T12:00:00"), spend(12000, "2023-04-29T12:00:00"),
                                      spend(14000, "2023-04-11T12:00:00")};
    const UtcTime now = local("2023-05-10T12:00:00");
    const AnalyticsSnapshot s = Analytics::calculate(entries, {}, {}, {}, now, 1);
    const ReportFigure peak = reportFigures(en(), s, reportPeriods(now, {}, 1)).at(8);
    // Confirms that index 8 still is the week's figure before its values are judged.
    EXPECT_EQ(peak.key, "peak-week");
    EXPECT_EQ(peak.amount, 15000);
    EXPECT_EQ(peak.subtitle, shownText("[[2023-04-24]] \u2013 [[2023-04-30]]"));
    ASSERT_TRUE(peak.drillDown);
    EXPECT_EQ(peak.drillDown->from, dayStart(2023, 4, 24));
    // The subtitle names the last day, 30 April, while the drill-down ends at the start of the day
    // after, so that Sunday's entries are listed too.
    EXPECT_EQ(peak.drillDown->until, dayStart(2023, 5, 1));
}

// The charts' period labels and the figures' dates are written in the date
// style and digits of the settings.
TEST(ReportsModelTest, ChartLabelsAndFigureDatesFollowTheDateStyle) {
    // Day 24 cannot be mistaken for month 04, so a swapped day and month would show in the labels.
    const QList<FinanceEntry> entries{spend(3000, "2023-04-24T12:00:00")};
    const UtcTime now = local("2023-04-30T12:00:00");
    // Calculated once for all cases: the settings change how dates are written, not what the
    // report sums.
    const AnalyticsSnapshot s = Analytics::calculate(entries, {}, {}, {}, now, 1);
    const ReportPeriods p = reportPeriods(now, {}, 1);
    struct Case {
        bool arabicDigits;
        const char* style;
        const char* day;
        const char* week;
        const char* month;
        const char* peakDay;
    };
    const Case cases[] = {
        {false, "iso", "[[30]]", "[[04-24]]", "[[2023-04]]", "[[2023-04-24]]"},
        {false, "dmy", "[[30]]", "[[24/04]]", "[[04/2023]]", "[[24/04/2023]]"},
        {false, "mdy", "[[30]]", "[[04/24]]", "[[04/2023]]", "[[04/24/2023]]"},
        {true, "dmy", "[[٣٠]]", "[[٢٤/٠٤]]", "[[٠٤/٢٠٢٣]]", "[[٢٤/٠٤/٢٠٢٣]]"},
    };
    for (const Case& c : cases) {
        // In force before the rows are built, because their labels are written at that moment.
        DisplaySettingsScope scope(c.arabicDigits, QString::fromLatin1(c.style));
        SCOPED_TRACE(std::string(c.style) + (c.arabicDigits ? " arabic" : ""));
        EXPECT_EQ(dayColumns(s, p).last().label, shownText(c.day));
        EXPECT_EQ(weekBars(s, p).last().label, shownText(c.week));
        EXPECT_EQ(monthBars(s, p).last().label, shownText(c.month));
        EXPECT_EQ(comparisonRows(s, p).last().label, shownText(c.month));
        EXPECT_EQ(reportFigures(en(), s, p).at(7).subtitle, shownText(c.peakDay));
    }
}

TEST(ReportsModelTest, EmptyReportAndEmptySeries) {
    const AnalyticsSnapshot empty;
    EXPECT_FALSE(reportHasData(empty));
    const ReportPeriods p = reportPeriods(local("2025-03-12T10:00:00"), {}, 1);
    // With nothing spent there is no maximum to divide by. Day columns keep their least height of
    // 0.02, while week bars go down to 0.
    for (const ChartBar& day : dayColumns(empty, p)) EXPECT_DOUBLE_EQ(day.fraction, 0.02);
    for (const ChartBar& week : weekBars(empty, p)) EXPECT_DOUBLE_EQ(week.fraction, 0.0);
    const QList<ReportFigure> figures = reportFigures(en(), empty, p);
    EXPECT_FALSE(figures.at(7).subtitle || figures.at(7).drillDown);  // no highest day: no tap
    AnalyticsSnapshot incomeOnly;
    // A single income point is enough: a ledger without any spending must not get the empty page.
    incomeOnly.monthlyIncome = {SeriesPoint{dayStart(2025, 3, 1), 10}};
    EXPECT_TRUE(reportHasData(incomeOnly));
}

TEST(ReportsModelTest, GroupRowsAndTheirDrillDowns) {
    QList<ReportGroup> groups;
    // Totals run from 1200 down to 100, largest first. Of the twelve groups eight rows are kept,
    // and the seventh, 600, is half of the first.
    for (int i = 12; i >= 1; --i) groups << ReportGroup{QString::number(i), QStringLiteral("g%1").arg(i), i * 100, 1};
    const QList<GroupRow> rows = groupRows(groups);
    ASSERT_EQ(rows.size(), 8);
    EXPECT_DOUBLE_EQ(rows.first().fraction, 1.0);
    EXPECT_DOUBLE_EQ(rows.at(6).fraction, 0.5);
    // Groups that are all zero get empty bars instead of a division by zero.
    const QList<GroupRow> zero =
        groupRows({ReportGroup{std::nullopt, "a", 0, 1}, ReportGroup{std::nullopt, "b", 0, 1}});
    for (const GroupRow& row : zero) EXPECT_DOUBLE_EQ(row.fraction, 0.0);

    // One group serves both calls: its key becomes the owner in the person's drill-down and the
    // wallet in the wallet's.
    const ReportGroup amal{QStringLiteral("amal"), QStringLiteral("Amal"), 500, 2};
    const DrillDown person = personDrillDown(amal);
    EXPECT_EQ(person.ownerId, QStringLiteral("amal"));
    EXPECT_FALSE(person.personalOnly);
    EXPECT_FALSE(person.from || person.until);  // all time
    EXPECT_EQ(walletDrillDown(amal).walletId, QStringLiteral("amal"));
    // A wallet's list is limited to the user's own entries. A person's list cannot be, since its
    // entries belong to that person.
    EXPECT_TRUE(walletDrillDown(amal).personalOnly);
    const DrillDown source = sourceDrillDown(ReportGroup{std::nullopt, QStringLiteral("\u2014"), 1, 1});
    EXPECT_EQ(source.kind, EntryKind::income);
    EXPECT_FALSE(source.categoryId);  // a group without a key filters no category
    EXPECT_EQ(source.title, QStringLiteral("\u2014"));
    // The filter is what the entry list is read with, so the owner and the kind must both survive
    // the step from the drill-down.
    const auto filter = person.filter();
    EXPECT_EQ(filter.ownerId, QStringLiteral("amal"));
    EXPECT_EQ(filter.kind, EntryKind::expense);
}

TEST(ReportsModelTest, BuiltInCategoriesAndWalletsAreShownByTheirTranslatedNames) {
    // In Arabic the translated name differs from the stored "Groceries", so a label left
    // untranslated would fail the test.
    const AppLocalizations& ar = AppLocalizations::setActive(QLocale(QStringLiteral("ar")));
    Category groceries;
    groceries.id = QStringLiteral("g");
    groceries.name = QStringLiteral("Groceries");
    // The system key marks a built-in category and picks its translation. The user's own category
    // has none and keeps the name it was given.
    groceries.systemKey = QStringLiteral("category.groceries");
    Category own;
    own.id = QStringLiteral("o");
    own.name = QStringLiteral("Books");
    const QList<ReportGroup> groups{{QStringLiteral("g"), QStringLiteral("Groceries"), 3, 1},
                                    {QStringLiteral("o"), QStringLiteral("Books"), 2, 1},
                                    {std::nullopt, QStringLiteral("\u2014"), 1, 1}};
    const QList<ReportGroup> shown = withCategoryNames(ar, groups, {groceries, own});
    EXPECT_EQ(shown.at(0).label, ar.categoryNameGroceries());
    EXPECT_EQ(shown.at(1).label, QStringLiteral("Books"));
    EXPECT_EQ(shown.at(2).label, ar.entryNoCategory());  // the app's wording, not a dash
    // Only the label is replaced; the total stays with its group.
    EXPECT_EQ(shown.at(0).total, 3);
    // Puts English back, as the active language outlives this test.
    en();
}

TEST(ReportsModelTest, LoansSummary) {
    auto loan = [](FinancialRole direction, qint64 outstanding) {
        LoanRecord l;
        l.direction = direction;
        l.outstanding = outstanding;
        return l;
    };
    // Sums run per direction: 5000 + 0 is owed by the user, and 2500 - 100 = 2400 to the user, so
    // a negative rest lowers the sum. A loan is settled only at exactly zero, which leaves the one
    // at -100 among the three active.
    const LoanSummary s = loanSummary({loan(FinancialRole::borrow, 5000), loan(FinancialRole::borrow, 0),
                                       loan(FinancialRole::lend, 2500), loan(FinancialRole::lend, -100)});
    EXPECT_EQ(s.youOwe, 5000);
    EXPECT_EQ(s.owesYou, 2400);
    EXPECT_EQ(s.active, 3);
    EXPECT_EQ(s.settled, 1);
}

}  // namespace
}  // namespace fenmor::testing
