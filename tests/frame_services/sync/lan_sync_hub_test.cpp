/*
 * Runs a LanSyncHub on loopback against a TestPhone client and checks the protocol from end to
 * end: hello, pairing with approval, sealed sync and attachment requests, and stopping in the
 * middle of a request. `phone` speaks the protocol, while phoneDevice holds the ledger whose
 * changes it sends. A sync is applied to hubDevice's ledger before its reply is sealed, and the
 * counters are written last. Refusal tests compare the hub's state as text before and after. Hub
 * and client are driven from the test's own thread, so a test that expects an answer must wait
 * through waitUntil or finish, not block.
 */
#include "frame_services/sync/lan_sync_hub.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QThreadPool>

#include "frame_services/security/timed_secure_store.h"
#include "frame_services/sync/hub_http_server.h"
#include "frame_services/sync/secure_peer_secret_store.h"
#include "support/held_write_lock.h"
#include "support/in_memory_secure_store.h"
#include "support/manual_time.h"
#include "sync/sync_change.h"
#include "sync/sync_fixture.h"
#include "test_phone.h"

namespace fenmor {
namespace {

using testing::HttpClient;
using testing::HttpReply;
using testing::SyncDevice;
using testing::TestPhone;
using testing::waitUntil;

// Loopback only, on a port the system picks: nothing here reaches a real network.
LanSyncHub::Network loopbackNetwork() {
    LanSyncHub::Network network;
    network.interfaces = [] {
        return QList<HubInterface>{{QStringLiteral("Wi-Fi"), QHostAddress(QStringLiteral("127.0.0.2"))}};
    };
    network.port = 0;
    return network;
}

// Gives each test a started hub with its own ledger, an empty secret store, and one phone that is
// not paired yet. Tests that need trust call pairPhone first.
class LanSyncHubTest : public ::testing::Test {
protected:
    // The zone is set before the devices are made, and both start at the same instant. The
    // endpoint is known only after start, because the port is picked then. `endpoint` is read once
    // here: a test that restarts the hub must ask hub->endpoint() again, as the new port may
    // differ.
    LanSyncHubTest() {
        LocalCalendar::setZone(QTimeZone("Africa/Cairo"));
        hubDevice = std::make_unique<SyncDevice>("2024-03-15T10:00:00.000Z");
        phoneDevice = std::make_unique<SyncDevice>("2024-03-15T10:00:00.000Z");
        hub = std::make_unique<LanSyncHub>(*hubDevice->sync, *hubDevice->repository, secrets, loopbackNetwork(),
                                           hubDevice->clock);
        hub->start();
        endpoint = *hub->endpoint();
        phone = std::make_unique<TestPhone>(endpoint, phoneDevice->id);
    }
    // The hub is dropped first, while the ledger, the repository and the secret store it refers to
    // are still alive; a test may have destroyed it already, and then this does nothing.
    ~LanSyncHubTest() override {
        hub.reset();
        LocalCalendar::resetZone();
    }

    // Sends the pairing request and answers the approval the hub raises.
    HttpReply pairAndDecide(TestPhone& device, const QByteArray& body, bool approve) {
        // Waits for either outcome. A request refused at once never raises an approval, so waiting
        // for the approval alone would run into the time limit; in that case nothing is decided
        // and the refusal is returned as it came.
        QNetworkReply* reply = device.startPair(body);
        EXPECT_TRUE(waitUntil([&] { return hub->pendingApproval() != nullptr || reply->isFinished(); }));
        if (PendingPairing* pending = hub->pendingApproval()) approve ? pending->approve() : pending->reject();
        return HttpClient::finish(reply);
    }

    // Pairs `phone` by the QR token of a fresh session.
    void pairPhone() {
        // The ASSERT leaves only this helper, not the test that called it: after a failed pairing
        // the phone holds no new secret and the calling test still runs on.
        const PairingSession& session = hub->beginPairing();
        const HttpReply reply = pairAndDecide(
            *phone, phone->pairBody(session.sessionId(), session.keyPair().publicKey(), session.token()), true);
        ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
        phone->acceptPairing(reply);
    }

    // The hub started again (made anew when a test destroyed it), with a new
    // phone paired to it.
    void startPairedAgain() {
        if (!hub) {
            hub = std::make_unique<LanSyncHub>(*hubDevice->sync, *hubDevice->repository, secrets, loopbackNetwork(),
                                               hubDevice->clock);
        }
        // Also called while the hub is already running, in the first round of the tests that loop,
        // so a second start has to be harmless. The phone is made anew because its client is bound
        // to one endpoint, and `endpoint` itself is not updated here.
        hub->start();
        phone = std::make_unique<TestPhone>(*hub->endpoint(), phoneDevice->id);
        pairPhone();
    }

    // Writes raw bytes to the hub and returns what it answers until it closes or a reply is complete.
    QByteArray rawExchange(const QByteArray& request) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress(QStringLiteral("127.0.0.2")), hub->port());
        EXPECT_TRUE(waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
        socket.write(request);
        QByteArray answer;
        // Decides when the answer is whole. Without the blank line that ends the head, or without
        // a declared length, only the closing of the connection ends it. Otherwise the size does:
        // a head that ends at 60 with a 21-byte body is complete at 60 + 4 + 21 = 85 bytes. The
        // result stays empty if the hub closes without a word.
        const auto complete = [&] {
            answer += socket.readAll();
            const qsizetype end = answer.indexOf("\r\n\r\n");
            if (end < 0) return socket.state() != QAbstractSocket::ConnectedState;
            const QByteArray head = answer.left(end).toLower();
            const qsizetype at = head.indexOf("content-length: ");
            if (at < 0) return socket.state() != QAbstractSocket::ConnectedState;
            // 16 is the length of "content-length: ", and the number runs to the end of its line.
            // The head was lowered first, so the case the server writes does not matter.
            const qsizetype length = head.mid(at + 16).split('\r').first().toLongLong();
            return answer.size() >= end + 4 + length;
        };
        EXPECT_TRUE(waitUntil(complete));
        return answer;
    }

    // The ledger's full state plus every column of every peer row, so that a moved counter, cursor
    // or sync time shows as a difference too. The rows are ordered by device id, because two calls
    // can be compared as text only if the order is fixed.
    QString hubState() {
        QString peers;
        auto rows = sql::query(hubDevice->db(), "SELECT * FROM sync_peers ORDER BY device_id");
        while (rows.executeStep()) {
            for (int i = 0; i < rows.getColumnCount(); ++i) peers += QLatin1Char(' ') + sql::text(rows, i);
        }
        return hubDevice->fullState() + peers;
    }

