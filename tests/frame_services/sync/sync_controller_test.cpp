/*
 * Drives a SyncController over a fixture ledger, with its timers, network addresses and secret
 * store under the test's control. State that the start should find is written first; make() then
 * starts the controller, and the test flips switches, moves time forward and counts the UDP
 * datagrams that reach the fixture's receiver. The controller queues its own writes for the sync
 * worker, so a test that looks for them in the database calls landed() before reading. The tests
 * towards the end set peer and journal rows by SQL and compare the status and diagnostics figures
 * with them.
 */
#include "frame_services/sync/sync_controller.h"

#include <gtest/gtest.h>

#include <QNetworkDatagram>
#include <QUdpSocket>

#include "core/errors/sync_refused.h"
#include "database/sync_bookkeeping.h"
#include "frame_services/sync/lan_sync_hub.h"
#include "frame_services/sync/secure_peer_secret_store.h"
#include "services/await_future.h"
#include "support/held_write_lock.h"
#include "support/in_memory_secure_store.h"
#include "support/manual_time.h"
#include "sync/sync_crypto.h"
#include "sync/sync_fixture.h"
#include "test_phone.h"

namespace fenmor {
namespace {

using namespace std::chrono_literals;
using testing::SyncDevice;

// The hub binds 127.0.0.2 on a port the system picks and announces to a
// loopback receiver of the test; the identity reads injected private
// addresses that nothing ever binds.
class SyncControllerTest : public ::testing::Test {
protected:
    // Port 0 lets the system pick a free one, so the receiver has to be bound before environment()
    // reads its port as the target of the announcements.
    SyncControllerTest() {
        receiver.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0);
        device = std::make_unique<SyncDevice>("2024-03-15T10:00:00.000Z");
    }
    // The controller holds pointers to the device's repository and clock, and its address
    // callbacks capture this fixture, so it must be gone before those are destroyed.
    ~SyncControllerTest() override { controller.reset(); }

    // The address callbacks read the lists when they are called, not when the environment is
    // built, so a test can change hubAddresses or systemAddresses after make() and the running
    // controller sees another network. The first list says where the hub can bind, the second is
    // what the network identity is made from.
    SyncController::Environment environment() {
        SyncController::Environment env;
        env.secureStore = store;
        env.network.interfaces = [this] { return hubAddresses; };
        env.network.port = 0;
        env.network.announceAddress = QHostAddress(QStringLiteral("127.0.0.1"));
        env.network.announcePort = receiver.localPort();
        env.interfaces = [this] { return systemAddresses; };
        env.clock = &device->clock;
        env.hostName = [] { return QStringLiteral("study-pc"); };
        return env;
    }

    // State that the start should read must be in place before this call. A second call within a
    // test needs controller.reset() first: the assignment builds the new controller before it
    // destroys the old one, so for a moment two would exist over one ledger.
    SyncController& make() {
        controller = std::make_unique<SyncController>(
            device->repository.get(), std::make_unique<SyncService>(device->db(), *device->repository, device->clock),
            nullptr, environment());
        controller->initialize();
        return *controller;
    }

    // Datagrams received since the last call.
    int announcements() {
        int count = 0;
        while (receiver.hasPendingDatagrams()) {
            receiver.receiveDatagram();
            ++count;
        }
        return count;
    }

    // Every write the controller's service queued, landed.
    void landed() {
        testing::await(controller->service()->worker().run([](SyncEngine&) {}));
    }

    // Writes the stored switch directly, past the controller, so it takes effect when the next
    // make() reads it.
    void enableStored() { sql::exec(device->db(), "UPDATE sync_local SET enabled = 1 WHERE singleton = 1"); }
    // Writes the peer row through the fixture's own engine and not through the controller's queue,
    // so no landed() is needed after it.
    void trust(const char* id, const char* name) {
        device->engine->markTrusted(QString::fromLatin1(id), QString::fromLatin1(name), QStringLiteral("android"));
    }

