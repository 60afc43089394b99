#include "frame_services/sync/hub_http_server.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "core/thread_handoff.h"
#include "frame_services/ui_thread/ui_timer.h"
#include "sync/sync_refusal.h"
#include "sync/sync_request_fields.h"

namespace fenmor::hubdetail {

QByteArray jsonBytes(const Json& value) { return QByteArray::fromStdString(value.dump()); }

namespace {

QByteArray errorBody(const char* code) { return jsonBytes(Json{{"error", code}}); }
QByteArray errorBody(SyncRefusal reason) { return jsonBytes(Json{{"error", toStd(syncRefusalCode(reason))}}); }

MHD_Result queue(MHD_Connection* connection, unsigned int status, const QByteArray& body) {
    MHD_Response* response = MHD_create_response_from_buffer(
        static_cast<size_t>(body.size()), const_cast<char*>(body.constData()), MHD_RESPMEM_MUST_COPY);
    if (!response) return MHD_NO;
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "application/json; charset=utf-8");
    const MHD_Result result = MHD_queue_response(connection, status, response);
    MHD_destroy_response(response);
    return result;
}

Route routeOf(const char* method, const char* url) {
    const QByteArray m(method);
    const QByteArray path(url);
    if (m == "GET" && path == "/hello") return Route::hello;
    if (m != "POST") return Route::notFound;
    if (path == "/pair") return Route::pair;
    if (path == "/sync") return Route::sync;
    if (path == "/attachment") return Route::attachment;
    return Route::notFound;
}

// A device's HTTP client commonly sends the last, short piece of a request
// body only once the bytes before it are acknowledged (Nagle's rule), and
// the kernel delays an acknowledgement by up to 40 ms in the hope of sending
// it with an answer: together a fixed wait of about 40 ms on a request that
// is otherwise read in two. Asking for quick acknowledgements after each read
// ends the wait; the kernel drops back to delaying them on its own, hence
// once per read.
void acknowledgePromptly(MHD_Connection* connection) {
    if (const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD)) {
        const int on = 1;
        ::setsockopt(info->connect_fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
    }
}

// Runs on libmicrohttpd's polling thread, inside access() below.
MHD_Result readRequest(HubServer* server, MHD_Connection* connection, const char* url, const char* method,
                       const char* uploadData, size_t* uploadSize, void** state) {
    acknowledgePromptly(connection);
    if (!*state) {
        auto request = std::make_shared<HubRequest>();
        request->route = routeOf(method, url);
        request->server = server->weak_from_this();
        *state = new std::shared_ptr<HubRequest>(request);
        {
            std::lock_guard lock(server->mutex);
            if (const auto it = server->connections.find(connection); it != server->connections.end()) {
                it->second.headersIn = true;
            }
        }
        if (request->route == Route::notFound) return queue(connection, MHD_HTTP_NOT_FOUND, errorBody("not_found"));
        if (request->route == Route::pair && !server->gate->open.load()) {
            return queue(connection, MHD_HTTP_BAD_REQUEST, errorBody(SyncRefusal::pairingExpired));
        }
        if (const char* length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Content-Length")) {
            bool ok = false;
            const qulonglong declared = QByteArray(length).toULongLong(&ok);
            if (!ok || declared > static_cast<qulonglong>(HubServer::kMaxBodyBytes)) {
                return queue(connection, MHD_HTTP_BAD_REQUEST, errorBody(SyncRefusal::syncRejected));
            }
        }
        return MHD_YES;
    }
    const std::shared_ptr<HubRequest> request = *static_cast<std::shared_ptr<HubRequest>*>(*state);
    {
        std::unique_lock lock(server->mutex);
        if (request->cutOff) return MHD_NO;
        if (request->answered) {
            lock.unlock();
            return queue(connection, request->status, request->reply);
        }
    }
    if (*uploadSize > 0) {
        if (!request->tooLarge) {
            const qint64 size = static_cast<qint64>(*uploadSize);
            if (request->body.size() + size > HubServer::kMaxBodyBytes ||
                server->buffered.fetch_add(size) + size > HubServer::kMaxBufferedBytes) {
                server->buffered.fetch_sub(size);
                server->buffered.fetch_sub(request->counted);
                request->counted = 0;
                request->tooLarge = true;
                request->body = QByteArray();
            } else {
                request->counted += size;
                request->body.append(uploadData, static_cast<qsizetype>(*uploadSize));
            }
        }
        *uploadSize = 0;
        if (!request->tooLarge && !request->fromTrusted &&
            request->body.size() > HubServer::kUnauthenticatedBodyBytes) {
            // Only its start is read to decide: the rest of a stranger's body
            // is never read, however long it says it is. libmicrohttpd
            // answers nothing once a body is being read, so the connection
            // is closed, as for a request past its deadline.
            if (request->route == Route::pair) return MHD_NO;
            const std::optional<syncrequest::EnvelopeHead> head = syncrequest::peekEnvelopeHead(request->body);
            if (!head || (request->senderAsked && !server->gate->trusts(head->deviceId))) return MHD_NO;
            if (server->gate->trusts(head->deviceId)) {
                request->fromTrusted = true;
            } else {
                // A device trusted since the gate was told, perhaps: the
                // owner's thread says, and the rest waits unread meanwhile.
                request->senderAsked = true;
                request->connection = connection;
                {
                    std::lock_guard lock(server->mutex);
                    server->held.push_back(request);
                    server->suspended.insert(request.get());
                    MHD_suspend_connection(connection);
                }
                const QPointer<QObject> owner = server->owner;
                const HubServer::Vouch vouch = server->vouch;
                const bool posted =
                    owner && QMetaObject::invokeMethod(owner.data(),
                                                       handedOver([owner, vouch, request, device = head->deviceId] {
                                                           const bool trusted = owner && vouch && vouch(device);
                                                           if (auto held = request->server.lock()) {
                                                               held->proceed(request.get(), trusted);
                                                           }
                                                       }),
                                                       Qt::QueuedConnection);
                if (!posted) server->proceed(request.get(), false);
            }
        }
        return MHD_YES;
    }
    if (request->tooLarge) return queue(connection, MHD_HTTP_BAD_REQUEST, errorBody(SyncRefusal::syncRejected));

    // Complete: hand it to the owner's thread and wait there for the answer.
    request->connection = connection;
    {
        // Suspended under the lock, so that close cannot resume it before it
        // is suspended; what may fail comes first, so that a request in
        // `suspended` is one that libmicrohttpd suspended.
        std::lock_guard lock(server->mutex);
        server->held.push_back(request);
        server->suspended.insert(request.get());
        if (const auto it = server->connections.find(connection); it != server->connections.end()) {
            it->second.reading = false;
        }
        MHD_suspend_connection(connection);
    }
    const QPointer<QObject> owner = server->owner;
    const HubServer::Dispatch dispatch = server->dispatch;
    const bool posted = owner && QMetaObject::invokeMethod(owner.data(), handedOver([owner, dispatch, request] {
                                                               if (owner) dispatch(request);
                                                           }),
                                                           Qt::QueuedConnection);
    if (!posted) {
        if (auto held = request->server.lock()) {
            held->resume(request.get(), MHD_HTTP_BAD_REQUEST, errorBody(SyncRefusal::syncRejected));
        }
    }
    return MHD_YES;
}

// The three callbacks below are called from libmicrohttpd's C code, which an
// exception must never reach: each catches everything. What can fail there is
// an allocation (or a lock), so the answer is the plainest one.

// A request whose reading failed: answered 500 with the catch-all refusal, or
// closed (MHD_NO) when not even that can be queued. A request already
// suspended is resumed with the same answer.
MHD_Result failedRequest(HubServer* server, MHD_Connection* connection, void** state) noexcept {
    try {
        const auto* held = static_cast<std::shared_ptr<HubRequest>*>(*state);
        if (held && *held) {
            bool suspended = false;
            {
                std::lock_guard lock(server->mutex);
                suspended = server->suspended.contains(held->get());
                if (!suspended) {
                    std::erase_if(server->held, [request = held->get()](const std::shared_ptr<HubRequest>& each) {
                        return each.get() == request;
                    });
                }
            }
            if (suspended) {
                server->resume(held->get(), MHD_HTTP_INTERNAL_SERVER_ERROR, errorBody(SyncRefusal::syncRejected));
                return MHD_YES;
            }
        }
        return queue(connection, MHD_HTTP_INTERNAL_SERVER_ERROR, errorBody(SyncRefusal::syncRejected));
    } catch (...) {
        return MHD_NO;
    }
}

MHD_Result access(void* cls, MHD_Connection* connection, const char* url, const char* method, const char*,
                  const char* uploadData, size_t* uploadSize, void** state) {
    auto* server = static_cast<HubServer*>(cls);
    try {
        return readRequest(server, connection, url, method, uploadData, uploadSize, state);
    } catch (...) {
        return failedRequest(server, connection, state);
    }
}

// The request on a connection ended (answered, refused or cut off); a next
// one on the same connection gets a deadline of its own.
void completed(void* cls, MHD_Connection* connection, void** state, MHD_RequestTerminationCode) {
    auto* server = static_cast<HubServer*>(cls);
    auto* held = static_cast<std::shared_ptr<HubRequest>*>(*state);
    if (held && *held) server->buffered.fetch_sub((*held)->counted);
    delete held;
    *state = nullptr;
    try {
        std::lock_guard lock(server->mutex);
        if (const auto it = server->connections.find(connection); it != server->connections.end()) {
            it->second.reading = true;
            it->second.headersIn = false;
            it->second.age.reset();
            it->second.readingSince = ++server->started;
            it->second.answeredBefore = true;
            // A newcomer kept over the limit may be waiting for this room,
            // or libmicrohttpd may have stopped taking new ones in.
            server->makeRoom();
        }
    } catch (...) {
        // The connection keeps the age of the request before; at worst the
        // sweep closes it early and the device opens another.
    }
}

// Called before libmicrohttpd closes the socket, so that the sweep never
// shuts down a socket number that was handed to another connection.
void notifyConnection(void* cls, MHD_Connection* connection, void**, MHD_ConnectionNotificationCode code) {
    auto* server = static_cast<HubServer*>(cls);
    try {
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
            const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
            std::lock_guard lock(server->mutex);
            HubServer::Connection& opened = server->connections[connection];
            opened.socket = info ? info->connect_fd : -1;
            opened.readingSince = ++server->started;
            opened.arrival = ++server->arrivals;
            server->makeRoom();
        } else {
            std::lock_guard lock(server->mutex);
            server->connections.erase(connection);
        }
    } catch (...) {
        // A connection the sweep does not know is closed by the idle time-out
        // alone; erase() itself does not fail.
    }
}

}  // namespace

