/*
 * Checks how local network interfaces are ranked, filtered and ordered, and which addresses a LAN
 * search then probes. The tests build on one another: a name gives a rank, rank and address decide
 * what is usable, a saved choice reorders that list, and the probe endpoints are spread over the
 * networks left. The interfaces are literal lists, so the results do not depend on the machine
 * that runs them.
 */
#include "frame_services/sync/hub_interface.h"

#include <gtest/gtest.h>

#include "frame_services/sync/lan_discovery.h"

namespace fenmor {
namespace {

using namespace hubinterfaces;

HubInterface at(const char* name, const char* address) {
    return {QString::fromUtf8(name), QHostAddress(QString::fromLatin1(address))};
}

// A lower rank is listed earlier. The near misses matter most: "ap0" gets 0 but "ap0x" gets 2, and
// "vEthernet (WSL)" gets 9 although it contains "Ethernet".
TEST(HubInterfaceTest, RankByName) {
    // clang-format off
    const std::vector<std::pair<const char*, int>> cases = {
        {"Wi-Fi", 0},          {"wlan0", 0},         {"WiFi 2", 0},        {"ap0", 0},
        {"bridge", 0},         {"bridge100", 0},     {"swlan0", 0},        {"Ethernet", 1},
        {"eth0", 1},           {"en0", 1},           {"enp3s0", 2},        {"Local Area Connection", 2},
        {"vEthernet (WSL)", 9}, {"docker0", 9},      {"tun0", 9},          {"VirtualBox Host-Only", 9},
        {"Tailscale", 9},      {"lo loopback", 9},   {"wwan0", 9},         {"ap0x", 2},
    };
    // clang-format on
    for (const auto& [name, expected] : cases) EXPECT_EQ(rank(QString::fromUtf8(name)), expected) << name;
}

// The 172 block is tested on both sides of its edges: 172.16 and 172.31 are private, 172.15 and
// 172.32 are not. Link-local, loopback and IPv6 addresses count as not private.
TEST(HubInterfaceTest, PrivateAddresses) {
    const std::vector<std::pair<const char*, bool>> cases = {
        {"10.0.0.5", true},    {"172.16.0.1", true},   {"172.31.255.1", true}, {"192.168.1.20", true},
        {"172.32.0.1", false}, {"172.15.0.1", false},  {"169.254.3.4", false}, {"127.0.0.1", false},
        {"8.8.8.8", false},    {"192.169.0.1", false}, {"fd00::1", false},
    };
    for (const auto& [address, expected] : cases) {
        EXPECT_EQ(isPrivateAddress(QHostAddress(QString::fromLatin1(address))), expected) << address;
    }
}

TEST(HubInterfaceTest, UsableInterfacesByRankThenNameAndTheSavedOneFirst) {
    const QList<HubInterface> all = {at("vEthernet (WSL)", "172.20.0.1"), at("Ethernet", "10.0.0.5"),
                                     at("Wi-Fi", "192.168.1.20"),         at("Wi-Fi", "8.8.8.8"),
                                     at("Other", "192.168.7.2"),          at("Ethernet", "10.0.0.6")};
    const QList<HubInterface> listed = usable(all);
    const QList<HubInterface> expected = {at("Wi-Fi", "192.168.1.20"), at("Ethernet", "10.0.0.5"),
                                          at("Ethernet", "10.0.0.6"), at("Other", "192.168.7.2")};
    EXPECT_EQ(listed, expected);

    EXPECT_EQ(candidates(listed, std::nullopt).first(), QHostAddress(QStringLiteral("192.168.1.20")));
    // A saved name moves both of its addresses to the front; the others keep their order.
    const QList<QHostAddress> saved = candidates(listed, QStringLiteral("Ethernet"));
    const QList<QHostAddress> savedExpected = {
        QHostAddress(QStringLiteral("10.0.0.5")), QHostAddress(QStringLiteral("10.0.0.6")),
        QHostAddress(QStringLiteral("192.168.1.20")), QHostAddress(QStringLiteral("192.168.7.2"))};
    EXPECT_EQ(saved, savedExpected);
    // A saved interface that is gone simply drops out.
    EXPECT_EQ(candidates(listed, QStringLiteral("Gone")).size(), 4);
}

TEST(HubInterfaceTest, ProbeEndpointsOfOneInterface) {
    const QStringList endpoints = LanDiscovery::probeEndpointsForInterfaces({at("Wi-Fi", "192.168.1.20")});
    // The 254 hosts of the prefix less the machine's own .20 leave 253. Hosts 1, 2 and 254 go
    // first, then 3 upwards, so .253 ends the list.
    ASSERT_EQ(endpoints.size(), 253);
    EXPECT_EQ(endpoints.mid(0, 4), (QStringList{"http://192.168.1.1:48698", "http://192.168.1.2:48698",
                                                "http://192.168.1.254:48698", "http://192.168.1.3:48698"}));
    EXPECT_EQ(endpoints.last(), QStringLiteral("http://192.168.1.253:48698"));
    EXPECT_FALSE(endpoints.contains(QStringLiteral("http://192.168.1.20:48698")));
}

TEST(HubInterfaceTest, ProbeEndpointsInterleavePrefixesAndSkipUnusable) {
    const QStringList endpoints = LanDiscovery::probeEndpointsForInterfaces(
        {at("Wi-Fi", "192.168.1.20"), at("Ethernet", "10.0.0.1"), at("Wi-Fi", "192.168.1.21"),
         at("docker0", "172.17.0.1"), at("Other", "8.8.8.8")});
    EXPECT_EQ(endpoints.mid(0, 3),
              (QStringList{"http://192.168.1.1:48698", "http://192.168.1.2:48698", "http://10.0.0.2:48698"}));
    // Two own addresses on 192.168.1 leave 252 hosts, one on 10.0.0 leaves 253.
    EXPECT_EQ(endpoints.size(), 252 + 253);
    EXPECT_FALSE(endpoints.contains(QStringLiteral("http://192.168.1.21:48698")));
    EXPECT_FALSE(endpoints.contains(QStringLiteral("http://10.0.0.1:48698")));
}

TEST(HubInterfaceTest, DiscoveryStopOnlyMovesTheGeneration) {
    LanDiscovery discovery([] { return QStringList{QStringLiteral("http://127.0.0.1:48698")}; });
    EXPECT_EQ(discovery.probeEndpoints(), QStringList{QStringLiteral("http://127.0.0.1:48698")});
    discovery.stop();
    discovery.stop();
    EXPECT_EQ(discovery.generation(), 2);
    EXPECT_TRUE(discovery.hubs().isEmpty());
}

}  // namespace
}  // namespace fenmor
