// The wallets and people pages on the generated ledger of 100,000 entries:
// a tap on the busiest wallet or the busiest person to its own page painted
// with its first rows (limit 100 ms from the tap), warm (the page opened
// many times in one process) and cold (each sample a new process that shows
// the list page, as after a start, and then opens the details page for the
// first time), and each list page opened and painted.
//
//   cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DFENMOR_BENCH=ON
//   cmake --build build-rel --target bench_accounts_pages_widget_bench
//   QT_QPA_PLATFORM=offscreen build-rel/bench/bench_accounts_pages_widget_bench
//
// "Painted" is measured to the end of a synchronous repaint of the window
// (QWidget::repaint), after the posted events of the tap ran. Page motion is
// reduced, so the pushed page is in place at once, as it is for a user who
// turned animations off; with motion on the page fades in over its first rows.

#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>

#include <memory>

#include "bench_ledger.h"
#include "ui/accounts/owner_details_page.h"
#include "ui/accounts/owners_screen.h"
#include "ui/accounts/owners_screen_model.h"
#include "ui/accounts/wallets_screen.h"
#include "ui/accounts/wallets_screen_model.h"
#include "ui/kit/navigator.h"
#include "ui/kit/overlay_host.h"
#include "ui/kit/reduced_motion.h"
#include "ui/providers/app_providers.h"
#include "ui/widgets/entry_list.h"

