#pragma once
// The discovery and client side of device sync. This desktop is always the
// hub, so these objects are made and stopped but never run; they exist for
// the controller and the screens that read them.

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>

#include "frame_services/sync/hub_interface.h"
#include "repositories/ui_ledger.h"

namespace fenmor {

class SyncService;
class SecurePeerSecretStore;

// A hub found on the local network. Nothing in this system makes one.
struct DiscoveredHub {
    QString hostId;
    QString hostName;
    QString endpoint;
};

class LanDiscovery : public QObject {
    Q_OBJECT
public:
    using ProbeFunction = std::function<QStringList()>;

    // Without a probe function the default one lists every address of this computer.
    explicit LanDiscovery(ProbeFunction probe = {}, QObject* parent = nullptr);

    const QList<DiscoveredHub>& hubs() const { return hubs_; }
    int generation() const { return generation_; }
    QStringList probeEndpoints() const { return probe_(); }

    // Ends any discovery round; here only the generation moves.
    void stop();

    // The hub addresses to try for these interfaces: the usable private ones'
    // /24 neighbours, hosts 1, 2 and 254 first, then 3 to 253, without this
    // computer's own addresses and without duplicates.
    static QStringList probeEndpointsForInterfaces(const QList<HubInterface>& interfaces);

signals:
    void hubsChanged();

private:
    static QStringList defaultProbeEndpoints();

    ProbeFunction probe_;
    QList<DiscoveredHub> hubs_;
    int generation_ = 0;
};

// The client role: it holds what a client would need and does nothing.
class LanSyncClient {
public:
    LanSyncClient(SyncService* sync, UiLedger repository, SecurePeerSecretStore* secrets)
        : sync_(sync), repository_(repository), secrets_(secrets) {}

private:
    [[maybe_unused]] SyncService* sync_;
    [[maybe_unused]] UiLedger repository_;
    [[maybe_unused]] SecurePeerSecretStore* secrets_;
    QSet<QString> deviceIds_;
};

class PairingCodeConnector {};

}  // namespace fenmor
