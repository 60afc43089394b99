/*
 * Turns the adapters Qt reports into an ordered list of addresses for the hub to listen on.
 * systemInterfaces gives one entry per IPv4 address, usable drops unsuitable names and addresses
 * and sorts the rest, and candidates puts the saved interface in front. candidates does not filter
 * again, so it relies on being given the output of usable. Both orderings go by rank, so a changed
 * name pattern there affects filtering and order together.
 */
#include "frame_services/sync/hub_interface.h"

#include <QNetworkInterface>
#include <QRegularExpression>
#include <algorithm>

namespace fenmor::hubinterfaces {

int rank(const QString& interfaceName) {
    static const QRegularExpression neverUsed(QStringLiteral(
        "virtual|vmware|vbox|hyper-v|wsl|docker|vpn|tunnel|tap|tun|loopback|vethernet|tailscale|wireguard|zerotier|"
        "rmnet|ccmni|pdp_ip|wwan|cellular"));
    static const QRegularExpression wifi(
        QStringLiteral(R"(wi-?fi|wlan|wireless|softap|^ap\d+$|^swlan\d+$|^bridge\d*$)"));
    static const QRegularExpression ethernet(QStringLiteral("ethernet|eth|en[0-9]"));
    const QString name = interfaceName.toLower();
    // The exclusions are tested first because such names can contain a wanted word too: "vEthernet
    // (WSL)" would otherwise match the ethernet pattern and get rank 1.
    if (neverUsed.match(name).hasMatch()) return kNeverUsed;
    if (wifi.match(name).hasMatch()) return 0;
    if (ethernet.match(name).hasMatch()) return 1;
    return 2;
}

bool isPrivateAddress(const QHostAddress& address) {
    bool ok = false;
    const quint32 value = address.toIPv4Address(&ok);
    // An IPv4-mapped IPv6 address converts as well, so ok alone does not prove that the address is
    // IPv4.
    if (!ok || address.protocol() != QAbstractSocket::IPv4Protocol) return false;
    const quint32 first = value >> 24;
    const quint32 second = (value >> 16) & 0xff;
    if (first == 127 || (first == 169 && second == 254)) return false;
    return first == 10 || (first == 172 && second >= 16 && second <= 31) || (first == 192 && second == 168);
}

QList<HubInterface> usable(const QList<HubInterface>& all) {
    QList<HubInterface> result;
    for (const HubInterface& entry : all) {
        if (rank(entry.name) != kNeverUsed && isPrivateAddress(entry.address)) result.append(entry);
    }
    std::stable_sort(result.begin(), result.end(), [](const HubInterface& a, const HubInterface& b) {
        const int rankA = rank(a.name);
        const int rankB = rank(b.name);
        if (rankA != rankB) return rankA < rankB;
        return a.name < b.name;
    });
    return result;
}

QList<QHostAddress> candidates(const QList<HubInterface>& usableList, const std::optional<QString>& saved) {
    QList<HubInterface> ordered = usableList;
    std::stable_sort(ordered.begin(), ordered.end(), [&](const HubInterface& a, const HubInterface& b) {
        const bool savedA = saved && a.name == *saved;
        const bool savedB = saved && b.name == *saved;
        // With nothing saved, or a saved name that is not present, both flags are false and rank
        // alone decides.
        if (savedA != savedB) return savedA;
        return rank(a.name) < rank(b.name);
    });
    QList<QHostAddress> addresses;
    for (const HubInterface& entry : ordered) addresses.append(entry.address);
    return addresses;
}

QList<HubInterface> systemInterfaces() {
    QList<HubInterface> result;
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& network : interfaces) {
        const QString name = network.humanReadableName();
        for (const QNetworkAddressEntry& entry : network.addressEntries()) {
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol) result.append({name, entry.ip()});
        }
    }
    return result;
}

}  // namespace fenmor::hubinterfaces
