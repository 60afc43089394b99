#pragma once
// The reports page: the range card, the export card, the loans summary, the
// twelve figures, the charts in the stored order and visibility, and the two
// category tiles. Every figure, bar and group opens the entries behind it in
// a bottom sheet (the shared entry list); the export writes the range's
// entries as a CSV file and hands it on. The page's one choice, the range,
// lives as long as the page; everything else follows the providers. The
// rules live in reports_screen_model.h; its cards and bars in
// reports_page_parts.h, its charts in reports_charts.h.

#include <QFutureWatcher>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "core/clock.h"
#include "records/loan_records.h"
#include "records/report_records.h"
#include "ui/app_services.h"
#include "ui/kit/date_picker_sheet.h"
#include "ui/kit/queued_call.h"
#include "ui/providers/app_providers.h"
#include "ui/reports/reports_screen_model.h"
#include "ui/widgets/page_components.h"
#include "ui/widgets/page_rebuilds.h"

class QVBoxLayout;

namespace fenmor {

class ReportsScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWideFiguresFrom = 700;
    static constexpr int kWideLoansFrom = 760;

    explicit ReportsScreen(const AppServices& services, QWidget* parent = nullptr);
    ~ReportsScreen() override;

    // The clock the reference day is read from; the system clock unless a
    // test hands in its own. Builds the page anew.
    void setClock(const Clock& clock);

    const ReportsScreenState& state() const { return state_; }
    // A new range (none: all time), as a pick in the range picker sets it.
    void setRange(std::optional<ui::DayRange> range);

    // The operations behind the taps.
    void drillDown(const DrillDown& query);
    void categoryDrillDown(const ReportGroup& group);
    void exportCsv();
    void pickRange();

    // Builds the page from the providers' current values now.
    void rebuildNow() { rebuilds_.now(); }
    // Whether the report or the loans summary is being computed on its worker.
    bool isComputing() const;
    // Whether the page shows all it reads (the report, or its failure, with
    // the loans summary) and no build of it waits: benchmarks and tests wait
    // for it.
    bool isComplete() const;
    // Whether the CSV export is being written on its worker; the export card
    // shows it and takes no tap meanwhile.
    bool isExporting() const { return export_ != nullptr; }

signals:
    // After each build of the page (tests and benchmarks wait for it).
    void rebuilt();
    // After an export has handed its file on, with the file's path.
    void exported(const QString& path);

private:
    // Whether the page is where a build would wait for it to be shown.
    std::function<bool()> outOfSight();
    void build();
    // The loans summary alone, built again in its place.
    void scheduleLoansRebuild();
    void rebuildLoans();
    // As the page is shown: starts what waited; whether the page waits for it.
    bool catchUp();
    void caughtUp();
    void watchReport();
    QString currency();
    std::optional<QString> setting(const QString& key);
    QWidget* buildRangeCard(QWidget* parent);
    QWidget* buildExportCard(QWidget* parent);
    QWidget* buildLoans(QWidget* parent);
    QWidget* buildFigures(const AnalyticsSnapshot& snapshot, const ReportPeriods& periods, QWidget* parent);
    QWidget* buildChart(const QString& key, const AnalyticsSnapshot& snapshot, const ReportPeriods& periods,
                        QWidget* parent);
    void showFailure(const std::exception_ptr& failure);
    void exportFinished();
    void showExportState();

    AppServices services_;
    const Clock* clock_;
    std::unique_ptr<AppProviders> ownProviders_;  // only outside a provider scope
    AppProviders* providers_ = nullptr;
    ReportsScreenState state_;
    std::shared_ptr<ReportAnalyticsProvider> report_;
    QMetaObject::Connection reportConnection_;
    QMetaObject::Connection reportComputed_;
    // Shown after its report or loans waited: no build until both are in.
    bool catchingUp_ = false;
    QVBoxLayout* column_ = nullptr;
    RebuiltSection section_{RebuiltSection::Old::deletedNow};
    QPointer<QWidget> loans_;   // the loans summary in section_, while there are loans
    bool showsReport_ = false;  // the last build had the report's figures
    // The export under way, reading on a connection of its own.
    QFutureWatcher<QString>* export_ = nullptr;
    QPointer<QWidget> exportCard_;
    QPointer<QWidget> exportShare_;
    QPointer<QWidget> exportRing_;
    PageRebuilds rebuilds_{this, [this] { build(); }, PageRebuilds::Also::languageAndDirection};
    ui::QueuedCall loansRebuilds_{this, [this] { rebuildLoans(); }};
};

}  // namespace fenmor
