// A paired phone uploads one attachment of the largest size a descriptor
// allows (20 MiB) to the hub over loopback HTTP, as a phone does: chunk after
// chunk of 131072 bytes, each a sealed "/attachment" request sent once the
// one before was answered. The hub opens and authenticates each request,
// appends the chunk to the partial file, and on the last one checks the whole
// file's SHA-256 before it publishes the file and records it. Every event the
// UI thread handles meanwhile is timed.
//
//   cmake --build build-rel --target bench_hub_attachment_bench
//   build-rel/bench/bench_hub_attachment_bench
//
// BM_AttachmentHas_1000Descriptors is the largest "has" query, beside it.
//
// Counters:
//   longest_ui_event_ms   the longest single event the UI thread handled
//                         during the upload, against ui_limit_ms 16 ms;
//   last_chunk_ms         the last chunk's round trip, which holds the check
//                         of the whole file;
//   chunks                requests per upload.
// The measured time is the whole upload. The phone seals every request and
// hashes the file before the clock starts, and opens the replies after it
// stops, so that its work on this thread is not counted as the hub's.

#include <QCryptographicHash>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "database/app_database.h"
#include "frame_services/sync/lan_sync_hub.h"
#include "frame_services/sync/secure_peer_secret_store.h"
#include "hub_bench_support.h"
#include "repositories/finance_repository.h"
#include "sync/sync_attachment_store.h"
#include "sync/sync_crypto.h"
#include "sync/sync_engine.h"
#include "sync/sync_protocol.h"
#include "sync/sync_service.h"

namespace {

using namespace fenmor;

using SteadyClock = std::chrono::steady_clock;
using bench::TimedApplication;

const QString kPhone = QStringLiteral("00112233445566778899aabbccddeeff");

double millisSince(SteadyClock::time_point start) {
    return std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
}

struct Bench {
    QTemporaryDir folder;
    FixedClock clock{UtcTime::parse(QStringLiteral("2026-03-01T10:00:00.000Z"))};
    std::unique_ptr<FinanceRepository> repository;
    std::unique_ptr<SyncService> sync;
    bench::MemoryStore store;
    SecurePeerSecretStore secrets{&store};
    std::unique_ptr<LanSyncHub> hub;
    QNetworkAccessManager http;
    QByteArray secret = SyncCrypto::randomBytes(32);
    qint64 counter = 0;

    Bench() {
        repository = std::make_unique<FinanceRepository>(AppDatabase::open(folder.path(), clock), clock);
        repository->initialize();
        sync = std::make_unique<SyncService>(repository->database(), *repository, clock);
        bench::waitFor(sync->markTrustedAsync(kPhone, QStringLiteral("Phone"), QStringLiteral("android")));
        secrets.write(kPhone, secret);
        LanSyncHub::Network network;
        network.interfaces = [] {
            return QList<HubInterface>{{QStringLiteral("bench"), QHostAddress(QStringLiteral("127.0.0.2"))}};
        };
        network.port = 0;
        network.loopbackServer = false;
        hub = std::make_unique<LanSyncHub>(*sync, *repository, secrets, network, clock);
        hub->start();
    }

    // The body of the next "/attachment" request, sealed.
    QByteArray seal(const Json& inner) {
        ++counter;
        const QString hubId = sync->engine().deviceId();
        const Json envelope = {
            {"device_id", toStd(kPhone)},
            {"counter", counter},
            {"ciphertext",
             toStd(SyncCrypto::seal(inner, secret, syncprotocol::attachmentRequestContext(kPhone, hubId, counter)))}};
        return QByteArray::fromStdString(envelope.dump());
    }

    // Every upload request of `content`, in order.
    std::vector<QByteArray> uploadBodies(const QByteArray& content, const SyncAttachmentDescriptor& descriptor) {
        std::vector<QByteArray> bodies;
        qint64 offset = 0;
        do {
            const QByteArray chunk = content.mid(offset, SyncAttachmentStore::kChunkBytes);
            const bool last = offset + chunk.size() == content.size();
            bodies.push_back(seal({{"protocol", 1},
                                   {"schema", 7},
                                   {"action", "upload"},
                                   {"descriptor", toStd(descriptor.encoded())},
                                   {"offset", offset},
                                   {"bytes", chunk.toBase64().toStdString()},
                                   {"last", last}}));
            offset += chunk.size();
        } while (offset < content.size());
        return bodies;
    }

    // Sends one request and waits for its answer in an event loop of its own.
    QNetworkReply* post(const QByteArray& body) {
        QNetworkRequest request(QUrl(*hub->endpoint() + QStringLiteral("/attachment")));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        QNetworkReply* reply = http.post(request, body);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        if (!reply->isFinished()) loop.exec();
        return reply;
    }

