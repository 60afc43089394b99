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
#include <QHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QUuid>
#include <benchmark/benchmark.h>

#include <memory>

#include "database/app_database.h"
#include "frame_services/security/secure_store.h"
#include "frame_services/sync/lan_sync_hub.h"
#include "frame_services/sync/secure_peer_secret_store.h"
#include "repositories/finance_repository.h"
#include "services/sync_change.h"
#include "services/sync_crypto.h"
#include "services/sync_engine.h"
#include "services/sync_protocol.h"

namespace {

using namespace fenmor;

const QString kPhone = QStringLiteral("00112233445566778899aabbccddeeff");

class MemoryStore final : public SecureStore {
public:
    QFuture<std::optional<QString>> read(const QString& key) override {
        const auto it = values_.constFind(key);
        return QtFuture::makeReadyFuture(it == values_.constEnd() ? std::nullopt : std::optional<QString>(*it));
    }
    QFuture<void> write(const QString& key, const QString& value) override {
        values_.insert(key, value);
        return QtFuture::makeReadyFuture();
    }
    QFuture<void> remove(const QString& key) override {
        values_.remove(key);
        return QtFuture::makeReadyFuture();
    }

private:
    QHash<QString, QString> values_;
};

struct Bench {
    QTemporaryDir folder;
    FixedClock clock{UtcTime::parse(QStringLiteral("2026-03-01T10:00:00.000Z"))};
    std::unique_ptr<FinanceRepository> repository;
    std::unique_ptr<SyncEngine> engine;
    MemoryStore store;
    SecurePeerSecretStore secrets{&store};
    std::unique_ptr<LanSyncHub> hub;
    QNetworkAccessManager http;
    QByteArray secret = SyncCrypto::randomBytes(32);
    QString wallet;
    QString category;
    qint64 counter = 0;
    qint64 sequence = 0;

    Bench() {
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
        Json list = Json::array();
        const std::string time = toStd(clock.now().toIsoText());
        for (int i = 0; i < 100; ++i) {
            const std::string entryId = toStd(QUuid::createUuid().toString(QUuid::WithoutBraces));
            const std::string postingId = toStd(QUuid::createUuid().toString(QUuid::WithoutBraces));
            const Json posting = {{"id", postingId}, {"entry_id", entryId}, {"wallet_id", toStd(wallet)},
                                  {"owner_id", nullptr}, {"delta", -(100 + i)}};
            const Json entry = {{"id", entryId}, {"kind", "expense"}, {"amount", 100 + i}, {"occurred_at", time},
                                {"wallet_id", toStd(wallet)}, {"destination_wallet_id", nullptr}, {"owner_id", nullptr},
                                {"category_id", toStd(category)}, {"description", "coffee"}, {"notes", ""},
                                {"location", ""}, {"tags", ""}, {"attachment_path", nullptr}, {"created_at", time},
                                {"updated_at", time}, {"deleted_at", nullptr}, {"financial_role", "standard"},
                                {"destination_owner_id", nullptr}};
            const auto record = [&](const char* type, const std::string& id, const Json& payload, const Json& bundle) {
                return Json{{"sequence", ++sequence}, {"change_id", toStd(QUuid::createUuid().toString(QUuid::Id128))},
                            {"entity_type", type}, {"entity_id", id}, {"operation", "create"},
                            {"base_change_id", nullptr}, {"payload", payload}, {"origin_device_id", toStd(kPhone)},
                            {"created_at", time}, {"resolved_against", nullptr}, {"group_id", entryId},
                            {"bundle", bundle}};
            };
            list.push_back(record("entries", entryId, entry,
                                  Json{{"postings", Json::array({posting})}, {"loans", Json::array()},
                                       {"loan_repayment_links", Json::array()}}));
            list.push_back(record("postings", postingId, posting, nullptr));
        }
        return list;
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
