// "/hello" from a clean address while one other address holds the hub as a
// hostile host would: 200 connections that send nothing and 100 that send
// one header byte every 5 s, all from 127.0.0.3. The hub listens on
// 127.0.0.2 over loopback; the clean client is 127.0.0.4, a plain blocking
// socket on a thread of its own that gives up on an answer after 2 s.
//
//   cmake --build build-rel --target bench_hub_hostile_address_bench
//   build-rel/bench/bench_hub_hostile_address_bench
//
// Limit (the limit_ms counter): each "/hello" answered within 1,000 ms.
//   BM_Hello_Quiet           no other connection open, for comparison;
//   BM_Hello_BesideHostile   with the 300 hostile connections open. The
//                            answered counter is the share of requests
//                            answered at all (1 = every one).

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "database/app_database.h"
#include "frame_services/sync/lan_sync_hub.h"
#include "frame_services/sync/secure_peer_secret_store.h"
#include "hub_bench_support.h"
#include "repositories/finance_repository.h"
#include "sync/sync_engine.h"
#include "sync/sync_service.h"

namespace {

using namespace fenmor;
using Steady = std::chrono::steady_clock;

constexpr int kIdle = 200;
constexpr int kSlow = 100;
constexpr auto kTrickle = std::chrono::seconds(5);
constexpr auto kGiveUp = std::chrono::seconds(2);

sockaddr_in addressOf(const char* text, quint16 port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    ::inet_pton(AF_INET, text, &address.sin_addr);
    return address;
}

// A socket bound to `source`, connecting to the hub without waiting.
int openFrom(const char* source, quint16 port) {
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    const sockaddr_in local = addressOf(source, 0);
    const sockaddr_in hub = addressOf("127.0.0.2", port);
    ::bind(socket, reinterpret_cast<const sockaddr*>(&local), sizeof local);
    ::connect(socket, reinterpret_cast<const sockaddr*>(&hub), sizeof hub);
    return socket;
}

// One "/hello" from the clean address; whether a whole 200 answer came within kGiveUp.
bool hello(quint16 port) {
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in local = addressOf("127.0.0.4", 0);
    const sockaddr_in hub = addressOf("127.0.0.2", port);
    timeval limit{static_cast<time_t>(kGiveUp.count()), 0};
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    ::bind(socket, reinterpret_cast<const sockaddr*>(&local), sizeof local);
    QByteArray answer;
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&hub), sizeof hub) == 0) {
        const QByteArray request("GET /hello HTTP/1.1\r\nHost: 127.0.0.2\r\nConnection: close\r\n\r\n");
        if (::send(socket, request.constData(), static_cast<size_t>(request.size()), MSG_NOSIGNAL) == request.size()) {
            char buffer[4096];
            for (ssize_t n; (n = ::recv(socket, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, n);
        }
    }
    ::close(socket);
    return answer.startsWith("HTTP/1.1 200") && answer.contains("\"host_id\"");
}

struct HubUnderTest {
    QTemporaryDir folder;
    FixedClock clock{UtcTime::parse(QStringLiteral("2026-03-01T10:00:00.000Z"))};
    std::unique_ptr<FinanceRepository> repository;
    std::unique_ptr<SyncService> sync;
    bench::MemoryStore store;
    SecurePeerSecretStore secrets{&store};
    std::unique_ptr<LanSyncHub> hub;

    HubUnderTest() {
        repository = std::make_unique<FinanceRepository>(AppDatabase::open(folder.path(), clock), clock);
        repository->initialize();
        sync = std::make_unique<SyncService>(repository->database(), *repository, clock);
        LanSyncHub::Network network;
        network.interfaces = [] {
            return QList<HubInterface>{{QStringLiteral("bench"), QHostAddress(QStringLiteral("127.0.0.2"))}};
        };
        network.port = 0;
        network.loopbackServer = false;
        hub = std::make_unique<LanSyncHub>(*sync, *repository, secrets, network, clock);
        hub->start();
    }

    // One "/hello" on a client thread while this thread serves; its time and outcome.
    std::pair<double, bool> timedHello() {
        const quint16 port = hub->port();
        QEventLoop loop;
        bool answered = false;
        double seconds = 0;
        std::thread client([&] {
            const Steady::time_point start = Steady::now();
            answered = hello(port);
            seconds = std::chrono::duration<double>(Steady::now() - start).count();
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
        loop.exec();
        client.join();
        return {seconds, answered};
    }
};

HubUnderTest& hubUnderTest() {
    static auto* instance = new HubUnderTest;
    return *instance;
}

// The hostile address's connections, and a thread that sends each slow one
// a byte every kTrickle until the process ends.
struct HostileAddress {
    std::vector<int> idle;
    std::vector<int> slow;
    std::mutex mutex;
    std::condition_variable stopped;
    bool stopping = false;
    std::thread trickler;

    explicit HostileAddress(quint16 port) {
        for (int i = 0; i < kIdle; ++i) idle.push_back(openFrom("127.0.0.3", port));
        for (int i = 0; i < kSlow; ++i) slow.push_back(openFrom("127.0.0.3", port));
        trickler = std::thread([this] {
            const std::string_view header = "GET /hello HTTP/1.1\r\nX-Slow: ";
            for (std::size_t at = 0;; ++at) {
                for (int socket : slow) ::send(socket, &header[at % header.size()], 1, MSG_NOSIGNAL | MSG_DONTWAIT);
                std::unique_lock lock(mutex);
                if (stopped.wait_for(lock, kTrickle, [this] { return stopping; })) return;
            }
        });
        // Let the connections settle (accepted, or refused by the hub) before measuring.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    ~HostileAddress() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        stopped.notify_all();
        trickler.join();
        for (int socket : idle) ::close(socket);
        for (int socket : slow) ::close(socket);
    }
};

void measure(benchmark::State& state) {
    HubUnderTest& b = hubUnderTest();
    int answered = 0;
    double longest = 0;
    for (auto _ : state) {
        const auto [seconds, ok] = b.timedHello();
        state.SetIterationTime(seconds);
        answered += ok;
        longest = std::max(longest, seconds * 1000);
    }
    state.counters["answered"] = static_cast<double>(answered) / static_cast<double>(state.iterations());
    state.counters["longest_ms"] = longest;
    state.counters["limit_ms"] = 1000;
}

void BM_Hello_Quiet(benchmark::State& state) { measure(state); }
BENCHMARK(BM_Hello_Quiet)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(fenmor::bench::iterations(20));

void BM_Hello_BesideHostile(benchmark::State& state) {
    const HostileAddress hostile(hubUnderTest().hub->port());
    measure(state);
}
BENCHMARK(BM_Hello_BesideHostile)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(fenmor::bench::iterations(10));

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