    // The order of the members matters: `secrets` keeps the address of `store`, and the hub refers
    // to `secrets` and hubDevice, so each is declared after what it uses and is destroyed before
    // it.
    InMemorySecureStore store;
    SecurePeerSecretStore secrets{&store};
    std::unique_ptr<SyncDevice> hubDevice;
    std::unique_ptr<SyncDevice> phoneDevice;
    std::unique_ptr<LanSyncHub> hub;
    std::unique_ptr<TestPhone> phone;
    QString endpoint;
};

TEST_F(LanSyncHubTest, HelloShowsTheHubAndItsLiveSession) {
    Json hello = phone->hello().json();
    // Compared as whole text, so before a session starts no further key may appear. With a
    // session, its id, public key and expiry join the same answer.
    EXPECT_EQ(hello.dump(), Json({{"protocol", 1},
                                  {"schema", 7},
                                  {"host_id", toStd(hubDevice->id)},
                                  {"host_name", toStd(hubDevice->engine->deviceName())},
                                  {"endpoint", toStd(endpoint)}})
                                .dump());
    EXPECT_TRUE(endpoint.startsWith(QStringLiteral("http://127.0.0.2:")));
    const PairingSession& session = hub->beginPairing();
    hello = phone->hello().json();
    EXPECT_EQ(hello["session_id"], toStd(session.sessionId()));
    EXPECT_EQ(hello["host_public_key"], session.keyPair().publicKey().toBase64().toStdString());
    EXPECT_EQ(hello["expires_at"], toStd(session.expiresAt().toIsoText()));
    // Hello answers whoever asks, so it may name the session but must not carry the token or the
    // code, either of which is accepted as proof in a pairing request.
    EXPECT_FALSE(hello.contains("token"));
    EXPECT_FALSE(hello.dump().find(toStd(session.code())) != std::string::npos);
    // The loopback server answers too.
    TestPhone local(QStringLiteral("http://127.0.0.1:%1").arg(hub->port()), phoneDevice->id);
    EXPECT_EQ(local.hello().status, 200);
}

TEST_F(LanSyncHubTest, UnknownRoutesGetNotFound) {
    HttpClient http;
    // A route is a method and a path together: POST to /hello is as unknown as a path that does
    // not exist, and gets 404 rather than an answer about the method.
    for (const auto& [method, path] : std::vector<std::pair<QByteArray, QString>>{
             {"GET", "/sync"}, {"POST", "/hello"}, {"GET", "/"}, {"PUT", "/pair"}, {"POST", "/hello/x"}}) {
        const HttpReply reply = http.send(method, endpoint + path, "{}");
        EXPECT_EQ(reply.status, 404) << method.toStdString() << ' ' << path.toStdString();
        EXPECT_EQ(reply.body, R"({"error":"not_found"})");
    }
}

// The whole way once: pair, send the phone's journal, take the hub's page, apply it on the phone,
// then acknowledge it. The later tests take single steps of this way and break them.
TEST_F(LanSyncHubTest, PairsByTokenThenSyncsBothWays) {
    const QString before = hubDevice->fingerprint();
    pairPhone();
    EXPECT_EQ(phone->hubId(), hubDevice->id);
    // The secret is kept as base64 under a key that ends in the device's id, and both sides must
    // hold the same one. The session is used up by the pairing.
    EXPECT_EQ(store.values().value("fenmor_sync_peer_" + phoneDevice->id),
              QString::fromLatin1(phone->secret().toBase64()));
    EXPECT_EQ(hub->activeSession(), nullptr);
    EXPECT_EQ(
        *sql::scalarText(hubDevice->db(), "SELECT device_name FROM sync_peers WHERE device_id = ?", phoneDevice->id),
        QStringLiteral("Pixel"));

    // The phone writes an expense and sends its journal; the hub answers with its own page.
    phoneDevice->engine->markTrusted(hubDevice->id, QStringLiteral("Desk"), QStringLiteral("linux"));
    phoneDevice->repository->saveEntry(phoneDevice->expense(1250, phoneDevice->cash, QStringLiteral("lunch")));
    Json changes = Json::array();
    for (const SyncChange& change : phoneDevice->engine->preparedChangesAfter(0)) changes.push_back(change.toJson());
    // The sequence of the last change sent. The hub acknowledges it in its reply and keeps it as
    // the incoming cursor, which is how the phone knows what has arrived.
    const qint64 lastSent = changes.back()["sequence"].get<qint64>();

    bool told = false;
    // `told` is written by reference and set anew by each call, so it is checked after this sync
    // and before the empty one below, which brings no changes.
    hub->onPeerSynced = [&](const QString& id, bool changed) { told = id == phoneDevice->id && changed; };
    const HttpReply reply = phone->post("/sync", phone->envelope(TestPhone::syncInner(0, changes), false));
    ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
    EXPECT_EQ(reply.json()["counter"], 1);
    const Json inner = phone->openReply(reply, false);
    EXPECT_EQ(inner["ack"], lastSent);
    EXPECT_EQ(inner["conflicts"], 0);
    EXPECT_TRUE(told);
    EXPECT_NE(hubDevice->fingerprint(), before);
    EXPECT_GT(hubDevice->count("entries"), 0);

    std::vector<SyncChange> page;
    // The hub's own changes come back in the same reply. An empty page would leave the steps below
    // with nothing to apply and no cursor to acknowledge, so the test stops here in that case.
    for (const Json& each : inner["changes"]) page.push_back(SyncChange::fromJson(each));
    ASSERT_FALSE(page.empty());
    phoneDevice->engine->applyBatch(hubDevice->id, page);
    // Both sides hold the same entry now.
    EXPECT_EQ(phoneDevice->count("entries"), hubDevice->count("entries"));

    {
        // Read and let go: an open read would pin this connection's snapshot,
        // and the hub writes the counters on it after the worker's commit.
        auto row = sql::query(hubDevice->db(),
                              "SELECT receive_counter, send_counter, incoming_cursor, outgoing_cursor FROM sync_peers "
                              "WHERE device_id = ?",
                              phoneDevice->id);
        ASSERT_TRUE(row.executeStep());
        // One request received and one reply sent give 1 and 1. The incoming cursor has reached
        // the phone's last sequence. The outgoing cursor is still 0, the cursor the request
        // carried: a page that was sent does not count until the phone names it in a later
        // request.
        EXPECT_EQ(sql::integer(row, 0), 1);
        EXPECT_EQ(sql::integer(row, 1), 1);
        EXPECT_EQ(sql::integer(row, 2), lastSent);
        EXPECT_EQ(sql::integer(row, 3), 0);
    }

    // An empty request acknowledges the stored cursor and moves nothing.
    const HttpReply empty = phone->post("/sync", phone->envelope(TestPhone::syncInner(page.back().sequence), false));
    ASSERT_EQ(empty.status, 200) << empty.body.toStdString();
    const Json second = phone->openReply(empty, false);
    EXPECT_EQ(second["ack"], lastSent);
    EXPECT_EQ(second["more"], false);
}

// A rejection by the user ends the request, not the session: the same id, key and code pair the
// phone on the second try.
TEST_F(LanSyncHubTest, PairsByTypedCodeAfterARejection) {
    const PairingSession& session = hub->beginPairing();
    const QString id = session.sessionId();
    const QByteArray key = session.keyPair().publicKey();
    const QString code = session.code();
    const HttpReply rejected = pairAndDecide(*phone, phone->pairBody(id, key, code), false);
    EXPECT_EQ(rejected.status, 400);
    EXPECT_EQ(rejected.error(), "sync_rejected");
    EXPECT_TRUE(store.values().isEmpty());
    EXPECT_EQ(hub->pendingApproval(), nullptr);

    // Writes the code as a person might: "ABCDEFGH2345" becomes "ABCD-efgh 2345".
    // normalizedPairingCode has to undo the dash, the space and the small letters before the body
    // is built, because the code goes into the body as the phone knows it.
    const QString typed = code.left(4) + "-" + code.mid(4, 4).toLower() + " " + code.mid(8);
    const HttpReply approved = pairAndDecide(*phone, phone->pairBody(id, key, normalizedPairingCode(typed)), true);
    ASSERT_EQ(approved.status, 200) << approved.body.toStdString();
    EXPECT_EQ(phone->acceptPairing(approved)["host_id"], toStd(hubDevice->id));
    EXPECT_EQ(store.values().size(), 1);
}

TEST_F(LanSyncHubTest, AKeyringThatCannotKeepTheSecretFailsTheApprovedPairingAndSaysSo) {
    QSignalSpy notStored(hub.get(), &LanSyncHub::peerSecretNotStored);
    // The write fails although the user approved. The phone gets a refusal, the signal tells the
    // user's side once, and no peer row is left. After the store works again a fresh session pairs
    // as usual, and the signal count stays at 1.
    store.setWritesFailing(true);
    const PairingSession& first = hub->beginPairing();
    const HttpReply failed =
        pairAndDecide(*phone, phone->pairBody(first.sessionId(), first.keyPair().publicKey(), first.token()), true);
    EXPECT_EQ(failed.status, 400);
    EXPECT_EQ(notStored.count(), 1);
    EXPECT_EQ(hubDevice->count("sync_peers"), 0) << "no device is trusted without its secret";

    store.setWritesFailing(false);
    pairPhone();
    EXPECT_EQ(store.values().size(), 1);
    EXPECT_EQ(notStored.count(), 1);
}

// A keyring that takes the secret and never answers: the approved pairing
// fails after the limit and says so, rather than leaving the phone and the
// computer waiting.
TEST_F(LanSyncHubTest, AKeyringThatNeverAnswersFailsTheApprovedPairingAfterTheLimit) {
    // Made before the approval, so that the time limit on the store's answer runs on time the test
    // controls.
    testing::ManualTime time;
    QSignalSpy notStored(hub.get(), &LanSyncHub::peerSecretNotStored);
    store.setSilent(true);
    const PairingSession& session = hub->beginPairing();
    QNetworkReply* reply =
        phone->startPair(phone->pairBody(session.sessionId(), session.keyPair().publicKey(), session.token()));
    ASSERT_TRUE(waitUntil([&] { return hub->pendingApproval() != nullptr; }));
    hub->pendingApproval()->approve();
    // Waits until the store really holds the write. Advancing the time before the write was handed
    // over would move the clock past a limit that had not begun to run. The signal must still be
    // silent at this point.
    ASSERT_TRUE(waitUntil([&] { return store.heldCount() == 1; }));
    EXPECT_EQ(notStored.count(), 0);
    time.advance(TimedSecureStore::kAnswerLimit);
    EXPECT_EQ(notStored.count(), 1);
    EXPECT_EQ(HttpClient::finish(reply).status, 400);
    EXPECT_EQ(hubDevice->count("sync_peers"), 0) << "no device is trusted without its secret";
}

TEST_F(LanSyncHubTest, AttemptsAndSessionChecks) {
    HttpClient http;
    // No session: refused before the body is read, so even a body that is not JSON gets this answer.
    EXPECT_EQ(http.send("POST", endpoint + "/pair", "not json").error(), "pairing_expired");

    const PairingSession& session = hub->beginPairing();
    const QString id = session.sessionId();
    const QByteArray key = session.keyPair().publicKey();
    // A wrong session id is refused and not counted.
    EXPECT_EQ(phone->post("/pair", phone->pairBody(QStringLiteral("other"), key, session.token())).error(),
              "sync_rejected");
    EXPECT_EQ(session.attempts(), 0);
    // Five wrong codes are allowed, each counted and answered as a failed proof. The sixth request
    // has the right token and is still refused, with "pairing_expired": the limit holds for a
    // correct proof too.
    for (int attempt = 1; attempt <= 5; ++attempt) {
        EXPECT_EQ(phone->post("/pair", phone->pairBody(id, key, QStringLiteral("WRONGCODE234"))).error(),
                  "auth_rejected");
        EXPECT_EQ(session.attempts(), attempt);
    }
    EXPECT_EQ(phone->post("/pair", phone->pairBody(id, key, session.token())).error(), "pairing_expired");
    // Still shown until it expires.
    EXPECT_TRUE(phone->hello().json().contains("session_id"));
    EXPECT_TRUE(store.values().isEmpty());
}

TEST_F(LanSyncHubTest, InvalidPairingDevicesAreRefused) {
    // One device entry is wrong in each case: the hub's own id, an id or name of 81 characters, an
    // empty id, a name of blanks only, a platform of 31 characters, and an id that is a number.
    const std::vector<Json> devices = {
        {{"device_id", toStd(hubDevice->id)}, {"device_name", "P"}, {"platform", "android"}},
        {{"device_id", std::string(81, 'd')}, {"device_name", "P"}, {"platform", "android"}},
        {{"device_id", ""}, {"device_name", "P"}, {"platform", "android"}},
        {{"device_id", "d"}, {"device_name", "   "}, {"platform", "android"}},
        {{"device_id", "d"}, {"device_name", std::string(81, 'n')}, {"platform", "android"}},
        {{"device_id", "d"}, {"device_name", "P"}, {"platform", std::string(31, 'p')}},
        {{"device_id", 5}, {"device_name", "P"}, {"platform", "android"}},
    };
    for (const Json& device : devices) {
        // Each refusal counts as an attempt, so every case gets a session of its own.
        const PairingSession& session = hub->beginPairing();
        // Session id, key and token are right in each case, so the device entry alone decides the
        // refusal, and the user is never asked.
        const HttpReply reply = phone->post(
            "/pair", phone->pairBodyWith(session.sessionId(), session.keyPair().publicKey(), session.token(), device));
        EXPECT_EQ(reply.error(), "sync_rejected") << device.dump();
    }
    EXPECT_EQ(hub->pendingApproval(), nullptr);
}

TEST_F(LanSyncHubTest, ApprovalAfterExpiryOrTimeOutStoresNothing) {
    // Two clocks are at work. This one drives the timer on a waiting approval, while the expiry of
    // the session follows hubDevice's clock. That is why the session can still be used after the
    // approval has timed out below.
    testing::ManualTime time;
    const PairingSession& session = hub->beginPairing();
    const QString id = session.sessionId();
    const QByteArray key = session.keyPair().publicKey();
    QNetworkReply* waiting = phone->startPair(phone->pairBody(id, key, session.token()));
    ASSERT_TRUE(waitUntil([&] { return hub->pendingApproval() != nullptr; }));

    // A second device while the first waits.
    TestPhone other(endpoint, QStringLiteral("other-phone"));
    // Only one approval can wait at a time: the second phone has a valid token and is refused, and
    // the first one goes on waiting.
    EXPECT_EQ(other.post("/pair", other.pairBody(id, key, session.token())).error(), "sync_rejected");

    // The limit is exactly 60 seconds: after 59999 ms the approval is still there, and one more
    // millisecond ends it and answers the phone.
    time.advance(std::chrono::milliseconds(59999));
    EXPECT_NE(hub->pendingApproval(), nullptr);
    time.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(HttpClient::finish(waiting).error(), "sync_rejected");
    EXPECT_EQ(hub->pendingApproval(), nullptr);

    // The session expires while the user looks at the dialog.
    waiting = phone->startPair(phone->pairBody(id, key, session.token()));
    ASSERT_TRUE(waitUntil([&] { return hub->pendingApproval() != nullptr; }));
    // The approval was raised in time, but 181 seconds later its session is over. Expiry has to be
    // checked again when the user approves, or an old dialog could still admit a device.
    hubDevice->clock.advanceMillis(181000);
    hub->pendingApproval()->approve();
    EXPECT_EQ(HttpClient::finish(waiting).error(), "sync_rejected");
    EXPECT_TRUE(store.values().isEmpty());
    EXPECT_EQ(hubDevice->count("sync_peers"), 0);
    EXPECT_FALSE(phone->hello().json().contains("session_id"));
}

TEST_F(LanSyncHubTest, SyncRefusalsChangeNothing) {
    pairPhone();
    ASSERT_EQ(phone->post("/sync", phone->envelope(TestPhone::syncInner(0), false)).status, 200);
    // The last counter the hub accepted. The cases below are built around it: used or lower is a
    // replay, used + 1 is the next valid one. A refusal does not move the hub's counter, so used +
    // 1 stays valid from case to case.
    const qint64 used = phone->counter();
    const QString hubId = hubDevice->id;
    const QString me = phoneDevice->id;
    struct Case {
        const char* what;
        std::function<QByteArray()> body;
        std::string code;
    };
    // The envelope takes the counter after the one set, hence the minus one: for counter 2 the
    // phone is set to 1. A context given here replaces the usual one, which makes an envelope
    // whose outside and seal disagree.
    const auto withCounter = [&](qint64 counter, const Json& inner, std::optional<QString> context = {}) {
        phone->setCounter(counter - 1);
        return phone->envelope(inner, false, context);
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"replayed counter", [&] { return withCounter(used, TestPhone::syncInner(0)); }, "auth_rejected"},
        {"older counter", [&] { return withCounter(used - 1, TestPhone::syncInner(0)); }, "auth_rejected"},
        {"sealed as an attachment request",
         [&] {
             return withCounter(used + 1, TestPhone::syncInner(0),
                                syncprotocol::attachmentRequestContext(me, hubId, used + 1));
         },
         "auth_rejected"},
        {"sealed for another counter",
         [&] { return withCounter(used + 1, TestPhone::syncInner(0), syncprotocol::syncRequestContext(me, hubId, used + 2)); },
         "auth_rejected"},
        {"unknown device",
         [&] { return testing::bytes(Json{{"device_id", "stranger"}, {"counter", 99}, {"ciphertext", "AAAA"}}); },
         "auth_rejected"},
        {"old schema",
         [&] { return withCounter(used + 1, Json{{"protocol", 1}, {"schema", 6}, {"since", 0}, {"changes", Json::array()}}); },
         "update_required"},
        {"negative cursor", [&] { return withCounter(used + 1, TestPhone::syncInner(-1)); }, "sync_rejected"},
        {"change that is not an object", [&] { return withCounter(used + 1, TestPhone::syncInner(0, Json::array({1}))); },
         "sync_rejected"},
        {"counter as text",
         [&] { return testing::bytes(Json{{"device_id", toStd(me)}, {"counter", "9"}, {"ciphertext", "AAAA"}}); },
         "sync_rejected"},
        {"a JSON list", [&] { return QByteArray("[1,2]"); }, "sync_rejected"},
        {"not UTF-8", [&] { return QByteArray("{\"device_id\":\"\xff\"}"); }, "sync_rejected"},
        {"empty body", [&] { return QByteArray(); }, "sync_rejected"},
    };
    // clang-format on
    const QString before = hubState();
    // The state is compared after each case, so a refusal that writes something is reported under
    // its own name instead of at the end.
    for (const Case& c : cases) {
        const HttpReply reply = phone->post("/sync", c.body());
        EXPECT_EQ(reply.status, 400) << c.what;
        EXPECT_EQ(reply.error(), c.code) << c.what;
        EXPECT_EQ(hubState(), before) << c.what;
    }

