// Fifty connections to the hub at once over loopback HTTP, and how long the
// UI thread is held at a time while it serves them (the UI thread opens and
// authenticates each request and writes the device's counters; a sync's
// apply runs on the sync worker and its reply is sealed on the pool; the
// reading and writing happen on libmicrohttpd's thread). The clients are plain
// blocking sockets on threads of their own, so none of their work lands on the
// UI thread; five of them share each loopback source address, as the hub admits
// only a few connections from one address.
//
//   cmake --build build-bench --target bench_hub_sync_load_bench
//   build-bench/bench/bench_hub_sync_load_bench
//
// Limit (the limit_ms counter): the longest_hold_ms counter, the longest
// single event the UI thread handled while the fifty were served, 16 ms;
// holds_over_16ms counts such events per round of fifty.
//   BM_FiftyConnections_Hello  fifty "/hello" requests;
//   BM_FiftyConnections_Sync   fifty paired devices, each one "/sync" with two
//                              new expenses (four records), sealed beforehand.
// Both serve a new ledger; the hub's per-request work on a large ledger is
// what bench_sync_bench and bench_hub_sync_bench measure.

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "database/app_database.h"
#include "frame_services/sync/lan_sync_hub.h"
#include "frame_services/sync/secure_peer_secret_store.h"
#include "hub_bench_support.h"
#include "repositories/finance_repository.h"
#include "sync/sync_crypto.h"
#include "sync/sync_engine.h"
#include "sync/sync_protocol.h"
#include "sync/sync_service.h"

