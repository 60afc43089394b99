// "/pair": a device proves it holds the session's token or code, the user
// approves it on this computer, and it receives its secret sealed under the
// pairing key.

#include <microhttpd.h>

#include "core/errors/sync_refused.h"
#include "core/thread_handoff.h"
#include "frame_services/security/secure_store.h"
#include "frame_services/sync/hub_http_server.h"
#include "frame_services/sync/lan_sync_hub.h"
#include "frame_services/sync/secure_peer_secret_store.h"
#include "frame_services/ui_thread/ui_timer.h"
#include "sync/sync_crypto.h"
#include "sync/sync_engine.h"
#include "sync/sync_protocol.h"
#include "sync/sync_request_fields.h"
#include "sync/sync_service.h"

namespace fenmor {

using syncrequest::readJson;
using syncrequest::textField;

// Checks the request and opens its sealed part, then returns without an answer: the request stays
// suspended until PendingPairing reports a decision, which leads to finishPairing. Refusals up to
// that point are thrown to the caller; later ones go through fail, because the caller has returned
// by then.
void LanSyncHub::pair(const Request& request) {
    const std::shared_ptr<PairingSession> session = activeSession_;
    if (!session || !session->acceptsRequests(clock_.now())) {
        throw SyncRefused<StateError>(SyncRefusal::pairingExpired, QStringLiteral("Pairing session expired"));
    }
    const Json body = readJson(request->body);
    if (textField(body, "session_id") != session->sessionId()) {
        throw FormatError(QStringLiteral("Invalid pairing session"));
    }
    // Counted before the credential is tried, so a wrong token or code uses up an attempt too. A
    // request that names another session has already been refused and does not count.
    session->countAttempt();
    publishSession();

    const QByteArray clientKey = QByteArray::fromBase64(textField(body, "client_public_key").toLatin1());
    const QString ciphertext = textField(body, "ciphertext");
    const QString context = syncprotocol::pairRequestContext(session->sessionId());
    std::optional<Json> inner;
    QByteArray pairKey;
    // The request does not say which secret the device used, so each is tried in turn: the one
    // whose derived key opens the ciphertext is right. That key stays in pairKey and later seals
    // the reply.
    for (const QString& secret : {session->token(), session->code()}) {
        try {
            pairKey = SyncCrypto::pairKey(secret, session->keyPair(), clientKey, session->sessionId());
            inner = SyncCrypto::open(ciphertext, pairKey, context);
            break;
        } catch (const FenmorError&) {
            // A key that did not open the ciphertext must not be left for the steps below.
            pairKey.clear();
        }
    }
    if (!inner) {
        throw SyncRefused<FormatError>(SyncRefusal::authRejected, QStringLiteral("Invalid pairing credential"));
    }

    // A missing or non-text field is refused here; an empty text is returned and judged by the
    // test below, which lets only platform be empty.
    const auto textOrEmpty = [&](const char* key) {
        const auto it = inner->find(key);
        if (it == inner->end() || !it->is_string()) throw FormatError(QStringLiteral("Invalid pairing device"));
        return fromStd(it->get<std::string>());
    };
    const QString deviceId = textOrEmpty("device_id");
    const QString deviceName = textOrEmpty("device_name");
    const QString platform = textOrEmpty("platform");
    // The hub's own id is refused, since it would otherwise pair with itself. The limits are
    // inclusive: a name of 80 UTF-16 units passes, one of 81 does not.
    if (deviceId.isEmpty() || deviceId == sync_.engine().deviceId() || deviceId.size() > 80 ||
        deviceName.trimmed().isEmpty() || deviceName.size() > 80 || platform.size() > 30) {
        throw FormatError(QStringLiteral("Invalid pairing device"));
    }

    // Only one approval can wait at a time; a second device is refused rather than replacing the
    // one the user is looking at.
    if (pendingApproval_) throw StateError(QStringLiteral("Another pairing approval is pending"));
    auto pending = std::make_shared<PendingPairing>(deviceName, platform);
    pendingApproval_ = pending;
    approvalTimer_ = std::make_unique<ui::UiTimer>();
    approvalTimer_->setInterval(std::chrono::milliseconds(kApprovalTimeoutMs));
    // Running out of time counts as a rejection, so it ends in the same decided handler as the
    // user's own answer. The weak pointer keeps the timer from prolonging the life of the pairing.
    connect(approvalTimer_.get(), &ui::UiTimer::timeout, pending.get(), [weak = std::weak_ptr(pending)] {
        if (auto held = weak.lock()) held->reject();
    });
    // The handler holds the request, session and key for as long as the user takes to decide. It
    // holds the pairing itself only weakly, because a shared pointer stored in the object's own
    // connection would keep it alive for good.
    connect(pending.get(), &PendingPairing::decided, this,
            [this, request, session, pairKey, deviceId, deviceName, platform,
             weak = std::weak_ptr(pending)](bool approved) {
                if (pendingApproval_ && pendingApproval_ == weak.lock()) clearPendingApproval(false);
                // An exception must not leave a slot and pass through Qt's signal delivery, so it
                // becomes the answer to the device.
                try {
                    finishPairing(request, session, pairKey, deviceId, deviceName, platform, approved);
                } catch (const std::exception& error) {
                    fail(request, error);
                }
            });
    approvalTimer_->start();
    emit pendingApprovalChanged();
}

// Runs once the decision is in. The session is tested again because time has passed since pair
// accepted the request. Then come, in this order, storing the secret, marking the device trusted
// and sending the sealed reply; each step starts only when the one before has succeeded.
void LanSyncHub::finishPairing(const Request& request, const std::shared_ptr<PairingSession>& session,
                               const QByteArray& pairKey, const QString& deviceId, const QString& deviceName,
                               const QString& platform, bool approved) {
    // The session is used up here, before anything is stored, so that a
    // device never holds a secret after being told the session expired.
    if (!approved || !session->live(clock_.now())) throw StateError(QStringLiteral("Pairing was not approved"));
    session->consume(clock_.now());
    // Another session may have become the active one while the user decided; that one is left
    // alone.
    if (activeSession_ == session) activeSession_.reset();
    publishSession();

    const QByteArray secret = SyncCrypto::randomBytes(SyncCrypto::kKeyLength);
    // Both continuations can run after the hub is gone, so they test this pointer before touching
    // any member.
    QPointer<LanSyncHub> self(this);
    secrets_.write(deviceId, secret)
        .then(this, [self, request, pairKey, secret, deviceId, deviceName, platform, session](QFuture<void> written) {
            if (!self) return;
            try {
                // The future is already finished here; the call serves to rethrow the exception of
                // a failed write.
                written.waitForFinished();
            } catch (const std::exception& error) {
                // The user approved on this computer and waits for the phone:
                // a keyring that does not answer is said there, not only to the phone.
                if (dynamic_cast<const SecureStoreUnavailable*>(&error)) emit self->peerSecretNotStored();
                self->fail(request, error);
                return;
            }
            // The device hears its secret only once it is trusted in the ledger.
            self->sync_.markTrustedAsync(deviceId, deviceName, platform)
                .then(self, handedOver([self, request, pairKey, secret, deviceId, session](QFuture<void> trusted) {
                          if (!self) return;
                          try {
                              trusted.waitForFinished();
                              // Refreshed before the answer goes out, as the device may send its
                              // next request as soon as it has the secret.
                              self->refreshTrustedDevices();
                              Json reply = Json::object();
                              reply["protocol"] = syncprotocol::kProtocolVersion;
                              reply["host_id"] = toStd(self->sync_.engine().deviceId());
                              reply["host_name"] = toStd(self->sync_.deviceName());
                              reply["secret"] = secret.toBase64().toStdString();
                              const QString sealed = SyncCrypto::seal(
                                  reply, pairKey, syncprotocol::pairResponseContext(session->sessionId()));
                              self->answer(request, MHD_HTTP_OK, Json{{"ciphertext", toStd(sealed)}});
                          } catch (const std::exception& error) {
                              // The secret was stored before this step, so a failure here asks the
                              // store to remove it again: the device is told that pairing failed.
                              self->secrets_.remove(deviceId);
                              self->fail(request, error);
                              return;
                          }
                          // Reached only after the answer was given, since the failure path
                          // returns above.
                          emit self->peerPaired(deviceId);
                      }));
        });
}

}  // namespace fenmor
