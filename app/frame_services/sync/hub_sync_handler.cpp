// "/sync": a trusted device's changes are applied and the page of this
// ledger's changes it has not seen goes back, sealed for it.
//
// The steps, each in a turn of its own once the one before reported back:
// the request is authenticated, and opened and its batch read on the pool
// (openSealedRequest); its batch is applied and the reply's page read on the sync worker, and the reply sealed
// on the pool (applyAndSeal); the device's counters and cursors are written
// on the sync worker (storeCounters); the device is answered
// (answerExchange). The UI thread itself only authenticates, asks and
// answers. The device stays busy until its counters are written.

#include <microhttpd.h>

#include <QtConcurrent/QtConcurrentRun>

#include "core/errors/sync_refused.h"
#include "frame_services/sync/hub_handlers.h"
#include "sync/sync_change.h"
#include "sync/sync_crypto.h"
#include "sync/sync_engine.h"
#include "sync/sync_protocol.h"
#include "sync/sync_request_fields.h"
#include "sync/sync_service.h"

namespace fenmor {

// What one exchange carries from step to step.
struct hubdetail::SyncExchange {
    QString deviceId;
    qint64 counter = 0;       // the request's
    qint64 replyCounter = 0;  // the reply's: one above the last one sent to the device
    qint64 since = 0;         // the device's cursor in this ledger's journal
    qint64 ack = 0;           // this hub's cursor in the device's journal once the batch is in
    QString ciphertext;       // the sealed reply
    bool changed = false;     // whether anything moved either way
};

namespace {

using hubdetail::SyncExchange;
using syncrequest::integerField;

// What a device's "/sync" request asks: where it has read this ledger's
// journal up to, and the records it sends.
struct SyncRequestBody {
    qint64 since = 0;
    std::vector<SyncChange> changes;
};

SyncRequestBody readSyncRequest(const Json& inner) {
    SyncRequestBody body;
    body.since = integerField(inner, "since");
    if (body.since < 0) throw FormatError(QStringLiteral("Invalid cursor"));
    const auto list = inner.find("changes");
    if (list == inner.end() || !list->is_array()) throw FormatError(QStringLiteral("Invalid sync request"));
    body.changes.reserve(list->size());
    for (const Json& each : *list) {
        if (!each.is_object()) throw FormatError(QStringLiteral("Invalid sync change"));
        body.changes.push_back(SyncChange::fromJson(each));
    }
    return body;
}

// The reply to the exchange, sealed under the device's secret (on the pool).
SyncExchange sealReply(SyncExchange exchange, const SyncExchangeResult& result, bool sentChanges,
                       const QByteArray& secret, const QString& context) {
    const std::vector<SyncChange>& page = result.page;
    Json reply = Json::object();
    reply["protocol"] = syncprotocol::kProtocolVersion;
    reply["schema"] = syncprotocol::kSchemaVersion;
    reply["ack"] = exchange.ack;
    Json pageJson = Json::array();
    for (const SyncChange& change : page) pageJson.push_back(change.toJson());
    reply["changes"] = std::move(pageJson);
    reply["more"] = !page.empty() && page.back().sequence < result.latestSequence;
    reply["conflicts"] = result.applied.conflicts;
    exchange.ciphertext = SyncCrypto::seal(reply, secret, context);
    exchange.changed = sentChanges || !page.empty() || result.applied.conflicts > 0;
    return exchange;
}

}  // namespace

void LanSyncHub::sync(const Request& request) {
    if (sync_.peers().needsReconciliation()) {
        throw SyncRefused<StateError>(SyncRefusal::reconciliationRequired,
                                      QStringLiteral("Local reset requires reconciliation before sync"));
    }
    // openSealedRequest calls its step only while the hub lives.
    openSealedRequest(
        request, syncprotocol::syncRequestContext, "Another sync with this device is active",
        [](SealedRequest& sealed) {
            SyncRequestBody body = readSyncRequest(sealed.inner);
            sealed.since = body.since;
            sealed.changes = std::move(body.changes);
            sealed.inner = Json();
        },
        [this, request](SealedRequest& sealed) { applyAndSeal(request, sealed); });
}

void LanSyncHub::applyAndSeal(const Request& request, SealedRequest& sealed) {
    SyncRequestBody body{sealed.since, std::move(sealed.changes)};
    SyncExchange exchange;
    exchange.deviceId = sealed.deviceId;
    exchange.counter = sealed.counter;
    exchange.replyCounter = sealed.peer.sendCounter + 1;
    exchange.since = body.since;
    exchange.ack = body.changes.empty() ? sealed.peer.incomingCursor : body.changes.back().sequence;
    const bool sentChanges = !body.changes.empty();
    // A device's first sync that brings records is preceded by a recovery point.
    const bool recoveryPointFirst = !sealed.peer.lastSyncAt && sentChanges;
    const QString context = syncprotocol::syncResponseContext(sealed.hubId, sealed.deviceId, exchange.replyCounter);
    QFuture<SyncExchange> sealedReply =
        sync_.exchangeAsync(sealed.deviceId, std::move(body.changes), body.since, recoveryPointFirst)
            .then(QtFuture::Launch::Async,
                  [exchange, sentChanges, secret = sealed.secret, context](SyncExchangeResult result) {
                      return sealReply(exchange, result, sentChanges, secret, context);
                  });
    // whenStillWaiting calls its step only while the hub lives.
    whenStillWaiting(request, sealedReply, sealed.busy,
                     [this, request](QFuture<SyncExchange> done, std::shared_ptr<hubdetail::BusyDevice>& busy) {
                         storeCounters(request, done.result(), busy);
                     });
}

void LanSyncHub::storeCounters(const Request& request, const SyncExchange& exchange,
                               std::shared_ptr<hubdetail::BusyDevice> busy) {
    // On the sync worker's connection, after the apply that connection
    // committed: the UI thread waits for no sync of the file, and the
    // worker's page cache, which the next batch's check of the whole ledger
    // reads, stays valid (a commit on another connection would make it read
    // every page again).
    QFuture<void> stored = sync_.recordExchangeAsync(exchange.deviceId, exchange.counter, exchange.replyCounter,
                                                     exchange.ack, exchange.since, clock_.now().toIsoTextMillis());
    whenStillWaiting(request, stored, std::move(busy),
                     [this, request, exchange](QFuture<void> written, std::shared_ptr<hubdetail::BusyDevice>&) {
                         written.waitForFinished();
                         answerExchange(request, exchange);
                     });
}

void LanSyncHub::answerExchange(const Request& request, const SyncExchange& exchange) {
    answer(request, MHD_HTTP_OK, Json{{"counter", exchange.replyCounter}, {"ciphertext", toStd(exchange.ciphertext)}});
    if (onPeerSynced) onPeerSynced(exchange.deviceId, exchange.changed);
}

}  // namespace fenmor
