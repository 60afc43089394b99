/*
 * Checks the rules of a pairing session and of the answer to a pairing request. Sessions are made
 * at one fixed instant and asked about later ones passed in as arguments, so no test waits on a
 * clock. A session can end by time, by use or by attempts, and the tests keep these limits apart.
 * A request's answer is followed both through its stored value and through its signal.
 */
#include "sync/pairing_session.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "core/errors.h"

namespace fenmor {
namespace {

// Expiries are worked out from here: 180 seconds after 10:00:00 is 10:03:00, the text the QR
// payload test expects.
const UtcTime kNow = UtcTime::parse(QStringLiteral("2026-03-01T10:00:00.000Z"));

TEST(PairingSessionTest, NewSessionHasItsCodeTokenIdAndExpiry) {
    const PairingSession session = PairingSession::create(kNow);
    EXPECT_EQ(session.code().size(), 12);
    for (const QChar sign : session.code()) {
        EXPECT_TRUE(QByteArray(PairingSession::kCodeAlphabet).contains(sign.toLatin1())) << sign.toLatin1();
    }
    for (const char banned : {'I', 'O', '0', '1'}) EXPECT_FALSE(session.code().contains(QLatin1Char(banned)));
    // 32 bytes make 11 groups of three with the last one short, so base64 gives 11 * 4 = 44 signs
    // ending in one '='.
    EXPECT_EQ(session.token().size(), 44);
    EXPECT_TRUE(session.token().endsWith(QLatin1Char('=')));
    EXPECT_FALSE(session.token().contains(QLatin1Char('+')) || session.token().contains(QLatin1Char('/')));
    EXPECT_EQ(QByteArray::fromBase64(session.token().toLatin1(), QByteArray::Base64UrlEncoding).size(), 32);
    EXPECT_EQ(session.sessionId(), session.sessionId().toLower());
    EXPECT_EQ(session.sessionId().size(), 36);
    // Position 14 follows 8 + 1 + 4 + 1 characters of the UUID text and holds its version digit, 4
    // for a random one.
    EXPECT_EQ(session.sessionId().at(14), QLatin1Char('4'));
    EXPECT_EQ(session.expiresAt(), kNow.addSeconds(180));
    EXPECT_EQ(session.attempts(), 0);
    EXPECT_FALSE(session.used());
    EXPECT_EQ(session.keyPair().publicKey().size(), 32);
    EXPECT_NE(PairingSession::create(kNow).code(), session.code());
}

TEST(PairingSessionTest, ExpiresOnlyAfterItsExpiry) {
    PairingSession session = PairingSession::create(kNow);
    // The expiry instant itself still counts as valid; one microsecond more does not.
    EXPECT_FALSE(session.expired(kNow.addSeconds(180)));
    EXPECT_TRUE(session.expired(kNow.addSeconds(180).addMicros(1)));
    EXPECT_THROW(session.consume(kNow.addSeconds(181)), StateError);
    EXPECT_FALSE(session.used());
}

TEST(PairingSessionTest, ConsumeSucceedsOnce) {
    PairingSession session = PairingSession::create(kNow);
    session.consume(kNow);
    EXPECT_TRUE(session.used());
    EXPECT_FALSE(session.live(kNow));
    try {
        session.consume(kNow);
        FAIL() << "second consume succeeded";
    } catch (const StateError& error) {
        EXPECT_STREQ(error.what(), "Bad state: Pairing session expired or used");
    }
}

TEST(PairingSessionTest, FiveAttemptsUseUpTheSessionWhileItStaysLive) {
    PairingSession session = PairingSession::create(kNow);
    for (int i = 0; i < 4; ++i) session.countAttempt();
    EXPECT_TRUE(session.acceptsRequests(kNow));
    // The fifth attempt closes the session to requests, the four before it do not.
    session.countAttempt();
    EXPECT_FALSE(session.acceptsRequests(kNow));
    EXPECT_TRUE(session.live(kNow));
}

TEST(PairingSessionTest, QrPayloadHasItsKeysInOrder) {
    const PairingSession session = PairingSession::create(kNow);
    const QString payload =
        session.qrPayload(QStringLiteral("http://192.168.1.20:48698"), QStringLiteral("hub-1"), QStringLiteral("Desk"));
    const QString expected =
        QStringLiteral(R"({"protocol":1,"session_id":"%1","host_id":"hub-1","host_name":"Desk",)"
                       R"("endpoint":"http://192.168.1.20:48698","host_public_key":"%2","token":"%3",)"
                       R"("expires_at":"2026-03-01T10:03:00.000Z"})")
            .arg(session.sessionId(), QString::fromLatin1(session.keyPair().publicKey().toBase64()), session.token());
    EXPECT_EQ(payload, expected);
}

TEST(PairingSessionTest, TypedCodeLosesItsGroupSeparators) {
    EXPECT_EQ(normalizedPairingCode(QStringLiteral("abcd-efgh 2345")), QStringLiteral("ABCDEFGH2345"));
    EXPECT_EQ(normalizedPairingCode(QStringLiteral(" ABCD EFGH-2345 ")), QStringLiteral("ABCDEFGH2345"));
}

TEST(PendingPairingTest, FirstDecisionWins) {
    PendingPairing rejected(QStringLiteral(" <b>Phone</b> "), QStringLiteral("android"));
    QSignalSpy spy(&rejected, &PendingPairing::decided);
    EXPECT_FALSE(rejected.decision().has_value());
    rejected.reject();
    rejected.approve();
    rejected.complete(true);
    // An optional equals false only when it holds a value, so a request still undecided would fail
    // here.
    EXPECT_EQ(rejected.decision(), false);
    // The approve and complete(true) that follow the rejection must not announce a second answer.
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toBool(), false);
    EXPECT_EQ(rejected.deviceName(), QStringLiteral(" <b>Phone</b> "));

    PendingPairing approved(QStringLiteral("Phone"), QStringLiteral("ios"));
    approved.approve();
    approved.reject();
    EXPECT_EQ(approved.decision(), true);
}

}  // namespace
}  // namespace fenmor
