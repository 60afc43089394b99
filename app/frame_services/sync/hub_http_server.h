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
//   when a new connection finds the table full, one is closed to make room,
//   so that hosts that open connections and send little cannot keep a device
//   out: first one that was answered and waits for a next request (the one
//   idle longest), else the one that has waited longest for its first
//   request, but never one of the last kNewcomerGrace connections to come
//   in, which may still be sending theirs. A connection that holds a
//   complete request is never closed. When none can be, the table runs over
//   until kAcceptedConnections, past which new connections wait in the
//   system's queue until an answered one makes room;
// - headers of at most kMaxHeaderBytes; bodies of at most kMaxBodyBytes,
//   refused by their declared length before they are read, and all bodies
//   being read at once at most kMaxBufferedBytes;
// - what no trusted device sends, at most kUnauthenticatedBodyBytes: a
//   pairing body whole, and a "/sync" or "/attachment" body unless its start
//   names a trusted device; past it the connection is closed and the rest is
//   never read (the owner's thread authenticates the request in full either way);
// - a request's headers must be in within kHeaderDeadline, and the whole
//   request (headers and body) within kRequestDeadline, of the connection's
//   start or of the end of the request before it on the same connection,
//   however steadily its bytes trickle in; a connection that is silent for
//   kIdleTimeout closes sooner. A request handed over (waiting for its
//   answer, or for the user's approval of a pairing) is not timed.
// The deadline is kept by a sweep on the owner's thread every kSweepInterval,
// which shuts down the sockets of late connections; libmicrohttpd's thread
// then closes them as any connection the other side ended.

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <atomic>
#include <chrono>
#include <cstdint>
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
// pairing request may still be read (the owner tests the session again in
// full), and the devices whose "/sync" and "/attachment" bodies may be read
// past kUnauthenticatedBodyBytes (the owner authenticates each request in full).
struct PairingGate {
    std::atomic<bool> open{false};

    void setTrusted(QSet<QString> devices) {
        std::lock_guard lock(mutex_);
        trusted_ = std::move(devices);
    }
    bool trusts(const QString& device) const {
        std::lock_guard lock(mutex_);
        return trusted_.contains(device);
    }

private:
    mutable std::mutex mutex_;
    QSet<QString> trusted_;
};

struct HubServer;

struct HubRequest {
    Route route = Route::notFound;
    QByteArray body;
    bool tooLarge = false;
    // Its body's start named a trusted device: the rest may be read.
    bool fromTrusted = false;
    // The owner's thread was asked whether the device its start names is
    // trusted; it is not: the connection closes (under the server's mutex).
    bool senderAsked = false;
    bool cutOff = false;
    // Bytes of this body counted in the server's budget.
    qint64 counted = 0;
    MHD_Connection* connection = nullptr;
    std::weak_ptr<HubServer> server;
    // Set by the owner's thread once the body's seal opened under the
    // secret of the device it names: from then on a refusal is that
    // device's own.
    std::optional<QString> sealedBy;
    // Set by the owner's thread before it resumes the connection.
    bool answered = false;
    unsigned int status = 0;
    QByteArray reply;
};

QByteArray jsonBytes(const Json& value);

struct HubServer : std::enable_shared_from_this<HubServer> {
    static constexpr unsigned int kMaxConnections = 96;
    // What libmicrohttpd itself accepts: room above kMaxConnections for the
    // newcomers that make the table overflow, for the connections shut down
    // to make room until libmicrohttpd has closed them, and for newcomers
    // kept while the rest of the table holds complete requests.
    static constexpr unsigned int kAcceptedConnections = 2 * kMaxConnections;
    // A connection is not closed to make room before this many others have
    // come in after it: a device sends its request as soon as it is
    // connected, but the polling thread reads it only on its next round,
    // after it has taken in the next newcomer.
    static constexpr std::uint64_t kNewcomerGrace = kMaxConnections / 4;
    // A phone's HTTP client opens one or two connections at a time; a few
    // more leave room for a connection still closing.
    static constexpr unsigned int kMaxConnectionsPerAddress = 8;
    static constexpr std::size_t kMaxHeaderBytes = 16 * 1024;
    static constexpr qint64 kMaxBodyBytes = 8388608;
    // A pairing request, or the envelope's device id and counter, take a few hundred bytes.
    static constexpr qint64 kUnauthenticatedBodyBytes = 16 * 1024;
    static constexpr qint64 kMaxBufferedBytes = 64 * 1024 * 1024;
    static constexpr std::chrono::seconds kIdleTimeout{20};
    // A device sends its headers at once, in one packet.
    static constexpr std::chrono::seconds kHeaderDeadline{5};
    // Long enough for the largest body over a slow wireless network.
    static constexpr std::chrono::seconds kRequestDeadline{30};
    static constexpr std::chrono::seconds kSweepInterval{1};

