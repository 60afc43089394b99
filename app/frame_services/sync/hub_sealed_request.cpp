// The one authenticated step before "/sync" and "/attachment" are handled.

#include "frame_services/sync/hub_handlers.h"
#include "frame_services/sync/hub_http_server.h"
#include "frame_services/sync/secure_peer_secret_store.h"
#include "sync/sync_crypto.h"
#include "sync/sync_engine.h"
#include "sync/sync_refusal.h"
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
                                   std::function<void(SealedRequest&)> handle) {
    const Json body = readJson(request->body);
    const QString deviceId = textField(body, "device_id");
    const qint64 counter = integerField(body, "counter");
    const QString ciphertext = textField(body, "ciphertext");
    QPointer<LanSyncHub> self(this);
    secrets_.read(deviceId).then(this, [self, request, deviceId, counter, ciphertext, context, busyText,
                                        handle = std::move(handle)](QFuture<std::optional<QByteArray>> read) {
        if (!self) return;
        LanSyncHub& hub = *self;
        try {
            const std::optional<QByteArray> secret = read.result();
            // Authenticated before the device is marked busy, so a stranger cannot block a paired device.
            hub.authenticatedPeer(deviceId, secret.has_value(), counter);
            SealedRequest sealed;
            sealed.deviceId = deviceId;
            sealed.counter = counter;
            sealed.hubId = hub.sync_.engine().deviceId();
            sealed.secret = *secret;
            sealed.inner = SyncCrypto::open(ciphertext, sealed.secret, context(deviceId, sealed.hubId, counter));
            sealed.busy = std::make_shared<hubdetail::BusyDevice>(&hub, hub.activeDevices_, deviceId, busyText);
            // Read again: another request of the device may have used the counter meanwhile.
            sealed.peer = hub.authenticatedPeer(deviceId, true, counter);
            requireCompatible(sealed.inner);
            handle(sealed);
        } catch (const std::exception& error) {
            hub.fail(request, error);
        }
    });
}

}  // namespace fenmor