namespace {

using namespace fenmor;

struct AccountsBench {
    QTemporaryDir folder;
    bench::LedgerShape shape;
    FixedClock clock{UtcTime::fromSeconds(0)};
    std::unique_ptr<FinanceRepository> repository;
    std::unique_ptr<QMainWindow> window;
    ProviderScope* scope = nullptr;
    QWidget* host = nullptr;
    ui::OverlayHost* overlay = nullptr;
    WalletBalance busiestWallet;
    int walletEntries = 0;
    OwnerBalance busiestOwner;
    int ownerEntries = 0;
};

// The ledger opened as after a start, in a shown window with the scope and
// the overlay host.
void open(AccountsBench& b) {
    ui::ReducedMotion::setOverride(true);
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
    b.overlay = new ui::OverlayHost(b.host);
    b.scope->setContent(b.host);
    b.window->setCentralWidget(b.scope);
    b.window->resize(1280, 800);
    b.window->show();
}

AccountsBench& accountsBench() {
    static AccountsBench* instance = [] {
        auto* b = new AccountsBench;
        open(*b);
        AppProviders& p = b->scope->providers();
        p.wallets().value();
        p.owners().value();
        p.ownerFinancialPositions().value();
        p.setting(settings_keys::currency).value();
        p.setting(settings_keys::favoriteOwnerIds).value();
        for (const WalletBalance& wallet : *p.wallets().value().data()) {
            const int count = b->repository->entryCount(walletEntryFilter(wallet.wallet.id));
            if (count > b->walletEntries) {
                b->walletEntries = count;
                b->busiestWallet = wallet;
            }
        }
        for (const OwnerBalance& owner : *p.owners().value().data()) {
            const int count = b->repository->entryCount(ownerEntryFilter(owner.owner.id));
            if (count > b->ownerEntries) {
                b->ownerEntries = count;
                b->busiestOwner = owner;
            }
        }
        QCoreApplication::processEvents();
        return b;
    }();
    return *instance;
}

void paintNow(AccountsBench& b) {
    QCoreApplication::processEvents();
    b.window->repaint();
}

void closePages(AccountsBench& b) {
    b.overlay->navigator().closeAll();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The tap: details() pushes the page, which reads its first page of rows.
void BM_WalletDetails_TapToFirstRowsPainted(benchmark::State& state) {
    AccountsBench& b = accountsBench();
    const AppServices services{.repository = b.repository.get()};
    int rows = 0;
    for (auto _ : state) {
        WalletsScreen::details(b.host, services, b.busiestWallet);
        paintNow(b);
        state.PauseTiming();
        if (auto* page = b.host->findChild<WalletDetailsPage*>()) rows = page->list().model().rowCount();
        closePages(b);
        state.ResumeTiming();
    }
    state.counters["wallet_entries"] = b.walletEntries;
    state.counters["rows_read"] = rows;
    state.counters["limit_ms"] = 100;
    state.SetLabel("busiest wallet's details: tap to first rows");
}
BENCHMARK(BM_WalletDetails_TapToFirstRowsPainted)->Unit(benchmark::kMillisecond);

void BM_WalletDetails_TapToFirstRowsPainted_Cold(benchmark::State& state) {
    AccountsBench& b = accountsBench();
    bench::runColdSamples(state, QStringLiteral("wallet-details"), b.folder.path(), {b.busiestWallet.wallet.id});
    state.counters["limit_ms"] = 100;
    state.SetLabel("busiest wallet's details: tap to first rows");
}
BENCHMARK(BM_WalletDetails_TapToFirstRowsPainted_Cold)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(fenmor::bench::iterations(5));

void BM_OwnerDetails_TapToFirstRowsPainted(benchmark::State& state) {
    AccountsBench& b = accountsBench();
    const AppServices services{.repository = b.repository.get()};
    int rows = 0;
    for (auto _ : state) {
        OwnersScreen::details(b.host, services, b.busiestOwner);
        paintNow(b);
        state.PauseTiming();
        if (auto* page = b.host->findChild<OwnerDetailsPage*>()) rows = page->list().model().rowCount();
        closePages(b);
        state.ResumeTiming();
    }
    state.counters["owner_entries"] = b.ownerEntries;
    state.counters["rows_read"] = rows;
    state.counters["limit_ms"] = 100;
    state.SetLabel("busiest person's details: tap to first rows");
}
BENCHMARK(BM_OwnerDetails_TapToFirstRowsPainted)->Unit(benchmark::kMillisecond);

void BM_OwnerDetails_TapToFirstRowsPainted_Cold(benchmark::State& state) {
    AccountsBench& b = accountsBench();
    bench::runColdSamples(state, QStringLiteral("owner-details"), b.folder.path(), {b.busiestOwner.owner.id});
    state.counters["limit_ms"] = 100;
    state.SetLabel("busiest person's details: tap to first rows");
}
BENCHMARK(BM_OwnerDetails_TapToFirstRowsPainted_Cold)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(fenmor::bench::iterations(5));

template <class Page>
void openListPage(benchmark::State& state) {
    AccountsBench& b = accountsBench();
    for (auto _ : state) {
        auto* page = new Page(AppServices{.repository = b.repository.get()}, b.host);
        b.host->layout()->addWidget(page);
        paintNow(b);
        state.PauseTiming();
        delete page;
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

void BM_WalletsPage_OpenToPainted(benchmark::State& state) { openListPage<WalletsScreen>(state); }
BENCHMARK(BM_WalletsPage_OpenToPainted)->Unit(benchmark::kMillisecond);

void BM_PeoplePage_OpenToPainted(benchmark::State& state) { openListPage<OwnersScreen>(state); }
BENCHMARK(BM_PeoplePage_OpenToPainted)->Unit(benchmark::kMillisecond);

// A cold sample: the list page the tap starts from is shown and painted,
// then the tap on the record with the id given opens its page for the first
// time in this process.
int coldVisit(const QString& scenario, const QStringList& arguments) {
    AccountsBench b;
    open(b);
    const AppServices services{.repository = b.repository.get()};
    const bool wallet = scenario == QStringLiteral("wallet-details");
    QWidget* list = wallet ? static_cast<QWidget*>(new WalletsScreen(services, b.host))
                           : static_cast<QWidget*>(new OwnersScreen(services, b.host));
    b.host->layout()->addWidget(list);
    paintNow(b);
    AppProviders& p = b.scope->providers();
    const QString id = arguments.value(0);
    QElapsedTimer timer;
    if (wallet) {
        for (const WalletBalance& shown : *p.wallets().value().data()) {
            if (shown.wallet.id != id) continue;
            timer.start();
            WalletsScreen::details(b.host, services, shown);
        }
    } else {
        for (const OwnerBalance& shown : *p.owners().value().data()) {
            if (shown.owner.id != id) continue;
            timer.start();
            OwnersScreen::details(b.host, services, shown);
        }
    }
    if (!timer.isValid()) return 1;
    paintNow(b);
    bench::reportColdSample(timer.nsecsElapsed() / 1e6);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication application(argc, argv);
    return bench::benchmarkMain(argc, argv, coldVisit);
}
