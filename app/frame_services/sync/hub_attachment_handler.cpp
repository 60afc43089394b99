// "/attachment": a trusted device asks which files the hub lacks, uploads
// them chunk by chunk, or downloads the hub's, each request sealed.

#include <microhttpd.h>

#include "frame_services/sync/hub_handlers.h"
#include "frame_services/sync/hub_http_server.h"
#include "repositories/finance_repository.h"
#include "sync/sync_attachment_store.h"
#include "sync/sync_crypto.h"
#include "sync/sync_engine.h"
#include "sync/sync_protocol.h"
#include "sync/sync_request_fields.h"

namespace fenmor {

using syncrequest::boolField;
using syncrequest::descriptorField;
using syncrequest::integerField;
using syncrequest::textField;

void LanSyncHub::attachment(const Request& request) {
    QPointer<LanSyncHub> self(this);
    openSealedRequest(
        request, syncprotocol::attachmentRequestContext, "Another sync request is active",
        [self, request](SealedRequest& sealed) {
            LanSyncHub& hub = *self;
            const Json& inner = sealed.inner;
            const SyncPeer& row = sealed.peer;
            const QString& deviceId = sealed.deviceId;
            const qint64 counter = sealed.counter;
            const QString& hubId = sealed.hubId;
            const QByteArray& secret = sealed.secret;
            SyncAttachmentStore& store = hub.engine_.attachments();
            Json reply = Json::object();
            reply["protocol"] = syncprotocol::kProtocolVersion;
            reply["schema"] = syncprotocol::kSchemaVersion;
            const QString action = textField(inner, "action");
            if (action == QLatin1String("has")) {
                const auto list = inner.find("descriptors");
                if (list == inner.end() || !list->is_array()) throw FormatError(QStringLiteral("Invalid sync request"));
                if (list->size() > 1000) throw FormatError(QStringLiteral("Too many attachments"));
                Json missing = Json::array();
                for (const Json& each : *list) {
                    if (!each.is_string()) throw FormatError(QStringLiteral("Invalid attachment"));
                    const auto descriptor = SyncAttachmentDescriptor::parse(fromStd(each.get<std::string>()));
                    if (!descriptor) throw FormatError(QStringLiteral("Invalid attachment"));
                    if (!store.has(*descriptor)) missing.push_back(each);
                }
                reply["missing"] = std::move(missing);
            } else if (action == QLatin1String("upload")) {
                const SyncAttachmentDescriptor descriptor = descriptorField(inner);
                const qint64 offset = integerField(inner, "offset");
                const auto bytes = QByteArray::fromBase64Encoding(textField(inner, "bytes").toLatin1(),
                                                                  QByteArray::AbortOnBase64DecodingErrors);
                if (!bytes) throw FormatError(QStringLiteral("Invalid attachment chunk"));
                store.writeChunk(descriptor, offset, *bytes, boolField(inner, "last"));
                reply["stored"] = true;
            } else if (action == QLatin1String("download")) {
                const SyncAttachmentDescriptor descriptor = descriptorField(inner);
                const qint64 offset = integerField(inner, "offset");
                const QByteArray chunk = store.readChunk(descriptor, offset);
                reply["bytes"] = chunk.toBase64().toStdString();
                reply["last"] = offset + chunk.size() == descriptor.size;
            } else {
                throw FormatError(QStringLiteral("Unknown attachment action"));
            }
            const qint64 replyCounter = row.sendCounter + 1;
            const QString ciphertext =
                SyncCrypto::seal(reply, secret, syncprotocol::attachmentResponseContext(hubId, deviceId, replyCounter));
            SyncPeerStore(hub.repository_.database())
                .recordSeen(deviceId, counter, replyCounter, hub.clock_.now().toIsoTextMillis());
            hub.answer(request, MHD_HTTP_OK, Json{{"counter", replyCounter}, {"ciphertext", toStd(ciphertext)}});
        });
}

}  // namespace fenmor
