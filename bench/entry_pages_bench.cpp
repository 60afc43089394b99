// The paged entry list behind every entry list, and the reads behind the home
// page's recent list and the entry sheet's order of people and categories,
// on the generated ledger of 100,000 entries (ledger_generator.h). Each runs
// on the UI thread: a page should cost what it holds, wherever it starts.
//
//   cmake --build build-rel --target bench_entry_pages_bench
//   build-rel/bench/bench_entry_pages_bench

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <memory>

#include "bench_ledger.h"

namespace {

using namespace fenmor;

struct PagesBench {
    QTemporaryDir folder;
    bench::LedgerShape shape;
    FixedClock clock{UtcTime::fromSeconds(0)};
    std::unique_ptr<FinanceRepository> repository;
    QString wallet;
    QString category;
};

PagesBench& pagesBench() {
    static PagesBench* instance = [] {
        auto* b = new PagesBench;
        bench::prepareBenchLedger(b->folder, b->shape);
        b->clock.set(b->shape.end.addSeconds(3600));
        b->repository = std::make_unique<FinanceRepository>(AppDatabase::open(b->folder.path(), b->clock), b->clock);
        b->wallet = b->repository->wallets().at(3).id;
        b->category = b->repository->categories().first().id;
        return b;
    }();
    return *instance;
}

using ListFilter = FinanceRepository::EntryListFilter;

ListFilter filterNamed(const PagesBench& b, int which) {
    switch (which) {
        case 1: return {.entries = {.kind = EntryKind::expense}};
        case 2: return {.entries = {.walletId = b.wallet}};
        case 3: return {.entries = {.categoryId = b.category}};
        case 4: return {.entries = {.search = QStringLiteral("Coffee")}};
        case 5: return {.entries = {.search = QStringLiteral("a")}};
        case 6: return {.entries = {.deleted = true}};
        // Matches no row: the window of rows in date order finds nothing,
        // and the matches are then found first.
        case 7: return {.entries = {.search = QStringLiteral("no such text")}};
        default: return {};
    }
}

const char* filterLabel(int which) {
    static const char* labels[] = {"all",           "kind",     "wallet",  "category",
                                   "search_coffee", "search_a", "deleted", "search_none"};
    return labels[which];
}

// The first page of 100 rows.
void BM_EntryPage_First(benchmark::State& state) {
    PagesBench& b = pagesBench();
    const ListFilter filter = filterNamed(b, int(state.range(0)));
    state.SetLabel(filterLabel(int(state.range(0))));
    for (auto _ : state) benchmark::DoNotOptimize(b.repository->entryPage(filter, 100));
}
BENCHMARK(BM_EntryPage_First)->DenseRange(0, 7)->Unit(benchmark::kMillisecond);

// The 51st page of 100 rows, from the cursor the 50th ended on.
void BM_EntryPage_AfterFiftyPages(benchmark::State& state) {
    PagesBench& b = pagesBench();
    const ListFilter filter = filterNamed(b, int(state.range(0)));
    state.SetLabel(filterLabel(int(state.range(0))));
    std::optional<FinanceRepository::EntryCursor> cursor;
    for (int i = 0; i < 50; ++i) {
        const FinanceRepository::EntryPage page = b.repository->entryPage(filter, 100, cursor);
        if (!page.next) break;
        cursor = page.next;
    }
    for (auto _ : state) benchmark::DoNotOptimize(b.repository->entryPage(filter, 100, cursor));
}
BENCHMARK(BM_EntryPage_AfterFiftyPages)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_EntryCount(benchmark::State& state) {
    PagesBench& b = pagesBench();
    const ListFilter filter = filterNamed(b, int(state.range(0)));
    state.SetLabel(filterLabel(int(state.range(0))));
    for (auto _ : state) benchmark::DoNotOptimize(b.repository->entryCount(filter));
}
BENCHMARK(BM_EntryCount)->Arg(0)->Arg(4)->Unit(benchmark::kMillisecond);

// The home page's recent list: the newest five.
void BM_RecentEntries_FirstFive(benchmark::State& state) {
    PagesBench& b = pagesBench();
    for (auto _ : state) benchmark::DoNotOptimize(b.repository->entryPage({}, 5));
}
BENCHMARK(BM_RecentEntries_FirstFive)->Unit(benchmark::kMillisecond);

// The entry sheet's recent use of every owner and category.
void BM_RecentUseEntries(benchmark::State& state) {
    PagesBench& b = pagesBench();
    for (auto _ : state) benchmark::DoNotOptimize(b.repository->recentUseEntries());
}
BENCHMARK(BM_RecentUseEntries)->Unit(benchmark::kMillisecond);

// What the two replace: the whole list.
void BM_Entries_WholeList(benchmark::State& state) {
    PagesBench& b = pagesBench();
    for (auto _ : state) benchmark::DoNotOptimize(b.repository->entries());
}
BENCHMARK(BM_Entries_WholeList)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
