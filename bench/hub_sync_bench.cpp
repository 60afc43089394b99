// One "/sync" exchange between a paired phone and the hub over loopback HTTP:
// the phone seals 200 changes (100 expenses with their postings), the hub
// opens, authenticates, applies them in one transaction, pages its own journal
// after the phone's cursor, seals its reply and updates the counters; the
// phone opens the reply. Every event the UI thread handles meanwhile is timed.
//
//   cmake --build build-bench --target bench_hub_sync_bench
//   build-bench/bench/bench_hub_sync_bench
//
// Limits, side by side in the counters:
//   limit_ms              the exchange's time: 50 ms on a new ledger (the
//                         hub's share, end_to_end_ms beside it); on a ledger
//                         grown by thirty exchanges, and on the generated
//                         ledger of 100,000 entries, the integrity check's
//                         own time on that ledger (integrity_ms, measured in
//                         the same run) + 150 ms;
//   longest_ui_event_ms   the longest single event the UI thread handled
//                         during the exchanges, against ui_limit_ms 16 ms,
//                         also during a device's first sync, which writes a
//                         recovery point (a backup of the whole ledger) first;
//   longest_ui_stretch_ms a save clicked while the apply of an exchange
//                         holds the write lock: the longest event the UI
//                         thread handled until the save was written, against
//                         ui_limit_ms 16 ms.
// BM_ApplyOnly_200Changes is the engine's apply of the same batch alone, the
// floor under the exchange. BM_SyncExchange_1000Records and
// BM_StrangerBodies_7MiB hold the window's longest event to ui_limit_ms
// 16 ms for a batch of 1,000 records and for strangers' large bodies.

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFuture>
#include <QFutureWatcher>
#include <QHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <SQLiteCpp/Database.h>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "bench_ledger.h"
#include "bench_sync_engine.h"
#include "database/app_database.h"
#include "frame_services/sync/lan_sync_hub.h"
#include "frame_services/sync/secure_peer_secret_store.h"
#include "hub_bench_support.h"
#include "records/ledger_records.h"
#include "repositories/finance_repository.h"
#include "sync/sync_change.h"
#include "sync/sync_crypto.h"
#include "sync/sync_engine.h"
#include "sync/sync_protocol.h"
#include "sync/sync_service.h"

namespace {

using namespace fenmor;

using SteadyClock = std::chrono::steady_clock;

const QString kPhone = QStringLiteral("00112233445566778899aabbccddeeff");

using bench::TimedApplication;

TimedApplication& application() { return TimedApplication::instance(); }

double millisSince(SteadyClock::time_point start) {
    return std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
}

struct Bench {
    QTemporaryDir folder;
    FixedClock clock{UtcTime::parse(QStringLiteral("2026-03-01T10:00:00.000Z"))};
    std::unique_ptr<FinanceRepository> repository;
    std::unique_ptr<SyncService> sync;
    // The bench's own engine over the ledger connection, for the pairing (and
    // the apply alone) it writes itself; the hub asks the service.
    std::unique_ptr<SyncEngine> engine;
    bench::MemoryStore store;
    SecurePeerSecretStore secrets{&store};
    std::unique_ptr<LanSyncHub> hub;
    QNetworkAccessManager http;
    QByteArray secret = SyncCrypto::randomBytes(32);
    QString wallet;
    QString category;
    QString phone;
    QHash<QString, qint64> counters;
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
        sync = std::make_unique<SyncService>(repository->database(), *repository, clock);
        engine = bench::syncEngineOver(*repository, clock);
        pair(kPhone);
        wallet = repository->wallets().first().id;
        category = repository->categories().first().id;
        LanSyncHub::Network network;
        network.interfaces = [] {
            return QList<HubInterface>{{QStringLiteral("bench"), QHostAddress(QStringLiteral("127.0.0.2"))}};
        };
        network.port = 0;
        network.loopbackServer = false;
        hub = std::make_unique<LanSyncHub>(*sync, *repository, secrets, network, clock);
        hub->start();
    }