    // Timers move with this, while the timestamps that are stored and compared come from
    // device->clock. Being declared first, it exists before the controller and is destroyed after
    // it.
    testing::ManualTime time;
    QUdpSocket receiver;
    // Held by the fixture as well as by the environment, so that a test can place a secret in it
    // and look for that secret again after a revocation.
    std::shared_ptr<InMemorySecureStore> store = std::make_shared<InMemorySecureStore>();
    QList<HubInterface> hubAddresses{{QStringLiteral("Wi-Fi"), QHostAddress(QStringLiteral("127.0.0.2"))}};
    QList<HubInterface> systemAddresses{{QStringLiteral("Wi-Fi"), QHostAddress(QStringLiteral("192.168.1.20"))}};
    std::unique_ptr<SyncDevice> device;
    std::unique_ptr<SyncController> controller;
};

// The name built from the host name is a default for a ledger that has none. It is written through
// the queue, hence landed() before the engine is asked; after a restart the stored "Office" stays.
TEST_F(SyncControllerTest, FirstStartNamesTheDeviceAndKeepsAStoredName) {
    make();
    landed();
    EXPECT_EQ(device->engine->deviceName(), QStringLiteral("Fenmor Desktop (study-pc)"));
    EXPECT_FALSE(controller->isEnabled());
    EXPECT_TRUE(controller->isAutoSyncEnabled());
    controller.reset();
    device->engine->setDeviceName(QStringLiteral("Office"));
    make();
    EXPECT_EQ(device->engine->deviceName(), QStringLiteral("Office"));
    EXPECT_EQ(controller->consecutiveAutoFailures(), 0);
    EXPECT_EQ(controller->localNetworkPermission(), QStringLiteral("notNeeded"));
}

// The stored switch alone starts the hub, and a pending reconciliation does not hold it back.
// Watching the network also needs automatic sync, which is off here.
TEST_F(SyncControllerTest, StoredSwitchesAreRead) {
    enableStored();
    device->repository->setSetting(settings_keys::autoSync, QStringLiteral("false"));
    sql::exec(device->db(), "UPDATE sync_local SET needs_reconciliation = 1 WHERE singleton = 1");
    make();
    EXPECT_TRUE(controller->isEnabled());
    EXPECT_FALSE(controller->isAutoSyncEnabled());
    EXPECT_TRUE(controller->needsReconciliation());
    EXPECT_TRUE(controller->hub()->isStarted());
    EXPECT_FALSE(controller->isWatchingNetwork());
}

TEST_F(SyncControllerTest, AHubThatCannotStartDoesNotStopTheStartUp) {
    enableStored();
    // With no address to bind, initialize() keeps the failure in lastError() and goes on, while
    // setEnabled(true) throws it to its caller. The switch stays on in both cases.
    hubAddresses.clear();
    make();
    ASSERT_TRUE(controller->lastError().has_value());
    EXPECT_TRUE(controller->lastError()->contains(QStringLiteral("No local network address is available")));
    EXPECT_FALSE(controller->hub()->isStarted());
    EXPECT_TRUE(controller->isEnabled());
    // Turning it on again from the sync center reports the same failure to the caller.
    controller->setEnabled(false);
    EXPECT_THROW(controller->setEnabled(true), StateError);
    EXPECT_TRUE(controller->isEnabled());
    // Two writes are queued by now, off and then on. The row ends with the later one, which shows
    // that the thrown failure did not undo the switch.
    landed();
    EXPECT_EQ(sql::scalarInt(device->db(), "SELECT enabled FROM sync_local").value_or(-1), 1);
    EXPECT_TRUE(controller->lastError().has_value());
}

TEST_F(SyncControllerTest, AHubWithoutANetworkStartsWhenOneAppears) {
    const QList<HubInterface> network = hubAddresses;
    const QList<HubInterface> system = systemAddresses;
    hubAddresses.clear();
    systemAddresses.clear();
    make();
    EXPECT_THROW(controller->setEnabled(true), StateError);
    ASSERT_FALSE(controller->hub()->isStarted());
    // Watching for the network although the hub could not start.
    EXPECT_TRUE(controller->isWatchingNetwork());
    EXPECT_FALSE(controller->startHubIfStopped());
    // The polls are 4 s apart: the one at 4 s still finds no address, the one at 8 s finds a
    // changed identity, and the delayed refresh starts the hub at 9 s.
    time.advance(4s);
    EXPECT_FALSE(controller->hub()->isStarted());

    // The next poll sees the new network; the hub starts a second later.
    hubAddresses = network;
    // The poll notices a network by its identity, which is made from this list; the hub's list
    // alone would give an address to bind but no sign that something changed.
    systemAddresses = system;
    time.advance(4s);
    EXPECT_FALSE(controller->hub()->isStarted());
    time.advance(1s);
    EXPECT_TRUE(controller->hub()->isStarted());
    EXPECT_FALSE(controller->lastError().has_value());
    EXPECT_TRUE(controller->startHubIfStopped());

    // Switched off, it does not start.
    controller->setEnabled(false);
    EXPECT_FALSE(controller->startHubIfStopped());
    EXPECT_FALSE(controller->hub()->isStarted());
}

TEST_F(SyncControllerTest, SwitchesPauseAndResume) {
    make();
    int notified = 0;
    QObject::connect(controller.get(), &SyncController::changed, [&] { ++notified; });
    controller->setEnabled(true);
    EXPECT_EQ(notified, 1);
    landed();
    EXPECT_EQ(sql::scalarInt(device->db(), "SELECT enabled FROM sync_local").value_or(-1), 1);
    EXPECT_TRUE(controller->hub()->isStarted());
    EXPECT_TRUE(controller->isWatchingNetwork());
    EXPECT_EQ(controller->currentNetworkIdentity(), QStringLiteral("Wi-Fi:192.168.1.20"));
    controller->setEnabled(true);  // unchanged: nothing happens
    EXPECT_EQ(notified, 1);

    // Watching and serving are separate: a pause ends the first and leaves the hub started, so
    // resuming has just the watching to bring back.
    controller->onAppPaused();
    EXPECT_FALSE(controller->isWatchingNetwork());
    EXPECT_TRUE(controller->hub()->isStarted());
    controller->onAppResumed();
    EXPECT_TRUE(controller->isWatchingNetwork());

    // Automatic sync off stops the watching; the hub still announces on its own timer.
    controller->setAutoSyncEnabled(false);
    EXPECT_EQ(device->repository->setting(settings_keys::autoSync), QStringLiteral("false"));
    EXPECT_FALSE(controller->isWatchingNetwork());
    // Drops the datagrams sent so far, so that the 1 counted below is the hub's own timer falling
    // within these 4 s.
    announcements();
    time.advance(4s);
    EXPECT_EQ(announcements(), 1);
    controller->setAutoSyncEnabled(true);
    EXPECT_TRUE(controller->isWatchingNetwork());

    controller->setEnabled(false);
    EXPECT_FALSE(controller->hub()->isStarted());
    EXPECT_FALSE(controller->isWatchingNetwork());
    landed();
    EXPECT_EQ(sql::scalarInt(device->db(), "SELECT enabled FROM sync_local").value_or(-1), 0);
}

// The test spans 1.2 s of timer time after switching on (300 + 299 + 1 + 300 + 300 ms), less than
// the 4 s of the hub's own timer, so that timer adds nothing to the counts.
TEST_F(SyncControllerTest, OwnChangesAnnounceOnceAfterTheDebounce) {
    make();
    controller->setEnabled(true);
    // Lets what the switching on has set in motion run out, and drops its datagrams, before the
    // saves begin.
    time.advance(300ms);
    announcements();
    // Ten saves with no time passing between them share one debounce: nothing at 299 ms, a single
    // datagram at 300 ms.
    for (int i = 0; i < 10; ++i) device->repository->saveEntry(device->expense(100 + i, device->cash));
    time.advance(299ms);
    EXPECT_EQ(announcements(), 0);
    time.advance(1ms);
    EXPECT_EQ(announcements(), 1);

    // Rows that came from another device do not announce.
    sql::exec(device->db(),
              "INSERT INTO sync_changes (change_id, entity_type, entity_id, operation, origin_device_id, created_at) "
              "VALUES ('c0ffee', 'wallets', 'w9', 'update', 'aaaabbbbccccddddeeeeffff00001111', "
              "'2024-03-15T10:00:00.000Z')");
    // The row went in by SQL, past the repository, so the change has to be signalled by hand. The
    // signal is heard, but the new row's origin is not this device.
    device->repository->notifyExternalChange();
    time.advance(300ms);
    EXPECT_EQ(announcements(), 0);

    // In the background a change does not announce either.
    controller->onAppPaused();
    device->repository->saveEntry(device->expense(5, device->cash));
    time.advance(300ms);
    EXPECT_EQ(announcements(), 0);
}

TEST_F(SyncControllerTest, NetworkLostAndBack) {
    make();
    controller->setEnabled(true);
    // A peer gets its entry in peerStates() by syncing; without one, the lost network would have
    // nothing to mark as unavailable.
    controller->hub()->onPeerSynced(QStringLiteral("phone1"), false);
    EXPECT_EQ(controller->peerStates().value(QStringLiteral("phone1")), SyncPeerState::connected);
    EXPECT_TRUE(controller->lastAttemptAt().has_value());
    announcements();

    controller->onConnectivityChanged({QStringLiteral("none")});
    EXPECT_EQ(controller->peerStates().value(QStringLiteral("phone1")), SyncPeerState::unavailable);
    controller->onConnectivityChanged({QStringLiteral("wifi")});
    // The 1 s delay runs from the first "wifi": 500 ms + 499 ms fall short of it, and one
    // millisecond more completes it. Had the repeated event restarted the delay, the datagram
    // would come at 1.5 s instead.
    time.advance(500ms);
    controller->onConnectivityChanged({QStringLiteral("wifi")});  // repeated: dropped
    time.advance(499ms);
    EXPECT_EQ(announcements(), 0);
    time.advance(1ms);
    EXPECT_EQ(announcements(), 1);

    // A changed identity at the next poll refreshes one second later.
    systemAddresses = {{QStringLiteral("Ethernet"), QHostAddress(QStringLiteral("10.0.0.5"))}};
    time.advance(3s);  // the poll and the hub's own announcement both fall here
    EXPECT_EQ(controller->currentNetworkIdentity(), QStringLiteral("Ethernet:10.0.0.5"));
    announcements();
    time.advance(1s);
    EXPECT_EQ(announcements(), 1);

    // While paused the events are not watched.
    controller->onAppPaused();
    controller->onConnectivityChanged({QStringLiteral("none")});
    EXPECT_EQ(controller->peerStates().value(QStringLiteral("phone1")), SyncPeerState::unavailable);
    controller->onConnectivityChanged({QStringLiteral("wifi")});
    // The hub's own timer is not due within this second either, so 0 means that the paused
    // controller let the event pass.
    time.advance(1s);
    EXPECT_EQ(announcements(), 0);
}

TEST_F(SyncControllerTest, NetworkIdentityUsesOnlyUsablePrivateAddresses) {
    const QList<HubInterface> all = {{QStringLiteral("Wi-Fi"), QHostAddress(QStringLiteral("192.168.1.20"))},
                                     {QStringLiteral("docker0"), QHostAddress(QStringLiteral("172.17.0.1"))},
                                     {QStringLiteral("Ethernet"), QHostAddress(QStringLiteral("10.0.0.5"))},
                                     {QStringLiteral("Ethernet"), QHostAddress(QStringLiteral("8.8.8.8"))}};
    EXPECT_EQ(SyncController::networkIdentity(all), QStringLiteral("Ethernet:10.0.0.5|Wi-Fi:192.168.1.20"));
    EXPECT_EQ(SyncController::networkIdentity({}), QString());
}

TEST_F(SyncControllerTest, SyncNowRefusals) {
    make();
    // The inner catch checks the message and throws the error on, so that EXPECT_THROW can still
    // check its type and that it came at all.
    EXPECT_THROW(
        {
            try {
                controller->syncAllNow();
            } catch (const StateError& error) {
                EXPECT_EQ(error.message(), QStringLiteral("Enable local sync first"));
                throw;
            }
        },
        StateError);
    controller->setEnabled(true);
    trust("aaaabbbbccccddddeeeeffff00001111", "Phone");
    // A revoked peer keeps its row but does not count as trusted, so the refusal is the one for
    // having no devices.
    device->engine->revoke(QStringLiteral("aaaabbbbccccddddeeeeffff00001111"));
    try {
        controller->syncAllNow();
        ADD_FAILURE() << "no refusal";
    } catch (const StateError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("No trusted devices"));
    }
    trust("11112222333344445555666677778888", "Tablet");
    announcements();
    // One trusted device is enough for the call to be accepted. It returns 0 here, and its visible
    // effect is a single announcement.
    EXPECT_EQ(controller->syncAllNow(), 0);
    EXPECT_EQ(announcements(), 1);
}

