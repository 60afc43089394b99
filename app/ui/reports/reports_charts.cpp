/*
 * Builds the chart cards of the reports page from a computed snapshot. chartCard makes an empty
 * card, picks one builder by the chart's key and hands it the card's column, to which the builder
 * adds a title and then its rows. The builders compute no figures: they take bars and groups ready
 * from the screen model and turn them into tappable widgets. A tap travels from the clicked area
 * with a copied query or group to the callbacks in ChartTaps. The widgets are parented inside the
 * card, so deleting the card takes them along.
 */
#include "ui/reports/reports_charts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>
#include <utility>

#include "core/display_text.h"
#include "l10n/app_localizations.h"
#include "ui/reports/reports_page_parts.h"
#include "ui/widgets/page_components.h"

namespace fenmor::reportparts {

namespace {

// The weekly and monthly charts: a row per period, its label, its bar and its amount.
void addPeriodBars(QVBoxLayout* column, QWidget* card, const QString& title, const QList<ChartBar>& bars,
                   const ChartLook& look, const ChartTaps& taps) {
    column->addWidget(cardTitle(title, card));
    for (const ChartBar& bar : bars) {
        // The whole row is the button. A plain QLabel or QWidget lets a mouse press pass on to its
        // parent, so a click on the label, the bar or the amount reaches this area.
        auto* row = new TapArea(false, card);
        row->setObjectName(QStringLiteral("reports-bar"));
        const QString amount = DisplayText::amount(bar.value, look.currency);
        // The row has no button text of its own, so the sentence of the tooltip serves as its
        // accessible name too.
        row->setToolTip(bar.label + QStringLiteral(": ") + amount);
        row->setAccessibleName(row->toolTip());
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 2, 0, 2);
        line->setSpacing(8);
        auto* label = new QLabel(bar.label, row);
        // One width for the period labels makes the bars of the card start at the same x.
        label->setFixedWidth(kPeriodLabelWidth);
        line->addWidget(label);
        line->addWidget(new ReportBar(bar.fraction, 9, look.bar, row), 1);
        auto* value = new QLabel(amount, row);
        value->setObjectName(QStringLiteral("reports-bar-amount"));
        value->setAlignment(Qt::AlignVCenter | Qt::AlignTrailing);
        // Amounts narrower than 110 pixels leave the bars equally long, so their lengths can be
        // compared; a wider amount takes its extra width from its own bar.
        value->setMinimumWidth(110);
        line->addWidget(value);
        // bar refers into the caller's list, which is gone by the time of a click, so the query is
        // copied and the lambda holds the copy.
        const DrillDown query = bar.drillDown;
        QObject::connect(row, &QAbstractButton::clicked, taps.receiver,
                         [drillDown = taps.drillDown, query] { drillDown(query); });
        column->addWidget(row);
    }
}

// The group charts: a row per group, its name and amount over its bar; a
// line saying so when there is none.
void addGroupBars(QVBoxLayout* column, QWidget* card, const QString& title, const QList<ReportGroup>& groups,
                  const ChartLook& look, QObject* receiver, std::function<void(const ReportGroup&)> onTap) {
    column->addWidget(cardTitle(title, card));
    const QList<GroupRow> rows = groupRows(groups);
    if (rows.isEmpty()) {
        auto* none = new QLabel(AppLocalizations::active().reportsNoData(), card);
        none->setObjectName(QStringLiteral("reports-group-empty"));
        column->addWidget(none);
        return;
    }
    for (const GroupRow& row : rows) {
        auto* area = new TapArea(false, card);
        area->setObjectName(QStringLiteral("reports-group"));
        const QString amount = DisplayText::amount(row.group.total, look.currency);
        area->setToolTip(row.group.label + QStringLiteral(": ") + amount);
        area->setAccessibleName(area->toolTip());
        auto* rowColumn = new QVBoxLayout(area);
        rowColumn->setContentsMargins(0, 2, 0, 4);
        rowColumn->setSpacing(4);
        auto* line = new QHBoxLayout;
        auto* label = new ClampedLabel(row.group.label, 1, area);
        label->setObjectName(QStringLiteral("reports-group-label"));
        line->addWidget(label, 1);
        auto* value = new QLabel(amount, area);
        value->setObjectName(QStringLiteral("reports-group-amount"));
        line->addWidget(value);
        rowColumn->addLayout(line);
        rowColumn->addWidget(new ReportBar(row.fraction, 7, look.bar, area));
        // The rows list ends with this call while the widgets live on, so the lambda keeps its own
        // copy of the group and of onTap.
        const ReportGroup group = row.group;
        QObject::connect(area, &QAbstractButton::clicked, receiver, [onTap, group] { onTap(group); });
        column->addWidget(area);
    }
}

// The daily chart: a column per day of the week around the reference day.
void addDayColumns(QVBoxLayout* column, QWidget* card, const AnalyticsSnapshot& snapshot, const ReportPeriods& periods,
                   const ChartLook& look, const ChartTaps& taps) {
    column->addWidget(cardTitle(AppLocalizations::active().reportsChartDaily(), card));
    auto* row = new QWidget(card);
    row->setObjectName(QStringLiteral("reports-day-columns"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(4);
    for (const ChartBar& bar : dayColumns(snapshot, periods)) {
        auto* dayColumn = new DayColumn(bar, look.bar, row);
        dayColumn->setObjectName(QStringLiteral("reports-day"));
        dayColumn->setToolTip(bar.drillDown.title + QStringLiteral(": ") +
                              DisplayText::amount(bar.value, look.currency));
        const DrillDown query = bar.drillDown;
        QObject::connect(dayColumn, &QAbstractButton::clicked, taps.receiver,
                         [drillDown = taps.drillDown, query] { drillDown(query); });
        // Equal stretch shares the width evenly: 7 columns in 374 pixels lose 6 gaps of 4 and get
        // 50 each.
        line->addWidget(dayColumn, 1);
    }
    column->addWidget(row);
}

// A round dot of the legend in `color`.
QLabel* legendDot(const QColor& color, QWidget* parent) {
    auto* circle = new QLabel(parent);
    QPixmap pixmap(10, 10);
    // A new QPixmap has undefined content, so it is cleared first; otherwise the corners around
    // the circle could show stray pixels.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(color);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(0, 0, 10, 10);
    circle->setPixmap(pixmap);
    return circle;
}

// Income against expense: the legend, then a row per period with the two
// bars side by side.
void addIncomeExpense(QVBoxLayout* column, QWidget* card, const AnalyticsSnapshot& snapshot,
                      const ReportPeriods& periods, const ChartLook& look, const ChartTaps& taps) {
    const AppLocalizations& t = AppLocalizations::active();
    column->addWidget(cardTitle(t.reportsChartIncomeExpense(), card));
    auto* legend = new QHBoxLayout;
    legend->setSpacing(6);
    legend->addWidget(legendDot(look.income, card));
    legend->addWidget(new QLabel(t.income(), card));
    legend->addSpacing(18);
    legend->addWidget(legendDot(look.expense, card));
    legend->addWidget(new QLabel(t.expense(), card));
    legend->addStretch(1);
    column->addLayout(legend);
    for (const ComparisonRow& row : comparisonRows(snapshot, periods)) {
        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        auto* label = new QLabel(row.label, card);
        label->setFixedWidth(kPeriodLabelWidth);
        line->addWidget(label);
        // The pair list copies both bars with their colours and lives until the loop ends. Income
        // comes first, in the order of the legend.
        for (const auto& [bar, color] : {std::pair{row.income, look.income}, std::pair{row.expense, look.expense}}) {
            auto* area = new TapArea(false, card);
            // The name follows the kind stored in the bar's query, not the position in the pair
            // list.
            area->setObjectName(bar.drillDown.kind == EntryKind::income ? QStringLiteral("reports-income-bar")
                                                                        : QStringLiteral("reports-expense-bar"));
            area->setToolTip(DisplayText::amount(bar.value, look.currency));
            area->setAccessibleName(area->toolTip());
            auto* inner = new QHBoxLayout(area);
            inner->setContentsMargins(0, 3, 0, 3);
            inner->addWidget(new ReportBar(bar.fraction, 11, color, area));
            const DrillDown query = bar.drillDown;
            QObject::connect(area, &QAbstractButton::clicked, taps.receiver,
                             [drillDown = taps.drillDown, query] { drillDown(query); });
            line->addWidget(area, 1);
        }
        column->addLayout(line);
    }
}

}  // namespace

// An if chain maps the key to its builder; a key that matches none gives back the card with an
// empty column, not null. The card is a child of parent, and placing it in a layout is left to the
// caller.
QWidget* chartCard(const QString& key, const AnalyticsSnapshot& snapshot, const ReportPeriods& periods,
                   const ChartLook& look, const ChartTaps& taps, QWidget* parent) {
    const AppLocalizations& t = AppLocalizations::active();
    auto* card = new ReportCard(parent);
    card->setObjectName(QStringLiteral("reports-chart-") + key);
    QVBoxLayout* column = cardColumn(card);
    // taps is a reference that may end with the caller, so the group lambdas below capture this
    // copy of the callback.
    const auto drillDown = taps.drillDown;
    if (key == QStringLiteral("daily")) {
        addDayColumns(column, card, snapshot, periods, look, taps);
    } else if (key == QStringLiteral("weekly")) {
        addPeriodBars(column, card, t.reportsChartWeekly(), weekBars(snapshot, periods), look, taps);
    } else if (key == QStringLiteral("monthly")) {
        addPeriodBars(column, card, t.reportsChartMonthly(), monthBars(snapshot, periods), look, taps);
    } else if (key == QStringLiteral("category")) {
        // Categories hand over the group itself, since a category may lead to another level; the
        // person, wallet and source groups are turned into a query at the tap.
        addGroupBars(column, card, t.reportsChartCategory(), snapshot.byCategory, look, taps.receiver, taps.category);
    } else if (key == QStringLiteral("person")) {
        addGroupBars(column, card, t.reportsChartPerson(), snapshot.byPerson, look, taps.receiver,
                     [drillDown](const ReportGroup& g) { drillDown(personDrillDown(g)); });
    } else if (key == QStringLiteral("wallet")) {
        addGroupBars(column, card, t.reportsChartWallet(), snapshot.byWallet, look, taps.receiver,
                     [drillDown](const ReportGroup& g) { drillDown(walletDrillDown(g)); });
    } else if (key == QStringLiteral("source")) {
        addGroupBars(column, card, t.reportsChartSource(), snapshot.incomeByCategory, look, taps.receiver,
                     [drillDown](const ReportGroup& g) { drillDown(sourceDrillDown(g)); });
    } else if (key == QStringLiteral("income_expense")) {
        addIncomeExpense(column, card, snapshot, periods, look, taps);
    }
    return card;
}

}  // namespace fenmor::reportparts