    // A device that never synced: its first exchange with changes writes a
    // recovery point first.
    void pair(const QString& deviceId) {
        counters[phone] = counter;
        phone = deviceId;
        // A device paired before goes on with its own counter.
        counter = counters.value(phone, 0);
        engine->markTrusted(phone, QStringLiteral("Phone"), QStringLiteral("android"));
        secrets.write(phone, secret);
    }

    Json changes(int expenses = 100) {
        return bench::phoneExpenses(expenses, phone, wallet, category, clock.now().toIsoText(), sequence);
    }

    // One exchange; false when the hub refused it.
    bool exchange(const Json& changeList) {
        QNetworkReply* reply = start(changeList);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        if (!reply->isFinished()) loop.exec();
        return finish(reply);
    }

    // Sends one exchange; finish() reads its answer.
    QNetworkReply* start(const Json& changeList) { return send(seal(changeList)); }

    // The phone's side of a request: the body of the next "/sync", sealed.
    QByteArray seal(const Json& changeList) {
        ++counter;
        const Json inner = {
            {"protocol", 1}, {"schema", 7}, {"since", engine->latestSequence()}, {"changes", changeList}};
        const QString hubId = engine->deviceId();
        const Json envelope = {
            {"device_id", toStd(phone)},
            {"counter", counter},
            {"ciphertext",
             toStd(SyncCrypto::seal(inner, secret, syncprotocol::syncRequestContext(phone, hubId, counter)))}};
        return QByteArray::fromStdString(envelope.dump());
    }

    QNetworkReply* send(const QByteArray& body) {
        QNetworkRequest request(QUrl(*hub->endpoint() + QStringLiteral("/sync")));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        return http.post(request, body);
    }

    bool finish(QNetworkReply* reply) {
        const QString hubId = engine->deviceId();
        const QByteArray body = reply->readAll();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        reply->deleteLater();
        if (status != 200) return false;
        const Json answer = Json::parse(body.cbegin(), body.cend(), nullptr, false);
        const qint64 replyCounter = answer["counter"].get<qint64>();
        const Json opened = SyncCrypto::open(fromStd(answer["ciphertext"].get<std::string>()), secret,
                                             syncprotocol::syncResponseContext(hubId, phone, replyCounter));
        return opened["ack"] == sequence;
    }
};

// A ledger that has just met its phone: the device has paired and made its
// first exchange with changes (the recovery point that comes before it is
// outside the measured time, as on the large ledger), so the ledger holds that
// exchange's 100 entries and little else.
std::unique_ptr<Bench> newLedger() {
    auto bench = std::make_unique<Bench>();
    if (!bench->exchange(bench->changes())) return nullptr;
    return bench;
}

// The hub's share of one exchange, from the sealed request sent to the reply
// received (both ways over HTTP, the hub's opening, the apply, the reply's
// page and seal, the counters). The bench phone seals its request before the
// clock starts and opens the reply after it stops; with that work the
// exchange takes end_to_end_ms, and the phone's own part phone_ms.
struct ExchangeTimes {
    double longest = 0;
    double phone = 0;
    double endToEnd = 0;
    int exchanges = 0;

    // One measured exchange, whose hub's share it returns; the state's timing
    // runs only for that share.
    double measure(benchmark::State& state, Bench& bench, int expenses = 100) {
        state.PauseTiming();
        const Json list = bench.changes(expenses);
        const SteadyClock::time_point sealStart = SteadyClock::now();
        const QByteArray body = bench.seal(list);
        const double sealed = millisSince(sealStart);
        application().resetLongest();
        state.ResumeTiming();
        const SteadyClock::time_point sent = SteadyClock::now();
        QNetworkReply* reply = bench.send(body);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        if (!reply->isFinished()) loop.exec();
        const double hubShare = millisSince(sent);
        state.PauseTiming();
        longest = std::max(longest, application().longestMs());
        const SteadyClock::time_point openStart = SteadyClock::now();
        if (!bench.finish(reply)) state.SkipWithError("exchange refused");
        const double opened = millisSince(openStart);
        phone += sealed + opened;
        endToEnd += sealed + hubShare + opened;
        ++exchanges;
        state.ResumeTiming();
        return hubShare;
    }

