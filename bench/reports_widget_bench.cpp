// The reports page on the generated ledger of 100,000 entries: switching the
// range to "this year" until the page is rebuilt and painted (limit 150 ms),
// and a drill-down sheet opened until its first rows are painted (limit
// 100 ms). For reference, the first opening of the page over all time.
//
//   cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DFENMOR_BENCH=ON
//   cmake --build build-rel --target bench_reports_widget_bench
//   QT_QPA_PLATFORM=offscreen build-rel/bench/bench_reports_widget_bench
//
// Each switch starts from fresh providers (a new scope), so the report of the
// new range is computed, not taken from the providers' few kept reports.

#include <QApplication>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>

#include <memory>

#include "bench_ledger.h"
#include "ui/kit/navigator.h"
#include "ui/kit/overlay_host.h"
#include "ui/kit/reduced_motion.h"
#include "ui/providers/app_providers.h"
#include "ui/screens/reports_screen.h"
#include "ui/widgets/entry_list.h"

namespace {

using namespace fenmor;

struct ReportsBench {
    QTemporaryDir folder;
    bench::LedgerShape shape;
    FixedClock clock{UtcTime::fromSeconds(0)};
    std::unique_ptr<FinanceRepository> repository;
    std::unique_ptr<QMainWindow> window;
};

ReportsBench& reportsBench() {
    static ReportsBench* instance = [] {
        auto* b = new ReportsBench;
        ui::ReducedMotion::setOverride(true);  // bars land at once; the figure is the work, not the animation
        bench::prepareBenchLedger(b->folder, b->shape);
        b->clock.set(b->shape.end.addSeconds(3600));
        b->repository = std::make_unique<FinanceRepository>(AppDatabase::open(b->folder.path(), b->clock), b->clock);
        return b;
    }();
    return *instance;
}

// A window with a fresh provider scope and the reports page over all time.
struct OpenPage {
    ProviderScope* scope = nullptr;
    ReportsScreen* page = nullptr;
    ui::OverlayHost* host = nullptr;
};

OpenPage openPage(ReportsBench& b) {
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
    open.page = new ReportsScreen(services, hostWidget);
    open.page->setClock(b.clock);
    column->addWidget(open.page);
    QCoreApplication::processEvents();
    b.window->repaint();
    return open;
}

ui::DayRange thisYear(const ReportsBench& b) {
    const int year = b.clock.now().localDate().year();
    return {QDate(year, 1, 1), QDate(year, 12, 31)};
}

void BM_ReportsPage_OpenAllTimePainted(benchmark::State& state) {
    ReportsBench& b = reportsBench();
    for (auto _ : state) {
        openPage(b);
        state.PauseTiming();
        b.window.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ReportsPage_OpenAllTimePainted)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ReportsPage_RangeToThisYearRedrawn(benchmark::State& state) {
    ReportsBench& b = reportsBench();
    for (auto _ : state) {
        state.PauseTiming();
        OpenPage open = openPage(b);
        state.ResumeTiming();
        open.page->setRange(thisYear(b));
        QCoreApplication::processEvents();
        b.window->repaint();
        state.PauseTiming();
        b.window.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["limit_ms"] = 150;
}
BENCHMARK(BM_ReportsPage_RangeToThisYearRedrawn)->Unit(benchmark::kMillisecond)->Iterations(10);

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
        benchmark::DoNotOptimize(providers.reportAnalytics({year.start(), year.end()})->value().hasData());
    }
}
BENCHMARK(BM_ReportsPage_ThisYearReportOnly)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_ReportsPage_LoansRead(benchmark::State& state) {
    ReportsBench& b = reportsBench();
    for (auto _ : state) benchmark::DoNotOptimize(b.repository->loans().size());
}
BENCHMARK(BM_ReportsPage_LoansRead)->Unit(benchmark::kMillisecond)->Iterations(10);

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
}
BENCHMARK(BM_ReportsPage_DrillDownFirstRowsPainted)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