// A phone's "/sync" that the hub refuses is this desktop's last error, with
// the reason it carries and the record it names, until a later exchange of
// the phone succeeds. A request whose seal did not open under the phone's
// secret, or a stranger's, leaves the status as it was.
TEST_F(SyncControllerTest, APhonesRefusedSyncIsTheLastErrorUntilItsNextExchange) {
    enableStored();
    make();
    // Built on the same store the controller was given, so that a secret written here is within
    // the hub's reach.
    SecurePeerSecretStore secrets(store.get());
    // There is an endpoint to read straight after make() because the stored switch was on and the
    // hub has started.
    const QString endpoint = *controller->hub()->endpoint();
    testing::TestPhone phone(endpoint, QStringLiteral("feedfeedfeedfeedfeedfeedfeedfeed"));
    phone.trustedBy(*device->engine, secrets);
    // The impostor uses the phone's id with a different random secret; the stranger uses an id
    // that was not trusted. Neither request shows that it comes from the phone, so neither may
    // change the status.
    testing::TestPhone impostor(endpoint, phone.deviceId());
    impostor.setSecret(SyncCrypto::randomBytes(SyncCrypto::kKeyLength), device->id);
    testing::TestPhone stranger(endpoint, QStringLiteral("strangerstrangerstrangerstranger"));
    stranger.setSecret(SyncCrypto::randomBytes(SyncCrypto::kKeyLength), device->id);
    const auto sent = [](testing::TestPhone& from, const Json& inner) {
        return from.post("/sync", from.envelope(inner, false));
    };
    const Json robot = Json::array({phone.ownerChange(1, QStringLiteral("owner-2"), "robot")});

    // A row without a reason expects no error text and no record. The first row alone names a
    // record, because there a change could be read and one field of it was refused; a wrong schema
    // or an unreadable change has no record to point to.
    const struct {
        const char* name;
        std::function<testing::HttpReply()> send;
        std::optional<SyncRefusal> reason;
        std::optional<RefusedRecord> record;
    } cases[] = {
        {"an owner of no known kind", [&] { return sent(phone, testing::TestPhone::syncInner(0, robot)); },
         SyncRefusal::ledgerRejected,
         RefusedRecord{QStringLiteral("owners"), QStringLiteral("owner-2"), QStringLiteral("kind")}},
        {"a phone of another schema",
         [&] {
             return sent(phone, {{"protocol", 1}, {"schema", 6}, {"since", 0}, {"changes", Json::array()}});
         },
         SyncRefusal::updateRequired, std::nullopt},
        {"a change that does not read", [&] { return sent(phone, testing::TestPhone::syncInner(0, Json::array({1}))); },
         SyncRefusal::syncRejected, std::nullopt},
        {"sealed under another secret", [&] { return sent(impostor, testing::TestPhone::syncInner(0, robot)); },
         std::nullopt, std::nullopt},
        {"a stranger", [&] { return sent(stranger, testing::TestPhone::syncInner(0, robot)); }, std::nullopt,
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing first keeps the previous row's error from passing as this one's. The clock step
        // of 1 s gives each row its own time, so lastFailedAt cannot match by being left over.
        controller->clearSyncErrors();
        device->clock.advanceMillis(1000);
        // The status is 400 in all five rows, so it does not tell the cases apart; the difference
        // is in what the controller reports.
        EXPECT_EQ(c.send().status, 400);
        EXPECT_EQ(controller->lastErrorReason(), c.reason);
        EXPECT_EQ(controller->lastError().has_value(), c.reason.has_value());
        const std::optional<RefusedRecord> named = controller->lastErrorRecord();
        ASSERT_EQ(named.has_value(), c.record.has_value());
        if (named) {
            EXPECT_EQ(named->entityType, c.record->entityType);
            EXPECT_EQ(named->entityId, c.record->entityId);
            EXPECT_EQ(named->field, c.record->field);
        }
        if (c.reason) {
            EXPECT_EQ(controller->diagnostics().lastFailedAt, device->clock.now());
        }
    }

    // The phone's next exchange that goes through clears it.
    EXPECT_EQ(sent(phone, testing::TestPhone::syncInner(0, robot)).status, 400);
    ASSERT_TRUE(controller->lastError().has_value());
    EXPECT_EQ(sent(phone, testing::TestPhone::syncInner(0)).status, 200);
    EXPECT_FALSE(controller->lastError().has_value());
    EXPECT_FALSE(controller->lastErrorRecord().has_value());
}

TEST_F(SyncControllerTest, RevokeAndMergeAfterReset) {
    make();
    const QString phone = QStringLiteral("aaaabbbbccccddddeeeeffff00001111");
    trust("aaaabbbbccccddddeeeeffff00001111", "Phone");
    // Written straight to the store, because SecurePeerSecretStore refuses a secret that is not 32
    // bytes long. For this test it matters just that something lies under the key.
    store->write(SecurePeerSecretStore::storeKey(phone), QStringLiteral("c2VjcmV0")).waitForFinished();
    controller->revoke(phone);
    landed();
    EXPECT_TRUE(sql::scalarText(device->db(), "SELECT revoked_at FROM sync_peers").has_value());
    EXPECT_FALSE(store->read(SecurePeerSecretStore::storeKey(phone)).result().has_value());

    // Removes the heads and raises the flag without the controller's knowledge, which is why
    // refreshReconciliation() has to be called to read it again. resumeAfterReset() then adds
    // journal rows and lowers the flag both in the controller and in the table.
    sql::exec(device->db(), "DELETE FROM sync_entity_heads");
    sql::exec(device->db(), "UPDATE sync_local SET needs_reconciliation = 1 WHERE singleton = 1");
    controller->refreshReconciliation();
    EXPECT_TRUE(controller->needsReconciliation());
    const qint64 before = device->count("sync_changes");
    testing::await(controller->resumeAfterReset());
    EXPECT_FALSE(controller->needsReconciliation());
    EXPECT_GT(device->count("sync_changes"), before);
    EXPECT_EQ(sql::scalarInt(device->db(), "SELECT needs_reconciliation FROM sync_local").value_or(-1), 0);
}

// While a phone's batch holds the ledger's write lock on another connection,
// the first start's name, the switch, a revocation and a rename return at
// once and are shown as asked; they are written in order once it is let go.
TEST_F(SyncControllerTest, OwnWritesWaitBehindAHeldLedgerWithoutHoldingTheWindow) {
    const QString phone = QStringLiteral("aaaabbbbccccddddeeeeffff00001111");
    // Trusted before the lock is taken, because this write goes directly to the database and not
    // through the queue.
    trust("aaaabbbbccccddddeeeeffff00001111", "Phone");
    testing::HeldWriteLock lock(device->repository->documentsDir());
    make();
    SyncService& service = *controller->service();
    EXPECT_EQ(service.deviceName(), QStringLiteral("Fenmor Desktop (study-pc)"));
    controller->setEnabled(true);
    EXPECT_TRUE(controller->isEnabled());
    int notified = 0;
    QObject::connect(controller.get(), &SyncController::changed, [&] { ++notified; });
    controller->revoke(phone);
    EXPECT_FALSE(service.trustedPeer(phone).has_value()) << "a revoked device is refused before its row is written";
    EXPECT_TRUE(service.trustedPeersNewestFirst().empty());
    EXPECT_EQ(controller->statusSnapshot().trustedDevices, 0);
    service.setDeviceNameAsync(QStringLiteral("  Office  "));
    EXPECT_EQ(service.deviceName(), QStringLiteral("Office"));
    // Spaces around a name are cut off, and a name made of nothing else is refused by an exception
    // from the call itself, not by a later failure of the queued write.
    EXPECT_THROW(service.setDeviceNameAsync(QStringLiteral("   ")), FormatError);

    // A NULL column, an empty text and a missing row come out as the same empty string, so these
    // checks mean "nothing written yet" without telling the three apart.
    const auto stored = [&](const char* query) { return sql::scalarText(device->db(), query).value_or(QString()); };
    EXPECT_EQ(stored("SELECT device_name FROM sync_local"), QString());
    EXPECT_EQ(stored("SELECT enabled FROM sync_local"), QStringLiteral("0"));
    EXPECT_EQ(stored("SELECT revoked_at FROM sync_peers"), QString());

    // From here on the queue can drain. The default name of the first start was queued before
    // "Office", so "Office" is what stays in the row.
    lock.end();
    landed();
    EXPECT_EQ(stored("SELECT device_name FROM sync_local"), QStringLiteral("Office"));
    EXPECT_EQ(stored("SELECT enabled FROM sync_local"), QStringLiteral("1"));
    EXPECT_FALSE(stored("SELECT revoked_at FROM sync_peers").isEmpty());
    EXPECT_EQ(service.deviceName(), QStringLiteral("Office"));
    EXPECT_FALSE(service.trustedPeer(phone).has_value());
    EXPECT_GE(notified, 2) << "the pages hear when the revocation is written";
    EXPECT_FALSE(controller->lastError().has_value());
}

TEST_F(SyncControllerTest, RepairMovesCursorsIntoTheJournal) {
    make();
    trust("aaaabbbbccccddddeeeeffff00001111", "Phone");
    trust("11112222333344445555666677778888", "Tablet");
    trust("99990000999900009999000099990000", "Old");
    const qint64 latest = device->engine->latestSequence();
    // A valid cursor lies between 0 and the latest sequence. Phone at -3 is raised to 0 and Tablet
    // at latest + 50 is lowered to latest; Old is left as it was and not counted, which makes 2
    // repaired cursors.
    sql::exec(device->db(), "UPDATE sync_peers SET outgoing_cursor = -3 WHERE device_name = 'Phone'");
    sql::exec(device->db(), "UPDATE sync_peers SET outgoing_cursor = ? WHERE device_name = 'Tablet'", latest + 50);
    const SyncRepairResult result = testing::await(controller->repairSyncState());
    EXPECT_EQ(result.repairedCursors, 2);
    EXPECT_EQ(result.rebuiltHeads, 0);
    EXPECT_EQ(sql::scalarInt(device->db(), "SELECT outgoing_cursor FROM sync_peers WHERE device_name = 'Phone'"), 0);
    EXPECT_EQ(sql::scalarInt(device->db(), "SELECT outgoing_cursor FROM sync_peers WHERE device_name = 'Tablet'"),
              latest);
    EXPECT_FALSE(controller->isMaintenanceRunning());
}

TEST_F(SyncControllerTest, RebuildIndexAndItsIntegrityGuard) {
    make();
    device->repository->saveEntry(device->expense(100, device->cash));
    const qint64 heads = device->count("sync_entity_heads");
    // The ledger itself stays, and the heads can be rebuilt without them: the same number must
    // come back, and the repository must signal one change, however many heads were written.
    sql::exec(device->db(), "DELETE FROM sync_entity_heads");
    int revisions = 0;
    QObject::connect(device->repository.get(), &FinanceRepository::changed, [&] { ++revisions; });
    const SyncRepairResult rebuilt = testing::await(controller->rebuildSyncIndex());
    EXPECT_EQ(rebuilt.rebuiltHeads, heads);
    EXPECT_EQ(device->count("sync_entity_heads"), heads);
    EXPECT_EQ(revisions, 1);

    // A second wallet in another currency makes the ledger unhealthy.
    sql::exec(device->db(), "CREATE TEMP TABLE w AS SELECT * FROM wallets LIMIT 1");
    sql::exec(device->db(), "UPDATE w SET id = 'w2', name = 'Second', system_key = NULL, currency = 'USD'");
    sql::exec(device->db(), "INSERT INTO wallets SELECT * FROM w");
    ASSERT_FALSE(device->repository->checkIntegrity().isHealthy());
    const qint64 before = device->count("sync_entity_heads");
    try {
        testing::await(controller->rebuildSyncIndex());
        ADD_FAILURE() << "no refusal";
    } catch (const StateError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("Financial integrity must be repaired first"));
    }
    // The rebuild checks before it touches the index, so the number of heads is unchanged, and the
    // running mark is lowered again after the failure. repairSyncState() below gives another text
    // because its check follows the repair.
    EXPECT_EQ(device->count("sync_entity_heads"), before);
    EXPECT_FALSE(controller->isMaintenanceRunning());
    try {
        testing::await(controller->repairSyncState());
        ADD_FAILURE() << "no refusal";
    } catch (const StateError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("Financial integrity check failed after repair"));
    }
}