std::shared_ptr<HubServer> HubServer::listen(const QHostAddress& address, quint16 port,
                                             std::shared_ptr<PairingGate> gate, QObject* owner, Dispatch dispatch,
                                             Vouch vouch) {
    auto server = std::make_shared<HubServer>();
    server->address = address;
    server->owner = owner;
    server->dispatch = std::move(dispatch);
    server->vouch = std::move(vouch);
    server->gate = std::move(gate);
    sockaddr_in socketAddress{};
    socketAddress.sin_family = AF_INET;
    socketAddress.sin_port = htons(port);
    socketAddress.sin_addr.s_addr = htonl(address.toIPv4Address());
    server->daemon = MHD_start_daemon(
        MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_POLL | MHD_ALLOW_SUSPEND_RESUME, port, nullptr, nullptr, &access,
        server.get(), MHD_OPTION_SOCK_ADDR, reinterpret_cast<sockaddr*>(&socketAddress), MHD_OPTION_NOTIFY_COMPLETED,
        &completed, server.get(), MHD_OPTION_NOTIFY_CONNECTION, &notifyConnection, server.get(),
        // Request headers live in the connection's memory pool.
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, kMaxHeaderBytes, MHD_OPTION_CONNECTION_LIMIT, kAcceptedConnections,
        MHD_OPTION_PER_IP_CONNECTION_LIMIT, kMaxConnectionsPerAddress,
        // An idle time-out: every byte received restarts it, hence the sweep. A
        // suspended connection (waiting for approval) does not time out.
        MHD_OPTION_CONNECTION_TIMEOUT, static_cast<unsigned int>(kIdleTimeout.count()), MHD_OPTION_END);
    if (!server->daemon) return nullptr;
    const MHD_DaemonInfo* info = MHD_get_daemon_info(server->daemon, MHD_DAEMON_INFO_BIND_PORT);
    server->port = info ? info->port : port;
    server->sweeper = std::make_unique<ui::UiTimer>();
    server->sweeper->setInterval(kSweepInterval);
    server->sweeper->setSingleShot(false);
    QObject::connect(server->sweeper.get(), &ui::UiTimer::timeout, server->sweeper.get(),
                     [raw = server.get()] { raw->sweep(); });
    server->sweeper->start();
    return server;
}

