// The audit history's reads and the integrity check on a generated ledger of
// 100,000 entries, each with its audit row (see ledger_generator.h).
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DFENMOR_BENCH=ON
//   cmake --build build-bench --target bench_audit_maintenance_bench
//   build-bench/bench/bench_audit_maintenance_bench
//
// Limits to read the figures against:
//   BM_AuditPage_*                     one frame (16 ms) on the UI thread, the
//                                      same near the end of the log as at its top;
//   BM_AuditLog_Whole                  what reading the whole log would cost instead;
//   BM_CheckIntegrity_UiThreadShare    the UI thread's part of the check run on
//                                      the thread pool: well inside one frame;
//   BM_CheckIntegrity_OnTheWorker      the whole check there, against
//                                      BM_CheckIntegrity_Direct on the UI connection;
//   BM_RangePreview_Direct/<days>      the range-delete preview of the last <days>
//                                      days on the UI connection: what the UI
//                                      thread would spend, against one frame (16 ms);
//   BM_RangePreview_UiThreadShare/<days>  the UI thread's part of the preview read
//                                      on the thread pool (the settings page's
//                                      form): well inside one frame;
//   BM_RangePreview_OnTheWorker/<days> the whole preview there.

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <time.h>

#include "bench_ledger.h"

namespace {

using namespace fenmor;

struct BenchLedger {
    QTemporaryDir folder;
    bench::LedgerShape shape;
    FixedClock clock{UtcTime::fromSeconds(0)};
    std::unique_ptr<FinanceRepository> repository;
    // Where the page near the end of the log starts.
    std::optional<FinanceRepository::AuditCursor> deep;
    qint64 rows = 0;
};

BenchLedger& benchLedger() {
    static BenchLedger* instance = [] {
        auto* b = new BenchLedger;
        bench::prepareBenchLedger(b->folder, b->shape);
        b->clock.set(b->shape.end.addSeconds(3600));
        b->repository = std::make_unique<FinanceRepository>(AppDatabase::open(b->folder.path(), b->clock), b->clock);
        const QList<QVariantMap> log = b->repository->auditLog();
        b->rows = log.size();
        // The cursor of the row 100 before the end, as paging there would hold it.
        const FinanceRepository::AuditPage first = b->repository->auditPage(int(std::max<qint64>(1, b->rows - 100)));
        b->deep = first.next;
        std::fprintf(stderr, "audit log of %lld rows\n", static_cast<long long>(b->rows));
        return b;
    }();
    return *instance;
}

void BM_AuditPage_First(benchmark::State& state) {
    BenchLedger& b = benchLedger();
    for (auto _ : state) benchmark::DoNotOptimize(b.repository->auditPage(100));
    state.counters["log_rows"] = double(b.rows);
}
BENCHMARK(BM_AuditPage_First)->Unit(benchmark::kMillisecond);

void BM_AuditPage_NearTheEnd(benchmark::State& state) {
    BenchLedger& b = benchLedger();
    for (auto _ : state) benchmark::DoNotOptimize(b.repository->auditPage(100, b.deep));
}
BENCHMARK(BM_AuditPage_NearTheEnd)->Unit(benchmark::kMillisecond);

void BM_AuditLog_Whole(benchmark::State& state) {
    BenchLedger& b = benchLedger();
    for (auto _ : state) benchmark::DoNotOptimize(b.repository->auditLog());
}
BENCHMARK(BM_AuditLog_Whole)->Unit(benchmark::kMillisecond)->Iterations(fenmor::bench::iterations(3));

void BM_CheckIntegrity_Direct(benchmark::State& state) {
    BenchLedger& b = benchLedger();
    for (auto _ : state) benchmark::DoNotOptimize(b.repository->checkIntegrity());
}
BENCHMARK(BM_CheckIntegrity_Direct)->Unit(benchmark::kMillisecond)->Iterations(fenmor::bench::iterations(3));

// Only the start is timed: what the UI thread spends before it is free again.
void BM_CheckIntegrity_UiThreadShare(benchmark::State& state) {
    BenchLedger& b = benchLedger();
    for (auto _ : state) {
        QFuture<IntegrityReport> running = b.repository->checkIntegrityAsync();
        state.PauseTiming();
        benchmark::DoNotOptimize(running.result());
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CheckIntegrity_UiThreadShare)->Unit(benchmark::kMillisecond)->Iterations(fenmor::bench::iterations(3));

void BM_CheckIntegrity_OnTheWorker(benchmark::State& state) {
    BenchLedger& b = benchLedger();
    for (auto _ : state) benchmark::DoNotOptimize(b.repository->checkIntegrityAsync().result());
}
BENCHMARK(BM_CheckIntegrity_OnTheWorker)->Unit(benchmark::kMillisecond)->Iterations(fenmor::bench::iterations(3));

void BM_PreviewUnusedAttachments_OnTheWorker(benchmark::State& state) {
    BenchLedger& b = benchLedger();
    for (auto _ : state) benchmark::DoNotOptimize(b.repository->previewUnusedAttachmentsAsync().result());
}
BENCHMARK(BM_PreviewUnusedAttachments_OnTheWorker)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(fenmor::bench::iterations(3));

double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The period of the last `days` days before the ledger's end (an hour past
// its last entry), and what the preview found there.
struct PreviewPeriod {
    UtcTime from;
    UtcTime until;
};
PreviewPeriod lastDays(const BenchLedger& b, qint64 days) {
    const UtcTime until = b.shape.end.addSeconds(3600);
    return {until.addSeconds(-86400 * days), until};
}
void countPreview(benchmark::State& state, const FinancialRangeDeletePreview& preview) {
    state.counters["entries"] = preview.entryCount;
    state.counters["blocked"] = preview.blockReason ? 1 : 0;
}

void BM_RangePreview_Direct(benchmark::State& state) {
    BenchLedger& b = benchLedger();
    const PreviewPeriod period = lastDays(b, state.range(0));
    FinancialRangeDeletePreview preview;
    for (auto _ : state) {
        benchmark::DoNotOptimize(preview = b.repository->previewFinancialRange(period.from, period.until));
    }
    countPreview(state, preview);
}
BENCHMARK(BM_RangePreview_Direct)->Unit(benchmark::kMillisecond)->Arg(1)->Arg(31)->Arg(365)->Arg(1100);

// Only the start is timed, by hand: what the UI thread spends before it is
// free again (the wait for the answer is outside the figure).
void BM_RangePreview_UiThreadShare(benchmark::State& state) {
    BenchLedger& b = benchLedger();
    const PreviewPeriod period = lastDays(b, state.range(0));
    FinancialRangeDeletePreview preview;
    double threadCpu = 0;  // the UI thread's own processor time for the start
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = threadCpuSeconds();
        QFuture<FinancialRangeDeletePreview> running =
            b.repository->previewFinancialRangeAsync(period.from, period.until);
        threadCpu += threadCpuSeconds() - cpuStart;
        const auto started = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(started - start).count());
        preview = running.result();
    }
    countPreview(state, preview);
    state.counters["ui_thread_cpu_ms"] = 1000.0 * threadCpu / double(state.iterations());
}
BENCHMARK(BM_RangePreview_UiThreadShare)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Arg(1)
    ->Arg(31)
    ->Arg(365)
    ->Arg(1100);

void BM_RangePreview_OnTheWorker(benchmark::State& state) {
    BenchLedger& b = benchLedger();
    const PreviewPeriod period = lastDays(b, state.range(0));
    FinancialRangeDeletePreview preview;
    for (auto _ : state) {
        benchmark::DoNotOptimize(preview =
                                     b.repository->previewFinancialRangeAsync(period.from, period.until).result());
    }
    countPreview(state, preview);
}
BENCHMARK(BM_RangePreview_OnTheWorker)->Unit(benchmark::kMillisecond)->Arg(1)->Arg(31)->Arg(365)->Arg(1100);

}  // namespace

BENCHMARK_MAIN();
