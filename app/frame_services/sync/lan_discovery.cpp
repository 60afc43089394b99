/*
 * Works out, from this computer's interfaces, the HTTP addresses a client would probe for a hub;
 * nothing is sent here.
 */
#include "frame_services/sync/lan_discovery.h"

#include <QHash>

#include "sync/sync_protocol.h"

namespace fenmor {

// An empty function is replaced here, so probeEndpoints() can call probe_ without a check.
LanDiscovery::LanDiscovery(ProbeFunction probe, QObject* parent)
    : QObject(parent), probe_(probe ? std::move(probe) : ProbeFunction(&LanDiscovery::defaultProbeEndpoints)) {}

void LanDiscovery::stop() { ++generation_; }

QStringList LanDiscovery::probeEndpointsForInterfaces(const QList<HubInterface>& interfaces) {
    QStringList prefixes;
    QHash<QString, QSet<int>> ownHosts;
    for (const HubInterface& entry : interfaces) {
        if (hubinterfaces::rank(entry.name) >= hubinterfaces::kNeverUsed) continue;
        if (!hubinterfaces::isPrivateAddress(entry.address)) continue;
        const quint32 value = entry.address.toIPv4Address();
        const QString prefix =
            QStringLiteral("%1.%2.%3").arg(value >> 24).arg((value >> 16) & 0xff).arg((value >> 8) & 0xff);
        // The map doubles as the record of known prefixes, so this test must run before the line
        // below creates the key. Two interfaces with hosts 5 and 9 in one /24 give one prefix and
        // 252 endpoints, the 254 hosts less those two.
        if (!ownHosts.contains(prefix)) prefixes.append(prefix);
        ownHosts[prefix].insert(static_cast<int>(value & 0xff));
    }
    QList<int> hosts{1, 2, 254};
    for (int host = 3; host <= 253; ++host) hosts.append(host);

    QStringList result;
    QSet<QString> seen;
    // Hosts are the outer loop, so host 1 of each network comes before host 2 of the first.
    for (const int host : hosts) {
        for (const QString& prefix : prefixes) {
            if (ownHosts.value(prefix).contains(host)) continue;
            const QString endpoint =
                QStringLiteral("http://%1.%2:%3").arg(prefix).arg(host).arg(syncprotocol::kHubPort);
            if (seen.contains(endpoint)) continue;
            seen.insert(endpoint);
            result.append(endpoint);
        }
    }
    return result;
}

QStringList LanDiscovery::defaultProbeEndpoints() {
    return probeEndpointsForInterfaces(hubinterfaces::systemInterfaces());
}

}  // namespace fenmor