TEST_F(SyncControllerTest, AMaintenanceStepWhileAnotherRunsIsRefused) {
    make();
    // The rebuild runs on the sync worker; the repair asked meanwhile is refused at once.
    QFuture<SyncRepairResult> rebuild = controller->rebuildSyncIndex();
    EXPECT_TRUE(controller->isMaintenanceRunning());
    // The refusal arrives through the returned future and not as an exception from the call, so a
    // caller has to look at the future to notice it.
    EXPECT_EQ(testing::failureOf(controller->repairSyncState()), "Bad state: A sync is already running");
    testing::await(rebuild);
    EXPECT_FALSE(controller->isMaintenanceRunning());
    EXPECT_EQ(testing::await(controller->repairSyncState()).repairedCursors, 0);
}

TEST_F(SyncControllerTest, CloseStopsEverythingAndNotifiesNoMore) {
    make();
    controller->setEnabled(true);
    int notified = 0;
    QObject::connect(controller.get(), &SyncController::changed, [&] { ++notified; });
    announcements();
    // The object lives on after close(). What follows tries its sources of notifications: a call
    // on the controller, a saved entry, and 1 s of timer time, which is longer than the 300 ms
    // debounce.
    controller->close();
    EXPECT_FALSE(controller->hub()->isStarted());
    EXPECT_FALSE(controller->isWatchingNetwork());
    controller->clearSyncErrors();
    device->repository->saveEntry(device->expense(5, device->cash));
    time.advance(1s);
    EXPECT_EQ(notified, 0);
    EXPECT_EQ(announcements(), 0);
}