    // Whether the reply is an accepted chunk.
    bool stored(QNetworkReply* reply) const {
        const QByteArray body = reply->readAll();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        reply->deleteLater();
        if (status != 200) return false;
        const Json answer = Json::parse(body.cbegin(), body.cend(), nullptr, false);
        const qint64 replyCounter = answer["counter"].get<qint64>();
        const Json opened =
            SyncCrypto::open(fromStd(answer["ciphertext"].get<std::string>()), secret,
                             syncprotocol::attachmentResponseContext(sync->engine().deviceId(), kPhone, replyCounter));
        return opened.value("stored", false);
    }
};

void BM_AttachmentUpload_LargestFile(benchmark::State& state) {
    const auto bench = std::make_unique<Bench>();
    QByteArray content(SyncAttachmentDescriptor::kMaximumBytes, Qt::Uninitialized);
    QRandomGenerator generator(7);
    generator.fillRange(reinterpret_cast<quint32*>(content.data()), content.size() / int(sizeof(quint32)));
    double longest = 0;
    double lastChunk = 0;
    int uploads = 0;
    std::size_t chunks = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A new content each time, so that every upload publishes a file of its own.
        content[0] = char(uploads);
        const SyncAttachmentDescriptor descriptor{
            QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex()), content.size(),
            QStringLiteral(".jpg")};
        const std::vector<QByteArray> bodies = bench->uploadBodies(content, descriptor);
        chunks = bodies.size();
        std::vector<QNetworkReply*> replies;
        replies.reserve(bodies.size());
        TimedApplication::instance().resetLongest();
        state.ResumeTiming();
        SteadyClock::time_point lastStart = SteadyClock::now();
        for (const QByteArray& body : bodies) {
            lastStart = SteadyClock::now();
            replies.push_back(bench->post(body));
            // A refused chunk ends the upload, as it would a phone's.
            if (replies.back()->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200) break;
        }
        state.PauseTiming();
        lastChunk += millisSince(lastStart);
        longest = std::max(longest, TimedApplication::instance().longestMs());
        bool accepted = replies.size() == bodies.size();
        for (QNetworkReply* reply : replies) accepted = bench->stored(reply) && accepted;
        if (!accepted || !SyncAttachmentStore(bench->repository->database()).has(descriptor))
            state.SkipWithError("upload refused");
        ++uploads;
        state.ResumeTiming();
    }
    state.counters["longest_ui_event_ms"] = longest;
    state.counters["ui_limit_ms"] = 16;
    state.counters["last_chunk_ms"] = uploads > 0 ? lastChunk / uploads : 0;
    state.counters["chunks"] = double(chunks);
}
BENCHMARK(BM_AttachmentUpload_LargestFile)->Unit(benchmark::kMillisecond)->Iterations(fenmor::bench::iterations(5));

// The largest "has" a device may send (1000 descriptors), all of a file the
// hub holds: one index row read and one file size looked up per descriptor,
// on the UI thread; no file is read.
void BM_AttachmentHas_1000Descriptors(benchmark::State& state) {
    const auto bench = std::make_unique<Bench>();
    const QByteArray content(SyncAttachmentStore::kChunkBytes, 'a');
    const SyncAttachmentDescriptor descriptor{
        QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex()), content.size(),
        QStringLiteral(".jpg")};
    for (const QByteArray& body : bench->uploadBodies(content, descriptor)) {
        if (!bench->stored(bench->post(body))) state.SkipWithError("upload refused");
    }
    Json descriptors = Json::array();
    for (int i = 0; i < 1000; ++i) descriptors.push_back(toStd(descriptor.encoded()));
    const Json inner = {{"protocol", 1}, {"schema", 7}, {"action", "has"}, {"descriptors", descriptors}};
    double longest = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QByteArray body = bench->seal(inner);
        TimedApplication::instance().resetLongest();
        state.ResumeTiming();
        QNetworkReply* reply = bench->post(body);
        state.PauseTiming();
        longest = std::max(longest, TimedApplication::instance().longestMs());
        if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200) state.SkipWithError("refused");
        reply->deleteLater();
        state.ResumeTiming();
    }
    state.counters["longest_ui_event_ms"] = longest;
    state.counters["ui_limit_ms"] = 16;
}
BENCHMARK(BM_AttachmentHas_1000Descriptors)->Unit(benchmark::kMillisecond)->Iterations(fenmor::bench::iterations(20));

}  // namespace

int main(int argc, char** argv) {
    TimedApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
