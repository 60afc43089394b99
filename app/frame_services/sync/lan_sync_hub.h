#pragma once
// The server side of device sync: this desktop is always the hub. It listens
// for HTTP on a private IPv4 address of this computer and on 127.0.0.1 and
// serves "/hello", "/pair", "/sync" and "/attachment" (docs/sync-protocol.md).
//
// The HTTP transport (hub_http_server.h) reads each request on
// libmicrohttpd's polling thread under its limits (connections per address,
// a deadline for the whole request, header and body sizes), then suspends the
// connection and hands the complete request to the UI thread, where the
// repository lives. The answer goes back by resuming the connection; a
// pairing request stays suspended while the user decides.
//
// This class holds the hub's life (addresses, announcement, the pairing
// session) and routes each request to its handler: "/pair" in
// hub_pairing_handler.cpp, "/sync" in hub_sync_handler.cpp and "/attachment"
// in hub_attachment_handler.cpp, the last two behind the one authenticated
// step in hub_sealed_request.cpp. A refusal's wire code comes from the reason
// the failure carries (sync/sync_refusal.h).

#include <QFuture>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QThreadPool>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "core/clock.h"
#include "core/json.h"
#include "frame_services/sync/hub_interface.h"
#include "repositories/ui_ledger.h"
#include "sync/pairing_session.h"
#include "sync/sync_protocol.h"

class QUdpSocket;

namespace fenmor {

class SecurePeerSecretStore;
class SyncService;
struct SyncPeer;
namespace ui {
class UiTimer;
}
namespace hubdetail {
struct AttachmentExchange;
class BusyDevice;
struct HubRequest;
struct HubServer;
struct PairingGate;
struct SyncExchange;
}  // namespace hubdetail

class LanSyncHub : public QObject {
    Q_OBJECT
public:
    static constexpr int kApprovalTimeoutMs = 60000;

    // Where the hub listens. The product lists the computer's interfaces;
    // tests hand in loopback addresses and port 0 (the system picks one).
    struct Network {
        // The usable interfaces, already ranked (see hubinterfaces::usable).
        std::function<QList<HubInterface>()> interfaces;
        quint16 port = syncprotocol::kHubPort;
        bool loopbackServer = true;
        // Where the announcement goes; a null address sends none. Only the
        // product's network names the broadcast address.
        QHostAddress announceAddress;
        quint16 announcePort = syncprotocol::kAnnouncementPort;
    };
    static Network systemNetwork();

    // What the handlers read or write of the sync tables they ask `sync`.
    LanSyncHub(SyncService& sync, UiLedger repository, SecurePeerSecretStore& secrets, Network network,
               const Clock& clock = SystemClock::instance(), QObject* parent = nullptr);
    ~LanSyncHub() override;

    // Binds the first candidate address that binds; nothing when started.
    // StateError "No local network address is available" without a candidate.
    void start();
    // Closes both servers, ends the pairing session and any waiting approval.
    void stop();
    bool isStarted() const;

    // Checks that the hub still holds a usable address and moves it when the
    // computer changed networks (or, with `force`, when the first candidate
    // changed); then announces. A failed rebind keeps the old server and is
    // raised only with `force`.
    void refreshNetworkAddress(bool force = false);
    // The user's choice of interface, taken at once and stored in
    // "sync_hub_interface" through the ledger writer (the future tells when
    // that is written, or why it could not be); StateError "Selected network
    // interface is unavailable" for a name not in use.
    QFuture<void> selectInterface(const QString& name);
    // Sends one announcement datagram (nothing while stopped).
    void announce();
    // The announcement's JSON object.
    Json announcement() const;

    // A new live pairing session, replacing any earlier one.
    const PairingSession& beginPairing();

    PendingPairing* pendingApproval() const { return pendingApproval_.get(); }
    const PairingSession* activeSession() const { return activeSession_.get(); }
    const std::optional<QString>& endpoint() const { return endpoint_; }
    const std::optional<QString>& interfaceName() const { return interfaceName_; }
    quint16 port() const;

    // Told after every served "/sync": the device and whether anything moved.
    std::function<void(const QString& deviceId, bool changed)> onPeerSynced;
    // Told after a "/sync" of a trusted device was refused once its seal
    // opened under the device's secret (a stranger's request never is): the
    // device and the failure, which carries the refusal's reason and any
    // record it names.
    std::function<void(const QString& deviceId, const std::exception& error)> onPeerRefused;

    // The "/hello" reply.
    Json hello() const;

signals:
    void pendingApprovalChanged();
    // An approved pairing failed because the secure store could not keep the
    // device's secret; the device was told the pairing failed.
    void peerSecretNotStored();
    // A device was paired: trusted in the ledger and sent its secret.
    void peerPaired(const QString& deviceId);

private:
    using Request = std::shared_ptr<hubdetail::HubRequest>;

