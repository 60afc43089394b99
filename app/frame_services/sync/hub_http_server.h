#pragma once
// The hub's HTTP transport: one libmicrohttpd daemon per listening address.
// Its polling thread reads each request and hands the complete one (route and
// body) to the thread that owns the hub, suspended; the answer goes back by
// resuming the connection, so no thread waits while a request is handled.
//
// What a listening address enforces, so that one host on the network cannot
// shut the hub for everyone else:
// - at most kMaxConnections open connections, kMaxConnectionsPerAddress of
//   them from any one address (more are closed as soon as they are accepted);
// - headers of at most kMaxHeaderBytes; bodies of at most kMaxBodyBytes,
//   refused by their declared length before they are read, and all bodies
//   being read at once at most kMaxBufferedBytes;
// - a request (headers and body) must be in within kRequestDeadline of the
//   connection's start or of the end of the request before it on the same
//   connection, however steadily its bytes trickle in; a connection that is
//   silent for kIdleTimeout closes sooner. A request handed over (waiting for
//   its answer, or for the user's approval of a pairing) is not timed.
// The deadline is kept by a sweep on the owner's thread every kSweepInterval,
// which shuts down the sockets of late connections; libmicrohttpd's thread
// then closes them as any connection the other side ended.

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/json.h"

struct MHD_Connection;
struct MHD_Daemon;

namespace fenmor {
namespace ui {
class UiTimer;
}

namespace hubdetail {

enum class Route { hello, pair, sync, attachment, notFound };

// State shared by the polling thread and the owner's thread: whether a
// pairing request may still be read (the owner tests the session again in full).
struct PairingGate {
    std::atomic<bool> open{false};
};

struct HubServer;

struct HubRequest {
    Route route = Route::notFound;
    QByteArray body;
    bool tooLarge = false;
    // Bytes of this body counted in the server's budget.
    qint64 counted = 0;
    MHD_Connection* connection = nullptr;
    std::weak_ptr<HubServer> server;
    // Set by the owner's thread before it resumes the connection.
    bool answered = false;
    unsigned int status = 0;
    QByteArray reply;
};

QByteArray jsonBytes(const Json& value);

struct HubServer : std::enable_shared_from_this<HubServer> {
    static constexpr unsigned int kMaxConnections = 96;
    // A phone's HTTP client opens one or two connections at a time; a few
    // more leave room for a connection still closing.
    static constexpr unsigned int kMaxConnectionsPerAddress = 8;
    static constexpr std::size_t kMaxHeaderBytes = 16 * 1024;
    static constexpr qint64 kMaxBodyBytes = 8388608;
    static constexpr qint64 kMaxBufferedBytes = 64 * 1024 * 1024;
    static constexpr std::chrono::seconds kIdleTimeout{20};
    // Long enough for the largest body over a slow wireless network.
    static constexpr std::chrono::seconds kRequestDeadline{30};
    static constexpr std::chrono::seconds kSweepInterval{1};

    // Runs on the owner's thread with each complete request.
    using Dispatch = std::function<void(const std::shared_ptr<HubRequest>&)>;

    // A server listening on `address`:`port` (0: the system picks one), or
    // null when the address cannot be bound. `owner` is the object on whose
    // thread requests are dispatched (and the deadline swept); once it is
    // gone, requests are refused.
    static std::shared_ptr<HubServer> listen(const QHostAddress& address, quint16 port,
                                             std::shared_ptr<PairingGate> gate, QObject* owner, Dispatch dispatch);
    ~HubServer();

    // Answers every suspended request with a refusal and stops the daemon,
    // dropping the open connections. On the owner's thread.
    void close();
    // Gives the answer to a suspended request; false when it was answered already or the server closed.
    bool resume(HubRequest* request, unsigned int status, QByteArray reply);
    // Whether the request still waits for its answer (the server has not closed meanwhile).
    bool waiting(HubRequest* request);
    // Ages the connections still reading a request by one kSweepInterval and
    // shuts down those past kRequestDeadline. Called by the server's own timer.
    void sweep();

    MHD_Daemon* daemon = nullptr;
    QHostAddress address;
    quint16 port = 0;
    QPointer<QObject> owner;
    Dispatch dispatch;
    std::shared_ptr<PairingGate> gate;
    // The connections waiting for the owner's thread; a request is resumed once.
    std::mutex mutex;
    QSet<HubRequest*> suspended;
    // Body bytes held by all open requests together, so that many devices
    // sending large bodies at once cannot exhaust memory.
    std::atomic<qint64> buffered{0};
    std::vector<std::shared_ptr<HubRequest>> held;

    // Each open connection (under `mutex`): its socket, whether it is reading
    // a request, and how long the sweep has seen it reading this one.
    struct Connection {
        int socket = -1;
        bool reading = true;
        std::optional<std::chrono::milliseconds> age;
        bool shutDown = false;
    };
    std::unordered_map<MHD_Connection*, Connection> connections;
    std::unique_ptr<ui::UiTimer> sweeper;
};

}  // namespace hubdetail
}  // namespace fenmor
