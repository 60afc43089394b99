// The reports page on the generated ledger of 100,000 entries. The report
// is computed on a worker, so the page shows its loading state first and its
// figures once the report arrives. Measured: the opening over all time to the
// loading state painted (limit 100 ms) and to the whole page painted, its
// figures and loans summary (limit 300 ms), warm and cold (each cold sample a new process that shows the home
// page, as after a start, and then opens the reports page for the first
// time); switching the range to "this year" until the page is redrawn
// (limit 150 ms); a drill-down sheet opened until its first rows are painted
// (limit 100 ms); and, with the page open, the longest the UI thread is held
// at a stretch from one save until the page shows the report computed again
// (limit 30 ms).
//
//   cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DFENMOR_BENCH=ON
//   cmake --build build-rel --target bench_reports_widget_bench
//   QT_QPA_PLATFORM=offscreen build-rel/bench/bench_reports_widget_bench
//
// Each switch starts from fresh providers (a new scope), so the report of the
// new range is computed, not taken from the providers' few kept reports.

#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>

#include <memory>

#include "bench_ledger.h"
#include "ui/home/dashboard_screen.h"
#include "ui/kit/navigator.h"
#include "ui/kit/overlay_host.h"
#include "ui/kit/reduced_motion.h"
#include "ui/providers/app_providers.h"
#include "ui/reports/reports_screen.h"
#include "ui/widgets/entry_list.h"
#include "ui_stretch.h"