// ---- status snapshot ---------------------------------------------------------

TEST_F(SyncControllerTest, StatusHealthTable) {
    // The expected values show which finding wins: being off hides a conflict, and an unavailable
    // peer is offline even if it was seen 1 s ago. The limit for "seen lately" lies between 29 s
    // and 31 s.
    struct Case {
        const char* name;
        bool enabled;
        int seenSecondsAgo;  // < 0: no device
        bool lastSync;
        const char* lastSyncText;
        const char* state;  // peerStates entry, or null
        int pending;        // journal rows after the cursor
        bool conflict;
        SyncHealth expected;
    };
    const std::vector<Case> cases = {
        {"off with a conflict", false, 1, true, nullptr, nullptr, 0, true, SyncHealth::disabled},
        {"no device", true, -1, false, nullptr, nullptr, 0, false, SyncHealth::offline},
        {"seen 29 s ago", true, 29, true, nullptr, nullptr, 0, false, SyncHealth::synced},
        {"seen 31 s ago", true, 31, true, nullptr, nullptr, 0, false, SyncHealth::offline},
        {"pending rows", true, 0, true, nullptr, nullptr, 3, false, SyncHealth::issue},
        {"unavailable", true, 1, true, nullptr, "unavailable", 0, false, SyncHealth::offline},
        {"error state", true, 1, true, nullptr, "error", 0, false, SyncHealth::issue},
        {"bad last sync", true, 1, true, "yesterday", nullptr, 0, false, SyncHealth::issue},
        {"never synced", true, 1, false, nullptr, nullptr, 0, false, SyncHealth::issue},
        {"conflict", true, 1, true, nullptr, nullptr, 0, true, SyncHealth::conflicts},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh ledger for each row keeps peers, cursors and conflicts of the row before out of
        // this one.
        device = std::make_unique<SyncDevice>("2024-03-15T10:00:00.000Z");
        if (c.enabled) enableStored();
        make();
        const QString id = QStringLiteral("aaaabbbbccccddddeeeeffff00001111");
        if (c.seenSecondsAgo >= 0) {
            trust("aaaabbbbccccddddeeeeffff00001111", "Phone");
            const UtcTime seen = device->clock.now().addMillis(-1000LL * c.seenSecondsAgo);
            // Puts the cursor c.pending sequences before the end of the journal: with 3, the three
            // newest rows are still to be sent. No WHERE is needed, as the phone is the one peer
            // trusted in this ledger.
            sql::exec(device->db(), "UPDATE sync_peers SET last_seen_at = ?, outgoing_cursor = ?", seen.toIsoText(),
                      device->engine->latestSequence() - c.pending);
            if (c.lastSync) {
                sql::exec(device->db(), "UPDATE sync_peers SET last_sync_at = ?",
                          c.lastSyncText ? QString::fromLatin1(c.lastSyncText) : seen.toIsoText());
            }
        }
        // The peer needs an entry before a lost network can turn it to unavailable, so a sync is
        // reported first.
        if (c.state) controller->hub()->onPeerSynced(id, false);
        if (c.state && QString::fromLatin1(c.state) == QStringLiteral("unavailable")) {
            // The event is heeded because this row is enabled and automatic sync is on by default;
            // a controller that is not watching would let it pass.
            controller->onConnectivityChanged({QStringLiteral("none")});
        }
        if (c.state && QString::fromLatin1(c.state) == QStringLiteral("error")) {
            // Nothing in this system writes "error"; the snapshot still honours it.
            const_cast<QHash<QString, SyncPeerState>&>(controller->peerStates())[id] = SyncPeerState::error;
        }
        if (c.conflict) {
            sql::exec(device->db(),
                      "INSERT INTO sync_conflicts (id, peer_device_id, entity_type, entity_id, incoming_change_json, "
                      "detected_at) VALUES ('k1', ?, 'wallets', 'w1', '{}', '2024-03-15T10:00:00.000Z')",
                      id);
        }
        const SyncStatusSnapshot status = controller->statusSnapshot();
        EXPECT_EQ(int(status.health), int(c.expected));
        if (c.seenSecondsAgo >= 0) {
            EXPECT_EQ(status.singleDeviceName, QStringLiteral("Phone"));
            EXPECT_EQ(status.pendingOutgoing, c.pending);
        } else {
            EXPECT_FALSE(status.singleDeviceName.has_value());
        }
        // The next round replaces the device, and the controller still points to the old one's
        // repository and clock, so it has to go first.
        controller.reset();
    }
}

