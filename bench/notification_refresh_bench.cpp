// One full notification refresh (every ledger pass: loan and recurring
// reminders, budget and balance alerts, spending reviews and the daily cap) on
// the generated ledger of 100,000 entries (ledger_generator.h), as the start-up's
// debounced trigger runs it on the UI thread after a save.
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DFENMOR_BENCH=ON
//   cmake --build build-bench --target bench_notification_refresh_bench
//   build-bench/bench/bench_notification_refresh_bench
//
// Limit to read the figures against (the limit_ms counter): 50 ms for each.
//   BM_RefreshUnchanged  nothing changed since the last refresh (the common
//                        case: the refresh the service's own key writes cause);
//   BM_RefreshAfterSave  one expense saved before each refresh (not timed), so
//                        the balance snapshot and the running reviews change.
// Every switch is on, every loan with something outstanding has a reminder
// three days ahead, a few budgets and recurring templates run, and the daily
// cap and the personal minimum are set.
//
// Limit 16 ms (one frame):
//   BM_SettingsToggle_LongestUiThreadHold  the notification settings page's
//                        budget switch clicked, over a service started as the
//                        application starts it (its refreshes in the
//                        background), then the event loop until the page is
//                        usable again: the longest stretch the UI thread
//                        worked without waiting, the click included. Each
//                        iteration's time is the worst of its ten clicks.
//   QT_QPA_PLATFORM=offscreen is set by main() unless given.

#include <QApplication>
#include <QTemporaryDir>
#include <QTimeZone>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

#include "bench_ledger.h"
#include "frame_services/notifications/notification_service.h"
#include "repositories/loan_balance_reads.h"
#include "ui/kit/toggle_switch.h"
#include "ui/notifications/notification_settings_screen.h"
#include "ui_stretch.h"

namespace {

using namespace fenmor;

struct RefreshBench {
    QTemporaryDir folder;
    bench::LedgerShape shape;
    FixedClock clock{UtcTime::fromSeconds(0)};
    std::unique_ptr<FinanceRepository> repository;
    std::unique_ptr<NotificationService> service;
    QString walletId;
    int loansWithReminders = 0;
};

// Made on first use and deleted by main(), which removes the ledger copy.
RefreshBench* instance = nullptr;

RefreshBench& ledger() {
    if (!instance)
        instance = [] {
            auto* b = new RefreshBench;
            LocalCalendar::setZone(QTimeZone("Africa/Cairo"));
            bench::prepareBenchLedger(b->folder, b->shape);
            b->clock.set(b->shape.end.addSeconds(3600));
            b->repository =
                std::make_unique<FinanceRepository>(AppDatabase::open(b->folder.path(), b->clock), b->clock);
            FinanceRepository& repository = *b->repository;
            repository.setSetting(notification_keys::enabled, QStringLiteral("true"));
            repository.setSetting(notification_keys::dailySpendingCap, QStringLiteral("100000000"));
            repository.setSetting(notification_keys::personalMinimum, QStringLiteral("100"));
            for (const LoanRecord& loan : repository.loans()) {
                if (loan.outstanding == 0) continue;
                repository.setSetting(loanReminderKey(loan.id), QStringLiteral("3"));
                ++b->loansWithReminders;
            }
            const QList<Category> categories = repository.categories();
            const UtcTime monthStart =
                NotificationService::spendingPeriodStart(SpendingPeriod::month, b->clock.now(), 1);
            for (int i = 0; i < 5 && i < categories.size(); ++i) {
                repository.saveBudget(100000000, categories[i].id, monthStart);
            }
            b->walletId = repository.wallets().first().id;
            for (int i = 0; i < 5; ++i) {
                FinanceRepository::RecurringTemplateFields fields;
                fields.name = QStringLiteral("Bill %1").arg(i);
                fields.draft.kind = EntryKind::expense;
                fields.draft.amount = 1000;
                fields.draft.walletId = b->walletId;
                fields.nextDue = b->clock.now().addSeconds((i + 1) * 86400);
                repository.saveRecurringTemplate(fields);
            }
            b->service = std::make_unique<NotificationService>(b->repository.get(), nullptr);
            b->service->initialize();  // the first refresh writes the snapshot and the review keys
            b->service->refreshDebtReminders();
            std::fprintf(stderr, "%lld loans, %d with a reminder; inbox %lld items\n",
                         static_cast<long long>(repository.loans().size()), b->loansWithReminders,
                         static_cast<long long>(b->service->inbox()->items().size()));
            return b;
        }();
    return *instance;
}

void BM_RefreshUnchanged(benchmark::State& state) {
    RefreshBench& b = ledger();
    for (auto _ : state) b.service->refreshDebtReminders();
    state.counters["limit_ms"] = 50;
}
BENCHMARK(BM_RefreshUnchanged)->Unit(benchmark::kMillisecond);

void BM_RefreshAfterSave(benchmark::State& state) {
    RefreshBench& b = ledger();
    EntryDraft draft;
    draft.kind = EntryKind::expense;
    draft.amount = 100;
    draft.walletId = b.walletId;
    for (auto _ : state) {
        state.PauseTiming();
        b.clock.set(b.clock.now().addSeconds(1));
        b.repository->saveEntry(draft);
        state.ResumeTiming();
        b.service->refreshDebtReminders();
    }
    state.counters["limit_ms"] = 50;
}
BENCHMARK(BM_RefreshAfterSave)->Unit(benchmark::kMillisecond);

// The loan read of the reminder and balance passes against the full loan
// records it replaces, on the same ledger.
void BM_ReadLoanBalances(benchmark::State& state) {
    RefreshBench& b = ledger();
    for (auto _ : state) benchmark::DoNotOptimize(readLoanBalances(b.repository->database()));
}
BENCHMARK(BM_ReadLoanBalances)->Unit(benchmark::kMillisecond);

void BM_ReadLoanRecords(benchmark::State& state) {
    RefreshBench& b = ledger();
    for (auto _ : state) benchmark::DoNotOptimize(b.repository->loans());
}
BENCHMARK(BM_ReadLoanRecords)->Unit(benchmark::kMillisecond);

// The settings page over a second service on the same repository, started in
// the background as the application starts its own; the page lives in a
// shown window, so that what the click repaints is painted too.
void BM_SettingsToggle_LongestUiThreadHold(benchmark::State& state) {
    RefreshBench& b = ledger();
    NotificationService service(b.repository.get(), nullptr);
    service.initializeInBackground();
    while (service.isRefreshing()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QWidget window;
    window.resize(900, 760);
    auto* page =
        new NotificationSettingsScreen(AppServices{b.repository.get(), nullptr, nullptr, &service, nullptr}, &window);
    page->resize(window.size());
    window.show();
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    ui::ToggleSwitch* budget = page->categorySwitch(notification_keys::budget);
    const auto idle = [&] { return !page->isBusy() && !service.isRefreshing(); };
    for (auto _ : state) {
        double longest = 0;
        for (int click = 0; click < 10; ++click) {
            longest = std::max(longest, bench::longestUiStretchMs(window, [&] {
                                   budget->click();
                                   while (!idle()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
                               }));
        }
        state.SetIterationTime(longest / 1000);
    }
    service.dispose();
    state.counters["limit_ms"] = 16;
}
BENCHMARK(BM_SettingsToggle_LongestUiThreadHold)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(fenmor::bench::iterations(5));

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete instance;
    return 0;
}
