// The one authenticated step before "/sync" and "/attachment" are handled.

#include "core/errors/sync_refused.h"
#include "core/worker.h"
#include "frame_services/sync/hub_handlers.h"
#include "frame_services/sync/hub_http_server.h"
#include "frame_services/sync/secure_peer_secret_store.h"
#include "sync/sync_crypto.h"
#include "sync/sync_engine.h"
#include "sync/sync_request_fields.h"
#include "sync/sync_service.h"

namespace fenmor {

using syncrequest::integerField;
using syncrequest::readJson;
using syncrequest::requireCompatible;
using syncrequest::textField;

SyncPeer LanSyncHub::authenticatedPeer(const QString& deviceId, bool hasSecret, qint64 counter) const {
    std::optional<SyncPeer> row = sync_.trustedPeer(deviceId);
    if (!row || !hasSecret || row->receiveCounter >= counter) {
        throw SyncRefused<StateError>(SyncRefusal::authRejected, QStringLiteral("Device authentication failed"));
    }
    return *row;
}

void LanSyncHub::openSealedRequest(const Request& request, SealedContext context, const char* busyText,
                                   std::function<void(SealedRequest&)> prepare,
                                   std::function<void(SealedRequest&)> handle) {
    // Whoever sent it, only its sender and counter are read here: the rest
    // waits until the device is known to be trusted.
    const syncrequest::EnvelopeHead head = syncrequest::readEnvelopeHead(request->body);
    QPointer<LanSyncHub> self(this);
    secrets_.read(head.deviceId)
        .then(this, [self, request, head, context, busyText, prepare = std::move(prepare),
                     handle = std::move(handle)](QFuture<std::optional<QByteArray>> read) mutable {
            if (!self) return;
            LanSyncHub& hub = *self;
            try {
                const std::optional<QByteArray> secret = read.result();
                // Authenticated before the device is marked busy, so a stranger cannot block a paired device.
                hub.authenticatedPeer(head.deviceId, secret.has_value(), head.counter);
                SealedRequest opening;
                opening.deviceId = head.deviceId;
                opening.counter = head.counter;
                opening.hubId = hub.sync_.engine().deviceId();
                opening.secret = *secret;
                // Reading the body, opening the seal and reading the batch take
                // time in proportion to its size: never the window's.
                QFuture<SealedRequest> opened =
                    runOnWorker(hub.openers_.get(), [opening = std::move(opening), body = request->body, context,
                                                     prepare = std::move(prepare)]() mutable {
                        const Json envelope = readJson(body);
                        if (textField(envelope, "device_id") != opening.deviceId ||
                            integerField(envelope, "counter") != opening.counter) {
                            throw FormatError(QStringLiteral("Invalid sync request"));
                        }
                        opening.inner = SyncCrypto::open(textField(envelope, "ciphertext"), opening.secret,
                                                         context(opening.deviceId, opening.hubId, opening.counter));
                        // Sealed by the device itself: what refuses it now is
                        // the device's own refusal, told apart on the UI thread.
                        try {
                            requireCompatible(opening.inner);
                            if (prepare) prepare(opening);
                        } catch (const std::exception&) {
                            opening.refusal = std::current_exception();
                        }
                        return opening;
                    });
                ui::whenDone(&hub, std::move(opened),
                             [self, request, busyText, handle = std::move(handle)](QFuture<SealedRequest> done) {
                                 if (!self) return;
                                 LanSyncHub& hub = *self;
                                 // Stopped meanwhile: the device was told the request failed.
                                 const auto server = request->server.lock();
                                 if (!server || !server->waiting(request.get())) return;
                                 try {
                                     SealedRequest sealed = done.result();
                                     request->sealedBy = sealed.deviceId;
                                     if (sealed.refusal) std::rethrow_exception(sealed.refusal);
                                     sealed.busy = std::make_shared<hubdetail::BusyDevice>(&hub, hub.activeDevices_,
                                                                                           sealed.deviceId, busyText);
                                     // Read again: another request of the device may have used the counter meanwhile.
                                     sealed.peer = hub.authenticatedPeer(sealed.deviceId, true, sealed.counter);
                                     handle(sealed);
                                 } catch (const std::exception& error) {
                                     hub.fail(request, error);
                                 }
                             });
            } catch (const std::exception& error) {
                hub.fail(request, error);
            }
        });
}

void LanSyncHub::refreshTrustedDevices() {
    QSet<QString> trusted;
    for (const SyncPeer& peer : sync_.trustedPeersNewestFirst()) trusted.insert(peer.deviceId);
    gate_->setTrusted(std::move(trusted));
}

}  // namespace fenmor
