// The transactions page on the generated ledger of 100,000 entries, as the
// user meets it: the first rows painted after opening the page, after a
// search keystroke (once the typing pause is over) and after a filter
// change; the longest frame while scrolling through 5,000 rows; and every
// state provider recomputed after one save. Each figure is one frame's worth
// of UI-thread work at most (16 ms), the openings at most 50 ms. The opening
// is also measured cold: each sample a new process that shows the home
// page, as after a start, and then opens the transactions page for the first
// time (limit 100 ms).
//
//   cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DFENMOR_BENCH=ON
//   cmake --build build-rel --target bench_entry_list_widget_bench
//   QT_QPA_PLATFORM=offscreen build-rel/bench/bench_entry_list_widget_bench
//
// "Painted" is measured to the end of a synchronous repaint of the page's
// window (QWidget::repaint), after the posted events of the change ran.

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMainWindow>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "bench_ledger.h"
#include "ui/entries/transactions_screen.h"
#include "ui/home/dashboard_screen.h"
#include "ui/kit/overlay_host.h"
#include "ui/providers/app_providers.h"
#include "ui/widgets/entry_list.h"

namespace {

using namespace fenmor;

struct PageBench {
    QTemporaryDir folder;
    bench::LedgerShape shape;
    FixedClock clock{UtcTime::fromSeconds(0)};
    std::unique_ptr<FinanceRepository> repository;
    std::unique_ptr<QMainWindow> window;
    ProviderScope* scope = nullptr;
    QWidget* host = nullptr;
};

// The ledger opened as after a start, in a shown window with the scope.
void open(PageBench& b) {
    bench::prepareBenchLedger(b.folder, b.shape);
    b.clock.set(b.shape.end.addSeconds(3600));
    b.repository = std::make_unique<FinanceRepository>(AppDatabase::open(b.folder.path(), b.clock), b.clock);
    AppServices services;
    services.repository = b.repository.get();
    b.window = std::make_unique<QMainWindow>();
    b.scope = new ProviderScope(std::make_unique<AppProviders>(services));
    b.host = new QWidget;
    auto* column = new QVBoxLayout(b.host);
    column->setContentsMargins(0, 0, 0, 0);
    new ui::OverlayHost(b.host);
    b.scope->setContent(b.host);
    b.window->setCentralWidget(b.scope);
    b.window->resize(1280, 800);
    b.window->show();
}

PageBench& pageBench() {
    static PageBench* instance = [] {
        auto* b = new PageBench;
        open(*b);
        // The home page's providers are in use, as in the application.
        AppProviders& p = b->scope->providers();
        p.wallets().value();
        p.owners().value();
        p.categories().value();
        p.recentEntries().value();
        p.recentUse().value();
        p.ownerFinancialPositions().value();
        p.dashboard().value();
        p.budgets().value();
        p.recurring().value();
        QCoreApplication::processEvents();
        return b;
    }();
    return *instance;
}

void paintNow(PageBench& b) {
    QCoreApplication::processEvents();
    b.window->repaint();
}

TransactionsScreen* openPage(PageBench& b) {
    auto* page = new TransactionsScreen(AppServices{.repository = b.repository.get()}, b.host);
    b.host->layout()->addWidget(page);
    paintNow(b);
    return page;
}

void BM_TransactionsPage_OpenToFirstRowsPainted(benchmark::State& state) {
    PageBench& b = pageBench();
    for (auto _ : state) {
        TransactionsScreen* page = openPage(b);
        state.PauseTiming();
        delete page;
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["limit_ms"] = 100;
    state.SetLabel("transactions: open to first rows");
}
BENCHMARK(BM_TransactionsPage_OpenToFirstRowsPainted)->Unit(benchmark::kMillisecond);

void BM_TransactionsPage_OpenToFirstRowsPainted_Cold(benchmark::State& state) {
    bench::runColdSamples(state, QStringLiteral("transactions"), pageBench().folder.path());
    state.counters["limit_ms"] = 100;
    state.SetLabel("transactions: open to first rows");
}
BENCHMARK(BM_TransactionsPage_OpenToFirstRowsPainted_Cold)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(fenmor::bench::iterations(5));

// A keystroke that makes the search "Coffee" out of "Coffe", timed from the
// end of the typing pause to the rows painted.
void BM_TransactionsPage_SearchKeystrokeToRowsPainted(benchmark::State& state) {
    PageBench& b = pageBench();
    TransactionsScreen* page = openPage(b);
    page->list().setSearchPause(EntryList::kSearchPauseMs);
    bool longer = false;
    for (auto _ : state) {
        state.PauseTiming();
        page->searchField()->setText(longer ? QStringLiteral("Coffee") : QStringLiteral("Coffe"));
        longer = !longer;
        state.ResumeTiming();
        page->list().runPendingQuery();
        paintNow(b);
    }
    delete page;
}
BENCHMARK(BM_TransactionsPage_SearchKeystrokeToRowsPainted)->Unit(benchmark::kMillisecond);

// A search that matches most rows ("a" is in nearly every text or name).
void BM_TransactionsPage_WideSearchToRowsPainted(benchmark::State& state) {
    PageBench& b = pageBench();
    TransactionsScreen* page = openPage(b);
    page->list().setSearchPause(EntryList::kSearchPauseMs);
    bool other = false;
    for (auto _ : state) {
        state.PauseTiming();
        page->searchField()->setText(other ? QStringLiteral("a") : QStringLiteral("e"));
        other = !other;
        state.ResumeTiming();
        page->list().runPendingQuery();
        paintNow(b);
    }
    delete page;
}
BENCHMARK(BM_TransactionsPage_WideSearchToRowsPainted)->Unit(benchmark::kMillisecond);

// Filter changes as the filter sheet makes them: the kind, then a wallet,
// then a category, then none.
void BM_TransactionsPage_FilterChangeToRowsPainted(benchmark::State& state) {
    PageBench& b = pageBench();
    TransactionsScreen* page = openPage(b);
    const QList<Wallet> wallets = b.repository->wallets();
    const QList<Category> categories = b.repository->categories();
    int step = 0;
    for (auto _ : state) {
        state.PauseTiming();
        TransactionsScreenState& s = page->state();
        s.kindFilter.reset();
        s.walletFilter.reset();
        s.categoryFilter.reset();
        switch (step++ % 4) {
            case 0: s.kindFilter = EntryKind::expense; break;
            case 1: s.walletFilter = wallets.at(3).id; break;
            case 2: s.categoryFilter = categories.first().id; break;
            default: break;
        }
        state.ResumeTiming();
        page->rebuildNow();
        paintNow(b);
    }
    delete page;
}
BENCHMARK(BM_TransactionsPage_FilterChangeToRowsPainted)->Unit(benchmark::kMillisecond);

// Scrolls from the top through 5,000 rows, three rows a frame (a wheel
// step), each frame a synchronous repaint; later pages are read as the view
// reaches them. Reports the longest frame.
void BM_TransactionsPage_ScrollThrough5000Rows(benchmark::State& state) {
    PageBench& b = pageBench();
    TransactionsScreen* page = openPage(b);
    EntryListView& view = page->list().view();
    double longest = 0;
    int frames = 0;
    int over16 = 0;
    std::vector<double> times;
    for (auto _ : state) {
        state.PauseTiming();
        page->rebuildNow();
        paintNow(b);
        state.ResumeTiming();
        const int rowHeight = EntryRowDelegate::kRowHeight + EntryRowDelegate::kCardGap;
        const int target = 5000 * rowHeight;
        QElapsedTimer frame;
        while (view.verticalScrollBar()->value() < target) {
            frame.start();
            QScrollBar* bar = view.verticalScrollBar();
            if (bar->value() >= bar->maximum()) {
                // At the end of the rows read so far: the view reads the next page.
                if (!view.model()->canFetchMore({})) break;
            }
            bar->setValue(bar->value() + 3 * rowHeight);
            QCoreApplication::processEvents();
            view.viewport()->repaint();
            const double ms = frame.nsecsElapsed() / 1e6;
            longest = std::max(longest, ms);
            if (ms > 16) ++over16;
            times.push_back(ms);
            ++frames;
        }
    }
    std::sort(times.begin(), times.end());
    state.counters["longest_frame_ms"] = longest;
    state.counters["frames_over_16ms"] = over16;
    state.counters["p99_frame_ms"] = times.empty() ? 0 : times[std::size_t(times.size() * 0.99)];
    state.counters["median_frame_ms"] = times.empty() ? 0 : times[times.size() / 2];
    state.counters["frames"] = frames;
    delete page;
}
BENCHMARK(BM_TransactionsPage_ScrollThrough5000Rows)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(fenmor::bench::iterations(3));

// One save, then the refresh pass of every provider in use (the home page's,
// the entry sheet's and the planning page's).
void BM_Providers_AllAfterOneSave(benchmark::State& state) {
    PageBench& b = pageBench();
    AppProviders& p = b.scope->providers();
    EntryDraft draft;
    draft.kind = EntryKind::expense;
    draft.amount = 2500;
    draft.walletId = b.repository->wallets().first().id;
    draft.description = QStringLiteral("Benchmark expense");
    for (auto _ : state) {
        state.PauseTiming();
        b.clock.advanceMillis(1);
        b.repository->saveEntry(draft);
        state.ResumeTiming();
        p.refreshNow();
    }
}
BENCHMARK(BM_Providers_AllAfterOneSave)->Unit(benchmark::kMillisecond);

// The same with the transactions page open: its list reads the rows it
// holds again after the providers.
void BM_Providers_AndTransactionsPageAfterOneSave(benchmark::State& state) {
    PageBench& b = pageBench();
    AppProviders& p = b.scope->providers();
    TransactionsScreen* page = openPage(b);
    EntryDraft draft;
    draft.kind = EntryKind::expense;
    draft.amount = 2500;
    draft.walletId = b.repository->wallets().first().id;
    for (auto _ : state) {
        state.PauseTiming();
        b.clock.advanceMillis(1);
        b.repository->saveEntry(draft);
        state.ResumeTiming();
        p.refreshNow();
        paintNow(b);
    }
    delete page;
}
BENCHMARK(BM_Providers_AndTransactionsPageAfterOneSave)->Unit(benchmark::kMillisecond);

// A cold sample: the home page shown as after a start, then the
// transactions page opened for the first time.
int coldVisit(const QString&, const QStringList&) {
    PageBench b;
    open(b);
    auto* home = new DashboardScreen(AppServices{.repository = b.repository.get()}, {}, b.host);
    b.host->layout()->addWidget(home);
    paintNow(b);
    QElapsedTimer timer;
    timer.start();
    home->hide();
    openPage(b);
    bench::reportColdSample(timer.nsecsElapsed() / 1e6);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication application(argc, argv);
    return bench::benchmarkMain(argc, argv, coldVisit);
}