    // Runs on the owner's thread with each complete request.
    using Dispatch = std::function<void(const std::shared_ptr<HubRequest>&)>;
    // Runs on the owner's thread for a body past kUnauthenticatedBodyBytes
    // whose start names a device the gate does not know as trusted (one
    // trusted since the gate was last told): whether it is now.
    using Vouch = std::function<bool(const QString& deviceId)>;

    // A server listening on `address`:`port` (0: the system picks one), or
    // null when the address cannot be bound. `owner` is the object on whose
    // thread requests are dispatched (and the deadline swept); once it is
    // gone, requests are refused.
    static std::shared_ptr<HubServer> listen(const QHostAddress& address, quint16 port,
                                             std::shared_ptr<PairingGate> gate, QObject* owner, Dispatch dispatch,
                                             Vouch vouch = nullptr);
    ~HubServer();

    // Answers every suspended request with a refusal and stops the daemon,
    // dropping the open connections. On the owner's thread.
    void close();
    // Gives the answer to a suspended request; false when it was answered already or the server closed.
    bool resume(HubRequest* request, unsigned int status, QByteArray reply);
    // Whether the request still waits for its answer (the server has not closed meanwhile).
    bool waiting(HubRequest* request);
    // Goes on reading a request suspended for the owner's word on its sender,
    // or closes its connection; false when it was answered already or the server closed.
    bool proceed(HubRequest* request, bool trusted);
    // Ages the connections still reading a request by one kSweepInterval and
    // shuts down those past kHeaderDeadline without their headers, or past
    // kRequestDeadline. Called by the server's own timer.
    void sweep();

    MHD_Daemon* daemon = nullptr;
    QHostAddress address;
    quint16 port = 0;
    QPointer<QObject> owner;
    Dispatch dispatch;
    Vouch vouch;
    std::shared_ptr<PairingGate> gate;
    // The connections waiting for the owner's thread; a request is resumed once.
    std::mutex mutex;
    QSet<HubRequest*> suspended;
    // Body bytes held by all open requests together, so that many devices
    // sending large bodies at once cannot exhaust memory.
    std::atomic<qint64> buffered{0};
    std::vector<std::shared_ptr<HubRequest>> held;

    // Each open connection (under `mutex`): its socket, whether it is reading
    // a request and has its headers, how long the sweep has seen it reading
    // this one, when (in the order of `started`) it began to, whether a
    // request of it was answered, and its place among the connections that
    // came in (in the order of `arrivals`).
    struct Connection {
        int socket = -1;
        bool reading = true;
        bool headersIn = false;
        std::optional<std::chrono::milliseconds> age;
        std::uint64_t readingSince = 0;
        bool answeredBefore = false;
        std::uint64_t arrival = 0;
        bool shutDown = false;
    };
    std::unordered_map<MHD_Connection*, Connection> connections;
    std::uint64_t started = 0;
    std::uint64_t arrivals = 0;
    // Under `mutex`: while the table holds more than kMaxConnections, shuts
    // down connections as the header says, as long as one may be.
    void makeRoom();
    std::unique_ptr<ui::UiTimer> sweeper;
};

}  // namespace hubdetail
}  // namespace fenmor