    void report(benchmark::State& state) const {
        state.counters["end_to_end_ms"] = exchanges > 0 ? endToEnd / exchanges : 0;
        state.counters["phone_ms"] = exchanges > 0 ? phone / exchanges : 0;
        state.counters["longest_ui_event_ms"] = longest;
        state.counters["ui_limit_ms"] = 16;
    }
};

// Each iteration on a new ledger of its own, made and dropped while the
// clock is paused; `measure` runs the exchanges timed on it.
template <class Measure>
void onNewLedgers(benchmark::State& state, Measure measure) {
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<Bench> bench = newLedger();
        state.ResumeTiming();
        if (!bench) {
            state.SkipWithError("first exchange refused");
            break;
        }
        measure(*bench);
        state.PauseTiming();
        bench.reset();
        state.ResumeTiming();
    }
}

// Each exchange on a new ledger of its own (made while the clock is paused).
void BM_SyncExchange_200Changes(benchmark::State& state) {
    ExchangeTimes times;
    onNewLedgers(state, [&](Bench& bench) { times.measure(state, bench); });
    state.counters["limit_ms"] = 50;
    times.report(state);
}
BENCHMARK(BM_SyncExchange_200Changes)->Unit(benchmark::kMillisecond)->Iterations(fenmor::bench::iterations(30));

// A batch of 1,000 records (500 expenses with their postings), on a new
// ledger and, a second time, on the same ledger once it holds the first: the
// window's longest event while the hub reads, opens, applies and answers.
void BM_SyncExchange_1000Records(benchmark::State& state) {
    ExchangeTimes times;
    onNewLedgers(state, [&](Bench& bench) {
        times.measure(state, bench, 500);
        times.measure(state, bench, 500);
    });
    times.report(state);
}
BENCHMARK(BM_SyncExchange_1000Records)->Unit(benchmark::kMillisecond)->Iterations(fenmor::bench::iterations(10));

// Strangers' "/sync" bodies of 7 MiB each, one and then eight at once, that
// name no trusted device: the window's longest event until every one is
// refused (its connection closed once its start is read), against
// ui_limit_ms 16 ms. refused is the share of bodies refused.
void BM_StrangerBodies_7MiB(benchmark::State& state) {
    const int bodies = int(state.range(0));
    Bench bench;
    const QByteArray body =
        R"({"device_id":"stranger","counter":1,"ciphertext":")" + QByteArray(7 * 1024 * 1024, 'A') + R"("})";
    double longest = 0;
    int refused = 0;
    int sent = 0;
    for (auto _ : state) {
        application().resetLongest();
        std::vector<QNetworkReply*> replies;
        for (int i = 0; i < bodies; ++i) replies.push_back(bench.send(body));
        for (QNetworkReply* reply : replies) {
            QEventLoop loop;
            QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
            if (!reply->isFinished()) loop.exec();
        }
        longest = std::max(longest, application().longestMs());
        state.PauseTiming();
        for (QNetworkReply* reply : replies) {
            // The hub closes a stranger's connection once the start is read.
            refused += reply->error() != QNetworkReply::NoError &&
                       reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200;
            ++sent;
            reply->deleteLater();
        }
        state.ResumeTiming();
    }
    state.counters["longest_ui_event_ms"] = longest;
    state.counters["ui_limit_ms"] = 16;
    state.counters["refused"] = sent > 0 ? double(refused) / sent : 0;
}
BENCHMARK(BM_StrangerBodies_7MiB)
    ->Arg(1)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(fenmor::bench::iterations(10));

