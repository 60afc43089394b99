// The hub's transport against one hostile host: what a single address can
// hold, and how long a request may take to arrive. The hub listens on
// 127.0.0.2; each client binds its own loopback source address, so that the
// hub sees several hosts. The deadline's time is the test's ManualTime.

#include "frame_services/sync/hub_http_server.h"

#include <gtest/gtest.h>

#include <QTcpSocket>
#include <QTimer>
#include <arpa/inet.h>
#include <atomic>
#include <memory>
#include <netinet/in.h>
#include <new>
#include <poll.h>
#include <string_view>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "frame_services/sync/lan_sync_hub.h"
#include "frame_services/sync/secure_peer_secret_store.h"
#include "support/in_memory_secure_store.h"
#include "support/manual_time.h"
#include "sync/sync_fixture.h"
#include "test_phone.h"

namespace fenmor {
namespace {

using hubdetail::HubServer;
using testing::HttpClient;
using testing::settle;
using testing::waitUntil;

// Long enough for any loopback exchange; a hub that does not answer within
// it is blocked.
constexpr std::chrono::seconds kAnswerLimit{5};

class HubTransportTest : public ::testing::Test {
protected:
    HubTransportTest() {
        LocalCalendar::setZone(QTimeZone("Africa/Cairo"));
        device = std::make_unique<testing::SyncDevice>("2024-03-15T10:00:00.000Z");
        LanSyncHub::Network network;
        network.interfaces = [] {
            return QList<HubInterface>{{QStringLiteral("Wi-Fi"), QHostAddress(QStringLiteral("127.0.0.2"))}};
        };
        network.port = 0;
        network.loopbackServer = false;
        hub = std::make_unique<LanSyncHub>(*device->sync, *device->repository, secrets, network, device->clock);
        hub->start();
    }
    ~HubTransportTest() override {
        hub.reset();
        LocalCalendar::resetZone();
    }

    // A connection to the hub from `source`, once it is established (the hub
    // may still close it at once).
    std::unique_ptr<QTcpSocket> connectFrom(const QString& source) {
        auto socket = std::make_unique<QTcpSocket>();
        EXPECT_TRUE(socket->bind(QHostAddress(source), 0)) << source.toStdString();
        socket->connectToHost(QHostAddress(QStringLiteral("127.0.0.2")), hub->port());
        EXPECT_TRUE(waitUntil(
            [&] {
                return socket->state() != QAbstractSocket::ConnectingState &&
                       socket->state() != QAbstractSocket::HostLookupState;
            },
            kAnswerLimit));
        return socket;
    }

    // Reads until a whole answer is in or the hub closes; what arrived.
    static QByteArray answerOn(QTcpSocket& socket) {
        QByteArray answer;
        waitUntil(
            [&] {
                answer += socket.readAll();
                const qsizetype end = answer.indexOf("\r\n\r\n");
                if (end >= 0) {
                    const QByteArray head = answer.left(end).toLower();
                    const qsizetype at = head.indexOf("content-length: ");
                    if (at >= 0 && answer.size() >= end + 4 + head.mid(at + 16).split('\r').first().toLongLong()) {
                        return true;
                    }
                }
                return socket.state() != QAbstractSocket::ConnectedState;
            },
            kAnswerLimit);
        return answer + socket.readAll();
    }

