#pragma once
// The rules of the reports page without its widgets: the page's one choice
// (the date range), the periods it shows around the reference day, the twelve
// figures, the chart rows and their bar fractions, the loans summary, and the
// filters of every drill-down. The page lays these out; the drill-down sheets
// and the CSV export read the ledger through the filters given here.

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "core/setting_keys.h"
#include "core/utc_time.h"
#include "l10n/app_localizations.h"
#include "records/balance_records.h"
#include "records/loan_records.h"
#include "records/report_records.h"
#include "repositories/finance_repository.h"
#include "ui/kit/date_picker_sheet.h"
#include "ui/providers/app_providers.h"

namespace fenmor {

// The entries behind a figure, a bar or a group: FinanceRepository::entries
// with these filters. Unset filters keep the defaults of a drill-down:
// personal expenses of all time.
struct DrillDown {
    QString title;
    std::optional<QString> categoryId{};
    std::optional<UtcTime> from{};
    std::optional<UtcTime> until{};
    EntryKind kind = EntryKind::expense;
    std::optional<QString> ownerId{};
    bool personalOnly = true;
    std::optional<QString> walletId{};
    bool subcategories = true;  // false: the entries booked on categoryId itself

    FinanceRepository::EntryFilter filter() const;
    bool operator==(const DrillDown&) const = default;
};

// The reports page's state: the chosen range of whole local days, or none
// for all time. It lives as long as the page.
class ReportsScreenState {
public:
    const std::optional<ui::DayRange>& range() const { return range_; }
    void setRange(std::optional<ui::DayRange> range) { range_ = std::move(range); }
    void clear() { range_.reset(); }
    // From the first day's local start up to the start of the day after the
    // last; both open for all time. The key of the report and of the export.
    ReportRange bounds() const;

private:
    std::optional<ui::DayRange> range_;
};

// The periods the page shows, around one reference day: the local day of the
// earlier of now and the range's last instant (the report's own rule). The
// day and week periods are exact counts of seconds from its start.
struct ReportPeriods {
    QDate referenceDate;
    UtcTime today;
    QDate weekStartDate;
    UtcTime weekStart;
    UtcTime monthStart;
    UtcTime nextMonthStart;
    UtcTime yearStart;
    UtcTime nextYearStart;
    qint64 firstDayOfWeek = 1;
};
ReportPeriods reportPeriods(UtcTime now, const ReportRange& bounds, qint64 firstDayOfWeek);

struct ReportFigure {
    QString key;
    QString title;
    qint64 amount = 0;
    std::optional<QString> subtitle;
    std::optional<DrillDown> drillDown;  // none: the card does nothing on a tap
};
// The twelve figures, in the page's order.
QList<ReportFigure> reportFigures(const AppLocalizations& texts, const AnalyticsSnapshot& snapshot,
                                  const ReportPeriods& periods);

// Whether the snapshot has anything to show beyond the range and export cards.
bool reportHasData(const AnalyticsSnapshot& snapshot);

// The charts shown, in order: the stored order completed with the default
// one, less the hidden keys; malformed settings read as absent.
QStringList shownReportCharts(const std::optional<QString>& order, const std::optional<QString>& hidden);

// One bar or column: its label, the sheet title and period of its drill-down,
// its value and its share of the chart's largest value.
struct ChartBar {
    QString label;
    DrillDown drillDown;
    qint64 value = 0;
    double fraction = 0.0;
};
// The seven days of the reference week; a column is at least 2 % high.
QList<ChartBar> dayColumns(const AnalyticsSnapshot& snapshot, const ReportPeriods& periods);
// The eight weeks up to the reference week, oldest first.
QList<ChartBar> weekBars(const AnalyticsSnapshot& snapshot, const ReportPeriods& periods);
// The twelve months up to the reference month, oldest first.
QList<ChartBar> monthBars(const AnalyticsSnapshot& snapshot, const ReportPeriods& periods);

struct ComparisonRow {
    QString label;  // "3/26"
    ChartBar income;
    ChartBar expense;
};
// The same twelve months, income beside expense, scaled against one maximum.
QList<ComparisonRow> comparisonRows(const AnalyticsSnapshot& snapshot, const ReportPeriods& periods);

struct GroupRow {
    ReportGroup group;
    double fraction = 0.0;  // of the first group's total
};
// The first eight groups of a list.
QList<GroupRow> groupRows(const QList<ReportGroup>& groups);

// Groups of categories or wallets labelled as every page names them: a
// built-in category or wallet by its translated name, any other by its
// stored name; a key outside the list keeps its label.
QList<ReportGroup> withCategoryNames(const AppLocalizations& texts, QList<ReportGroup> groups,
                                     const QList<Category>& categories);
QList<ReportGroup> withWalletNames(const AppLocalizations& texts, QList<ReportGroup> groups,
                                   const QList<WalletBalance>& wallets);

// The drill-downs of the group cards (all time, the group's label as title).
DrillDown personDrillDown(const ReportGroup& group);
DrillDown walletDrillDown(const ReportGroup& group);
DrillDown sourceDrillDown(const ReportGroup& group);

struct LoanSummary {
    qint64 youOwe = 0;
    qint64 owesYou = 0;
    int active = 0;
    int settled = 0;
};
LoanSummary loanSummary(const QList<LoanRecord>& loans);

// One level of the category drill-down of `group`: a group without a key, or
// a category without sub-categories, ends in the entry list of `leaf`; else
// the sub-categories with personal expenses inside `bounds`, and the
// category's own such entries as one more row keyed by the category itself,
// so that the rows add up to the group's total; highest total first (equal
// totals with the category's own row first, then in the category list's
// order).
struct CategoryLevel {
    std::optional<DrillDown> leaf;
    QList<ReportGroup> children;
};
CategoryLevel categoryLevel(const FinanceRepository& repository, const ReportGroup& group, const ReportRange& bounds);
// Whether `row` of the level of `group` holds the entries booked on the
// category itself rather than a sub-category.
bool isOwnEntriesRow(const ReportGroup& group, const ReportGroup& row);
// The entries booked on `group`'s category itself, none below it, of all
// time as every group drill-down lists them; `title` names the sheet.
DrillDown ownEntriesDrillDown(const ReportGroup& group, const QString& title);

// Where the CSV export writes: a folder of the user's own cache, readable by
// the user only. Created when missing.
QString reportExportFolder();

}  // namespace fenmor