// Thirty exchanges one after another on one ledger, which each of them grows
// by 100 entries and their postings: the apply's check of the whole ledger
// grows with it, so the limit is that check's time on the ledger as the last
// exchange found it + 150 ms, as on the large ledger. first_ms and last_ms
// are the means of the first and the last five exchanges.
void BM_SyncExchange_200Changes_GrowingLedger(benchmark::State& state) {
    const std::unique_ptr<Bench> bench = newLedger();
    if (!bench) {
        state.SkipWithError("first exchange refused");
        return;
    }
    ExchangeTimes times;
    std::vector<double> each;
    for (auto _ : state) {
        each.push_back(times.measure(state, *bench));
    }
    // After the loop, outside the measured time.
    const SteadyClock::time_point checkStart = SteadyClock::now();
    benchmark::DoNotOptimize(bench->repository->checkIntegrity());
    const double integrity = millisSince(checkStart);
    const auto meanOf = [&](std::size_t from, std::size_t to) {
        double sum = 0;
        for (std::size_t i = from; i < to; ++i) sum += each[i];
        return to > from ? sum / static_cast<double>(to - from) : 0;
    };
    const std::size_t five = std::min<std::size_t>(5, each.size());
    state.counters["first_ms"] = meanOf(0, five);
    state.counters["last_ms"] = meanOf(each.size() - five, each.size());
    state.counters["integrity_ms"] = integrity;
    state.counters["limit_ms"] = integrity + 150;
    times.report(state);
}
BENCHMARK(BM_SyncExchange_200Changes_GrowingLedger)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(fenmor::bench::iterations(30));

Bench& largeBench() {
    static Bench* bench = [] {
        auto* made = new Bench(true);
        // The device's first sync with changes also writes a recovery point
        // (a backup of the whole ledger): outside the measured exchanges.
        made->exchange(made->changes());
        return made;
    }();
    return *bench;
}

// The same exchange on the generated ledger of 100,000 entries, where the
// apply's check of the whole ledger before its commit sets the floor. The
// check alone is timed in the same run (outside the measured time).
void BM_SyncExchange_200Changes_LargeLedger(benchmark::State& state) {
    Bench& bench = largeBench();
    double longest = 0;
    double integrity = 0;
    int checks = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const SteadyClock::time_point checkStart = SteadyClock::now();
        benchmark::DoNotOptimize(bench.repository->checkIntegrity());
        integrity += millisSince(checkStart);
        ++checks;
        const Json list = bench.changes();
        application().resetLongest();
        state.ResumeTiming();
        if (!bench.exchange(list)) state.SkipWithError("exchange refused");
        longest = std::max(longest, application().longestMs());
    }
    state.counters["integrity_ms"] = checks > 0 ? integrity / checks : 0;
    state.counters["limit_ms"] = (checks > 0 ? integrity / checks : 0) + 150;
    state.counters["longest_ui_event_ms"] = longest;
    state.counters["ui_limit_ms"] = 16;
}
BENCHMARK(BM_SyncExchange_200Changes_LargeLedger)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(fenmor::bench::iterations(5));

// A newly paired device's first exchange with changes on the large ledger:
// the recovery point, then the apply.
void BM_FirstSync_RecoveryPoint_LargeLedger(benchmark::State& state) {
    Bench& bench = largeBench();
    double longest = 0;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bench.pair(QStringLiteral("ffeeddccbbaa998877665544332211%1").arg(++round, 2, 10, QLatin1Char('0')));
        const Json list = bench.changes();
        application().resetLongest();
        state.ResumeTiming();
        if (!bench.exchange(list)) state.SkipWithError("exchange refused");
        longest = std::max(longest, application().longestMs());
    }
    bench.pair(kPhone);
    state.counters["longest_ui_event_ms"] = longest;
    state.counters["ui_limit_ms"] = 16;
}
BENCHMARK(BM_FirstSync_RecoveryPoint_LargeLedger)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(fenmor::bench::iterations(2));