namespace {

using namespace fenmor;

constexpr int kConnections = 50;

using bench::TimedApplication;

// One request over a new connection from `source`; the answer is read to its end.
QByteArray exchange(quint16 port, const QByteArray& source, const QByteArray& request) {
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, source.constData(), &local.sin_addr);
    ::bind(socket, reinterpret_cast<const sockaddr*>(&local), sizeof local);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.2", &address.sin_addr);
    QByteArray answer;
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        for (qsizetype sent = 0; sent < request.size();) {
            const ssize_t n = ::send(socket, request.constData() + sent, static_cast<size_t>(request.size() - sent), 0);
            if (n <= 0) break;
            sent += n;
        }
        char buffer[65536];
        for (ssize_t n; (n = ::recv(socket, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, n);
    }
    ::close(socket);
    return answer;
}

QByteArray post(const char* path, const QByteArray& body) {
    return QByteArray("POST ") + path + " HTTP/1.1\r\nHost: 127.0.0.2\r\nConnection: close\r\n" +
           "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

struct Device {
    QString id;
    QByteArray secret = SyncCrypto::randomBytes(32);
    qint64 counter = 0;
    qint64 sequence = 0;
};

struct LoadBench {
    QTemporaryDir folder;
    FixedClock clock{UtcTime::parse(QStringLiteral("2026-03-01T10:00:00.000Z"))};
    std::unique_ptr<FinanceRepository> repository;
    std::unique_ptr<SyncService> sync;
    bench::MemoryStore store;
    SecurePeerSecretStore secrets{&store};
    std::unique_ptr<LanSyncHub> hub;
    std::vector<Device> devices;
    QString wallet;
    QString category;

    LoadBench() {
        repository = std::make_unique<FinanceRepository>(AppDatabase::open(folder.path(), clock), clock);
        repository->initialize();
        sync = std::make_unique<SyncService>(repository->database(), *repository, clock);
        wallet = repository->wallets().first().id;
        category = repository->categories().first().id;
        for (int i = 0; i < kConnections; ++i) {
            Device& device = devices.emplace_back();
            device.id = QStringLiteral("%1").arg(i + 1, 32, 10, QLatin1Char('0'));
            bench::waitFor(
                sync->markTrustedAsync(device.id, QStringLiteral("Phone %1").arg(i + 1), QStringLiteral("android")));
            secrets.write(device.id, device.secret);
        }
        LanSyncHub::Network network;
        network.interfaces = [] {
            return QList<HubInterface>{{QStringLiteral("bench"), QHostAddress(QStringLiteral("127.0.0.2"))}};
        };
        network.port = 0;
        network.loopbackServer = false;
        hub = std::make_unique<LanSyncHub>(*sync, *repository, secrets, network, clock);
        hub->start();
    }

    QByteArray syncRequest(Device& device) {
        ++device.counter;
        const Json changes =
            bench::phoneExpenses(2, device.id, wallet, category, clock.now().toIsoText(), device.sequence);
        const Json inner = {
            {"protocol", 1}, {"schema", 7}, {"since", sync->engine().latestSequence()}, {"changes", changes}};
        const Json envelope = {
            {"device_id", toStd(device.id)},
            {"counter", device.counter},
            {"ciphertext", toStd(SyncCrypto::seal(inner, device.secret,
                                                  syncprotocol::syncRequestContext(device.id, sync->engine().deviceId(),
                                                                                   device.counter)))}};
        return post("/sync", QByteArray::fromStdString(envelope.dump()));
    }

    // Serves the requests at once from threads of their own; the number answered with 200.
    int serve(const std::vector<QByteArray>& requests) {
        const quint16 port = hub->port();
        std::atomic<int> left(static_cast<int>(requests.size()));
        std::atomic<int> answered(0);
        QEventLoop loop;
        std::vector<std::thread> clients;
        for (std::size_t i = 0; i < requests.size(); ++i) {
            // Fifty devices on five addresses each: the hub keeps a few connections per address.
            const QByteArray source = "127.0.0." + QByteArray::number(10 + int(i) / 5);
            clients.emplace_back([&, source, request = requests[i]] {
                if (exchange(port, source, request).startsWith("HTTP/1.1 200")) ++answered;
                if (--left == 0) QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
            });
        }
        loop.exec();
        for (std::thread& client : clients) client.join();
        return answered;
    }
};

LoadBench& load() {
    static LoadBench* instance = new LoadBench;
    return *instance;
}

TimedApplication& application() { return TimedApplication::instance(); }

// The longest hold over the iterations, and the holds above the limit per iteration.
void report(benchmark::State& state, double longest, int overLimit) {
    state.counters["longest_hold_ms"] = longest;
    state.counters["holds_over_16ms"] = static_cast<double>(overLimit) / static_cast<double>(state.iterations());
    state.counters["limit_ms"] = 16;
}

void BM_FiftyConnections_Hello(benchmark::State& state) {
    LoadBench& b = load();
    const std::vector<QByteArray> requests(
        kConnections, QByteArray("GET /hello HTTP/1.1\r\nHost: 127.0.0.2\r\nConnection: close\r\n\r\n"));
    double longest = 0;
    int overLimit = 0;
    for (auto _ : state) {
        application().resetLongest();
        if (b.serve(requests) != kConnections) state.SkipWithError("a request was not answered");
        longest = std::max(longest, application().longestMs());
        overLimit += application().overLimit();
    }
    report(state, longest, overLimit);
}
BENCHMARK(BM_FiftyConnections_Hello)->Unit(benchmark::kMillisecond)->Iterations(fenmor::bench::iterations(10));

void BM_FiftyConnections_Sync(benchmark::State& state) {
    LoadBench& b = load();
    double longest = 0;
    int overLimit = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<QByteArray> requests;
        for (Device& device : b.devices) requests.push_back(b.syncRequest(device));
        state.ResumeTiming();
        application().resetLongest();
        if (b.serve(requests) != kConnections) state.SkipWithError("a request was not answered");
        longest = std::max(longest, application().longestMs());
        overLimit += application().overLimit();
    }
    report(state, longest, overLimit);
}
BENCHMARK(BM_FiftyConnections_Sync)->Unit(benchmark::kMillisecond)->Iterations(fenmor::bench::iterations(10));

}  // namespace

int main(int argc, char** argv) {
    TimedApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