    QByteArray helloFrom(const QString& source) {
        const auto socket = connectFrom(source);
        socket->write("GET /hello HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        return answerOn(*socket);
    }

    // A phone paired through the hub's own pairing, as a user pairs one.
    std::unique_ptr<testing::TestPhone> pairedPhone() {
        const PairingSession& session = hub->beginPairing();
        auto phone = std::make_unique<testing::TestPhone>(*hub->endpoint(), QStringLiteral("phone-1"));
        QNetworkReply* pairing =
            phone->startPair(phone->pairBody(session.sessionId(), session.keyPair().publicKey(), session.token()));
        EXPECT_TRUE(waitUntil([&] { return hub->pendingApproval() != nullptr; }));
        if (hub->pendingApproval()) hub->pendingApproval()->approve();
        const testing::HttpReply paired = HttpClient::finish(pairing);
        EXPECT_EQ(paired.status, 200);
        if (paired.status == 200) phone->acceptPairing(paired);
        return phone;
    }

    static bool closedByHub(QTcpSocket& socket) {
        return waitUntil([&] { return socket.state() != QAbstractSocket::ConnectedState; }, kAnswerLimit);
    }

    testing::ManualTime time;
    InMemorySecureStore store;
    SecurePeerSecretStore secrets{&store};
    std::unique_ptr<testing::SyncDevice> device;
    std::unique_ptr<LanSyncHub> hub;
};

TEST_F(HubTransportTest, OneAddressCannotShutTheHub) {
    const QString hostile = QStringLiteral("127.0.0.3");
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    for (int i = 0; i < 200; ++i) idle.push_back(connectFrom(hostile));
    std::vector<std::unique_ptr<QTcpSocket>> slow;
    for (int i = 0; i < 100; ++i) {
        slow.push_back(connectFrom(hostile));
        slow.back()->write("G");
    }
    const auto open = [&] {
        int count = 0;
        for (const auto* list : {&idle, &slow}) {
            for (const auto& socket : *list) count += socket->state() == QAbstractSocket::ConnectedState;
        }
        return count;
    };
    // The address keeps only its share; the hub closed the rest.
    EXPECT_TRUE(waitUntil([&] { return open() <= int(HubServer::kMaxConnectionsPerAddress); }, kAnswerLimit)) << open();

    // Everyone else is still served, while the hostile connections stay open.
    EXPECT_TRUE(helloFrom(QStringLiteral("127.0.0.4")).startsWith("HTTP/1.1 200"));
    for (const auto& socket : slow) socket->write("E");
    EXPECT_TRUE(helloFrom(QStringLiteral("127.0.0.5")).startsWith("HTTP/1.1 200"));
    EXPECT_FALSE(helloFrom(hostile).startsWith("HTTP/1.1 200"));
    EXPECT_GT(open(), 0);

    // Once the address lets go, it is served like any other.
    idle.clear();
    slow.clear();
    bool served = false;
    for (int attempt = 0; attempt < 50 && !served; ++attempt) served = helloFrom(hostile).startsWith("HTTP/1.1 200");
    EXPECT_TRUE(served);
}

// Many hosts, each under its own share, fill the hub with connections that
// send nothing or only the start of their headers; a paired phone is still
// answered while they hold on, and the flood keeps coming back.
TEST_F(HubTransportTest, AFloodFromManyAddressesLeavesRoomForAPairedPhone) {
    const std::unique_ptr<testing::TestPhone> paired = pairedPhone();
    ASSERT_FALSE(HasFailure());
    testing::TestPhone& phone = *paired;

    std::vector<std::unique_ptr<QTcpSocket>> flood;
    const auto openFlood = [&] {
        int open = 0;
        for (const auto& socket : flood) open += socket->state() == QAbstractSocket::ConnectedState;
        return open;
    };
    // 120 hosts with two connections each: one idle, one that sent a header byte.
    const auto floodFrom = [&](int first, int last) {
        for (int host = first; host <= last; ++host) {
            const QString source = QStringLiteral("127.0.0.%1").arg(host);
            flood.push_back(connectFrom(source));
            flood.push_back(connectFrom(source));
            flood.back()->write("G");
        }
    };
    floodFrom(10, 129);
    settle();
    ASSERT_GE(openFlood(), int(HubServer::kMaxConnections) / 2) << "the flood must hold the hub";

    // Each request on a connection of its own, as a phone that comes back
    // opens one. The flood's connections end at the hub's idle time-out at
    // the latest: an answer after that says nothing.
    const auto beforeTheFloodEnds = [&](const QByteArray& head, const QByteArray& body) {
        auto socket = connectFrom(QStringLiteral("127.0.0.1"));
        socket->write(head + "Host: x\r\nConnection: close\r\nContent-Length: " + QByteArray::number(body.size()) +
                      "\r\n\r\n" + body);
        QByteArray answer;
        const bool answered = waitUntil(
            [&] {
                answer += socket->readAll();
                return socket->state() != QAbstractSocket::ConnectedState;
            },
            HubServer::kIdleTimeout / 2);
        answer += socket->readAll();
        EXPECT_TRUE(answered) << head.toStdString() << " waits behind the flood";
        const qsizetype end = answer.indexOf("\r\n\r\n");
        return testing::HttpReply{answer.startsWith("HTTP/1.1 200") ? 200 : 0,
                                  end < 0 ? QByteArray() : answer.mid(end + 4)};
    };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const testing::HttpReply hello = beforeTheFloodEnds("GET /hello HTTP/1.1\r\n", {});
        EXPECT_EQ(hello.status, 200) << hello.body.toStdString();
        const testing::HttpReply synced =
            beforeTheFloodEnds("POST /sync HTTP/1.1\r\n", phone.envelope(testing::TestPhone::syncInner(0), false));
        ASSERT_EQ(synced.status, 200) << synced.body.toStdString();
        EXPECT_TRUE(phone.openReply(synced, false).contains("ack"));
        // The flood is still on, and comes back with as many connections again.
        EXPECT_GT(openFlood(), 0);
        floodFrom(130, 189);
    }
}

sockaddr_in loopbackAddress(std::uint8_t host, quint16 port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl((127u << 24) | host);
    return address;
}

// Hosts 127.0.0.10 to 127.0.0.129 on a thread of their own, two connections
// each, every one sending `request` as soon as it is connected and then
// nothing more; one that the hub closes is opened again at once, so the
// flood keeps its 240 connections coming for as long as it lives.
class ReturningFlood {
public:
    static constexpr int kConnections = 240;