HubServer::~HubServer() = default;

void HubServer::sweep() {
    std::lock_guard lock(mutex);
    if (!daemon) return;
    for (auto& [connection, state] : connections) {
        if (!state.reading || state.shutDown) continue;
        // Seen for the first time in this request: its age counts from here,
        // so a connection is never cut before its full deadline.
        state.age = state.age ? *state.age + kSweepInterval : std::chrono::milliseconds(0);
        const auto deadline = state.headersIn ? kRequestDeadline : kHeaderDeadline;
        if (*state.age >= deadline && state.socket >= 0) {
            ::shutdown(state.socket, SHUT_RDWR);
            state.shutDown = true;
        }
    }
}

void HubServer::makeRoom() {
    std::size_t open = 0;
    for (const auto& [connection, state] : connections) open += !state.shutDown;
    while (open > kMaxConnections) {
        // Idle after an answer: its client opens another when it has more to ask.
        const auto idle = [](const Connection& state) { return state.answeredBefore && !state.headersIn; };
        Connection* chosen = nullptr;
        for (auto& [connection, state] : connections) {
            if (state.shutDown || !state.reading || state.socket < 0) continue;
            if (!state.answeredBefore && arrivals - state.arrival < kNewcomerGrace) continue;
            if (!chosen || (idle(state) && !idle(*chosen)) ||
                (idle(state) == idle(*chosen) && state.readingSince < chosen->readingSince)) {
                chosen = &state;
            }
        }
        if (!chosen) return;
        // libmicrohttpd's thread sees the end on its next poll and closes it as
        // any connection the other side ended.
        ::shutdown(chosen->socket, SHUT_RDWR);
        chosen->shutDown = true;
        --open;
    }
}

