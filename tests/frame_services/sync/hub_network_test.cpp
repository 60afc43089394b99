/*
 * Drives a LanSyncHub through changes of its network: a start, a periodic tick, an address that
 * moves and a choice of interface by the user. The hub asks for interfaces through a callback into
 * the fixture's list, so a test changes the network by editing that list. It announces itself by
 * datagram to the fixture's listener, where the tests read what was sent. Its tick comes when a
 * test advances the manual time by four seconds.
 */
#include <gtest/gtest.h>

#include <QUdpSocket>

#include "frame_services/sync/lan_sync_hub.h"
#include "frame_services/sync/secure_peer_secret_store.h"
#include "support/held_write_lock.h"
#include "support/in_memory_secure_store.h"
#include "support/manual_time.h"
#include "sync/sync_fixture.h"
#include "test_phone.h"

namespace fenmor {
namespace {

using testing::HttpClient;
using testing::waitUntil;

// The interfaces are a list the test edits; every address is loopback, and
// the announcements go to a socket of the test on 127.0.0.1.
class HubNetworkTest : public ::testing::Test {
protected:
    // The listener must be bound first, since the port the system picked for it goes into the
    // network settings. The lambda captures the fixture and reads the list at each call; a list
    // copied here would hide the tests' later edits from the hub.
    HubNetworkTest() {
        LocalCalendar::setZone(QTimeZone("Africa/Cairo"));
        EXPECT_TRUE(listener.bind(QHostAddress(QHostAddress::LocalHost), 0));
        device = std::make_unique<testing::SyncDevice>("2024-03-15T10:00:00.000Z");
        interfaces = {{QStringLiteral("Wi-Fi"), QHostAddress(QStringLiteral("127.0.0.2"))},
                      {QStringLiteral("Ethernet"), QHostAddress(QStringLiteral("127.0.0.4"))}};
        LanSyncHub::Network network{[this] { return interfaces; }, 0, false, QHostAddress(QHostAddress::LocalHost),
                                    listener.localPort()};
        hub = std::make_unique<LanSyncHub>(*device->sync, *device->repository, secrets, network, device->clock);
    }
    // The hub goes first, while the device and the secret store it was built on still exist and
    // the zone is still set.
    ~HubNetworkTest() override {
        hub.reset();
        LocalCalendar::resetZone();
    }

    // Tells only whether a row is there, not which interface it names.
    bool readSettingValue() {
        return sql::exists(device->db(), "SELECT 1 FROM settings WHERE key = 'sync_hub_interface'");
    }

    // Takes one waiting datagram per call, so a test has to consume the announcements in the order
    // they came. Malformed JSON gives a discarded value instead of an exception, and the caller's
    // comparison then fails.
    Json nextAnnouncement() {
        EXPECT_TRUE(waitUntil([&] { return listener.hasPendingDatagrams(); }));
        QByteArray datagram(static_cast<qsizetype>(listener.pendingDatagramSize()), '\0');
        listener.readDatagram(datagram.data(), datagram.size());
        return Json::parse(datagram.cbegin(), datagram.cend(), nullptr, false);
    }

