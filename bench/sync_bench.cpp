// Device sync on the generated ledger of 100,000 entries (ledger_generator.h),
// the desktop acting as the hub of a paired phone.
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DFENMOR_BENCH=ON
//   cmake --build build-bench --target bench_sync_bench
//   build-bench/bench/bench_sync_bench
//
// Limits to read the figures against (the limit_ms counter):
//   BM_ApplyBatch_1000Records    200 ms: one incoming batch of 1,000 records (500 expenses with
//                                their postings), integrity check and commit included;
//   BM_PreparedPage_200Records    20 ms: one outgoing page of 200 records with its bundles;
//   BM_InitialFeed_AllPages       measured: every page a new peer reads from cursor 0.
// BM_IntegrityCheck is the check alone, the floor under every batch.
//
// bench_ledger.h tells how to keep the generated ledger or reuse a kept one.

#include <QTemporaryDir>
#include <QUuid>
#include <benchmark/benchmark.h>

#include <memory>

#include "bench_ledger.h"
#include "bench_sync_engine.h"
#include "sync/sync_engine.h"

namespace {

using namespace fenmor;

// One id serves as the peer marked trusted in ledger(), the origin stamped on the records of
// phoneBatch and the sender named to applyBatch; change it here and the three stay in step.
const QString kPeer = QStringLiteral("00112233445566778899aabbccddeeff");

// The engine is built over the repository, so it is declared after it: members are destroyed in
// reverse order, the engine first and the folder last.
struct SyncBenchLedger {
    QTemporaryDir folder;
    bench::LedgerShape shape;
    FixedClock clock{UtcTime::fromSeconds(0)};
    std::unique_ptr<FinanceRepository> repository;
    std::unique_ptr<SyncEngine> engine;
    QString wallet;
    QString category;
    // The last sequence number given to a phone record. It runs on from batch to batch, so the
    // first batch takes 1 to 1000 and the second 1001 to 2000.
    qint64 peerSequence = 0;
};

// Built on the first call and shared by every benchmark in the process, so batches applied by one
// stay in the ledger the later ones measure. Each benchmark calls it before its timed loop, which
// keeps the generating and opening out of the figures.
SyncBenchLedger& ledger() {
    static SyncBenchLedger* instance = [] {
        auto* b = new SyncBenchLedger;
        bench::prepareBenchLedger(b->folder, b->shape);
        // Moved on before the repository and the engine take the clock. The phone's records are
        // stamped from it too, an hour past the end of the ledger's shape.
        b->clock.set(b->shape.end.addSeconds(3600));
        b->repository = std::make_unique<FinanceRepository>(AppDatabase::open(b->folder.path(), b->clock), b->clock);
        b->engine = bench::syncEngineOver(*b->repository, b->clock);
        b->engine->markTrusted(kPeer, QStringLiteral("Phone"), QStringLiteral("android"));
        // first() needs a list that is not empty, so the ledger must hold at least one wallet and
        // one category.
        b->wallet = b->repository->wallets().first().id;
        b->category = b->repository->categories().first().id;
        std::fprintf(stderr, "journal holds %lld records\n", static_cast<long long>(b->engine->latestSequence()));
        return b;
    }();
    return *instance;
}

// 500 new expenses of the phone, each with its posting: 1,000 records.
std::vector<SyncChange> phoneBatch(SyncBenchLedger& b) {
    std::vector<SyncChange> batch;
    const QString time = b.clock.now().toIsoText();
    for (int i = 0; i < 500; ++i) {
        // Fresh ids each time make every batch 500 new entries instead of a repeat of records
        // already applied.
        const QString entryId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        SyncChange entry;
        entry.sequence = ++b.peerSequence;
        entry.changeId = QUuid::createUuid().toString(QUuid::Id128);
        entry.entityType = QStringLiteral("entries");
        entry.entityId = entryId;
        entry.operation = QStringLiteral("create");
        entry.originDeviceId = kPeer;
        entry.createdAt = time;
        entry.groupId = entryId;
        // Amounts run from 100 to 599 over the batch, and the posting's delta below is the same
        // figure negated: for i = 7, 107 here and -107 there.
        entry.payload = Json::object({{"id", toStd(entryId)},
                                      {"kind", "expense"},
                                      {"amount", 100 + i},
                                      {"occurred_at", toStd(time)},
                                      {"wallet_id", toStd(b.wallet)},
                                      {"destination_wallet_id", nullptr},
                                      {"owner_id", nullptr},
                                      {"category_id", toStd(b.category)},
                                      {"description", "coffee"},
                                      {"notes", ""},
                                      {"location", ""},
                                      {"tags", ""},
                                      {"attachment_path", nullptr},
                                      {"created_at", toStd(time)},
                                      {"updated_at", toStd(time)},
                                      {"deleted_at", nullptr},
                                      {"financial_role", "standard"},
                                      {"destination_owner_id", nullptr}});
        // Copied before the entry gets its bundle, so the posting carries none. It keeps the
        // operation, origin, time and groupId, which ties the pair together; its own ids, type and
        // payload are set below.
        SyncChange posting = entry;
        const QString postingId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        posting.sequence = ++b.peerSequence;
        posting.changeId = QUuid::createUuid().toString(QUuid::Id128);
        posting.entityType = QStringLiteral("postings");
        posting.entityId = postingId;
        posting.payload = Json::object({{"id", toStd(postingId)},
                                        {"entry_id", toStd(entryId)},
                                        {"wallet_id", toStd(b.wallet)},
                                        {"owner_id", nullptr},
                                        {"delta", -(100 + i)}});
        // The entry carries its posting's payload as well, so this has to follow the filling of
        // that payload.
        entry.bundle = Json::object({{"postings", Json::array({*posting.payload})},
                                     {"loans", Json::array()},
                                     {"loan_repayment_links", Json::array()}});
        // The entry goes ahead of its posting, in the order of their sequence numbers.
        batch.push_back(std::move(entry));
        batch.push_back(std::move(posting));
    }
    return batch;
}

void BM_ApplyBatch_1000Records(benchmark::State& state) {
    SyncBenchLedger& b = ledger();
    for (auto _ : state) {
        // Making the ids and the JSON is the phone's work, so it stays out of the time.
        state.PauseTiming();
        const std::vector<SyncChange> batch = phoneBatch(b);
        state.ResumeTiming();
        const SyncApplyResult result = b.engine->applyBatch(kPeer, batch);
        // 500 entries and 500 postings must all be applied; a smaller count would time less work
        // than the name promises.
        if (result.applied != 1000) state.SkipWithError("batch not applied");
    }
    state.counters["limit_ms"] = 200;
}
// A set number of iterations also bounds how far the shared ledger grows, by 1,000 records each.
BENCHMARK(BM_ApplyBatch_1000Records)->Unit(benchmark::kMillisecond)->Iterations(fenmor::bench::iterations(10));

// In a full run this follows the batches above and checks the ledger with their records in it;
// filtered to run alone, it checks the generated ledger.
void BM_IntegrityCheck(benchmark::State& state) {
    SyncBenchLedger& b = ledger();
    for (auto _ : state) {
        benchmark::DoNotOptimize(b.repository->checkIntegrity());
    }
}
BENCHMARK(BM_IntegrityCheck)->Unit(benchmark::kMillisecond);

void BM_PreparedPage_200Records(benchmark::State& state) {
    SyncBenchLedger& b = ledger();
    // The cursor starts halfway through the journal and is not advanced, so every iteration
    // prepares the same page.
    const qint64 cursor = b.engine->latestSequence() / 2;
    std::size_t records = 0;
    for (auto _ : state) {
        const std::vector<SyncChange> page = b.engine->preparedChangesAfter(cursor);
        records = page.size();
        benchmark::DoNotOptimize(page);
    }
    // Reports the size the page really had, since nothing here enforces the 200 of the name.
    state.counters["records"] = static_cast<double>(records);
    state.counters["limit_ms"] = 20;
}
BENCHMARK(BM_PreparedPage_200Records)->Unit(benchmark::kMillisecond);

void BM_InitialFeed_AllPages(benchmark::State& state) {
    SyncBenchLedger& b = ledger();
    std::size_t pages = 0;
    std::size_t records = 0;
    for (auto _ : state) {
        // Reset on each pass, so the counters describe one whole feed and not a sum over
        // iterations.
        pages = 0;
        records = 0;
        qint64 cursor = 0;
        for (;;) {
            const std::vector<SyncChange> page = b.engine->preparedChangesAfter(cursor);
            if (page.empty()) break;
            ++pages;
            records += page.size();
            // The next page starts after the last record of this one: a page ending at sequence
            // 200 makes the next call ask for what follows 200. The empty page that ends the loop
            // is caught before back() is called.
            cursor = page.back().sequence;
        }
    }
    state.counters["pages"] = static_cast<double>(pages);
    state.counters["records"] = static_cast<double>(records);
}
BENCHMARK(BM_InitialFeed_AllPages)->Unit(benchmark::kMillisecond)->Iterations(fenmor::bench::iterations(1));

}  // namespace

BENCHMARK_MAIN();