TEST_F(SyncControllerTest, DiagnosticsListEveryPeerAndCountTheJournal) {
    enableStored();
    make();
    trust("aaaabbbbccccddddeeeeffff00001111", "Phone");
    trust("11112222333344445555666677778888", "Tablet");
    trust("99990000999900009999000099990000", "Old");
    device->engine->revoke(QStringLiteral("99990000999900009999000099990000"));
    const qint64 latest = device->engine->latestSequence();
    // Phone stands at the end of the journal, Tablet 2 rows behind it and Old at 0. Old is
    // revoked, so its far-back cursor must not swell the counts, although the device is still
    // listed, after the trusted ones.
    sql::exec(device->db(), "UPDATE sync_peers SET outgoing_cursor = ?", latest);
    sql::exec(device->db(), "UPDATE sync_peers SET outgoing_cursor = ? WHERE device_name = 'Tablet'", latest - 2);
    sql::exec(device->db(), "UPDATE sync_peers SET outgoing_cursor = 0 WHERE device_name = 'Old'");
    device->repository->saveEntry(device->expense(100, device->cash));
    const qint64 added = device->engine->latestSequence() - latest;

    const SyncDiagnosticsSnapshot diagnostics = controller->diagnostics();
    EXPECT_EQ(diagnostics.status.trustedDevices, 2);
    ASSERT_EQ(diagnostics.devices.size(), 3);
    EXPECT_EQ(diagnostics.devices[2].name, QStringLiteral("Old"));
    EXPECT_TRUE(diagnostics.devices[2].revoked);
    EXPECT_FALSE(diagnostics.devices[0].revoked);
    // The outbox counts a row once if some trusted device still lacks it, while pendingOutgoing
    // adds up the rows device by device. If the save had added 3 rows, the outbox would be 5 and
    // pendingOutgoing 3 + 5 = 8.
    EXPECT_EQ(diagnostics.outbox, added + 2);
    EXPECT_EQ(diagnostics.status.pendingOutgoing, added + added + 2);
    EXPECT_EQ(diagnostics.tombstones, 0);
    EXPECT_EQ(diagnostics.schema, 7);
    EXPECT_EQ(diagnostics.protocol, 1);
    EXPECT_EQ(diagnostics.endpoint, controller->hub()->endpoint());
    EXPECT_EQ(diagnostics.interfaceName, QStringLiteral("Wi-Fi"));
}

}  // namespace
}  // namespace fenmor