    testing::ManualTime time;
    QUdpSocket listener;
    InMemorySecureStore store;
    SecurePeerSecretStore secrets{&store};
    std::unique_ptr<testing::SyncDevice> device;
    QList<HubInterface> interfaces;
    std::unique_ptr<LanSyncHub> hub;
};

TEST_F(HubNetworkTest, AnnouncesItselfAtStartOnEachTickAndWithASession) {
    hub->start();
    const Json first = nextAnnouncement();
    // Compared as whole text, so an extra key fails the test as well as a wrong value.
    EXPECT_EQ(first.dump(), Json({{"protocol", 1},
                                  {"host_id", toStd(device->id)},
                                  {"host_name", toStd(device->engine->deviceName())},
                                  {"endpoint", toStd(*hub->endpoint())}})
                                .dump());
    const PairingSession& session = hub->beginPairing();
    // The address check before the session announces once, then the session itself.
    EXPECT_FALSE(nextAnnouncement().contains("session_id"));
    Json withSession = nextAnnouncement();
    EXPECT_EQ(withSession["session_id"], toStd(session.sessionId()));
    EXPECT_EQ(withSession["host_public_key"], session.keyPair().publicKey().toBase64().toStdString());
    // An announcement is sent unsealed, so the token and the code, either of which lets a phone
    // ask for pairing, must not appear anywhere in its text.
    const std::string text = withSession.dump();
    EXPECT_EQ(text.find(toStd(session.token())), std::string::npos);
    EXPECT_EQ(text.find(toStd(session.code())), std::string::npos);
    EXPECT_FALSE(withSession.contains("schema"));
    time.advance(std::chrono::seconds(4));
    Json tick = nextAnnouncement();
    EXPECT_EQ(tick["endpoint"], toStd(*hub->endpoint()));
}

TEST_F(HubNetworkTest, NoCandidateMeansNoStart) {
    interfaces.clear();
    // Caught by hand because the message is checked too; FAIL leaves the test if nothing was
    // thrown.
    try {
        hub->start();
        FAIL() << "started without an address";
    } catch (const StateError& error) {
        EXPECT_STREQ(error.what(), "Bad state: No local network address is available");
    }
    EXPECT_FALSE(hub->isStarted());
}

TEST_F(HubNetworkTest, FollowsAnAddressChangeAndDropsThePairing) {
    hub->start();
    EXPECT_EQ(hub->interfaceName(), QStringLiteral("Wi-Fi"));
    const quint16 port = hub->port();
    const PairingSession& session = hub->beginPairing();
    testing::TestPhone phone(*hub->endpoint(), QStringLiteral("phone-1"));
    QNetworkReply* waiting =
        phone.startPair(phone.pairBody(session.sessionId(), session.keyPair().publicKey(), session.token()));
    ASSERT_TRUE(waitUntil([&] { return hub->pendingApproval() != nullptr; }));

    // The address changes under a request that waits for approval. On the next tick the hub moves
    // but keeps its port, and the session, the approval and the waiting request all end with
    // nothing stored. The phone then needs a client made for the new endpoint.
    interfaces[0].address = QHostAddress(QStringLiteral("127.0.0.3"));
    time.advance(std::chrono::seconds(4));
    EXPECT_EQ(*hub->endpoint(), QStringLiteral("http://127.0.0.3:%1").arg(port));
    EXPECT_EQ(hub->activeSession(), nullptr);
    EXPECT_EQ(hub->pendingApproval(), nullptr);
    EXPECT_NE(HttpClient::finish(waiting).status, 200);
    EXPECT_TRUE(store.values().isEmpty());
    testing::TestPhone moved(*hub->endpoint(), QStringLiteral("phone-1"));
    EXPECT_EQ(moved.hello().status, 200);
}

TEST_F(HubNetworkTest, TheChosenInterfaceComesFirst) {
    // A name that is not in the list throws and leaves no row behind.
    EXPECT_THROW(hub->selectInterface(QStringLiteral("Bluetooth")), StateError);
    EXPECT_FALSE(readSettingValue());
    hub->start();
    EXPECT_EQ(hub->interfaceName(), QStringLiteral("Wi-Fi"));
    hub->selectInterface(QStringLiteral("Ethernet"));
    EXPECT_EQ(hub->interfaceName(), QStringLiteral("Ethernet"));
    EXPECT_TRUE(hub->endpoint()->startsWith(QStringLiteral("http://127.0.0.4:")));
    // Choosing it again rebinds nothing.
    const QString endpoint = *hub->endpoint();
    hub->selectInterface(QStringLiteral("Ethernet"));
    EXPECT_EQ(*hub->endpoint(), endpoint);
    // The choice holds at the next start.
    hub->stop();
    hub->start();
    EXPECT_EQ(hub->interfaceName(), QStringLiteral("Ethernet"));
}

// The choice is a write the user makes on the sync page: it must not wait on
// the UI thread for a lock another program holds, nor sync the disk there.
TEST_F(HubNetworkTest, AChoiceMadeWhileTheLedgerIsBusyMovesAtOnceAndIsStoredOnceItIsFree) {
    hub->start();
    auto lock = std::make_unique<testing::HeldWriteLock>(device->repository->documentsDir());
    hub->selectInterface(QStringLiteral("Ethernet"));
    EXPECT_EQ(hub->interfaceName(), QStringLiteral("Ethernet"));
    // Checked before the lock is let go: the hub has already moved, while the write still waits.
    EXPECT_FALSE(readSettingValue());
    lock.reset();
    EXPECT_TRUE(waitUntil([&] { return readSettingValue(); }));
}

}  // namespace
}  // namespace fenmor
