/*
 * Opens the pairing page on a hub controller and compares what it shows (code, countdown, QR code,
 * error line) with the session the hub holds. Each test calls makeController() first, since
 * openPairing() hands that controller to the page, and then acts through the page's button, the
 * hub or a TestPhone that sends requests to the hub's endpoint. Changes made behind the page, such
 * as a used session, spent tries or a new network address, reach it on its one-second ticker, so
 * the tests call second() before they look again. Expected texts come from the same localization
 * classes the page uses, and the expected QR modules come straight from libqrencode.
 */
#include <qrencode.h>

#include "ui/sync/sync_pages_fixture.h"
// After the fixture: the phone uses gtest's macros.
#include "frame_services/sync/test_phone.h"
#include "support/english_texts.h"
#include "support/shown_text.h"
#include "ui/sync/hub_pair_screen.h"

namespace fenmor::testing {
namespace {

using namespace std::chrono_literals;

// Arabic texts held apart from the active language, so a test can name the expected wording
// whichever language is switched on.
const AppLocalizationsAr ar;

class HubPairScreenTest : public SyncPagesTest {
protected:
    HubPairScreen* openPairing() {
        open();
        return place(new HubPairScreen(controller.get()));
    }
    // One second of the page's ticker and of the ledger's clock.
    void second(int count = 1) {
        // The two clocks step in turn, one second at a time, so a jump of 60 gives the ticker 60
        // separate steps. The ledger's clock moves first, so that a tick reads the time that
        // already includes its own second.
        for (int i = 0; i < count; ++i) {
            device->clock.advanceMillis(1000);
            time.advance(1s);
        }
        settle();
    }
    QString countdown() const { return labelText(QStringLiteral("sync-pair-countdown")); }
};

// What libqrencode itself makes of the text, module by module.
QList<QList<bool>> referenceModules(const QString& text) {
    // Kept in a named variable because constData() points into it and the encoder reads from that
    // pointer.
    const QByteArray bytes = text.toUtf8();
    // Version 0 lets the library pick the smallest symbol that fits. The error correction level
    // shapes the module pattern, so the page's QR code equals this one only if it uses level M
    // too.
    QRcode* code = QRcode_encodeString8bit(bytes.constData(), 0, QR_ECLEVEL_M);
    QList<QList<bool>> rows;
    // A failed encoding gives a null pointer, which ends the loop before it starts and makes the
    // result an empty list.
    for (int y = 0; code && y < code->width; ++y) {
        QList<bool> row;
        // Modules lie row after row in one array: with a width of 21, x = 3 and y = 2 give index
        // 45. Only the lowest bit says dark or light; the others describe the module's role and
        // would spoil the comparison.
        for (int x = 0; x < code->width; ++x) row << bool(code->data[y * code->width + x] & 1);
        rows << row;
    }
    QRcode_free(code);
    return rows;
}

// Follows one session through its 180 seconds and past the end, then replaces it. The code is
// copied at the start so that later checks can tell whether the page still shows the same session.
TEST_F(HubPairScreenTest, ShowsTheGroupedCodeAndTheQrCodeOfThePayloadAndCountsDownToZero) {
    makeController(true);
    HubPairScreen* page = openPairing();
    const PairingSession* session = controller->hub()->activeSession();
    ASSERT_NE(session, nullptr);
    const QString code = session->code();
    // Twelve characters are shown in three groups of four, so ABCDEFGHJKLM would read "ABCD EFGH
    // JKLM".
    EXPECT_EQ(labelText(QStringLiteral("sync-pair-code")),
              code.left(4) + QLatin1Char(' ') + code.mid(4, 4) + QLatin1Char(' ') + code.mid(8, 4));
    EXPECT_EQ(countdown(), en.syncExpiresIn() + testing::shownText(": [[03:00]]"));
    EXPECT_FALSE(shown(QStringLiteral("sync-pair-error")));

    // The QR code carries the session's payload with the hub's endpoint, id and name.
    ASSERT_TRUE(page->payload().has_value());
    EXPECT_EQ(*page->payload(), session->qrPayload(*controller->hub()->endpoint(), device->engine->deviceId(),
                                                   QStringLiteral("Fenmor Desktop (study-pc)")));
    ASSERT_TRUE(shown(QStringLiteral("sync-pair-qr")));
    const QList<QList<bool>> modules = page->qrView()->modules();
    // Two failed encodings would both be empty and compare as equal, so emptiness is ruled out
    // first.
    ASSERT_FALSE(modules.isEmpty());
    EXPECT_EQ(modules, referenceModules(*page->payload()));
    EXPECT_EQ(modules, qrModules(*page->payload()));

    // 180 − 119 leaves 61 seconds, which also checks the carry from seconds into minutes.
    second(119);
    EXPECT_EQ(countdown(), en.syncExpiresIn() + testing::shownText(": [[01:01]]"));
    // Only the ledger's clock moves here, so the next full second leaves 59.9 s. The page must
    // show 00:59: the remaining time is read from that clock and rounded down, not counted in
    // ticks.
    device->clock.advanceMillis(100);  // 60.9 s left
    second();
    EXPECT_EQ(countdown(), en.syncExpiresIn() + testing::shownText(": [[00:59]]"));
    // This passes the end by 0.1 s (59.9 − 60), so the countdown has to stop at zero and not turn
    // negative.
    second(60);
    // Expired: the code stays, the time reads 00:00 and the QR code is gone.
    EXPECT_EQ(countdown(), en.syncExpiresIn() + testing::shownText(": [[00:00]]"));
    EXPECT_FALSE(shown(QStringLiteral("sync-pair-qr")));
    EXPECT_EQ(page->session()->code, code);
    // Further ticks after expiry must not start a session by themselves; only the button does
    // that.
    second(5);
    EXPECT_EQ(page->session()->code, code);

    // "Refresh code" starts a new session at once.
    find<QPushButton>(QStringLiteral("sync-pair-refresh"))->click();
    settle();
    EXPECT_NE(page->session()->code, code);
    EXPECT_EQ(countdown(), en.syncExpiresIn() + testing::shownText(": [[03:00]]"));
    EXPECT_TRUE(shown(QStringLiteral("sync-pair-qr")));
}

TEST_F(HubPairScreenTest, OpeningStartsANewSessionAndAPairedPhoneLeadsToANewCodeWithinASecond) {
    makeController(true);
    // A session is already running before the page opens. Its id is kept as a string, because
    // opening the page replaces the session.
    const QString earlier = controller->hub()->beginPairing().sessionId();
    HubPairScreen* page = openPairing();
    ASSERT_NE(controller->hub()->activeSession(), nullptr);
    EXPECT_NE(controller->hub()->activeSession()->sessionId(), earlier);
    const QString first = page->session()->sessionId;

    // A phone pairs with the shown session; the hub then holds none.
    const PairingSession& session = *controller->hub()->activeSession();
    TestPhone phone(*controller->hub()->endpoint(), QStringLiteral("feedfeedfeedfeedfeedfeedfeedfeed"));
    QNetworkReply* reply =
        phone.startPair(phone.pairBody(session.sessionId(), session.keyPair().publicKey(), session.code()));
    // The reply stays open until somebody decides, so the test waits for the pending request,
    // approves it, and only then finishes the reply.
    ASSERT_TRUE(waitUntil([&] { return controller->hub()->pendingApproval() != nullptr; }));
    controller->hub()->pendingApproval()->approve();
    ASSERT_EQ(HttpClient::finish(reply).status, 200);
    EXPECT_EQ(controller->hub()->activeSession(), nullptr);

    // One tick is enough for the page to find the hub without a session and begin another.
    second();
    ASSERT_TRUE(page->session().has_value());
    EXPECT_NE(page->session()->sessionId, first);
    EXPECT_EQ(controller->hub()->activeSession()->sessionId(), page->session()->sessionId);
    EXPECT_EQ(countdown(), en.syncExpiresIn() + testing::shownText(": [[03:00]]"));
}

// A stranger reads the session from "/hello" and spends its tries with wrong
// codes: the page stops showing a code that can no longer pair, says why,
// and makes a new one on request.
TEST_F(HubPairScreenTest, AStrangerWhoSpendsTheTriesLeavesNoDeadCodeOnThePage) {
    makeController(true);
    HubPairScreen* page = openPairing();
    const QString spentCode = page->session()->code;
    TestPhone stranger(*controller->hub()->endpoint(), QStringLiteral("strangerstrangerstrangerstranger"));
    // The answer supplies the real session id and host key, so the attempts below are wrong in the
    // code alone.
    const Json hello = stranger.hello().json();
    ASSERT_TRUE(hello.contains("session_id"));
    const QString sessionId = fromStd(hello["session_id"].get<std::string>());
    const QByteArray key =
        QByteArray::fromBase64(QByteArray::fromStdString(hello["host_public_key"].get<std::string>()));
    // The last permitted try gets the same answer as the earlier ones; that the session is used up
    // shows only on the page.
    for (int attempt = 0; attempt < PairingSession::kMaxAttempts; ++attempt) {
        EXPECT_EQ(stranger.post("/pair", stranger.pairBody(sessionId, key, QStringLiteral("WRONGCODE234"))).error(),
                  "auth_rejected");
    }
    second();
    for (const bool arabic : {false, true}) {
        AppLocalizations::setActive(QLocale(QString::fromLatin1(arabic ? "ar" : "en")));
        // The page stays open while the language changes. sendEvent() delivers at once, so the
        // texts can be read straight after it.
        QEvent changed(QEvent::LanguageChange);
        QCoreApplication::sendEvent(page, &changed);
        EXPECT_TRUE(shown(QStringLiteral("sync-pair-error")));
        EXPECT_EQ(labelText(QStringLiteral("sync-pair-error")),
                  arabic ? ar.syncPairTriesSpent() : en.syncPairTriesSpent());
        for (const char* part : {"sync-pair-code", "sync-pair-countdown", "sync-pair-code-heading", "sync-pair-qr"}) {
            EXPECT_FALSE(shown(QString::fromLatin1(part))) << part;
        }
        ASSERT_TRUE(shown(QStringLiteral("sync-pair-refresh")));
        EXPECT_EQ(find<QPushButton>(QStringLiteral("sync-pair-refresh"))->text(),
                  arabic ? ar.syncPairNewCode() : en.syncPairNewCode());
    }
    // The active language is a static setting, so it goes back to English before English texts are
    // expected again.
    AppLocalizations::setActive(QLocale(QStringLiteral("en")));

    find<QPushButton>(QStringLiteral("sync-pair-refresh"))->click();
    settle();
    ASSERT_TRUE(page->session().has_value());
    EXPECT_NE(page->session()->code, spentCode);
    EXPECT_FALSE(shown(QStringLiteral("sync-pair-error")));
    EXPECT_TRUE(shown(QStringLiteral("sync-pair-qr")));
    EXPECT_TRUE(shown(QStringLiteral("sync-pair-code")));
    EXPECT_EQ(countdown(), en.syncExpiresIn() + testing::shownText(": [[03:00]]"));
    EXPECT_EQ(find<QPushButton>(QStringLiteral("sync-pair-refresh"))->text(), en.syncRefreshCode());
}

// Without a serving hub there is no session to show, so the page falls back to placeholders and
// the general failure text, and keeps the button as the way to try again.
TEST_F(HubPairScreenTest, AHubThatIsNotServingShowsTheFailureAnEllipsisAndZero) {
    makeController(false);
    HubPairScreen* page = openPairing();
    EXPECT_FALSE(page->session().has_value());
    EXPECT_TRUE(shown(QStringLiteral("sync-pair-error")));
    EXPECT_EQ(labelText(QStringLiteral("sync-pair-error")), en.syncOperationFailed());
    EXPECT_EQ(labelText(QStringLiteral("sync-pair-code")), "…");
    EXPECT_EQ(countdown(), en.syncExpiresIn() + testing::shownText(": [[00:00]]"));
    EXPECT_FALSE(shown(QStringLiteral("sync-pair-qr")));

    // Once the hub serves, "Refresh code" shows a session.
    controller->setEnabled(true);
    find<QPushButton>(QStringLiteral("sync-pair-refresh"))->click();
    settle();
    EXPECT_TRUE(page->session().has_value());
    EXPECT_FALSE(shown(QStringLiteral("sync-pair-error")));
}

TEST_F(HubPairScreenTest, WithoutALocalNetworkThePageSaysSoAndPairingStartsWhenOneAppears) {
    // A copy of the candidate addresses, put back later to play the network's return. The list is
    // emptied before makeController(), so the enabled controller finds nothing to serve on.
    const QList<HubInterface> network = hubAddresses;
    hubAddresses.clear();
    makeController(true);
    ASSERT_FALSE(controller->hub()->isStarted());
    for (const bool arabic : {false, true}) {
        AppLocalizations::setActive(QLocale(QString::fromLatin1(arabic ? "ar" : "en")));
        // The page is built anew for each language, so this covers the texts it takes when it
        // opens, not those it changes on an event.
        HubPairScreen* page = openPairing();
        EXPECT_TRUE(page->waitsForANetwork());
        EXPECT_FALSE(page->session().has_value());
        EXPECT_TRUE(shown(QStringLiteral("sync-pair-error")));
        EXPECT_EQ(labelText(QStringLiteral("sync-pair-error")),
                  arabic ? ar.syncErrorNoNetwork() : en.syncErrorNoNetwork());
        // No dots, no "00:00", no QR code, nothing to refresh.
        for (const char* part :
             {"sync-pair-code", "sync-pair-countdown", "sync-pair-code-heading", "sync-pair-refresh", "sync-pair-qr"}) {
            EXPECT_FALSE(shown(QString::fromLatin1(part))) << part;
        }
        // A tick without an address must leave the page waiting.
        second();
        EXPECT_TRUE(page->waitsForANetwork());
        // Drops this turn's window before the next one is opened; the page pointer is not used
        // after this.
        window_.reset();
    }
    AppLocalizations::setActive(QLocale(QStringLiteral("en")));

    // A network appears: within a second the hub serves and the code shows.
    HubPairScreen* page = openPairing();
    // The address returns only after the page has opened, so it is the ticker that must get the
    // hub started and a session shown, without a click.
    hubAddresses = network;
    second();
    EXPECT_TRUE(controller->hub()->isStarted());
    EXPECT_FALSE(page->waitsForANetwork());
    ASSERT_TRUE(page->session().has_value());
    EXPECT_TRUE(shown(QStringLiteral("sync-pair-qr")));
    EXPECT_TRUE(shown(QStringLiteral("sync-pair-code")));
    EXPECT_EQ(countdown(), en.syncExpiresIn() + testing::shownText(": [[03:00]]"));
    EXPECT_FALSE(shown(QStringLiteral("sync-pair-error")));
    EXPECT_FALSE(controller->lastError().has_value());
}

}  // namespace
}  // namespace fenmor::testing
