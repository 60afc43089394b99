#pragma once
// The chart cards of the reports page, one per chart key: the day columns,
// the week and month bars, the four group charts and income against expense.
// Every bar, column and group row is tappable and opens the entries behind it.

#include <QColor>
#include <QString>
#include <functional>

#include "records/report_records.h"
#include "ui/reports/reports_screen_model.h"

class QObject;
class QWidget;

namespace fenmor::reportparts {

// What the charts are drawn with: the ledger's currency for the amounts, the
// theme's colours for the bars.
struct ChartLook {
    QString currency;
    QColor bar;
    QColor income;
    QColor expense;
};

// Where the charts' taps go. `receiver` is the context of every connection,
// so a tap never outlives it.
struct ChartTaps {
    QObject* receiver = nullptr;
    std::function<void(const DrillDown&)> drillDown;
    // A category group, which may open its subcategories first.
    std::function<void(const ReportGroup&)> category;
};

// The card of the chart `key` ("daily", "weekly", "monthly", "category",
// "person", "wallet", "source" or "income_expense"), named
// "reports-chart-<key>".
QWidget* chartCard(const QString& key, const AnalyticsSnapshot& snapshot, const ReportPeriods& periods,
                   const ChartLook& look, const ChartTaps& taps, QWidget* parent);

}  // namespace fenmor::reportparts
