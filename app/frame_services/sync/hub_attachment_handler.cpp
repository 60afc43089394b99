// "/attachment": a trusted device asks which files the hub lacks, uploads
// them chunk by chunk, or downloads the hub's, each request sealed.
//
// Every step reads or writes at most one chunk on the UI thread. The last
// chunk of an upload is checked against its SHA-256, which reads the whole
// file, then published and recorded in the index, and a "has" looks up to a
// thousand files: those run on the sync worker, on its own connection, as
// do the device's counters after every request; the device is answered once
// they are done.

#include <microhttpd.h>

#include "frame_services/sync/hub_handlers.h"
#include "sync/sync_attachment_store.h"
#include "sync/sync_crypto.h"
#include "sync/sync_engine.h"
#include "sync/sync_protocol.h"
#include "sync/sync_request_fields.h"
#include "sync/sync_service.h"

namespace fenmor {

using syncrequest::boolField;
using syncrequest::descriptorField;
using syncrequest::integerField;
using syncrequest::textField;

void LanSyncHub::attachment(const Request& request) {
    QPointer<LanSyncHub> self(this);
    openSealedRequest(
        request, syncprotocol::attachmentRequestContext, "Another sync request is active", nullptr,
        [self, request](SealedRequest& sealed) {
            LanSyncHub& hub = *self;
            const Json& inner = sealed.inner;
            const SyncPeer& row = sealed.peer;
            const QString& deviceId = sealed.deviceId;
            const qint64 counter = sealed.counter;
            const QString& hubId = sealed.hubId;
            const QByteArray& secret = sealed.secret;
            SyncAttachmentChunks store = hub.sync_.attachments();
            using Busy = std::shared_ptr<hubdetail::BusyDevice>;
            // Seals the reply and has the sync worker write the device's
            // counters, on the connection that publishes received files, so
            // that the UI thread waits for no sync of the file; the device
            // is answered, and let go, once they are stored.
            const auto respond = [self, request, deviceId, counter, hubId, secret, replyCounter = row.sendCounter + 1](
                                     const Json& reply, Busy busy) {
                LanSyncHub& hub = *self;
                const QString ciphertext = SyncCrypto::seal(
                    reply, secret, syncprotocol::attachmentResponseContext(hubId, deviceId, replyCounter));
                const QString now = hub.clock_.now().toIsoTextMillis();
                QFuture<void> stored = hub.sync_.recordSeenAsync(deviceId, counter, replyCounter, now);
                hub.whenStillWaiting(request, stored, std::move(busy),
                                     [self, request, replyCounter, ciphertext](QFuture<void> written, Busy&) {
                                         written.waitForFinished();
                                         self->answer(
                                             request, MHD_HTTP_OK,
                                             Json{{"counter", replyCounter}, {"ciphertext", toStd(ciphertext)}});
                                     });
            };
            // Answers once `work` on the sync worker is done, with the reply
            // `complete` makes of its result. The device stays busy until then.
            const auto afterWorker = [self, request, respond](auto work, Busy busy, auto complete) {
                self->whenStillWaiting(
                    request, work, std::move(busy),
                    [respond, complete](auto done, Busy& held) mutable { respond(complete(done), held); });
            };
            Json reply = Json::object();
            reply["protocol"] = syncprotocol::kProtocolVersion;
            reply["schema"] = syncprotocol::kSchemaVersion;
            const QString action = textField(inner, "action");
            if (action == QLatin1String("has")) {
                const auto list = inner.find("descriptors");
                if (list == inner.end() || !list->is_array()) throw FormatError(QStringLiteral("Invalid sync request"));
                if (list->size() > 1000) throw FormatError(QStringLiteral("Too many attachments"));
                // Up to 1000 descriptors, each parsed and looked up in the
                // index and on disk: tens of milliseconds, on the worker.
                QFuture<Json> looked = hub.sync_.missingAttachmentsAsync(*list);
                afterWorker(looked, sealed.busy, [reply](QFuture<Json> done) mutable {
                    reply["missing"] = done.result();
                    return reply;
                });
                return;
            } else if (action == QLatin1String("upload")) {
                const SyncAttachmentDescriptor descriptor = descriptorField(inner);
                const qint64 offset = integerField(inner, "offset");
                const auto bytes = QByteArray::fromBase64Encoding(textField(inner, "bytes").toLatin1(),
                                                                  QByteArray::AbortOnBase64DecodingErrors);
                if (!bytes) throw FormatError(QStringLiteral("Invalid attachment chunk"));
                const bool last = boolField(inner, "last");
                store.appendChunk(descriptor, offset, *bytes, last);
                reply["stored"] = true;
                if (last) {
                    QFuture<void> published = hub.sync_.publishReceivedAttachmentAsync(descriptor);
                    afterWorker(published, sealed.busy, [reply](QFuture<void> done) {
                        done.waitForFinished();
                        return reply;
                    });
                    return;
                }
            } else if (action == QLatin1String("download")) {
                const SyncAttachmentDescriptor descriptor = descriptorField(inner);
                const qint64 offset = integerField(inner, "offset");
                const QByteArray chunk = store.readChunk(descriptor, offset);
                reply["bytes"] = chunk.toBase64().toStdString();
                reply["last"] = offset + chunk.size() == descriptor.size;
            } else {
                throw FormatError(QStringLiteral("Unknown attachment action"));
            }
            respond(reply, sealed.busy);
        });
}

}  // namespace fenmor
