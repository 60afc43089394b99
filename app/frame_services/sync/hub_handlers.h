#pragma once
// What the hub's request handlers share, inside frame_services/sync only:
// the busy guard of a device, the sealed request that "/sync" and
// "/attachment" both receive once it is authenticated and opened, and the
// step that hears back from their work off the UI thread.

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QScopeGuard>
#include <QSet>
#include <QString>
#include <exception>
#include <memory>
#include <vector>

#include "core/errors.h"
#include "core/errors/sync_refused.h"
#include "core/json.h"
#include "database/sync_peer_store.h"
#include "frame_services/sync/hub_http_server.h"
#include "frame_services/sync/lan_sync_hub.h"
#include "frame_services/ui_thread/when_done.h"
#include "sync/sync_change.h"

namespace fenmor {
namespace hubdetail {

// Keeps a device in the busy set while its request is handled. A reply
// sealed on the pool holds it past the handler, so the hub may be gone when
// it lets go: the guard then touches nothing.
class BusyDevice {
public:
    BusyDevice(QObject* owner, QSet<QString>& set, QString id, const char* busyText)
        : owner_(owner), set_(set), id_(std::move(id)) {
        if (set_.contains(id_)) throw SyncRefused<StateError>(SyncRefusal::busy, QString::fromLatin1(busyText));
        set_.insert(id_);
    }
    ~BusyDevice() {
        if (owner_) set_.remove(id_);
    }
    BusyDevice(const BusyDevice&) = delete;
    BusyDevice& operator=(const BusyDevice&) = delete;

private:
    QPointer<QObject> owner_;
    QSet<QString>& set_;
    QString id_;
};

}  // namespace hubdetail

// A request from a trusted device whose counter is fresh and whose seal
// opened under the request's context, with the protocol and schema checked.
// The device stays busy while `busy` is held.
struct LanSyncHub::SealedRequest {
    QString deviceId;
    qint64 counter = 0;
    QString hubId;
    QByteArray secret;
    SyncPeer peer;  // as it stood once the device was marked busy
    Json inner;
    // What "/sync" reads of `inner`, off the UI thread.
    qint64 since = 0;
    std::vector<SyncChange> changes;
    // What refused the request once its seal opened (a version this hub
    // does not speak, a body that does not read), raised on the UI thread.
    std::exception_ptr refusal;
    std::shared_ptr<hubdetail::BusyDevice> busy;
};

template <typename T, typename Step>
void LanSyncHub::whenStillWaiting(const Request& request, QFuture<T> work, std::shared_ptr<hubdetail::BusyDevice> busy,
                                  Step step) {
    QPointer<LanSyncHub> self(this);
    ui::whenDone(this, std::move(work),
                 [self, request, busy = std::move(busy), step = std::move(step)](QFuture<T> done) mutable {
                     const auto release = qScopeGuard([&busy] { busy.reset(); });
                     if (!self) return;
                     // Stopped meanwhile: the device was told the request failed, so
                     // nothing more of it is written. What the work did is whole
                     // either way (its own transaction, or a file published with its
                     // row, or neither).
                     const auto server = request->server.lock();
                     if (!server || !server->waiting(request.get())) return;
                     try {
                         step(done, busy);
                     } catch (const std::exception& error) {
                         self->fail(request, error);
                     }
                 });
}

}  // namespace fenmor