    ReturningFlood(quint16 port, QByteArray request) : port_(port), request_(std::move(request)) {
        thread_ = std::thread([this] { run(); });
    }
    ~ReturningFlood() {
        stopping_ = true;
        thread_.join();
    }
    // How many of its connections the hub has closed so far.
    int closed() const { return closed_.load(); }

private:
    void open(pollfd& slot, int index) const {
        slot = {::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0), POLLOUT, 0};
        const sockaddr_in source = loopbackAddress(std::uint8_t(10 + index / 2), 0);
        const sockaddr_in hub = loopbackAddress(2, port_);
        ::bind(slot.fd, reinterpret_cast<const sockaddr*>(&source), sizeof source);
        ::connect(slot.fd, reinterpret_cast<const sockaddr*>(&hub), sizeof hub);
    }
    void run() {
        std::vector<pollfd> sockets(kConnections);
        for (int i = 0; i < kConnections; ++i) open(sockets[std::size_t(i)], i);
        while (!stopping_) {
            ::poll(sockets.data(), sockets.size(), 10);
            for (int i = 0; i < kConnections; ++i) {
                pollfd& slot = sockets[std::size_t(i)];
                char answer[4096];
                const bool ended =
                    (slot.revents & (POLLHUP | POLLERR)) ||
                    ((slot.revents & POLLIN) && ::recv(slot.fd, answer, sizeof answer, MSG_DONTWAIT) == 0);
                if (ended) {
                    ::close(slot.fd);
                    ++closed_;
                    open(slot, i);
                } else if (slot.revents & POLLOUT) {
                    ::send(slot.fd, request_.constData(), std::size_t(request_.size()), MSG_NOSIGNAL);
                    slot.events = POLLIN;
                }
            }
        }
        for (const pollfd& slot : sockets) ::close(slot.fd);
    }