    // An oversized body is refused on its declared length, before a byte of it arrives.
    EXPECT_TRUE(rawExchange("POST /sync HTTP/1.1\r\nHost: x\r\nContent-Length: 8388609\r\n\r\n")
                    .contains(R"({"error":"sync_rejected"})"));
    EXPECT_EQ(hubState(), before);

    // A ledger that waits for reconciliation takes no sync, even from a trusted device with a
    // valid counter. The flag is cleared again, so that the revocation below is the only reason
    // for the next refusal.
    sql::exec(hubDevice->db(), "UPDATE sync_local SET needs_reconciliation = 1 WHERE singleton = 1");
    EXPECT_EQ(phone->post("/sync", withCounter(used + 1, TestPhone::syncInner(0))).error(), "reconciliation_required");
    sql::exec(hubDevice->db(), "UPDATE sync_local SET needs_reconciliation = 0 WHERE singleton = 1");

    // Revoked, then a deleted secret.
    hubDevice->engine->revoke(me);
    EXPECT_EQ(phone->post("/sync", withCounter(used + 1, TestPhone::syncInner(0))).error(), "auth_rejected");
}

// A batch with an owner of a kind the ledger does not know is refused whole,
// and the refusal names the record and its field.
TEST_F(LanSyncHubTest, ARefusedRecordIsNamedInTheRefusal) {
    pairPhone();
    const auto owner = [&](const char* id, const Json& kind) {
        return phone->ownerChange(1, QString::fromLatin1(id), kind);
    };
    const QString before = hubState();
    // The first owner is valid and the second is not. An unchanged state after the refusal shows
    // that the good record was not kept on its own, and the answer points at owner-2, not at the
    // batch.
    for (const Json& kind : {Json(7), Json("robot")}) {
        SCOPED_TRACE(kind.dump());
        const HttpReply reply = phone->post(
            "/sync",
            phone->envelope(TestPhone::syncInner(0, Json::array({owner("owner-1", "person"), owner("owner-2", kind)})),
                            false));
        EXPECT_EQ(reply.status, 400);
        EXPECT_EQ(reply.error(), "ledger_rejected");
        EXPECT_EQ(reply.json().value("record", Json()),
                  (Json{{"entity_type", "owners"}, {"entity_id", "owner-2"}, {"field", "kind"}}));
        EXPECT_EQ(hubState(), before);
    }
    // A child that an entry's bundle carries is named as a record of its own.
    phoneDevice->repository->saveEntry(phoneDevice->expense(500, phoneDevice->cash));
    Json changes = Json::array();
    QString posting;
    for (const SyncChange& change : phoneDevice->engine->preparedChangesAfter(0)) {
        Json record = change.toJson();
        // Only the entry's record is spoilt: its first posting loses its wallet. The id of that
        // posting is kept, because the refusal has to name the posting rather than the entry that
        // carried it.
        if (change.entityType == QLatin1String("entries")) {
            Json& child = record["bundle"]["postings"][0];
            posting = fromStd(child["id"].get<std::string>());
            child["wallet_id"] = nullptr;
        }
        changes.push_back(std::move(record));
    }
    const HttpReply reply = phone->post("/sync", phone->envelope(TestPhone::syncInner(0, changes), false));
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(reply.error(), "ledger_rejected");
    EXPECT_EQ(reply.json().value("record", Json()),
              (Json{{"entity_type", "postings"}, {"entity_id", toStd(posting)}, {"field", "wallet_id"}}));
    EXPECT_EQ(hubState(), before);
}

