// One "/sync" exchange between a paired phone and the hub over loopback HTTP:
// the phone seals 200 changes (100 expenses with their postings), the hub
// opens, authenticates, applies them in one transaction, pages its own journal
// after the phone's cursor, seals its reply and updates the counters; the
// phone opens the reply.
//
//   cmake --build build-bench --target bench_hub_sync_bench
//   build-bench/bench/bench_hub_sync_bench
//
// Limit (the limit_ms counter): BM_SyncExchange_200Changes 50 ms.
// BM_ApplyOnly_200Changes is the engine's apply of the same batch alone, the
// floor under the exchange.

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <memory>

#include "bench_ledger.h"
#include "database/app_database.h"
#include "frame_services/sync/lan_sync_hub.h"
#include "frame_services/sync/secure_peer_secret_store.h"
#include "hub_bench_support.h"
#include "repositories/finance_repository.h"
#include "services/sync_change.h"
#include "services/sync_crypto.h"
#include "services/sync_engine.h"
#include "services/sync_protocol.h"

namespace {

using namespace fenmor;

const QString kPhone = QStringLiteral("00112233445566778899aabbccddeeff");

struct Bench {
    QTemporaryDir folder;
    FixedClock clock{UtcTime::parse(QStringLiteral("2026-03-01T10:00:00.000Z"))};
    std::unique_ptr<FinanceRepository> repository;
    std::unique_ptr<SyncEngine> engine;
    bench::MemoryStore store;
    SecurePeerSecretStore secrets{&store};
    std::unique_ptr<LanSyncHub> hub;
    QNetworkAccessManager http;
    QByteArray secret = SyncCrypto::randomBytes(32);
    QString wallet;
    QString category;
    qint64 counter = 0;
    qint64 sequence = 0;

    // On a new ledger, or on the generated ledger of 100,000 entries.
    explicit Bench(bool large = false) {
        if (large) {
            const bench::LedgerShape shape;
            bench::prepareBenchLedger(folder, shape);
            clock.set(shape.end.addSeconds(3600));
        }
        repository = std::make_unique<FinanceRepository>(AppDatabase::open(folder.path(), clock), clock);
        repository->initialize();
        engine = std::make_unique<SyncEngine>(repository->database(), *repository, clock);
        engine->markTrusted(kPhone, QStringLiteral("Phone"), QStringLiteral("android"));
        secrets.write(kPhone, secret);
        wallet = repository->wallets().first().id;
        category = repository->categories().first().id;
        LanSyncHub::Network network;
        network.interfaces = [] { return QList<HubInterface>{{QStringLiteral("bench"), QHostAddress(QStringLiteral("127.0.0.2"))}}; };
        network.port = 0;
        network.loopbackServer = false;
        hub = std::make_unique<LanSyncHub>(*engine, *repository, secrets, network, clock);
        hub->start();
    }

    Json changes() {
        return bench::phoneExpenses(100, kPhone, wallet, category, clock.now().toIsoText(), sequence);
    }

    // One exchange; false when the hub refused it.
    bool exchange(const Json& changeList) {
        ++counter;
        const Json inner = {{"protocol", 1}, {"schema", 7}, {"since", engine->latestSequence()}, {"changes", changeList}};
        const QString hubId = engine->deviceId();
        const Json envelope = {{"device_id", toStd(kPhone)}, {"counter", counter},
                               {"ciphertext", toStd(SyncCrypto::seal(inner, secret,
                                                                     syncprotocol::syncRequestContext(kPhone, hubId, counter)))}};
        QNetworkRequest request(QUrl(*hub->endpoint() + QStringLiteral("/sync")));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        QNetworkReply* reply = http.post(request, QByteArray::fromStdString(envelope.dump()));
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        if (!reply->isFinished()) loop.exec();
        const QByteArray body = reply->readAll();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        reply->deleteLater();
        if (status != 200) return false;
        const Json answer = Json::parse(body.cbegin(), body.cend(), nullptr, false);
        const qint64 replyCounter = answer["counter"].get<qint64>();
        const Json opened = SyncCrypto::open(fromStd(answer["ciphertext"].get<std::string>()), secret,
                                             syncprotocol::syncResponseContext(hubId, kPhone, replyCounter));
        return opened["ack"] == sequence;
    }
};

void BM_SyncExchange_200Changes(benchmark::State& state) {
    static Bench* bench = new Bench;
    for (auto _ : state) {
        state.PauseTiming();
        const Json list = bench->changes();
        state.ResumeTiming();
        if (!bench->exchange(list)) state.SkipWithError("exchange refused");
    }
    state.counters["limit_ms"] = 50;
}
BENCHMARK(BM_SyncExchange_200Changes)->Unit(benchmark::kMillisecond)->Iterations(30);

// The same exchange on the generated ledger of 100,000 entries, where the
// apply's check of the whole ledger before its commit sets the floor.
void BM_SyncExchange_200Changes_LargeLedger(benchmark::State& state) {
    static Bench* bench = [] {
        auto* made = new Bench(true);
        // The device's first sync with changes also writes a recovery point
        // (a backup of the whole ledger): outside the measured exchanges.
        made->exchange(made->changes());
        return made;
    }();
    for (auto _ : state) {
        state.PauseTiming();
        const Json list = bench->changes();
        state.ResumeTiming();
        if (!bench->exchange(list)) state.SkipWithError("exchange refused");
    }
    state.counters["limit_ms"] = 50;
}
BENCHMARK(BM_SyncExchange_200Changes_LargeLedger)->Unit(benchmark::kMillisecond)->Iterations(5);

// The engine's share of the exchange: the same 200 changes applied directly,
// without HTTP, sealing or the peer row.
void BM_ApplyOnly_200Changes(benchmark::State& state) {
    static Bench* bench = new Bench;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<SyncChange> changes;
        for (const Json& each : bench->changes()) changes.push_back(SyncChange::fromJson(each));
        state.ResumeTiming();
        if (bench->engine->applyBatch(kPhone, changes).applied != 200) state.SkipWithError("batch not applied");
    }
}
BENCHMARK(BM_ApplyOnly_200Changes)->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