    quint16 port_;
    QByteArray request_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> closed_{0};
    std::thread thread_;
};

// `request` from 127.0.0.1 as a device's HTTP client sends it: a blocking
// socket on a thread of its own that writes the whole request once it is
// connected, while this thread serves; what came back before the hub closed.
// A flood's requests are answered first, so it waits up to half the hub's
// idle time-out, when the flood's own connections would end.
QByteArray sentFromADevice(quint16 port, const QByteArray& request) {
    QByteArray answer;
    std::atomic<bool> done{false};
    QObject wake;
    std::thread device([&] {
        const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
        const timeval limit{HubServer::kIdleTimeout.count() / 2, 0};
        ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        const sockaddr_in source = loopbackAddress(1, 0);
        const sockaddr_in hub = loopbackAddress(2, port);
        ::bind(socket, reinterpret_cast<const sockaddr*>(&source), sizeof source);
        if (::connect(socket, reinterpret_cast<const sockaddr*>(&hub), sizeof hub) == 0 &&
            ::send(socket, request.constData(), std::size_t(request.size()), MSG_NOSIGNAL) == request.size()) {
            char buffer[4096];
            for (ssize_t n; (n = ::recv(socket, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, n);
        }
        ::close(socket);
        done = true;
        QMetaObject::invokeMethod(
            &wake, [] {}, Qt::QueuedConnection);
    });
    waitUntil([&] { return done.load(); }, 2 * HubServer::kIdleTimeout);
    device.join();
    return answer;
}

// Many hosts fill the hub with requests whose headers are whole and come
// back as soon as they are closed: a "GET" that is answered and then asks
// nothing more, or a "POST" whose body never comes. Most of the table then
// holds complete requests, which are never closed to make room; a paired
// phone that connects meanwhile is still answered, every time.
TEST_F(HubTransportTest, APairedPhoneIsAnsweredEveryTimeDuringAFloodOfWholeHeaders) {
    const std::unique_ptr<testing::TestPhone> phone = pairedPhone();
    ASSERT_FALSE(HasFailure());
    const QByteArray floods[] = {
        "GET /hello HTTP/1.1\r\nHost: x\r\n\r\n",
        "POST /sync HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n",
    };
    for (const QByteArray& flooding : floods) {
        SCOPED_TRACE(flooding.left(flooding.indexOf('\r')).toStdString());
        const ReturningFlood flood(hub->port(), flooding);
        // The flood tells this thread nothing: a tick lets the wait look.
        QTimer tick;
        tick.start(10);
        ASSERT_TRUE(waitUntil([&] { return flood.closed() >= ReturningFlood::kConnections; }))
            << "the flood must fill the hub";
        tick.stop();

        int unanswered = 0;
        for (int round = 0; round < 40; ++round) {
            const QByteArray answer =
                sentFromADevice(hub->port(), "GET /hello HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
            unanswered += !(answer.startsWith("HTTP/1.1 200") && answer.contains("\"host_id\""));
        }
        EXPECT_EQ(unanswered, 0) << "of 40";

        const QByteArray body = phone->envelope(testing::TestPhone::syncInner(0), false);
        const QByteArray answer =
            sentFromADevice(hub->port(), "POST /sync HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: " +
                                             QByteArray::number(body.size()) + "\r\n\r\n" + body);
        ASSERT_TRUE(answer.startsWith("HTTP/1.1 200")) << answer.toStdString();
        const qsizetype end = answer.indexOf("\r\n\r\n");
        EXPECT_TRUE(phone->openReply(testing::HttpReply{200, answer.mid(end + 4)}, false).contains("ack"));
    }
}

// A request that trickles in is cut at the deadline, counted from the
// connection's start or from the end of the request before it, and served
// when it completes in time: its headers within the short one, the whole
// request within the long one.
TEST_F(HubTransportTest, ARequestMustArriveWithinItsDeadline) {
    struct Case {
        const char* name;
        QByteArray before;  // a whole request first, on the same connection (its answer is read)
        QByteArray start;
        QByteArray rest;
        std::chrono::seconds deadline;
    };
    const QByteArray body = R"({"device_id":"phone","counter":1})";
    const QByteArray post =
        "POST /sync HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: " + QByteArray::number(body.size()) +
        "\r\n\r\n";
    const std::vector<Case> cases = {
        {"headers", {}, "GET /hello HTTP/1.1\r\nHo", "st: x\r\nConnection: close\r\n\r\n", HubServer::kHeaderDeadline},
        {"nothing yet",
         {},
         {},
         "GET /hello HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
         HubServer::kHeaderDeadline},
        {"body", {}, post + body.left(10), body.mid(10), HubServer::kRequestDeadline},
        {"next request", "GET /hello HTTP/1.1\r\nHost: x\r\n\r\n", "GET /hel",
         "lo HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", HubServer::kHeaderDeadline},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        auto inTime = connectFrom(QStringLiteral("127.0.0.3"));
        auto late = connectFrom(QStringLiteral("127.0.0.4"));
        for (QTcpSocket* socket : {inTime.get(), late.get()}) {
            if (!each.before.isEmpty()) {
                socket->write(each.before);
                ASSERT_TRUE(answerOn(*socket).startsWith("HTTP/1.1 200"));
            }
            socket->write(each.start);
        }
        // Served after both: the hub has taken both connections in.
        ASSERT_TRUE(helloFrom(QStringLiteral("127.0.0.5")).startsWith("HTTP/1.1 200"));

        time.advance(each.deadline - HubServer::kSweepInterval);
        ASSERT_TRUE(helloFrom(QStringLiteral("127.0.0.5")).startsWith("HTTP/1.1 200"));
        ASSERT_EQ(late->state(), QAbstractSocket::ConnectedState);
        inTime->write(each.rest);
        EXPECT_TRUE(answerOn(*inTime).startsWith("HTTP/1.1 ")) << "completed in time, yet not answered";

        time.advance(2 * HubServer::kSweepInterval);
        EXPECT_TRUE(closedByHub(*late));
        EXPECT_EQ(late->readAll(), QByteArray());
    }
}

TEST_F(HubTransportTest, ARequestWaitingForItsAnswerIsNotTimed) {
    const PairingSession& session = hub->beginPairing();
    testing::TestPhone phone(*hub->endpoint(), QStringLiteral("phone-1"));
    QNetworkReply* waiting =
        phone.startPair(phone.pairBody(session.sessionId(), session.keyPair().publicKey(), session.token()));
    ASSERT_TRUE(waitUntil([&] { return hub->pendingApproval() != nullptr; }));
    // Past the deadline, short of the approval's own time-out.
    time.advance(HubServer::kRequestDeadline + 5 * HubServer::kSweepInterval);
    ASSERT_NE(hub->pendingApproval(), nullptr);
    hub->pendingApproval()->approve();
    EXPECT_EQ(HttpClient::finish(waiting).status, 200);
}

// A dispatch that fails when the polling thread takes its copy, as an
// allocation there would.
struct DispatchFailingOnCopy {
    DispatchFailingOnCopy() = default;
    DispatchFailingOnCopy(DispatchFailingOnCopy&&) noexcept = default;
    DispatchFailingOnCopy(const DispatchFailingOnCopy&) { throw std::bad_alloc(); }
    DispatchFailingOnCopy& operator=(const DispatchFailingOnCopy&) = delete;
    DispatchFailingOnCopy& operator=(DispatchFailingOnCopy&&) = delete;
    ~DispatchFailingOnCopy() = default;
    void operator()(const std::shared_ptr<hubdetail::HubRequest>&) const {}
};

TEST_F(HubTransportTest, AFailureOnThePollingThreadIsAnswered500AndTheServerServesOn) {
    QObject owner;
    const auto server =
        HubServer::listen(QHostAddress(QStringLiteral("127.0.0.2")), 0, std::make_shared<hubdetail::PairingGate>(),
                          &owner, HubServer::Dispatch(DispatchFailingOnCopy()));
    ASSERT_TRUE(server);
    // Two requests, the second after the first failed: the polling thread
    // lived through the first, and its connection was let go.
    for (const QByteArray& request : {QByteArray("POST /sync HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n"
                                                 "Connection: close\r\n\r\n{}"),
                                      QByteArray("GET /hello HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")}) {
        SCOPED_TRACE(request.left(10).toStdString());
        QTcpSocket socket;
        ASSERT_TRUE(socket.bind(QHostAddress(QStringLiteral("127.0.0.4")), 0));
        socket.connectToHost(server->address, server->port);
        ASSERT_TRUE(waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }, kAnswerLimit));
        socket.write(request);
        const QByteArray answer = answerOn(socket);
        EXPECT_TRUE(answer.startsWith("HTTP/1.1 500")) << answer.toStdString();
        EXPECT_TRUE(answer.endsWith(R"({"error":"sync_rejected"})")) << answer.toStdString();
    }
    server->close();
}

}  // namespace
}  // namespace fenmor