namespace fenmor {
namespace {

// The status and diagnostics counts against the journal counted row by row,
// for cursors on either side of the journal's middle (where the count
// switches sides), at and beyond its ends, with superseded rows, holes left
// by deleted rows and attachment payloads of every shape around them.
TEST_F(SyncControllerTest, JournalCountsMatchTheRowsAtEveryCursor) {
    enableStored();
    make();
    trust("aaaabbbbccccddddeeeeffff00001111", "Phone");
    for (int i = 0; i < 6; ++i) device->repository->saveEntry(device->expense(100 + i, device->cash));
    auto& db = device->db();
    const auto journalRow = [&](const char* type, const char* operation, const std::optional<QString>& payload,
                                int superseded) {
        // Lives on across calls, so each row gets a change id and an entity id of its own.
        static int next = 0;
        const int number = ++next;
        sql::exec(
            db,
            "INSERT INTO sync_changes (change_id, entity_type, entity_id, operation, payload_json,"
            " origin_device_id, created_at, superseded) VALUES (?, ?, ?, ?, ?, 'x', '2024-03-15T10:00:00.000Z', ?)",
            QStringLiteral("count-%1").arg(number), QString::fromLatin1(type), QStringLiteral("e%1").arg(number),
            QString::fromLatin1(operation), payload, superseded);
    };
    const QString withPath = QStringLiteral(R"({"id":"e","attachment_path":"receipts/a.jpg"})");
    journalRow("entries", "update", withPath, 0);
    journalRow("entries", "update", withPath, 1);  // superseded: counts nowhere
    // A null path, a missing key, text that is not JSON and a delete without payload are the
    // shapes that must not count as an attachment.
    journalRow("entries", "update", QStringLiteral(R"({"id":"e","attachment_path":null})"), 0);
    journalRow("entries", "update", QStringLiteral(R"({"id":"e"})"), 0);
    journalRow("entries", "update", QStringLiteral("{not json"), 0);
    // The single delete that is not superseded, and so the 1 expected for tombstones below.
    journalRow("entries", "delete", std::nullopt, 0);
    journalRow("entries", "delete", std::nullopt, 1);
    journalRow("postings", "update", withPath, 0);  // not an entry
    // These low sequences belong to rows written before the hand-made ones, so the rows with
    // payloads above keep their state.
    sql::exec(db, "UPDATE sync_changes SET superseded = 1 WHERE sequence IN (2, 5)");
    for (int i = 0; i < 4; ++i) device->repository->saveEntry(device->expense(200 + i, device->cash));
    journalRow("entries", "create", withPath, 0);
    sql::exec(db, "DELETE FROM sync_changes WHERE sequence IN (3, 4)");
    journalRow("entries", "create", withPath, 0);
    // Enough rows for the journal to span several blocks of its counts, with
    // superseded and deleted rows on the block edges.
    const qint64 block = qint64(1) << journalBlockBits;
    // Adds 2 * block rows to those already there, so the last sequence lies beyond 2 * block and
    // both block edges are inside the journal.
    sql::exec(db,
              "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?)"
              " INSERT INTO sync_changes (change_id, entity_type, entity_id, operation, origin_device_id, created_at)"
              " SELECT 'bulk-' || i, 'wallets', 'w' || i, 'update', 'x', '2024-03-15T10:00:00.000Z' FROM n",
              2 * block);
    // Each edge gets one superseded and one deleted row: block - 1 is deleted and block superseded
    // at the first, 2 * block - 1 superseded and 2 * block deleted at the second. A count that
    // assigns such a row to the wrong side would differ there.
    sql::exec(db, "UPDATE sync_changes SET superseded = 1 WHERE sequence IN (?, ?)", block, 2 * block - 1);
    sql::exec(db, "DELETE FROM sync_changes WHERE sequence IN (?, ?)", block - 1, 2 * block);

    const qint64 first = sql::scalarInt(db, "SELECT MIN(sequence) FROM sync_changes").value_or(0);
    const qint64 last = sql::scalarInt(db, "SELECT MAX(sequence) FROM sync_changes").value_or(0);
    const qint64 middle = (first + last) / 2;
    ASSERT_GT(last - first, 20);
    // The reference count. NOT INDEXED tells SQLite to use no index, so the rows themselves are
    // counted. If the query gave no value, -1 could not pass for a real count.
    const auto rows = [&](const char* where, qint64 cursor) {
        return int(
            sql::scalarInt(db, std::string("SELECT COUNT(*) FROM sync_changes NOT INDEXED WHERE ") + where, cursor)
                .value_or(-1));
    };
    // -3 and 0 lie before the journal and leave all of it to send; last and last + 4 leave
    // nothing. block - 1 and 2 * block are sequences of deleted rows, since a cursor need not have
    // a row of its own.
    for (const qint64 cursor : {qint64(-3), qint64(0), first, middle - 1, middle, middle + 1, block - 2, block - 1,
                                block, block + 1, 2 * block - 1, 2 * block, last - 1, last, last + 4}) {
        SCOPED_TRACE(cursor);
        sql::exec(db, "UPDATE sync_peers SET outgoing_cursor = ?", cursor);
        // With one trusted peer the sum over the devices and the outbox are the same number, so
        // both are held against this one.
        const int pending = rows("sequence > ? AND superseded = 0", cursor);
        const SyncDiagnosticsSnapshot diagnostics = controller->diagnostics();
        EXPECT_EQ(diagnostics.status.pendingOutgoing, pending);
        EXPECT_EQ(diagnostics.outbox, pending);
        // json_valid is there for the payload that is not JSON, on which json_extract raises an
        // error. json_extract gives NULL for a null path as well as for a missing one, so neither
        // is counted.
        EXPECT_EQ(diagnostics.status.pendingAttachments,
                  rows("sequence > ? AND superseded = 0 AND entity_type = 'entries' AND payload_json IS NOT NULL"
                       " AND json_valid(payload_json) AND json_extract(payload_json, '$.attachment_path') IS NOT NULL",
                       cursor));
        EXPECT_EQ(diagnostics.tombstones, 1);
    }
    // The three live rows naming a file, all after cursor 0.
    sql::exec(db, "UPDATE sync_peers SET outgoing_cursor = 0");
    EXPECT_EQ(controller->statusSnapshot().pendingAttachments, 3);

    // An empty journal has no first or last sequence to count from, and the result must still be
    // 0.
    sql::exec(db, "DELETE FROM sync_changes");
    EXPECT_EQ(controller->statusSnapshot().pendingOutgoing, 0);
}

}  // namespace
}  // namespace fenmor