// Whoever is not a trusted device may send only a small body: past it, the
// hub closes the connection without reading the rest, whatever length the
// request declares. A trusted device's large batch is read whole.
TEST_F(LanSyncHubTest, AStrangersLargeBodyIsRefusedWithoutBeingReadWhole) {
    pairPhone();
    // Four times what a sender who is not yet known may send, so each case crosses that limit
    // within the part that is really sent.
    const QByteArray filler(4 * hubdetail::HubServer::kUnauthenticatedBodyBytes, 'A');
    struct Case {
        const char* what;
        const char* path;
        QByteArray start;
    };
    // The sender decides how much is read, so it has to be known early. In the third case the id
    // belongs to a paired phone but stands after the long ciphertext: by then the limit is passed,
    // and the true id does not help.
    const std::vector<Case> cases = {
        {"sync from a stranger", "/sync", R"({"device_id":"stranger","counter":1,"ciphertext":")" + filler},
        {"attachment from a stranger", "/attachment", R"({"device_id":"stranger","counter":1,"ciphertext":")" + filler},
        {"sender named after the seal", "/sync",
         R"({"ciphertext":")" + filler + R"(","device_id":")" + phoneDevice->id.toUtf8() + R"(","counter":9})"},
        {"no sender at all", "/sync", R"({"padding":")" + filler},
        {"pairing", "/pair", R"({"session_id":")" + filler},
    };
    // Without an open session /pair is refused before its body is read, and the pairing case would
    // not test the size of the body.
    hub->beginPairing();
    const QString before = hubState();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTcpSocket socket;
        socket.connectToHost(QHostAddress(QStringLiteral("127.0.0.2")), hub->port());
        ASSERT_TRUE(waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
        // Declares far more than it sends: the hub closes on the part sent,
        // well before a silent connection would time out.
        socket.write(QByteArray("POST ") + c.path + " HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                     QByteArray::number(hubdetail::HubServer::kMaxBodyBytes) + "\r\n\r\n" + c.start);
        // Half the idle limit: a connection that closes within this time was closed for its size,
        // not because it had gone quiet. No reply is expected, as the next check shows.
        EXPECT_TRUE(waitUntil([&] { return socket.state() != QAbstractSocket::ConnectedState; },
                              hubdetail::HubServer::kIdleTimeout / 2))
            << "the hub waits for the rest";
        EXPECT_EQ(socket.readAll(), QByteArray());
        EXPECT_EQ(hubState(), before);
    }

    // A device trusted since the hub started (as after a restore), not by
    // pairing with it: its large batch is read whole.
    TestPhone trusted(endpoint, QStringLiteral("0123456789abcdef0123456789abcdef"));
    // Writes the trust straight into the hub's ledger and secret store while the hub runs. The hub
    // must look the device up when the request comes, not in a list made at its start.
    trusted.trustedBy(*hubDevice->engine, secrets);
    Json owners = Json::array();
    for (int i = 1; i <= 80; ++i) {
        owners.push_back(trusted.ownerChange(i, QStringLiteral("owner-%1").arg(i), "person"));
    }
    const qint64 ownersBefore = hubDevice->count("owners");
    const QByteArray large = trusted.envelope(TestPhone::syncInner(0, owners), false);
    // Makes sure the batch is really larger than a stranger may send; with a smaller one the rest
    // of the test would prove nothing. The 80 owners carry the sequences 1 to 80, so the
    // acknowledgement is 80.
    ASSERT_GT(large.size(), 2 * hubdetail::HubServer::kUnauthenticatedBodyBytes);
    const HttpReply reply = trusted.post("/sync", large);
    ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
    EXPECT_EQ(trusted.openReply(reply, false)["ack"], 80);
    EXPECT_EQ(hubDevice->count("owners"), ownersBefore + 80);
}

TEST_F(LanSyncHubTest, OnlyTheFirstSyncThatCarriesChangesMakesARecoveryPoint) {
    pairPhone();
    const QDir recovery(hubDevice->folder.path() + QStringLiteral("/recovery"));
    // Counts the files in the recovery folder. A folder that does not exist yet lists nothing and
    // counts as 0.
    const auto points = [&] { return recovery.entryList(QDir::Files).size(); };
    ASSERT_EQ(phone->post("/sync", phone->envelope(TestPhone::syncInner(0), false)).status, 200);
    EXPECT_EQ(points(), 0);

    // last_sync_at is set now, so a later sync with changes makes none either; a device that never synced does.
    sql::exec(hubDevice->db(), "UPDATE sync_peers SET last_sync_at = NULL WHERE device_id = ?", phoneDevice->id);
    phoneDevice->engine->markTrusted(hubDevice->id, QStringLiteral("Desk"), QStringLiteral("linux"));
    phoneDevice->repository->saveEntry(phoneDevice->expense(700, phoneDevice->cash));
    Json changes = Json::array();
    for (const SyncChange& change : phoneDevice->engine->preparedChangesAfter(0)) changes.push_back(change.toJson());
    ASSERT_EQ(phone->post("/sync", phone->envelope(TestPhone::syncInner(0, changes), false)).status, 200);
    EXPECT_EQ(points(), 1);
    phoneDevice->repository->saveEntry(phoneDevice->expense(800, phoneDevice->cash));
    changes = Json::array();
    for (const SyncChange& change : phoneDevice->engine->preparedChangesAfter(0)) changes.push_back(change.toJson());
    ASSERT_EQ(phone->post("/sync", phone->envelope(TestPhone::syncInner(0, changes), false)).status, 200);
    EXPECT_EQ(points(), 1);
}

TEST_F(LanSyncHubTest, RepairingIssuesANewSecretAndResetsTheCounters) {
    pairPhone();
    // Moves both counters to 3, so that a reset can be seen: the first reply after pairing again
    // says 1, where a kept counter would give 4.
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(phone->post("/sync", phone->envelope(TestPhone::syncInner(0), false)).status, 200);
    const QByteArray oldSecret = phone->secret();
    // A reinstalled phone: same id, new keys, counters from 1.
    phone = std::make_unique<TestPhone>(endpoint, phoneDevice->id);
    pairPhone();
    EXPECT_NE(phone->secret(), oldSecret);
    const HttpReply reply = phone->post("/sync", phone->envelope(TestPhone::syncInner(0), false));
    ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
    EXPECT_EQ(reply.json()["counter"], 1);

    // A deleted secret refuses the device.
    secrets.remove(phoneDevice->id);
    EXPECT_EQ(phone->post("/sync", phone->envelope(TestPhone::syncInner(0), false)).error(), "auth_rejected");
}

// A batch of another device holds the write lock: the approved phone hears
// its secret once it is trusted in the ledger, and the window is never held.
TEST_F(LanSyncHubTest, APairingApprovedWhileTheLedgerIsHeldAnswersOnceTheDeviceIsTrusted) {
    const PairingSession& session = hub->beginPairing();
    // Taken before the approval, so that the secret can be stored while the row in the ledger
    // cannot be written yet.
    testing::HeldWriteLock lock(hubDevice->repository->documentsDir());
    QNetworkReply* reply =
        phone->startPair(phone->pairBody(session.sessionId(), session.keyPair().publicKey(), session.token()));
    ASSERT_TRUE(waitUntil([&] { return hub->pendingApproval() != nullptr; }));
    hub->pendingApproval()->approve();
    // The secret is stored first and the ledger row second. Events are then run once, which gives
    // a reply sent too early the chance to arrive; the phone must not hear its secret while the
    // hub's ledger does not know it.
    ASSERT_TRUE(waitUntil([&] { return secrets.read(phoneDevice->id).result().has_value(); }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(reply->isFinished());
    EXPECT_EQ(hubDevice->count("sync_peers"), 0);

    lock.end();
    const HttpReply answer = HttpClient::finish(reply);
    ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
    phone->acceptPairing(answer);
    EXPECT_TRUE(hubDevice->sync->trustedPeer(phoneDevice->id).has_value());
    // A sync at once proves that the trust is complete: the row, the secret and counters that
    // start from the beginning.
    const HttpReply synced = phone->post("/sync", phone->envelope(TestPhone::syncInner(0), false));
    ASSERT_EQ(synced.status, 200) << synced.body.toStdString();
    EXPECT_EQ(synced.json()["counter"], 1);
}

TEST_F(LanSyncHubTest, AttachmentsTravelInChunks) {
    pairPhone();
    QByteArray file;
    for (int i = 0; i < 300000; ++i) file.append(char(i * 7));
    // A descriptor names a file by its content: the SHA-256 in hex, the size in bytes (300000
    // here) and the extension. The hub can check an upload against it without knowing where the
    // file came from.
    const QString descriptor =
        QStringLiteral("fenmor-attachment:%1:%2:.bin")
            .arg(QString::fromLatin1(QCryptographicHash::hash(file, QCryptographicHash::Sha256).toHex()))
            .arg(file.size());
    // Seals, sends and opens one attachment request. A refusal is reported here and returned as
    // null, so the caller sees no fields.
    const auto ask = [&](const Json& inner) {
        const HttpReply reply = phone->post("/attachment", phone->envelope(inner, true));
        EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
        return reply.status == 200 ? phone->openReply(reply, true) : Json();
    };
    const Json base = {{"protocol", 1}, {"schema", 7}};
    Json has = base;
    has["action"] = "has";
    has["descriptors"] = Json::array({toStd(descriptor)});
    EXPECT_EQ(ask(has)["missing"], Json::array({toStd(descriptor)}));

    // Chunks go up in order, each with its offset, and the one that ends exactly at the file's
    // size is marked last. The hub lists the file as missing until then and as present afterwards.
    for (qint64 offset = 0; offset < file.size(); offset += SyncAttachmentStore::kChunkBytes) {
        Json upload = base;
        upload["action"] = "upload";
        upload["descriptor"] = toStd(descriptor);
        upload["offset"] = offset;
        const QByteArray chunk = file.mid(offset, SyncAttachmentStore::kChunkBytes);
        upload["bytes"] = chunk.toBase64().toStdString();
        upload["last"] = offset + chunk.size() == file.size();
        EXPECT_EQ(ask(upload)["stored"], true);
    }
    EXPECT_EQ(ask(has)["missing"], Json::array());

    QByteArray received;
    bool last = false;
    // The next offset is simply the number of bytes received so far, so the size of a chunk is
    // left to the hub, and its "last" flag ends the loop.
    while (!last) {
        Json download = base;
        download["action"] = "download";
        download["descriptor"] = toStd(descriptor);
        download["offset"] = received.size();
        const Json reply = ask(download);
        // Without this stop a refused request would leave no bytes to read and no flag to end the
        // loop.
        ASSERT_TRUE(reply.is_object());
        received += QByteArray::fromBase64(QByteArray::fromStdString(reply["bytes"].get<std::string>()));
        last = reply["last"].get<bool>();
    }
    EXPECT_EQ(received, file);

    Json many = has;
    many["descriptors"] = Json::array();
    // A query may hold 1000 descriptors, and the same one may appear many times. The refusals
    // below begin by adding one more: 1001 is too many.
    for (int i = 0; i < 1000; ++i) many["descriptors"].push_back(toStd(descriptor));
    EXPECT_EQ(ask(many)["missing"].size(), 0u);

    // Refusals, which change nothing.
    const QString before = hubState();
    many["descriptors"].push_back(toStd(descriptor));
    EXPECT_EQ(phone->post("/attachment", phone->envelope(many, true)).error(), "sync_rejected");
    Json unknown = base;
    unknown["action"] = "delete";
    EXPECT_EQ(phone->post("/attachment", phone->envelope(unknown, true)).error(), "sync_rejected");
    Json notDescriptor = base;
    notDescriptor["action"] = "download";
    // A path in place of a descriptor must be refused, or a paired phone could ask the hub for
    // files outside its attachments.
    notDescriptor["descriptor"] = "/home/user/file.png";
    notDescriptor["offset"] = 0;
    EXPECT_EQ(phone->post("/attachment", phone->envelope(notDescriptor, true)).error(), "sync_rejected");
    // A sync request's seal does not open as an attachment request.
    EXPECT_EQ(phone->post("/attachment", phone->envelope(has, false)).error(), "auth_rejected");
    Json oldSchema = has;
    // One above the hub's own 7. A higher schema gets the same answer as the lower one in the sync
    // test: both sides have to speak the same schema.
    oldSchema["schema"] = 8;
    EXPECT_EQ(phone->post("/attachment", phone->envelope(oldSchema, true)).error(), "update_required");
    Json badOffset = base;
    badOffset["action"] = "download";
    badOffset["descriptor"] = toStd(descriptor);
    // One byte past the end of the file, beyond which there is nothing to send.
    badOffset["offset"] = file.size() + 1;
    EXPECT_EQ(phone->post("/attachment", phone->envelope(badOffset, true)).error(), "sync_rejected");
    EXPECT_EQ(hubState(), before);

    // Attachments are still served while the ledger waits for reconciliation.
    sql::exec(hubDevice->db(), "UPDATE sync_local SET needs_reconciliation = 1 WHERE singleton = 1");
    EXPECT_EQ(ask(has)["missing"], Json::array());
}

// The device's two counters on the hub.
QString peerCounters(SyncDevice& hub, const QString& deviceId) {
    // Gives both counters as one text, such as "3 3", so that a test can compare them in a single
    // check. A device with no row gives an empty text.
    return sql::scalarText(
               hub.db(), "SELECT receive_counter || ' ' || send_counter FROM sync_peers WHERE device_id = ?", deviceId)
        .value_or(QString());
}

// The upload requests of `file` under `descriptor`, in order.
std::vector<Json> uploadRequests(const QByteArray& file, const QString& descriptor) {
    // Cuts the file into chunks of the store's size. A 200000-byte file gives two requests, the
    // second with "last" set. The loop runs at least once, so an empty file still gives one
    // request, with no bytes and marked last.
    std::vector<Json> requests;
    qint64 offset = 0;
    do {
        const QByteArray chunk = file.mid(offset, SyncAttachmentStore::kChunkBytes);
        requests.push_back({{"protocol", 1},
                            {"schema", 7},
                            {"action", "upload"},
                            {"descriptor", toStd(descriptor)},
                            {"offset", offset},
                            {"bytes", chunk.toBase64().toStdString()},
                            {"last", offset + chunk.size() == file.size()}});
        offset += chunk.size();
    } while (offset < file.size());
    return requests;
}

// The hashed bytes and the size are separate arguments so that a test can claim a size that is
// right with a hash that is not.
QString descriptorText(const QByteArray& hashed, qint64 size) {
    return QStringLiteral("fenmor-attachment:%1:%2:.bin")
        .arg(QString::fromLatin1(QCryptographicHash::hash(hashed, QCryptographicHash::Sha256).toHex()))
        .arg(size);
}

// The whole file is checked on the sync worker after the last chunk was
// appended: a file that is not what its descriptor says is refused from
// there, leaves no file and no row, and moves no counter.
TEST_F(LanSyncHubTest, AnUploadThatFailsItsCheckOnTheWorkerLeavesNothing) {
    pairPhone();
    const QByteArray file(300000, 'x');
    // The right size, another content's hash.
    const QString claimed = descriptorText(QByteArray(300000, 'y'), file.size());
    const std::vector<Json> requests = uploadRequests(file, claimed);
    // Sends all chunks but the last. They are stored without complaint, because a part cannot show
    // that the whole is wrong.
    for (std::size_t i = 0; i + 1 < requests.size(); ++i) {
        const HttpReply reply = phone->post("/attachment", phone->envelope(requests[i], true));
        ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
        EXPECT_EQ(phone->openReply(reply, true)["stored"], true);
    }
    const QString before = peerCounters(*hubDevice, phoneDevice->id);
    EXPECT_EQ(phone->post("/attachment", phone->envelope(requests.back(), true)).error(), "sync_rejected");
    EXPECT_EQ(peerCounters(*hubDevice, phoneDevice->id), before);
    // Looks for files of any name, so a partial file left behind would fail this too.
    EXPECT_TRUE(QDir(hubDevice->engine->attachments().folder()).entryList(QDir::Files).isEmpty());
    EXPECT_EQ(hubDevice->count("sync_attachments"), 0);

    // The device is free again, and the same bytes under their own hash are stored.
    const QString real = descriptorText(file, file.size());
    // Sending the file again from offset 0 shows that the failed check did not leave the device
    // marked as busy.
    for (const Json& request : uploadRequests(file, real)) {
        const HttpReply reply = phone->post("/attachment", phone->envelope(request, true));
        ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
    }
    const Json has = {{"protocol", 1}, {"schema", 7}, {"action", "has"}, {"descriptors", {toStd(real)}}};
    EXPECT_EQ(phone->openReply(phone->post("/attachment", phone->envelope(has, true)), true)["missing"], Json::array());
}

// A "has" query's descriptors are read on the sync worker: one bad entry
// anywhere refuses the whole query from there and moves no counter.
TEST_F(LanSyncHubTest, AHasQueryWithOneBadDescriptorIsRefusedWhole) {
    pairPhone();
    const std::string good = toStd(descriptorText("content", 7));
    // The good descriptor comes first in each list, so the query must not be answered from the
    // part that was already read. The same descriptor alone is accepted below and reported as
    // missing.
    const struct {
        const char* name;
        Json descriptors;
    } cases[] = {
        {"a local path", Json::array({good, "/home/user/file.png"})},
        {"not a text", Json::array({good, 5})},
        {"a malformed descriptor", Json::array({good, "fenmor-attachment:abc:7:.bin"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString before = peerCounters(*hubDevice, phoneDevice->id);
        const Json has = {{"protocol", 1}, {"schema", 7}, {"action", "has"}, {"descriptors", c.descriptors}};
        EXPECT_EQ(phone->post("/attachment", phone->envelope(has, true)).error(), "sync_rejected");
        EXPECT_EQ(peerCounters(*hubDevice, phoneDevice->id), before);
    }
    const Json has = {{"protocol", 1}, {"schema", 7}, {"action", "has"}, {"descriptors", {good}}};
    EXPECT_EQ(phone->openReply(phone->post("/attachment", phone->envelope(has, true)), true)["missing"],
              Json::array({good}));
}

// A hub stopped or gone while the last chunk waits for its check on the sync
// worker answers nothing and writes no counters; the worker's step is whole
// (the file published with its row), and the device is not left busy.
TEST_F(LanSyncHubTest, AHubStoppedWhileTheLastChunkIsCheckedAnswersNothing) {
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "hub destroyed" : "hub stopped");
        startPairedAgain();
        // Each round has content of its own. With the same bytes the second round would find the
        // first round's file already stored, and its last check would prove nothing.
        const QByteArray file(200000, destroy ? 'd' : 's');
        const QString descriptor = descriptorText(file, file.size());
        const auto parsed = SyncAttachmentDescriptor::parse(descriptor);
        ASSERT_TRUE(parsed);
        // The name under which an upload grows until it is checked. The test watches its size to
        // see when the last chunk has been appended.
        const QString partial = QDir(hubDevice->engine->attachments().folder()).filePath(parsed->sha256 + ".part");
        const std::vector<Json> requests = uploadRequests(file, descriptor);
        // The test needs one chunk that is answered before the hold and one that is caught by it.
        ASSERT_EQ(requests.size(), 2u);
        ASSERT_EQ(phone->post("/attachment", phone->envelope(requests.front(), true)).status, 200);
        const QString before = peerCounters(*hubDevice, phoneDevice->id);

        QNetworkReply* waiting;
        {
            // From here the worker does nothing until the end of this block. The hub is stopped or
            // destroyed inside it, so the check is certain to run after the hub has gone.
            testing::HeldWorker held(hubDevice->sync->worker());
            waiting = phone->http().start("POST", *hub->endpoint() + QStringLiteral("/attachment"),
                                          phone->envelope(requests.back(), true));
            // Appended on the UI thread; its check waits behind the hold.
            ASSERT_TRUE(waitUntil([&] { return QFileInfo(partial).size() == file.size(); }));
            EXPECT_FALSE(hubDevice->engine->attachments().has(*parsed));
            if (destroy) {
                hub.reset();
            } else {
                hub->stop();
            }
        }
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        // The phone gets no success for a file the hub did store. It has to ask again, and the
        // "has" query below then says that nothing is missing.
        EXPECT_NE(HttpClient::finish(waiting).status, 200);
        // Whatever the hub hands the worker after the check, and hears back,
        // has run too.
        for (int round = 0; round < 3; ++round) {
            { testing::HeldWorker drained(hubDevice->sync->worker()); }
            testing::settle();
        }
        // The file and its row were finished by the worker, but the counters belong to the answer,
        // and no answer was sent.
        EXPECT_EQ(peerCounters(*hubDevice, phoneDevice->id), before);
        EXPECT_TRUE(hubDevice->engine->attachments().has(*parsed));
        EXPECT_FALSE(QFileInfo::exists(partial));

        if (!destroy) {
            hub->start();
            phone = std::make_unique<TestPhone>(*hub->endpoint(), phoneDevice->id);
            pairPhone();
            const Json has = {{"protocol", 1}, {"schema", 7}, {"action", "has"}, {"descriptors", {toStd(descriptor)}}};
            HttpReply again;
            // The stopped request may still hold the device for a moment, so the query is repeated
            // until it is accepted. Each try is a new envelope with a new counter, so none is
            // refused as a replay of the one before.
            EXPECT_TRUE(waitUntil(
                [&] {
                    again = phone->post("/attachment", phone->envelope(has, true));
                    return again.status == 200;
                },
                std::chrono::seconds(20)))
                << again.body.toStdString();
            EXPECT_EQ(phone->openReply(again, true)["missing"], Json::array());
        }
    }
}

TEST_F(LanSyncHubTest, HeadersAboveSixteenKibibytesAreRefused) {
    // 8000 bytes of filler stay below 16 KiB (16384 bytes) and are served; 17000 are above it. The
    // test asks only that the second gets no 200, not how it is refused.
    EXPECT_TRUE(rawExchange("GET /hello HTTP/1.1\r\nHost: x\r\nX-Fill: " + QByteArray(8000, 'a') + "\r\n\r\n")
                    .startsWith("HTTP/1.1 200"));
    const QByteArray refused =
        rawExchange("GET /hello HTTP/1.1\r\nHost: x\r\nX-Fill: " + QByteArray(17000, 'a') + "\r\n\r\n");
    EXPECT_FALSE(refused.contains(" 200 "));
}

TEST_F(LanSyncHubTest, FiftyConnectionsAtOnceAreAllServed) {
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    for (int i = 0; i < 50; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        // Five devices to an address: one address alone may hold only a few connections.
        ASSERT_TRUE(socket->bind(QHostAddress(QStringLiteral("127.0.0.%1").arg(10 + i / 5)), 0));
        socket->connectToHost(QHostAddress(QStringLiteral("127.0.0.2")), hub->port());
        sockets.push_back(std::move(socket));
    }
    // No request is written before all of the connections stand, so they really are open at the
    // same time.
    ASSERT_TRUE(waitUntil([&] {
        return std::all_of(sockets.begin(), sockets.end(),
                           [](const auto& s) { return s->state() == QAbstractSocket::ConnectedState; });
    }));
    for (auto& socket : sockets) socket->write("GET /hello HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    std::vector<QByteArray> answers(sockets.size());
    // "Connection: close" makes the closed socket the sign that an answer is finished. Each pass
    // reads every socket, even after one was found open, so no answer is left waiting in its
    // buffer.
    ASSERT_TRUE(waitUntil([&] {
        bool all = true;
        for (std::size_t i = 0; i < sockets.size(); ++i) {
            answers[i] += sockets[i]->readAll();
            all = all && sockets[i]->state() != QAbstractSocket::ConnectedState;
        }
        return all;
    }));
    for (std::size_t i = 0; i < sockets.size(); ++i) {
        // Takes what came in between the last read and the moment the socket was seen as closed.
        answers[i] += sockets[i]->readAll();
        EXPECT_TRUE(answers[i].startsWith("HTTP/1.1 200")) << i;
        EXPECT_TRUE(answers[i].contains(toStd(hubDevice->id).c_str())) << i;
    }
}

TEST_F(LanSyncHubTest, StopDropsTheSessionAndAWaitingApproval) {
    const PairingSession& session = hub->beginPairing();
    QNetworkReply* waiting =
        phone->startPair(phone->pairBody(session.sessionId(), session.keyPair().publicKey(), session.token()));
    ASSERT_TRUE(waitUntil([&] { return hub->pendingApproval() != nullptr; }));
    // A stop ends the approval, the session and the waiting request together. The chosen interface
    // name stays, and pairing is refused until the next start.
    hub->stop();
    EXPECT_EQ(hub->pendingApproval(), nullptr);
    EXPECT_EQ(hub->activeSession(), nullptr);
    EXPECT_FALSE(hub->endpoint().has_value());
    EXPECT_EQ(hub->interfaceName(), QStringLiteral("Wi-Fi"));
    const HttpReply reply = HttpClient::finish(waiting);
    EXPECT_NE(reply.status, 200);
    EXPECT_TRUE(store.values().isEmpty());
    EXPECT_THROW(hub->beginPairing(), StateError);
    hub->start();
    EXPECT_TRUE(hub->endpoint().has_value());
}

// Holds every thread of the global pool until released, so that work handed
// to the pool waits where a test wants it to.
class HeldPool {
public:
    HeldPool() {
        QThreadPool* pool = QThreadPool::globalInstance();
        threads_ = pool->maxThreadCount();
        for (int i = 0; i < threads_; ++i) {
            pool->start([this] {
                started_.release();
                gate_.acquire();
            });
        }
        // Returns only when all the jobs have begun, so no thread is left to take work from the
        // test. If the pool is still busy with earlier work, this waits for it.
        started_.acquire(threads_);
    }
    ~HeldPool() { release(); }
    // Opens the gate once and waits until the pool is empty, which covers the work that queued up
    // meanwhile. The blocking jobs use this object's semaphores, so they have to end before it is
    // destroyed; the destructor therefore calls this too, also when an ASSERT leaves the test
    // early.
    void release() {
        if (released_) return;
        released_ = true;
        gate_.release(threads_);
        QThreadPool::globalInstance()->waitForDone();
    }

private:
    QSemaphore started_;
    QSemaphore gate_;
    int threads_ = 0;
    bool released_ = false;
};

// The reply of a sync is sealed on the pool after the apply: a hub stopped
// or gone meanwhile leaves the device's counters as they were, the device
// free for its next request, and nothing that outlives the hub.
TEST_F(LanSyncHubTest, AReplyStillBeingSealedWhenTheHubStopsWritesNoCounters) {
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "hub destroyed" : "hub stopped");
        startPairedAgain();
        phoneDevice->engine->markTrusted(hubDevice->id, QStringLiteral("Desk"), QStringLiteral("linux"));
        phoneDevice->repository->saveEntry(phoneDevice->expense(1250, phoneDevice->cash, QStringLiteral("lunch")));
        Json changes = Json::array();
        for (const SyncChange& change : phoneDevice->engine->preparedChangesAfter(0))
            changes.push_back(change.toJson());
        // Five columns as one text. IFNULL is needed because joining NULL with || makes the whole
        // result NULL, and then there would be no text to compare.
        const QString peerBefore = *sql::scalarText(
            hubDevice->db(),
            "SELECT receive_counter || ' ' || send_counter || ' ' || incoming_cursor || ' ' || outgoing_cursor || ' ' || "
            "IFNULL(last_sync_at, '-') FROM sync_peers WHERE device_id = ?",
            phoneDevice->id);
        const qint64 entriesBefore = hubDevice->count("entries");

        // Held before the request goes out, or the reply could be sealed and sent before the test
        // stops the hub.
        HeldPool held;
        QNetworkReply* waiting = phone->http().start("POST", *hub->endpoint() + QStringLiteral("/sync"),
                                                     phone->envelope(TestPhone::syncInner(0, changes), false));
        // Applied on the UI thread; the reply waits for the pool.
        ASSERT_TRUE(waitUntil([&] { return hubDevice->count("entries") > entriesBefore; }));
        if (destroy) {
            hub.reset();
        } else {
            hub->stop();
        }
        // Lets the sealing finish with the hub already stopped or gone. Events are run afterwards,
        // so that whatever it hands back to this thread is delivered before the checks.
        held.release();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        const HttpReply refused = HttpClient::finish(waiting);
        EXPECT_NE(refused.status, 200);
        // The entries stay, but counters, cursors and sync time are as before. The phone was told
        // nothing, so it will send the batch again, and the hub must be ready to take it twice.
        EXPECT_EQ(
            *sql::scalarText(hubDevice->db(),
                             "SELECT receive_counter || ' ' || send_counter || ' ' || incoming_cursor || ' ' || "
                             "outgoing_cursor || ' ' || IFNULL(last_sync_at, '-') FROM sync_peers WHERE device_id = ?",
                             phoneDevice->id),
            peerBefore);

        if (!destroy) {
            // Not left busy: the next request goes through, and the changes it
            // sends again are already known.
            hub->start();
            phone = std::make_unique<TestPhone>(*hub->endpoint(), phoneDevice->id);
            pairPhone();
            // The stopped request winds down on the sync worker and the pool
            // before it lets the device go; until then the device is refused
            // as busy, as a phone retrying at once would be. It must not stay so.
            HttpReply again;
            // Sends the same changes until they are accepted, each time in a new envelope. A
            // device left marked as busy would be refused until the 20 seconds run out.
            EXPECT_TRUE(waitUntil(
                [&] {
                    again = phone->post("/sync", phone->envelope(TestPhone::syncInner(0, changes), false));
                    return again.status == 200;
                },
                std::chrono::seconds(20)))
                << again.body.toStdString();
        }
    }
}

// A fixed number of random and mutated requests to every endpoint, with a
// fixed seed: every answer is a well-formed refusal and nothing changes.
TEST_F(LanSyncHubTest, FuzzedRequestsAreRefusedAndChangeNothing) {
    pairPhone();
    const PairingSession& session = hub->beginPairing();
    // The session and key are right but the code is not, so even this body sent unchanged cannot
    // raise an approval.
    const QByteArray pairBody =
        phone->pairBody(session.sessionId(), session.keyPair().publicKey(), QStringLiteral("WRONGWRONG22"));
    const QByteArray syncBody = phone->envelope(TestPhone::syncInner(0), false);
    const QByteArray attachmentBody =
        phone->envelope(Json{{"protocol", 1}, {"schema", 7}, {"action", "has"}, {"descriptors", Json::array()}}, true);
    // The phone's counter has moved past those two envelopes: replaying either is refused too.
    ASSERT_EQ(phone->post("/sync", phone->envelope(TestPhone::syncInner(0), false)).status, 200);
    const QString before = hubState();

    // The seed is fixed, so a failure in round 57, say, comes back in round 57 of the next run.
    // Adding or removing a draw changes all the rounds after it.
    QRandomGenerator random(20260301);
    const std::vector<QByteArray> methods = {"GET", "POST", "PUT", "DELETE"};
    const std::vector<QString> paths = {"/hello", "/pair", "/sync", "/attachment", "/", "/sync/", "/%00", "/pair?x=1"};
    const std::vector<QByteArray> seeds = {pairBody, syncBody, attachmentBody, "{}", "[]", "null"};
    HttpClient http;
    for (int round = 0; round < 240; ++round) {
        const QByteArray method = methods[random.bounded(int(methods.size()))];
        const QString path = paths[random.bounded(int(paths.size()))];
        QByteArray body;
        switch (random.bounded(3)) {
            case 0:  // random bytes of a random length
                body.resize(random.bounded(3000));
                for (char& c : body) c = char(random.bounded(256));
                break;
            case 1: {  // a valid body with a few bytes changed
                body = seeds[random.bounded(int(seeds.size()))];
                // Changes one to three bytes; the same place may be hit twice.
                for (int i = random.bounded(1, 4); i > 0 && !body.isEmpty(); --i) {
                    body[random.bounded(int(body.size()))] = char(random.bounded(256));
                }
                break;
            }
            default:  // a valid body cut short or padded
                body = seeds[random.bounded(int(seeds.size()))];
                // A cut may leave anything from nothing to the whole body. Up to 49 trailing
                // blanks leave the JSON readable, so such a body has to be refused for its
                // content, not its form.
                body = random.bounded(2) ? body.left(random.bounded(int(body.size()) + 1))
                                         : body + QByteArray(random.bounded(50), ' ');
        }
        const HttpReply reply = http.send(method, endpoint + path, body);
        // Only a GET of exactly /hello may succeed. Every other answer has to be 400 or 404, so a
        // server error fails the test, and a refusal must carry an error code.
        ASSERT_TRUE(reply.status == 400 || reply.status == 404 ||
                    (reply.status == 200 && path == "/hello" && method == "GET"))
            << round << ' ' << reply.status;
        if (reply.status != 200) {
            EXPECT_FALSE(reply.error().empty()) << round;
        }
    }
    // Raw requests with mutated request lines, headers and declared lengths (never
    // above the bytes sent, so that no request waits for the read time-out).
    const std::vector<QByteArray> lines = {"GET /hello HTTP/1.1",       "POST /sync HTTP/1.1", "POST /pair HTTP/1.0",
                                           "POST /attachment HTTP/1.1", "BREW /sync HTTP/1.1", "GET  HTTP/1.1",
                                           "POST /sync HTTP/9.9",       "\x01\x02 / HTTP/1.1"};
    for (int round = 0; round < 60; ++round) {
        QByteArray line = lines[random.bounded(int(lines.size()))];
        if (random.bounded(4) == 0) line[random.bounded(int(line.size()))] = char(random.bounded(256));
        QByteArray body = seeds[random.bounded(int(seeds.size()))];
        for (int i = random.bounded(3); i > 0 && !body.isEmpty(); --i)
            body[random.bounded(int(body.size()))] = char(random.bounded(256));
        QByteArray head = line + "\r\nHost: x\r\nConnection: close\r\n";
        // Four kinds of header: a declared length from 0 up to the real one, a negative length,
        // one too large for a 64-bit number, and a filler header followed by the true length.
        switch (random.bounded(4)) {
            case 0:
                head += "Content-Length: " + QByteArray::number(random.bounded(int(body.size()) + 1)) + "\r\n";
                break;
            case 1: head += "Content-Length: -1\r\n"; break;
            case 2: head += "Content-Length: 99999999999999999999999\r\n"; break;
            default:
                head += "X-" + QByteArray(random.bounded(1, 40), 'h') + ": " + QByteArray(random.bounded(500), 'v') +
                        "\r\n";
                head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
        }
        const QByteArray answer = rawExchange(head + "\r\n" + body);
        // Closing without an answer is allowed for requests this broken; bytes that are not an
        // HTTP answer are not.
        EXPECT_TRUE(answer.isEmpty() || answer.startsWith("HTTP/1.")) << round;
    }
    // Checked once after both loops: 300 requests have left the ledger, the peers and the
    // approvals as they were.
    EXPECT_EQ(hubState(), before);
    EXPECT_EQ(hub->pendingApproval(), nullptr);
}

}  // namespace
}  // namespace fenmor
