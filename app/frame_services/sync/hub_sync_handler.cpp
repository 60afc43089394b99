// "/sync": a trusted device's changes are applied and the page of this
// ledger's changes it has not seen goes back, sealed for it.

#include <microhttpd.h>

#include <QtConcurrent/QtConcurrentRun>

#include "frame_services/sync/hub_handlers.h"
#include "sync/sync_change.h"
#include "sync/sync_crypto.h"
#include "sync/sync_engine.h"
#include "sync/sync_protocol.h"
#include "sync/sync_refusal.h"
#include "sync/sync_request_fields.h"
#include "sync/sync_service.h"

namespace fenmor {

using syncrequest::integerField;

namespace {

// A "/sync" reply as the pool sealed it, and whether anything moved.
struct SealedExchange {
    QString ciphertext;
    bool changed = false;
};

}  // namespace

void LanSyncHub::sync(const Request& request) {
    if (sync_.peers().needsReconciliation()) {
        throw SyncRefused<StateError>(SyncRefusal::reconciliationRequired,
                                      QStringLiteral("Local reset requires reconciliation before sync"));
    }
    QPointer<LanSyncHub> self(this);
    openSealedRequest(
        request, syncprotocol::syncRequestContext, "Another sync with this device is active",
        [self, request](SealedRequest& sealed) {
            LanSyncHub& hub = *self;
            const Json& inner = sealed.inner;
            const SyncPeer& row = sealed.peer;
            const QString& deviceId = sealed.deviceId;
            const qint64 counter = sealed.counter;
            const QString& hubId = sealed.hubId;
            auto busy = sealed.busy;
            const qint64 since = integerField(inner, "since");
            if (since < 0) throw FormatError(QStringLiteral("Invalid cursor"));
            const auto list = inner.find("changes");
            if (list == inner.end() || !list->is_array()) throw FormatError(QStringLiteral("Invalid sync request"));
            std::vector<SyncChange> changes;
            changes.reserve(list->size());
            for (const Json& each : *list) {
                if (!each.is_object()) throw FormatError(QStringLiteral("Invalid sync change"));
                changes.push_back(SyncChange::fromJson(each));
            }
            // A device's first sync that brings records is preceded by a
            // recovery point. That, the apply with its check of the whole
            // ledger and the reading of the reply's page run on the sync
            // worker, on a connection of its own; the reply is encoded and
            // sealed on the pool; the worker then writes the counters. The UI
            // thread only authenticates here and, in turns of its own, asks
            // for the counters and answers.
            const bool recoveryPointFirst = !row.lastSyncAt && !changes.empty();
            const qint64 ack = changes.empty() ? row.incomingCursor : changes.back().sequence;
            const bool sentChanges = !changes.empty();
            const qint64 replyCounter = row.sendCounter + 1;
            const QByteArray key = sealed.secret;
            const QString context = syncprotocol::syncResponseContext(hubId, deviceId, replyCounter);
            QFuture<SealedExchange> exchanged =
                hub.sync_.exchangeAsync(deviceId, std::move(changes), since, recoveryPointFirst)
                    .then(QtFuture::Launch::Async, [ack, sentChanges, key, context](SyncExchangeResult exchange) {
                        const std::vector<SyncChange>& page = exchange.page;
                        Json reply = Json::object();
                        reply["protocol"] = syncprotocol::kProtocolVersion;
                        reply["schema"] = syncprotocol::kSchemaVersion;
                        reply["ack"] = ack;
                        Json pageJson = Json::array();
                        for (const SyncChange& change : page) pageJson.push_back(change.toJson());
                        reply["changes"] = std::move(pageJson);
                        reply["more"] = !page.empty() && page.back().sequence < exchange.latestSequence;
                        reply["conflicts"] = exchange.applied.conflicts;
                        SealedExchange done;
                        done.ciphertext = SyncCrypto::seal(reply, key, context);
                        done.changed = sentChanges || !page.empty() || exchange.applied.conflicts > 0;
                        return done;
                    });
            using Busy = std::shared_ptr<hubdetail::BusyDevice>;
            // The device stays busy until its counters are written (the
            // write below holds it on).
            hub.whenStillWaiting(
                request, exchanged, busy,
                [self, request, deviceId, counter, replyCounter, ack, since](QFuture<SealedExchange> done, Busy& held) {
                    LanSyncHub& hub = *self;
                    const SealedExchange exchange = done.result();
                    const QString now = hub.clock_.now().toIsoTextMillis();
                    // The counters are written on the sync worker's connection,
                    // after the apply that connection committed: the UI thread
                    // waits for no sync of the file, and the worker's page cache,
                    // which the next batch's check of the whole ledger reads,
                    // stays valid (a commit on another connection would make it
                    // read every page again).
                    QFuture<void> stored =
                        hub.sync_.recordExchangeAsync(deviceId, counter, replyCounter, ack, since, now);
                    hub.whenStillWaiting(
                        request, stored, held,
                        [self, request, deviceId, replyCounter, exchange](QFuture<void> written, Busy&) {
                            LanSyncHub& hub = *self;
                            written.waitForFinished();
                            hub.answer(request, MHD_HTTP_OK,
                                       Json{{"counter", replyCounter}, {"ciphertext", toStd(exchange.ciphertext)}});
                            if (hub.onPeerSynced) hub.onPeerSynced(deviceId, exchange.changed);
                        });
                });
        });
}

}  // namespace fenmor
