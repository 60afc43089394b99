#pragma once
// Choosing the network interface the hub listens on: the rank of an interface
// by its name, the private-address test and the candidate order. The list of
// interfaces comes from an injected source, so tests hand in names and
// loopback addresses of their own and nothing reads the real adapters.

#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace fenmor {

// One usable IPv4 address of one interface; an interface with several
// addresses gives several values with the same name.
struct HubInterface {
    QString name;
    QHostAddress address;

    bool operator==(const HubInterface&) const = default;
};

// What the operating system reports: every address of every interface, unfiltered.
using InterfaceSource = std::function<QList<HubInterface>()>;

namespace hubinterfaces {

// 0 Wi-Fi-like, 1 Ethernet-like, 2 any other name, 9 never used (virtual
// adapters, tunnels, cellular, loopback).
int rank(const QString& interfaceName);
inline constexpr int kNeverUsed = 9;

// IPv4 in 10/8, 172.16/12 or 192.168/16 (so never loopback or link-local).
bool isPrivateAddress(const QHostAddress& address);

// Every private IPv4 address of every interface whose rank is not 9, by rank, then by name.
QList<HubInterface> usable(const QList<HubInterface>& all);

// `usable` re-ordered with the interfaces named `saved` first, then by rank,
// ties keeping their order; their addresses.
QList<QHostAddress> candidates(const QList<HubInterface>& usableList, const std::optional<QString>& saved);

// Every address of this computer's interfaces, as Qt lists them.
QList<HubInterface> systemInterfaces();

}  // namespace hubinterfaces

}  // namespace fenmor
