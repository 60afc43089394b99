// The sync status and diagnostics snapshots on the generated ledger of
// 100,000 entries (ledger_generator.h) with its full journal, as the status
// button, its sheet and the diagnostics page read them after every change.
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DFENMOR_BENCH=ON
//   cmake --build build-bench --target bench_hub_sync_status_bench
//   build-bench/bench/bench_hub_sync_status_bench
//
// Limits to read the figures against (the limit_ms counter):
//   BM_StatusSnapshot        5 ms: two trusted devices, one still at cursor 0
//                            (the whole journal pending), one revoked;
//   BM_DiagnosticsSnapshot  50 ms: the same ledger.
//
// Nothing listens or announces: the controller gets no interface, so its hub
// never starts.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <memory>

#include "bench_ledger.h"
#include "database/sql.h"
#include "frame_services/sync/sync_controller.h"
#include "hub_bench_support.h"
#include "sync/sync_engine.h"
#include "sync/sync_service.h"

namespace {

using namespace fenmor;

struct StatusBench {
    QTemporaryDir folder;
    bench::LedgerShape shape;
    FixedClock clock{UtcTime::fromSeconds(0)};
    std::unique_ptr<FinanceRepository> repository;
    std::unique_ptr<SyncController> controller;
};

StatusBench& ledger() {
    static StatusBench* instance = [] {
        auto* b = new StatusBench;
        bench::prepareBenchLedger(b->folder, b->shape);
        b->clock.set(b->shape.end.addSeconds(3600));
        // A kept ledger made before the journal's block counts gets them
        // filled on this open: the figure shows what that costs once.
        QElapsedTimer opening;
        opening.start();
        b->repository = std::make_unique<FinanceRepository>(AppDatabase::open(b->folder.path(), b->clock), b->clock);
        std::fprintf(stderr, "ledger opened in %lld ms\n", static_cast<long long>(opening.elapsed()));
        SyncController::Environment environment;
        environment.network.interfaces = [] { return QList<HubInterface>(); };
        environment.interfaces = [] { return QList<HubInterface>(); };
        environment.clock = &b->clock;
        environment.hostName = [] { return QStringLiteral("bench"); };
        b->controller = std::make_unique<SyncController>(
            b->repository.get(), std::make_unique<SyncService>(b->repository->database(), *b->repository, b->clock),
            nullptr, environment);
        b->controller->initialize();
        SyncService& sync = *b->controller->service();
        const auto pair = [&sync](const char* id, const char* name) {
            bench::waitFor(
                sync.markTrustedAsync(QString::fromLatin1(id), QString::fromLatin1(name), QStringLiteral("android")));
        };
        pair("00112233445566778899aabbccddeeff", "Phone");
        pair("ffeeddccbbaa99887766554433221100", "Tablet");
        pair("0123456789abcdef0123456789abcdef", "Old");
        bench::waitFor(sync.revokeAsync(QStringLiteral("0123456789abcdef0123456789abcdef")));
        const SyncEngine& engine = sync.engine();
        sql::exec(b->repository->database(), "UPDATE sync_peers SET outgoing_cursor = ? WHERE device_name = 'Tablet'",
                  engine.latestSequence() / 2);
        std::fprintf(stderr, "journal holds %lld records\n", static_cast<long long>(engine.latestSequence()));
        return b;
    }();
    return *instance;
}

void BM_StatusSnapshot(benchmark::State& state) {
    StatusBench& b = ledger();
    for (auto _ : state) benchmark::DoNotOptimize(b.controller->statusSnapshot());
    state.counters["pending"] = b.controller->statusSnapshot().pendingOutgoing;
    state.counters["limit_ms"] = 5;
}
BENCHMARK(BM_StatusSnapshot)->Unit(benchmark::kMillisecond);

void BM_DiagnosticsSnapshot(benchmark::State& state) {
    StatusBench& b = ledger();
    for (auto _ : state) benchmark::DoNotOptimize(b.controller->diagnostics());
    state.counters["limit_ms"] = 50;
}
BENCHMARK(BM_DiagnosticsSnapshot)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