namespace {

using namespace fenmor;

struct ReportsBench {
    QTemporaryDir folder;
    bench::LedgerShape shape;
    FixedClock clock{UtcTime::fromSeconds(0)};
    std::unique_ptr<FinanceRepository> repository;
    std::unique_ptr<QMainWindow> window;
};

void openLedger(ReportsBench& b) {
    ui::ReducedMotion::setOverride(true);  // bars land at once; the figure is the work, not the animation
    bench::prepareBenchLedger(b.folder, b.shape);
    b.clock.set(b.shape.end.addSeconds(3600));
    b.repository = std::make_unique<FinanceRepository>(AppDatabase::open(b.folder.path(), b.clock), b.clock);
}

ReportsBench& reportsBench() {
    static ReportsBench* instance = [] {
        auto* b = new ReportsBench;
        openLedger(*b);
        return b;
    }();
    return *instance;
}

// Runs the event loop until the page shows all it computes on its workers,
// the loans summary included, then paints the window.
void untilComputed(ReportsBench& b, ReportsScreen* page) {
    while (!page->isComplete()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    b.window->repaint();
}

// A window with a fresh provider scope and the reports page over all time.
struct OpenPage {
    ProviderScope* scope = nullptr;
    ReportsScreen* page = nullptr;
    ui::OverlayHost* host = nullptr;
};

// The window with the scope; the page is added by openPage.
OpenPage openWindow(ReportsBench& b) {
    b.window = std::make_unique<QMainWindow>();
    AppServices services;
    services.repository = b.repository.get();
    OpenPage open;
    open.scope = new ProviderScope(std::make_unique<AppProviders>(services));
    auto* hostWidget = new QWidget;
    auto* column = new QVBoxLayout(hostWidget);
    column->setContentsMargins(0, 0, 0, 0);
    open.host = new ui::OverlayHost(hostWidget);
    open.scope->setContent(hostWidget);
    b.window->setCentralWidget(open.scope);
    b.window->resize(1280, 900);
    b.window->show();
    return open;
}

// Adds the page over all time and paints its first state (the loading state
// while the report is computed).
void openPage(ReportsBench& b, OpenPage& open) {
    AppServices services;
    services.repository = b.repository.get();
    QWidget* hostWidget = open.scope->content();
    open.page = new ReportsScreen(services, hostWidget);
    open.page->setClock(b.clock);
    hostWidget->layout()->addWidget(open.page);
    QCoreApplication::processEvents();
    b.window->repaint();
}

OpenPage openPage(ReportsBench& b) {
    OpenPage open = openWindow(b);
    openPage(b, open);
    untilComputed(b, open.page);
    return open;
}

ui::DayRange thisYear(const ReportsBench& b) {
    const int year = b.clock.now().localDate().year();
    return {QDate(year, 1, 1), QDate(year, 12, 31)};
}

void BM_ReportsPage_OpenToFirstPaint(benchmark::State& state) {
    ReportsBench& b = reportsBench();
    for (auto _ : state) {
        state.PauseTiming();
        OpenPage open = openWindow(b);
        QCoreApplication::processEvents();
        state.ResumeTiming();
        openPage(b, open);
        state.PauseTiming();
        untilComputed(b, open.page);
        b.window.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["limit_ms"] = 100;
    state.SetLabel("reports, all time: open to loading state painted");
}
BENCHMARK(BM_ReportsPage_OpenToFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(fenmor::bench::iterations(5));

void BM_ReportsPage_OpenToFirstPaint_Cold(benchmark::State& state) {
    bench::runColdSamples(state, QStringLiteral("reports-first-paint"), reportsBench().folder.path());
    state.counters["limit_ms"] = 100;
    state.SetLabel("reports, all time: open to loading state painted");
}
BENCHMARK(BM_ReportsPage_OpenToFirstPaint_Cold)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(fenmor::bench::iterations(5));

void BM_ReportsPage_OpenAllTimePainted(benchmark::State& state) {
    ReportsBench& b = reportsBench();
    for (auto _ : state) {
        state.PauseTiming();
        OpenPage open = openWindow(b);
        QCoreApplication::processEvents();
        state.ResumeTiming();
        openPage(b, open);
        untilComputed(b, open.page);
        state.PauseTiming();
        b.window.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["limit_ms"] = 300;
    state.SetLabel("reports, all time: open to figures painted");
}
BENCHMARK(BM_ReportsPage_OpenAllTimePainted)->Unit(benchmark::kMillisecond)->Iterations(fenmor::bench::iterations(5));

void BM_ReportsPage_OpenAllTimePainted_Cold(benchmark::State& state) {
    bench::runColdSamples(state, QStringLiteral("reports-figures"), reportsBench().folder.path());
    state.counters["limit_ms"] = 300;
    state.SetLabel("reports, all time: open to figures painted");
}
BENCHMARK(BM_ReportsPage_OpenAllTimePainted_Cold)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(fenmor::bench::iterations(5));

void BM_ReportsPage_RangeToThisYearRedrawn(benchmark::State& state) {
    ReportsBench& b = reportsBench();
    for (auto _ : state) {
        state.PauseTiming();
        OpenPage open = openPage(b);
        state.ResumeTiming();
        open.page->setRange(thisYear(b));
        QCoreApplication::processEvents();
        untilComputed(b, open.page);
        state.PauseTiming();
        b.window.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["limit_ms"] = 150;
    state.SetLabel("reports: range to this year redrawn");
}
BENCHMARK(BM_ReportsPage_RangeToThisYearRedrawn)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(fenmor::bench::iterations(10));

// The parts of a switch, for reading the figure above: the report of the
// range alone (entries read and analytics), and the loans the page reads on
// every build.
void BM_ReportsPage_ThisYearReportOnly(benchmark::State& state) {
    ReportsBench& b = reportsBench();
    AppServices services;
    services.repository = b.repository.get();
    const ui::DayRange year = thisYear(b);
    for (auto _ : state) {
        AppProviders providers(services);
        auto report = providers.reportAnalytics({year.start(), year.end()});
        report->value();
        while (report->isComputing()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        benchmark::DoNotOptimize(report->value().hasData());
    }
}
BENCHMARK(BM_ReportsPage_ThisYearReportOnly)->Unit(benchmark::kMillisecond)->Iterations(fenmor::bench::iterations(10));

void BM_ReportsPage_LoansRead(benchmark::State& state) {
    ReportsBench& b = reportsBench();
    for (auto _ : state) benchmark::DoNotOptimize(b.repository->loans().size());
}
BENCHMARK(BM_ReportsPage_LoansRead)->Unit(benchmark::kMillisecond)->Iterations(fenmor::bench::iterations(10));

// "Spent this year" over the whole ledger's newest year: the sheet opens with
// the first page of its rows painted.
void BM_ReportsPage_DrillDownFirstRowsPainted(benchmark::State& state) {
    ReportsBench& b = reportsBench();
    OpenPage open = openPage(b);
    const ui::DayRange year = thisYear(b);
    DrillDown query;
    query.title = QStringLiteral("Spent this year");
    query.from = year.start();
    query.until = year.end();
    DrillDown allTime;
    allTime.title = QStringLiteral("Expenses by wallet");
    allTime.walletId = b.repository->wallets().first().id;
    bool wallet = false;
    for (auto _ : state) {
        open.page->drillDown(wallet ? allTime : query);
        QCoreApplication::processEvents();
        b.window->repaint();
        state.PauseTiming();
        if (open.host->navigator().depth() != 1) state.SkipWithError("no sheet opened");
        auto* view = open.host->navigator().topContent()->findChild<EntryListView*>();
        if (!view || view->model()->rowCount() == 0) state.SkipWithError("no rows listed");
        open.host->navigator().closeAll();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        wallet = !wallet;
        state.ResumeTiming();
    }
    state.counters["limit_ms"] = 100;
    state.SetLabel("reports: drill-down to first rows");
}
BENCHMARK(BM_ReportsPage_DrillDownFirstRowsPainted)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(fenmor::bench::iterations(20));

// One save with the page open over all time, then the event loop until the
// page shows the report computed again: the longest stretch the UI thread
// worked without waiting (the save included in the first).
void BM_ReportsPage_LongestHoldPerCommit(benchmark::State& state) {
    ReportsBench& b = reportsBench();
    OpenPage open = openPage(b);
    EntryDraft draft;
    draft.kind = EntryKind::expense;
    draft.amount = 2500;
    draft.walletId = b.repository->wallets().first().id;
    double longest = 0;
    for (auto _ : state) {
        // The turns after the work hold the rebuild queued by the result, and its paint.
        const double hold = bench::longestUiStretchMs(*b.window, [&] {
            b.clock.advanceMillis(1);
            b.repository->saveEntry(draft);
            do {
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            } while (open.page->isComputing());
        });
        state.SetIterationTime(hold / 1000.0);
        longest = std::max(longest, hold);
    }
    state.counters["longest_ms"] = longest;
    state.counters["limit_ms"] = 30;
    state.SetLabel("reports open: longest UI-thread hold per save");
}
BENCHMARK(BM_ReportsPage_LongestHoldPerCommit)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(fenmor::bench::iterations(10));

// A cold sample: the home page shown as after a start, then the reports page
// opened for the first time; the figure is the time to its first paint
// ("reports-first-paint") or to its figures painted ("reports-figures").
int coldVisit(const QString& scenario, const QStringList&) {
    ReportsBench b;
    openLedger(b);
    OpenPage open = openWindow(b);
    AppServices services;
    services.repository = b.repository.get();
    auto* home = new DashboardScreen(services, {}, open.scope->content());
    open.scope->content()->layout()->addWidget(home);
    QCoreApplication::processEvents();
    b.window->repaint();
    QElapsedTimer timer;
    timer.start();
    home->hide();
    openPage(b, open);
    if (scenario == QStringLiteral("reports-figures")) untilComputed(b, open.page);
    bench::reportColdSample(timer.nsecsElapsed() / 1e6);
    // The provider waits for any work under way before it goes.
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    return bench::benchmarkMain(argc, argv, coldVisit);
}