bool HubServer::resume(HubRequest* request, unsigned int status, QByteArray reply) {
    std::lock_guard lock(mutex);
    if (!daemon || !suspended.remove(request)) return false;
    request->status = status;
    request->reply = std::move(reply);
    request->answered = true;
    MHD_resume_connection(request->connection);
    std::erase_if(held, [request](const std::shared_ptr<HubRequest>& each) { return each.get() == request; });
    return true;
}

bool HubServer::proceed(HubRequest* request, bool trusted) {
    std::lock_guard lock(mutex);
    if (!daemon || !suspended.remove(request)) return false;
    if (trusted) {
        request->fromTrusted = true;
    } else {
        // Closed, however much of the body is still to come.
        request->cutOff = true;
        if (const auto it = connections.find(request->connection); it != connections.end() && it->second.socket >= 0) {
            ::shutdown(it->second.socket, SHUT_RDWR);
            it->second.shutDown = true;
        }
    }
    MHD_resume_connection(request->connection);
    std::erase_if(held, [request](const std::shared_ptr<HubRequest>& each) { return each.get() == request; });
    return true;
}

bool HubServer::waiting(HubRequest* request) {
    std::lock_guard lock(mutex);
    return daemon && suspended.contains(request);
}

void HubServer::close() {
    sweeper.reset();
    MHD_Daemon* closing = nullptr;
    {
        std::lock_guard lock(mutex);
        // A daemon may not stop while connections are suspended: answer them first.
        for (HubRequest* request : std::as_const(suspended)) {
            request->status = MHD_HTTP_BAD_REQUEST;
            request->reply = errorBody(SyncRefusal::syncRejected);
            request->answered = true;
            MHD_resume_connection(request->connection);
        }
        suspended.clear();
        held.clear();
        closing = daemon;
        daemon = nullptr;
    }
    if (closing) MHD_stop_daemon(closing);
}

}  // namespace fenmor::hubdetail