    std::shared_ptr<hubdetail::HubServer> bind(const QList<QHostAddress>& addresses, quint16 port);
    void dispatch(const Request& request);
    void answer(const Request& request, int status, const Json& body);
    void fail(const Request& request, const std::exception& error);
    void pair(const Request& request);
    void finishPairing(const Request& request, const std::shared_ptr<PairingSession>& session,
                       const QByteArray& pairKey, const QString& deviceId, const QString& deviceName,
                       const QString& platform, bool approved);
    void sync(const Request& request);
    void attachment(const Request& request);

    // The step "/sync" and "/attachment" share (hub_sealed_request.cpp): on
    // the UI thread only the body's device id and counter are read, the
    // device's secret is read, and the device must be trusted with a counter
    // above its last; then on the pool the whole body is read, the seal must
    // open under `context`, the protocol and schema are checked and
    // `prepare` (if any) reads what the route needs of the opened message.
    // Back on the UI thread the device is marked busy (`busyText` when it
    // already is) and its row read again, and `handle` runs; any failure on
    // the way is the device's answer.
    struct SealedRequest;
    using SealedContext = QString (*)(const QString& deviceId, const QString& hubId, qint64 counter);
    void openSealedRequest(const Request& request, SealedContext context, const char* busyText,
                           std::function<void(SealedRequest&)> prepare, std::function<void(SealedRequest&)> handle);
    // Tells the transport which devices may send a body past the small part
    // a stranger may send.
    void refreshTrustedDevices();
    // Hears back from `work` (on the sync worker or the pool) on the UI thread
    // (hub_handlers.h): `step(done, busy)` runs while the hub lives and the
    // request still waits; any failure in it is the device's answer. The
    // device stays busy until then, and past it through what `step` keeps of
    // `busy`.
    template <typename T, typename Step>
    void whenStillWaiting(const Request& request, QFuture<T> work, std::shared_ptr<hubdetail::BusyDevice> busy,
                          Step step);
    // The steps of "/sync" after its authentication (hub_sync_handler.cpp),
    // each once the one before reported back.
    void applyAndSeal(const Request& request, SealedRequest& sealed);
    void storeCounters(const Request& request, const hubdetail::SyncExchange& exchange,
                       std::shared_ptr<hubdetail::BusyDevice> busy);
    void answerExchange(const Request& request, const hubdetail::SyncExchange& exchange);
    // The steps of "/attachment" after its authentication
    // (hub_attachment_handler.cpp): the action's own, then the answer (the
    // reply sealed, the device answered once its counters are stored).
    void attachmentHas(const Request& request, const Json& inner, const hubdetail::AttachmentExchange& exchange,
                       std::shared_ptr<hubdetail::BusyDevice> busy);
    void attachmentUpload(const Request& request, const Json& inner, const hubdetail::AttachmentExchange& exchange,
                          std::shared_ptr<hubdetail::BusyDevice> busy);
    void attachmentDownload(const Request& request, const Json& inner, const hubdetail::AttachmentExchange& exchange,
                            std::shared_ptr<hubdetail::BusyDevice> busy);
    void answerAttachment(const Request& request, const hubdetail::AttachmentExchange& exchange, const Json& reply,
                          std::shared_ptr<hubdetail::BusyDevice> busy);
    void clearPendingApproval(bool reject);
    void publishSession();
    QList<HubInterface> usableInterfaces() const;
    QList<QHostAddress> candidates() const;
    std::optional<QString> interfaceNameOf(const QHostAddress& address) const;

    // The trusted device's row when a secret was found for it and `counter`
    // is above the last one it used; else "Device authentication failed".
    SyncPeer authenticatedPeer(const QString& deviceId, bool hasSecret, qint64 counter) const;

    SyncService& sync_;
    UiLedger repository_;
    SecurePeerSecretStore& secrets_;
    Network network_;
    const Clock& clock_;

    // Where requests are read and opened: threads of their own, so that
    // many large requests at once wait for each other, not for the pool's
    // other work, and the window waits for none of them.
    std::unique_ptr<QThreadPool> openers_;
    std::shared_ptr<hubdetail::HubServer> mainServer_;
    std::shared_ptr<hubdetail::HubServer> loopbackServer_;
    std::optional<QString> endpoint_;
    std::optional<QString> interfaceName_;
    std::shared_ptr<PairingSession> activeSession_;
    std::shared_ptr<PendingPairing> pendingApproval_;
    std::unique_ptr<ui::UiTimer> approvalTimer_;
    std::unique_ptr<ui::UiTimer> refreshTimer_;
    std::unique_ptr<QUdpSocket> announcer_;
    bool refreshing_ = false;
    QSet<QString> activeDevices_;
    std::shared_ptr<hubdetail::PairingGate> gate_;
};

}  // namespace fenmor
