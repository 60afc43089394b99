/*
 * Turns an analytics snapshot and lists of records into the values the reports page draws:
 * figures, chart bars, group rows, loan totals and the drill-downs behind them. reportPeriods
 * comes first, since the figures and the bar builders take their dates and keys from its result.
 * The bar builders work in two passes: the first reads the values and finds the largest, the
 * second scales each bar against it. A drill-down is a bundle of conditions that DrillDown::filter
 * copies into a repository filter. Of these functions, categoryLevel alone queries the repository
 * and reportExportFolder alone touches the disk.
 */
#include "ui/reports/reports_screen_model.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <algorithm>

#include "core/display_text.h"
#include "core/errors.h"
#include "frame_services/preferences/display_preferences.h"
#include "services/analytics.h"
#include "ui/widgets/finance_labels.h"

namespace fenmor {

namespace {

// A fixed number of seconds, not a calendar day: across a clock change a step of kDay does not
// land on the same local time. Month and year bounds are therefore built from dates instead.
constexpr qint64 kDay = 86400;
constexpr qint64 kWeek = 7 * kDay;

// The date is not moved to the first of its month here, so callers must pass the first.
UtcTime monthKey(QDate firstOfMonth) { return Analytics::dayKey(firstOfMonth); }

// Matches the key exactly. A period without a point reads as 0, the same as one whose amount is 0.
qint64 valueAt(const TimeSeries& series, UtcTime key) {
    for (const SeriesPoint& point : series) {
        if (point.start == key) return point.amount;
    }
    return 0;
}

// The key of the largest value; on equal values the earlier key wins.
std::optional<UtcTime> peakKey(const TimeSeries& series) {
    // The empty optional, not bestValue, marks that nothing was seen yet, so the first point is
    // taken even at 0 or below. An empty series gives no key.
    std::optional<UtcTime> best;
    qint64 bestValue = 0;
    for (const SeriesPoint& point : series) {
        if (!best || point.amount > bestValue) {
            best = point.start;
            bestValue = point.amount;
        }
    }
    return best;
}

// The check on max avoids a division by zero when all values are 0. A negative value clamps to 0:
// with a max of 200, 50 gives 0.25 and -50 gives 0.
double fractionOf(qint64 value, qint64 max) {
    if (max <= 0) return 0.0;
    return std::clamp(static_cast<double>(value) / static_cast<double>(max), 0.0, 1.0);
}

// The first days of the twelve months up to the reference month.
QList<QDate> lastTwelveMonths(const ReportPeriods& periods) {
    // Going to day 1 before stepping matters: addMonths shortens a date such as 31 March to the
    // end of February. For a reference in March 2024 the list runs from April 2023 to March 2024,
    // oldest first.
    const QDate reference(periods.referenceDate.year(), periods.referenceDate.month(), 1);
    QList<QDate> months;
    for (int i = 0; i < 12; ++i) months << reference.addMonths(i - 11);
    return months;
}

}  // namespace

// Copies the conditions as they stand. The page's range is not mixed in, so a drill-down built
// without dates, such as personDrillDown's, gets none here.
FinanceRepository::EntryFilter DrillDown::filter() const {
    FinanceRepository::EntryFilter f;
    f.categoryId = categoryId;
    f.from = from;
    f.until = until;
    f.kind = kind;
    f.ownerId = ownerId;
    f.personalOnly = personalOnly;
    f.walletId = walletId;
    f.subcategories = subcategories;
    return f;
}

// Without a picked range the result is a default ReportRange, which stands for all time.
ReportRange ReportsScreenState::bounds() const {
    if (!range_) return {};
    return {range_->start(), range_->end()};
}

ReportPeriods reportPeriods(UtcTime now, const ReportRange& bounds, qint64 firstDayOfWeek) {
    ReportPeriods p;
    p.firstDayOfWeek = firstDayOfWeek;
    // Every period below hangs on this date, which depends on the end of the range as well as on
    // now.
    p.referenceDate = Analytics::referenceTime(now, bounds.until).localDate();
    p.today = Analytics::dayKey(p.referenceDate);
    const int back = Analytics::daysIntoWeek(p.referenceDate, firstDayOfWeek);
    p.weekStartDate = p.referenceDate.addDays(-back);
    // Counted back in seconds, while weekStartDate is counted in calendar days. With back at 2
    // this is 172,800 s before today; if the clock changed in between, it can differ from the day
    // key of weekStartDate.
    p.weekStart = p.today.addSeconds(-kDay * back);
    const QDate month(p.referenceDate.year(), p.referenceDate.month(), 1);
    p.monthStart = monthKey(month);
    // Stepping the date from the first also carries December into January of the next year.
    p.nextMonthStart = monthKey(month.addMonths(1));
    p.yearStart = Analytics::dayKey(QDate(p.referenceDate.year(), 1, 1));
    p.nextYearStart = Analytics::dayKey(QDate(p.referenceDate.year() + 1, 1, 1));
    return p;
}

// Builds the figures in display order. Amounts are taken from the snapshot as computed; what is
// worked out here is the subtitle and the period behind each figure.
QList<ReportFigure> reportFigures(const AppLocalizations& t, const AnalyticsSnapshot& s, const ReportPeriods& p) {
    // until is the start of the following period, not the last moment of this one.
    auto period = [](const QString& title, UtcTime from, UtcTime until) {
        DrillDown d;
        d.title = title;
        d.from = from;
        d.until = until;
        return d;
    };
    QList<ReportFigure> figures;
    figures << ReportFigure{"today", t.reportsSpentToday(), s.today, std::nullopt,
                            period(t.reportsSpentToday(), p.today, p.today.addSeconds(kDay))};
    figures << ReportFigure{"week", t.reportsSpentWeek(), s.week, std::nullopt,
                            period(t.reportsSpentWeek(), p.weekStart, p.weekStart.addSeconds(kWeek))};
    figures << ReportFigure{"month", t.reportsSpentMonth(), s.month, std::nullopt,
                            period(t.reportsSpentMonth(), p.monthStart, p.nextMonthStart)};
    figures << ReportFigure{"year", t.reportsSpentYear(), s.year, std::nullopt,
                            period(t.reportsSpentYear(), p.yearStart, p.nextYearStart)};
    // An average has no single period whose entries add up to it, so it carries no drill-down. The
    // two change figures at the end have none either.
    figures << ReportFigure{"average-day", t.reportsAverageDay(), s.averageDay, std::nullopt, std::nullopt};
    figures << ReportFigure{"average-week", t.reportsAverageWeek(), s.averageWeek, std::nullopt, std::nullopt};
    figures << ReportFigure{"average-month", t.reportsAverageMonth(), s.averageMonth, std::nullopt, std::nullopt};

    ReportFigure peakDay{"peak-day", t.reportsPeakDay(), s.peakDay, std::nullopt, std::nullopt};
    // The amount comes from the snapshot, the day from the daily series. With an empty series the
    // figure keeps its amount but has no subtitle or drill-down.
    if (const auto key = peakKey(s.daily)) {
        peakDay.subtitle = DisplayText::date(key->localDate());
        peakDay.drillDown = period(t.reportsPeakDay(), *key, key->addSeconds(kDay));
    }
    figures << peakDay;
    ReportFigure peakWeek{"peak-week", t.reportsPeakWeek(), s.peakWeek, std::nullopt, std::nullopt};
    // The subtitle names the last day of the week, the drill-down ends at the first day of the
    // next. A week from 13 May reads 13 to 19 May and runs until the key of 20 May.
    if (const QDate first = s.peakWeekStart; first.isValid()) {
        peakWeek.subtitle = DisplayText::date(first) + QStringLiteral(" \u2013 ") + DisplayText::date(first.addDays(6));
        peakWeek.drillDown = period(t.reportsPeakWeek(), Analytics::dayKey(first), Analytics::dayKey(first.addDays(7)));
    }
    figures << peakWeek;
    ReportFigure peakMonth{"peak-month", t.reportsPeakMonth(), s.peakMonth, std::nullopt, std::nullopt};
    if (const auto key = peakKey(s.monthly)) {
        // The key is turned back into a date so that the end can be a calendar month later,
        // whatever the month's length.
        const QDate first = key->localDate();
        const QDate month(first.year(), first.month(), 1);
        peakMonth.subtitle = DisplayText::month(month);
        peakMonth.drillDown = period(t.reportsPeakMonth(), *key, monthKey(month.addMonths(1)));
    }
    figures << peakMonth;
    figures << ReportFigure{"month-change", t.reportsMonthChange(), s.monthChange, std::nullopt, std::nullopt};
    figures << ReportFigure{"week-change", t.reportsWeekChange(), s.weekChange, std::nullopt, std::nullopt};
    return figures;
}

bool reportHasData(const AnalyticsSnapshot& s) {
    // Any group counts as data, even one that totals 0. The series are the fallback, and there
    // points that are all 0 count as nothing.
    if (!s.byCategory.isEmpty() || !s.byPerson.isEmpty()) return true;
    const auto nonZero = [](const TimeSeries& series) {
        return std::any_of(series.cbegin(), series.cend(), [](const SeriesPoint& p) { return p.amount != 0; });
    };
    return nonZero(s.monthly) || nonZero(s.monthlyIncome);
}

// Starts from the resolved order and drops what is hidden, so a hidden key that is not in the
// order has no effect.
QStringList shownReportCharts(const std::optional<QString>& order, const std::optional<QString>& hidden) {
    const QStringList hiddenKeys = DisplayPreferences::hidden(hidden);
    QStringList shown;
    for (const QString& key : DisplayPreferences::order(order, DisplayPreferences::reportChartKeys())) {
        if (!hiddenKeys.contains(key)) shown << key;
    }
    return shown;
}

QList<ChartBar> dayColumns(const AnalyticsSnapshot& s, const ReportPeriods& p) {
    QList<ChartBar> columns;
    // The largest value is known once all columns are read, so the fractions wait for the second
    // loop.
    qint64 max = 0;
    for (int i = 0; i < 7; ++i) {
        // The column stands for a calendar day of the week and reads the
        // series at that day's own key; its period is whole 86,400 s steps
        // from the week start, as the report's own periods are.
        const QDate day = p.weekStartDate.addDays(i);
        ChartBar bar;
        bar.label = DisplayText::count(day.day());
        bar.value = valueAt(s.daily, Analytics::dayKey(day));
        bar.drillDown.title = DisplayText::date(Analytics::dayKey(day));
        bar.drillDown.from = p.weekStart.addSeconds(kDay * i);
        bar.drillDown.until = bar.drillDown.from->addSeconds(kDay);
        max = std::max(max, bar.value);
        columns << bar;
    }
    // The floor of 0.02 keeps a sliver of a column for an empty day. With a max of 1000, a value
    // of 5 gives 0.005 and is raised to 0.02, while 500 stays at 0.5.
    for (ChartBar& bar : columns) bar.fraction = max <= 0 ? 0.02 : std::clamp(fractionOf(bar.value, max), 0.02, 1.0);
    return columns;
}

QList<ChartBar> weekBars(const AnalyticsSnapshot& s, const ReportPeriods& p) {
    QList<ChartBar> bars;
    qint64 max = 0;
    for (int i = 0; i < 8; ++i) {
        // Oldest week first: i = 0 is 49 days before the reference week, i = 7 the reference week
        // itself.
        const QDate first = p.weekStartDate.addDays(-7 * (7 - i));
        ChartBar bar;
        bar.label = DisplayText::dayAndMonth(first);
        // A week that holds a clock change has a key for the days on either
        // side of it: the bar sums the distinct keys of its seven days.
        QList<UtcTime> keys;
        for (int d = 0; d < 7; ++d) {
            const UtcTime key = Analytics::weekKey(first.addDays(d), p.firstDayOfWeek);
            // Without this check a plain week, whose seven days share one key, would be counted
            // seven times: 100 would show as 700.
            if (!keys.contains(key)) keys << key;
        }
        for (const UtcTime key : keys) bar.value += valueAt(s.weekly, key);
        bar.drillDown.title = bar.label;
        // Counts the same weeks back in seconds: i = 5 starts 1,209,600 s, two weeks, before
        // weekStart.
        bar.drillDown.from = p.weekStart.addSeconds(-kWeek * (7 - i));
        bar.drillDown.until = bar.drillDown.from->addSeconds(kWeek);
        max = std::max(max, bar.value);
        bars << bar;
    }
    // No floor here, unlike the day columns: an empty week has a fraction of 0.
    for (ChartBar& bar : bars) bar.fraction = fractionOf(bar.value, max);
    return bars;
}

QList<ChartBar> monthBars(const AnalyticsSnapshot& s, const ReportPeriods& p) {
    QList<ChartBar> bars;
    qint64 max = 0;
    // The value is read at the same key the drill-down starts from, so bar and entries begin at
    // the same moment.
    for (const QDate month : lastTwelveMonths(p)) {
        ChartBar bar;
        bar.label = DisplayText::month(month);
        bar.value = valueAt(s.monthly, monthKey(month));
        bar.drillDown.title = bar.label;
        bar.drillDown.from = monthKey(month);
        bar.drillDown.until = monthKey(month.addMonths(1));
        max = std::max(max, bar.value);
        bars << bar;
    }
    for (ChartBar& bar : bars) bar.fraction = fractionOf(bar.value, max);
    return bars;
}

QList<ComparisonRow> comparisonRows(const AnalyticsSnapshot& s, const ReportPeriods& p) {
    QList<ComparisonRow> rows;
    // One maximum for both sides keeps income and expense on the same scale: 3000 in and 1500 out,
    // with 3000 the largest, give 1.0 and 0.5.
    qint64 max = 0;
    for (const QDate month : lastTwelveMonths(p)) {
        ComparisonRow row;
        row.label = DisplayText::month(month);
        const QString title = row.label;
        // The tuples point at the bars inside row, so the loop fills row itself. It must be
        // complete before it is appended, since the list takes a copy.
        for (auto [bar, kind, series] : {std::tuple{&row.income, EntryKind::income, &s.monthlyIncome},
                                         std::tuple{&row.expense, EntryKind::expense, &s.monthly}}) {
            bar->label = title;
            bar->value = valueAt(*series, monthKey(month));
            bar->drillDown.title = title;
            bar->drillDown.kind = kind;
            bar->drillDown.from = monthKey(month);
            bar->drillDown.until = monthKey(month.addMonths(1));
            max = std::max(max, bar->value);
        }
        rows << row;
    }
    for (ComparisonRow& row : rows) {
        row.income.fraction = fractionOf(row.income.value, max);
        row.expense.fraction = fractionOf(row.expense.value, max);
    }
    return rows;
}

// Scales against the first group, so the groups must come largest first; a larger one further down
// would be clamped to 1. Totals of 400 and 100 give 1.0 and 0.25. At most eight rows are made.
QList<GroupRow> groupRows(const QList<ReportGroup>& groups) {
    QList<GroupRow> rows;
    // first() must not be called on an empty list.
    if (groups.isEmpty()) return rows;
    const qint64 first = groups.first().total;
    for (int i = 0; i < groups.size() && i < 8; ++i) {
        rows << GroupRow{groups.at(i), fractionOf(groups.at(i).total, first)};
    }
    return rows;
}

QList<ReportGroup> withCategoryNames(const AppLocalizations& t, QList<ReportGroup> groups,
                                     const QList<Category>& categories) {
    // Works on its own copy of the list. A key that matches no category keeps the label it came
    // with.
    for (ReportGroup& group : groups) {
        if (!group.key) {
            // Spending without a category, named as the rest of the app names it.
            group.label = t.entryNoCategory();
            continue;
        }
        for (const Category& category : categories) {
            if (category.id == *group.key) group.label = localizedCategoryName(t, category);
        }
    }
    return groups;
}

QList<ReportGroup> withWalletNames(const AppLocalizations& t, QList<ReportGroup> groups,
                                   const QList<WalletBalance>& wallets) {
    for (ReportGroup& group : groups) {
        // A group without a wallet keeps its label, whereas withCategoryNames gives its keyless
        // group a name.
        if (!group.key) continue;
        for (const WalletBalance& wallet : wallets) {
            if (wallet.wallet.id == *group.key) group.label = localizedWalletName(t, wallet.wallet);
        }
    }
    return groups;
}

DrillDown personDrillDown(const ReportGroup& group) {
    DrillDown d;
    d.title = group.label;
    d.ownerId = group.key;
    // The group is picked by owner, so the personal-only condition is switched off.
    d.personalOnly = false;
    return d;
}

DrillDown walletDrillDown(const ReportGroup& group) {
    DrillDown d;
    d.title = group.label;
    d.walletId = group.key;
    return d;
}

DrillDown sourceDrillDown(const ReportGroup& group) {
    DrillDown d;
    d.title = group.label;
    d.categoryId = group.key;
    // Sources are categories too; the kind is what holds this drill-down to income.
    d.kind = EntryKind::income;
    return d;
}

LoanSummary loanSummary(const QList<LoanRecord>& loans) {
    LoanSummary summary;
    for (const LoanRecord& loan : loans) {
        if (loan.direction == FinancialRole::borrow) summary.youOwe += loan.outstanding;
        if (loan.direction == FinancialRole::lend) summary.owesYou += loan.outstanding;
        // Any balance other than 0 counts as active. Borrowed 300, lent 200 and a lent loan at 0
        // give youOwe 300, owesYou 200, two active and one settled.
        if (loan.outstanding != 0) {
            ++summary.active;
        } else {
            ++summary.settled;
        }
    }
    return summary;
}

// Decides what a tap on a category opens: a leaf to list directly when it has no key or no
// subcategories, otherwise rows for one level below it.
CategoryLevel categoryLevel(const FinanceRepository& repository, const ReportGroup& group, const ReportRange& bounds) {
    CategoryLevel level;
    DrillDown leaf;
    leaf.title = group.label;
    // Nothing to look up without a key: the leaf carries the title and no category id.
    if (!group.key) {
        level.leaf = leaf;
        return level;
    }
    QList<Category> children;
    for (const Category& category : repository.categories()) {
        // The second test keeps a category that names itself as parent from being its own child.
        if (category.parentId == group.key && category.id != *group.key) children << category;
    }
    if (children.isEmpty()) {
        leaf.categoryId = group.key;
        level.leaf = leaf;
        return level;
    }
    // Counted and summed in SQL: a category of a large ledger can hold
    // thousands of entries, which the sheet never lists here.
    const auto addRow = [&](const QString& id, const QString& name, bool subcategories) {
        // The count and the sum use this same filter, so a row's total and its number of entries
        // cover the same expenses in the same range.
        FinanceRepository::EntryFilter filter;
        filter.categoryId = id;
        filter.subcategories = subcategories;
        filter.kind = EntryKind::expense;
        filter.from = bounds.from;
        filter.until = bounds.until;
        filter.personalOnly = true;
        FinanceRepository::EntryListFilter counted;
        counted.entries = filter;
        const int count = repository.entryCount(counted);
        // Rows without entries are left out. If that drops them all, the level has no children and
        // no leaf is set.
        if (count == 0) return;
        level.children << ReportGroup{id, name, repository.entryAmountTotal(filter), count};
    };
    // The group's total counts what is booked on the category itself too.
    addRow(*group.key, group.label, false);
    // Children include their own subcategories, so deeper levels are summed into the direct
    // child's row.
    for (const Category& child : children) addRow(child.id, child.name, true);
    // A stable sort keeps rows of equal total in the order added: the category's own entries
    // first, then its children as the repository lists them.
    std::stable_sort(level.children.begin(), level.children.end(),
                     [](const ReportGroup& a, const ReportGroup& b) { return a.total > b.total; });
    return level;
}

// The key must be set first, because two empty optionals compare equal and a keyless group would
// match a keyless row.
bool isOwnEntriesRow(const ReportGroup& group, const ReportGroup& row) { return group.key && row.key == group.key; }

DrillDown ownEntriesDrillDown(const ReportGroup& group, const QString& title) {
    DrillDown d;
    d.title = title;
    d.categoryId = group.key;
    // Matches the own-entries row in categoryLevel, which is also counted without subcategories.
    d.subcategories = false;
    return d;
}

QString reportExportFolder() {
    QString base = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    // Falls back to a folder under the home directory when the platform names no cache location.
    if (base.isEmpty()) base = QDir::home().filePath(QStringLiteral(".cache/fenmor"));
    const QString folder = QDir(base).filePath(QStringLiteral("reports"));
    // mkpath also succeeds when the folder already exists, so repeated exports pass; a real
    // failure throws before any path is returned.
    if (!QDir().mkpath(folder)) throw StateError(QStringLiteral("Report folder cannot be created"));
    // Only the user lists the reports, whatever the umask gave the folder.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return folder;
}

}  // namespace fenmor