// A save as the entry sheet makes it (FinanceRepository::write with
// saveEntry), clicked while an exchange's apply holds the write lock on the
// large ledger: the click's event tries the lock for at most 10 ms and hands
// the save to the writer thread, which writes it once the apply committed.
// The apply is seen holding the lock by a probe connection that never waits.
//   longest_ui_stretch_ms  the longest event the UI thread handled from the
//                          click until the save was written and reported
//                          (the click's own event included), beside
//                          ui_limit_ms 16;
//   click_ms               the click's own event;
//   saved_ms               from the click until the save was reported done.
void BM_SaveWhileApplying_LargeLedger(benchmark::State& state) {
    Bench& bench = largeBench();
    SQLite::Database probe(QDir(bench.folder.path()).filePath(QStringLiteral("fenmor.sqlite")).toStdString(),
                           SQLite::OPEN_READWRITE);
    double longest = 0;
    double longestClick = 0;
    double saved = 0;
    int rounds = 0;
    int overlapped = 0;
    for (auto _ : state) {
        const Json list = bench.changes();
        QNetworkReply* reply = bench.start(list);
        // Until the apply holds the lock (or the exchange is over).
        bool locked = false;
        while (!reply->isFinished() && !locked) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            locked = probe.tryExec("BEGIN IMMEDIATE") != SQLITE_OK;
            if (!locked) probe.exec("ROLLBACK");
        }
        EntryDraft draft;
        draft.kind = EntryKind::expense;
        draft.amount = 4200;
        draft.walletId = bench.wallet;
        draft.categoryId = bench.category;
        application().resetLongest();
        const SteadyClock::time_point clickStart = SteadyClock::now();
        double click = 0;
        QFuture<QString> save;
        QEventLoop done;
        QFutureWatcher<QString> watcher;
        QObject::connect(&watcher, &QFutureWatcherBase::finished, &done, &QEventLoop::quit);
        // Made inside an event of the UI thread's loop, as a click is.
        QMetaObject::invokeMethod(
            &application(),
            [&] {
                save = bench.repository->write([draft](FinanceRepository& ledger) { return ledger.saveEntry(draft); });
                click = millisSince(clickStart);
                watcher.setFuture(save);
            },
            Qt::QueuedConnection);
        done.exec();
        if (save.resultCount() == 0) state.SkipWithError("save failed");
        saved += millisSince(clickStart);
        longest = std::max(longest, application().longestMs());
        longestClick = std::max(longestClick, click);
        ++rounds;
        if (locked) ++overlapped;
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        if (!reply->isFinished()) loop.exec();
        if (!bench.finish(reply)) state.SkipWithError("exchange refused");
    }
    state.counters["longest_ui_stretch_ms"] = longest;
    state.counters["ui_limit_ms"] = 16;
    state.counters["click_ms"] = longestClick;
    state.counters["saved_ms"] = rounds > 0 ? saved / rounds : 0;
    state.counters["saves_during_apply"] = overlapped;
}
BENCHMARK(BM_SaveWhileApplying_LargeLedger)->Unit(benchmark::kMillisecond)->Iterations(fenmor::bench::iterations(5));

// The engine's share of the exchange: the same 200 changes applied directly,
// without HTTP, sealing or the peer row, each batch on a new ledger as above.
void BM_ApplyOnly_200Changes(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<Bench> bench = newLedger();
        std::vector<SyncChange> changes;
        if (bench) {
            for (const Json& each : bench->changes()) changes.push_back(SyncChange::fromJson(each));
        }
        state.ResumeTiming();
        if (!bench || bench->engine->applyBatch(kPhone, changes).applied != 200) {
            state.SkipWithError("batch not applied");
            break;
        }
        state.PauseTiming();
        bench.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ApplyOnly_200Changes)->Unit(benchmark::kMillisecond)->Iterations(fenmor::bench::iterations(30));

}  // namespace

int main(int argc, char** argv) {
    TimedApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
