// "/attachment": a trusted device asks which files the hub lacks, uploads
// them chunk by chunk, or downloads the hub's, each request sealed.
//
// The steps, once the request is authenticated and opened
// (openSealedRequest): the action's own, "has" (attachmentHas), "upload"
// (attachmentUpload) or "download" (attachmentDownload); then the reply is
// sealed and the device's counters written (answerAttachment), and the
// device is answered once they are stored. Every step reads or writes at most
// one chunk on the UI thread. The last chunk of an upload is checked against
// its SHA-256, which reads the whole file, then published and recorded in the
// index, and a "has" looks up to a thousand files: those run on the sync
// worker, on its own connection, as do the device's counters after every
// request. The device stays busy until they are written.

#include <microhttpd.h>

#include "frame_services/sync/hub_handlers.h"
#include "sync/sync_attachment_store.h"
#include "sync/sync_crypto.h"
#include "sync/sync_protocol.h"
#include "sync/sync_request_fields.h"
#include "sync/sync_service.h"

namespace fenmor {

// What one "/attachment" request carries from step to step.
struct hubdetail::AttachmentExchange {
    QString deviceId;
    qint64 counter = 0;       // the request's
    qint64 replyCounter = 0;  // the reply's: one above the last one sent to the device
    QString hubId;
    QByteArray secret;
};

namespace {

using hubdetail::AttachmentExchange;
using syncrequest::boolField;
using syncrequest::descriptorField;
using syncrequest::integerField;
using syncrequest::textField;
using Busy = std::shared_ptr<hubdetail::BusyDevice>;

// A reply before the action's own members.
Json attachmentReply() {
    Json reply = Json::object();
    reply["protocol"] = syncprotocol::kProtocolVersion;
    reply["schema"] = syncprotocol::kSchemaVersion;
    return reply;
}

}  // namespace

void LanSyncHub::attachment(const Request& request) {
    // openSealedRequest calls its step only while the hub lives.
    openSealedRequest(request, syncprotocol::attachmentRequestContext, "Another sync request is active", nullptr,
                      [this, request](SealedRequest& sealed) {
                          const AttachmentExchange exchange{sealed.deviceId, sealed.counter,
                                                            sealed.peer.sendCounter + 1, sealed.hubId, sealed.secret};
                          const QString action = textField(sealed.inner, "action");
                          if (action == QLatin1String("has")) {
                              attachmentHas(request, sealed.inner, exchange, sealed.busy);
                          } else if (action == QLatin1String("upload")) {
                              attachmentUpload(request, sealed.inner, exchange, sealed.busy);
                          } else if (action == QLatin1String("download")) {
                              attachmentDownload(request, sealed.inner, exchange, sealed.busy);
                          } else {
                              throw FormatError(QStringLiteral("Unknown attachment action"));
                          }
                      });
}

void LanSyncHub::attachmentHas(const Request& request, const Json& inner, const AttachmentExchange& exchange,
                               Busy busy) {
    const auto list = inner.find("descriptors");
    if (list == inner.end() || !list->is_array()) throw FormatError(QStringLiteral("Invalid sync request"));
    if (list->size() > 1000) throw FormatError(QStringLiteral("Too many attachments"));
    // Up to 1000 descriptors, each parsed and looked up in the index and on
    // disk: tens of milliseconds, on the worker.
    QFuture<Json> looked = sync_.missingAttachmentsAsync(*list);
    // whenStillWaiting calls its step only while the hub lives.
    whenStillWaiting(request, looked, std::move(busy), [this, request, exchange](QFuture<Json> done, Busy& held) {
        Json reply = attachmentReply();
        reply["missing"] = done.result();
        answerAttachment(request, exchange, reply, held);
    });
}

void LanSyncHub::attachmentUpload(const Request& request, const Json& inner, const AttachmentExchange& exchange,
                                  Busy busy) {
    const SyncAttachmentDescriptor descriptor = descriptorField(inner);
    const qint64 offset = integerField(inner, "offset");
    const auto bytes =
        QByteArray::fromBase64Encoding(textField(inner, "bytes").toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!bytes) throw FormatError(QStringLiteral("Invalid attachment chunk"));
    const bool last = boolField(inner, "last");
    sync_.attachments().appendChunk(descriptor, offset, *bytes, last);
    Json reply = attachmentReply();
    reply["stored"] = true;
    if (!last) {
        answerAttachment(request, exchange, reply, std::move(busy));
        return;
    }
    // The whole file is checked, published and recorded on the worker.
    QFuture<void> published = sync_.publishReceivedAttachmentAsync(descriptor);
    whenStillWaiting(request, published, std::move(busy),
                     [this, request, exchange, reply](QFuture<void> done, Busy& held) {
                         done.waitForFinished();
                         answerAttachment(request, exchange, reply, held);
                     });
}

void LanSyncHub::attachmentDownload(const Request& request, const Json& inner, const AttachmentExchange& exchange,
                                    Busy busy) {
    const SyncAttachmentDescriptor descriptor = descriptorField(inner);
    const qint64 offset = integerField(inner, "offset");
    const QByteArray chunk = sync_.attachments().readChunk(descriptor, offset);
    Json reply = attachmentReply();
    reply["bytes"] = chunk.toBase64().toStdString();
    reply["last"] = offset + chunk.size() == descriptor.size;
    answerAttachment(request, exchange, reply, std::move(busy));
}

void LanSyncHub::answerAttachment(const Request& request, const AttachmentExchange& exchange, const Json& reply,
                                  Busy busy) {
    // Sealed here, and the counters written by the sync worker, on the
    // connection that publishes received files, so that the UI thread waits
    // for no sync of the file; the device is answered, and let go, once they
    // are stored.
    const QString ciphertext = SyncCrypto::seal(
        reply, exchange.secret,
        syncprotocol::attachmentResponseContext(exchange.hubId, exchange.deviceId, exchange.replyCounter));
    const QString now = clock_.now().toIsoTextMillis();
    QFuture<void> stored = sync_.recordSeenAsync(exchange.deviceId, exchange.counter, exchange.replyCounter, now);
    whenStillWaiting(
        request, stored, std::move(busy),
        [this, request, replyCounter = exchange.replyCounter, ciphertext](QFuture<void> written, Busy&) {
            written.waitForFinished();
            answer(request, MHD_HTTP_OK, Json{{"counter", replyCounter}, {"ciphertext", toStd(ciphertext)}});
        });
}

}  // namespace fenmor
