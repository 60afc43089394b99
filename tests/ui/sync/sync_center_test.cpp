/*
 * Drives the sync center page: its switches, hub address, trusted devices, dialogs and last-error
 * line. A test prepares the controller, the ledger and the address list, opens the page through
 * openCenter(), clicks widgets found by object name, and lets settle() run before it reads the
 * result. Outcomes are checked on the page and often in the controller, ledger or secret store as
 * well. The approval tests build on the same class and add a phone whose pairing request stays
 * open until the dialog is answered.
 */
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include "ui/sync/sync_pages_fixture.h"
// After the fixture: the phone uses gtest's macros.
#include "frame_services/sync/test_phone.h"
#include "support/english_texts.h"
#include "support/shown_text.h"
#include "ui/kit/toggle_switch.h"
#include "ui/sync/sync_page_parts.h"
#include "ui/sync/sync_screen.h"

namespace fenmor::testing {
namespace {


class SyncCenterTest : public SyncPagesTest {
protected:
    // The controller has to exist by now, so each test calls makeController() before this.
    SyncScreen* openCenter() {
        open();
        return place(new SyncScreen(services()));
    }
    QStringList deviceNames() const {
        QStringList names;
        for (const QFrame* card : window_->findChildren<QFrame*>(QStringLiteral("sync-device"))) {
            // isVisibleTo() asks whether the card would show if the window did, so the answer does
            // not depend on the window being on screen. Hidden cards are left out.
            if (!card->isVisibleTo(window_.get())) continue;
            // Every card uses the same object names inside, so the label is searched for within
            // its own card and not in the whole window.
            names << card->findChild<QLabel*>(QStringLiteral("sync-device-name"))->text();
        }
        return names;
    }
    // The index counts visible cards only, in the same order as deviceNames(), so index 0 in both
    // means the same device.
    QString deviceDetails(int index) const {
        QList<QFrame*> cards;
        for (QFrame* card : window_->findChildren<QFrame*>(QStringLiteral("sync-device"))) {
            if (card->isVisibleTo(window_.get())) cards << card;
        }
        // value() gives a null pointer for an index out of range, so a missing card becomes an
        // empty string and a failed comparison, not a crash.
        return cards.value(index) ? cards[index]->findChild<QLabel*>(QStringLiteral("sync-device-details"))->text()
                                  : QString();
    }
};

TEST_F(SyncCenterTest, WithSyncOffOnlyTheFirstCardShows) {
    makeController(false);
    openCenter();
    auto* enable = find<ui::ToggleSwitch>(QStringLiteral("sync-enable"));
    ASSERT_NE(enable, nullptr);
    EXPECT_FALSE(enable->isChecked());
    EXPECT_EQ(enable->text(), en.syncEnableLocal());
    EXPECT_TRUE(shown(QStringLiteral("sync-description")));
    EXPECT_FALSE(shown(QStringLiteral("sync-auto")));
    EXPECT_FALSE(shown(QStringLiteral("sync-last-error")));
    EXPECT_FALSE(shown(QStringLiteral("sync-sections")));
}

// The addresses are removed while sync is still off, so the failure arises from the click on the
// switch and not from building the controller.
TEST_F(SyncCenterTest, SwitchingOnWithoutAnAddressShowsTheFailureAndKeepsItInTheCard) {
    makeController(false);
    hubAddresses.clear();
    openCenter();
    find<ui::ToggleSwitch>(QStringLiteral("sync-enable"))->click();
    settle();
    // The switch stays on and sync stays enabled without a serving hub.
    EXPECT_TRUE(controller->isEnabled());
    EXPECT_TRUE(find<ui::ToggleSwitch>(QStringLiteral("sync-enable"))->isChecked());
    // It says there is no network, not the phone's "enter an address".
    EXPECT_EQ(snackText(), en.syncErrorNoNetwork());
    EXPECT_TRUE(shown(QStringLiteral("sync-last-error")));
    EXPECT_EQ(labelText(QStringLiteral("sync-last-error")), en.syncErrorNoNetwork());
    EXPECT_FALSE(shown(QStringLiteral("sync-hub-address")));

    // Clearing the errors elsewhere takes the line away at the next notification.
    controller->clearSyncErrors();
    settle();
    EXPECT_FALSE(shown(QStringLiteral("sync-last-error")));
}

TEST_F(SyncCenterTest, WithSyncOnEverySectionShowsWithTheHubAddressAndDeviceName) {
    makeController(true);
    openCenter();
    EXPECT_TRUE(shown(QStringLiteral("sync-auto")));
    EXPECT_TRUE(find<ui::ToggleSwitch>(QStringLiteral("sync-auto"))->isChecked());
    EXPECT_TRUE(shown(QStringLiteral("sync-sections")));
    EXPECT_FALSE(shown(QStringLiteral("sync-merge-card")));
    EXPECT_EQ(labelText(QStringLiteral("sync-this-device-subtitle")), "Fenmor Desktop (study-pc)");
    // The endpoint is read from the running hub and not written out, so the test holds for
    // whatever address and port it serves on.
    EXPECT_EQ(labelText(QStringLiteral("sync-hub-address-subtitle")),
              "Network: Wi-Fi\nHub address: " + *controller->hub()->endpoint() + "\nListening");
    // One candidate: no drop-down, only the pairing button.
    EXPECT_FALSE(shown(QStringLiteral("sync-interface")));
    EXPECT_TRUE(shown(QStringLiteral("sync-pair")));
    EXPECT_EQ(labelText(QStringLiteral("sync-conflicts-title")), testing::shownText("Conflicts ([[0]])"));
    EXPECT_TRUE(shown(QStringLiteral("sync-no-devices")));

    // Automatic sync off is written and shown.
    find<ui::ToggleSwitch>(QStringLiteral("sync-auto"))->click();
    settle();
    EXPECT_FALSE(controller->isAutoSyncEnabled());
    // The setting is stored as text, so it is compared with the word "false".
    EXPECT_EQ(device->repository->setting(settings_keys::autoSync), QStringLiteral("false"));
}

TEST_F(SyncCenterTest, TheInterfaceDropDownListsEachNameOnceAndSelectsOnlyAKnownName) {
    // Two addresses under one interface name give a single entry, which shows the first of them,
    // 127.0.0.2.
    hubAddresses = {{QStringLiteral("Wi-Fi"), QHostAddress(QStringLiteral("127.0.0.2"))},
                    {QStringLiteral("Wi-Fi"), QHostAddress(QStringLiteral("127.0.0.3"))}};
    makeController(true);
    openCenter();
    auto* box = find<QComboBox>(QStringLiteral("sync-interface"));
    ASSERT_TRUE(shown(QStringLiteral("sync-interface")));
    ASSERT_EQ(box->count(), 1);
    EXPECT_EQ(box->itemText(0), "Wi-Fi  127.0.0.2");
    EXPECT_EQ(box->currentIndex(), 0);
    EXPECT_LE(box->maximumWidth(), 380);

    hubAddresses << HubInterface{QStringLiteral("Ethernet"), QHostAddress(QStringLiteral("127.0.0.4"))};
    controller->refreshReconciliation();  // any notification reads the list again
    settle();
    ASSERT_EQ(box->count(), 2);
    box->setCurrentIndex(1);
    // setCurrentIndex() alone does not emit activated(), which Qt keeps for a choice made by the
    // user, so the signal is sent by hand.
    emit box->activated(1);
    settle();
    EXPECT_EQ(controller->hub()->interfaceName(), QStringLiteral("Ethernet"));
    EXPECT_EQ(box->currentText(), "Ethernet  127.0.0.4");

    // A name that is no longer a candidate: the choice fails with its message, nothing is selected.
    hubAddresses = {{QStringLiteral("Wi-Fi"), QHostAddress(QStringLiteral("127.0.0.2"))},
                    {QStringLiteral("Wi-Fi"), QHostAddress(QStringLiteral("127.0.0.3"))}};
    controller->refreshReconciliation();
    settle();
    EXPECT_EQ(box->count(), 1);
    EXPECT_EQ(box->currentIndex(), -1);
}

// The order follows the date given to trust(), not the last sync: Pixel (1 March) comes before Old
// tablet (1 January), although only the tablet has synced. The third device has the latest date
// and would lead the list if it were not revoked.
TEST_F(SyncCenterTest, TrustedDevicesNewestFirstWithTheirStateAndRevokedOnesLeftOut) {
    makeController(true);
    trust(QStringLiteral("aaaa"), QStringLiteral("Old tablet"), "2024-01-01T00:00:00.000Z", "ios");
    trust(QStringLiteral("bbbb"), QStringLiteral("<b>Pixel</b>"), "2024-03-01T00:00:00.000Z");
    trust(QStringLiteral("cccc"), QStringLiteral("Gone"), "2024-03-10T00:00:00.000Z");
    device->engine->revoke(QStringLiteral("cccc"));
    // Written straight to the table before the page opens, so that the page's first reading
    // already includes it.
    sql::exec(device->db(), "UPDATE sync_peers SET last_sync_at = '2024-03-14T09:00:00.000Z' WHERE device_id = 'aaaa'");
    openCenter();
    EXPECT_EQ(deviceNames(), QStringList({"<b>Pixel</b>", "Old tablet"}));
    EXPECT_EQ(deviceDetails(0), "android • Last sync: Never synced\nNot checked");
    EXPECT_EQ(deviceDetails(1), "ios • Last sync: 2024-03-14T09:00:00.000Z\nNot checked");
    // A peer-supplied name is plain text, never markup.
    EXPECT_EQ(find<QLabel>(QStringLiteral("sync-device-name"))->textFormat(), Qt::PlainText);

    find<QPushButton>(QStringLiteral("sync-device-sync"))->click();
    settle();
    EXPECT_EQ(snackText(), en.syncNowNotice());
}

TEST_F(SyncCenterTest, RemovingADeviceAsksFirstThenRevokesIt) {
    makeController(true);
    trust(QStringLiteral("bbbb"), QStringLiteral("Pixel"), "2024-03-01T00:00:00.000Z");
    // Gives the device a stored secret under a key ending in its id, so the end of the test can
    // tell that removal clears the secret too.
    store->setValue(QStringLiteral("fenmor_sync_peer_bbbb"), QStringLiteral("c2VjcmV0"));
    openCenter();
    find<QToolButton>(QStringLiteral("sync-device-remove"))->click();
    settle();
    ui::DialogFrame* ask = dialog(QStringLiteral("sync-remove-dialog"));
    ASSERT_NE(ask, nullptr);
    // Cancelling must leave the device in the list.
    ask->cancelButton()->click();
    settle();
    EXPECT_EQ(deviceNames(), QStringList({"Pixel"}));

    find<QToolButton>(QStringLiteral("sync-device-remove"))->click();
    settle();
    // The dialog is looked up again, because the earlier pointer belongs to the one that was
    // cancelled.
    dialog(QStringLiteral("sync-remove-dialog"))->actionButton()->click();
    settle();
    EXPECT_TRUE(deviceNames().isEmpty());
    EXPECT_TRUE(shown(QStringLiteral("sync-no-devices")));
    EXPECT_EQ(snackText(), en.syncDeviceRemoved());
    // The page is checked before this call, the table and the secret store only after it.
    landed();
    // Revoking keeps the row and sets revoked_at, so the device's entry is marked and not deleted.
    EXPECT_TRUE(
        sql::exists(device->db(), "SELECT 1 FROM sync_peers WHERE device_id = 'bbbb' AND revoked_at IS NOT NULL"));
    EXPECT_FALSE(store->values().contains(QStringLiteral("fenmor_sync_peer_bbbb")));
}

TEST_F(SyncCenterTest, RenamingSavesATrimmedNameAndRefusesABlankOne) {
    makeController(true);
    openCenter();
    const struct {
        const char* typed;
        const char* stored;
        bool refused;
    } cases[] = {{"   ", "Fenmor Desktop (study-pc)", true}, {"  Study desk ", "Study desk", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        find<syncparts::Row>(QStringLiteral("sync-this-device"))->click();
        settle();
        ui::DialogFrame* ask = dialog(QStringLiteral("sync-rename-dialog"));
        ASSERT_NE(ask, nullptr);
        auto* field = ask->findChild<QLineEdit*>(QStringLiteral("sync-rename-field"));
        EXPECT_EQ(field->maxLength(), 80);
        field->setText(QString::fromUtf8(c.typed));
        ask->actionButton()->click();
        settle();
        // The subtitle shows the trimmed name, or after a refusal the old one; the engine's own
        // name must agree once the write has landed.
        EXPECT_EQ(labelText(QStringLiteral("sync-this-device-subtitle")), QString::fromUtf8(c.stored));
        landed();
        EXPECT_EQ(device->engine->deviceName(), QString::fromUtf8(c.stored));
        EXPECT_EQ(snackText(), c.refused ? en.syncOperationFailed() : QString());
        // Removes the refusal message of the first turn, since the second expects no message at
        // all.
        host_->snackBars().hideCurrent();
        settle();
    }
}

TEST_F(SyncCenterTest, TheMergeCardShowsWhileReconciliationIsNeededAndMergingClearsIt) {
    // Set before the controller is made, so the need to merge is there from the start.
    sql::exec(device->db(), "UPDATE sync_local SET needs_reconciliation = 1 WHERE singleton = 1");
    makeController(true);
    openCenter();
    ASSERT_TRUE(shown(QStringLiteral("sync-merge-card")));
    find<QPushButton>(QStringLiteral("sync-merge"))->click();
    settle();
    // Cancelling leaves the flag set, so the card and its button are still there for the second
    // click.
    dialog(QStringLiteral("sync-merge-dialog"))->cancelButton()->click();
    settle();
    EXPECT_TRUE(controller->needsReconciliation());
    find<QPushButton>(QStringLiteral("sync-merge"))->click();
    settle();
    dialog(QStringLiteral("sync-merge-dialog"))->actionButton()->click();
    // The re-seeding runs on the sync worker.
    EXPECT_TRUE(waitUntil([&] { return !controller->needsReconciliation(); }));
    settle();
    EXPECT_FALSE(controller->needsReconciliation());
    EXPECT_FALSE(shown(QStringLiteral("sync-merge-card")));
    EXPECT_EQ(snackText(), QString());
}

// A batch from the phone that the hub refused shows on the last-error line,
// naming the record at fault, in the language shown; the phone's next
// exchange takes the line away.
TEST_F(SyncCenterTest, ARefusedBatchShowsOnTheLastErrorLineUntilThePhonesNextExchange) {
    makeController(true);
    SecurePeerSecretStore secrets(store.get());
    TestPhone phone(*controller->hub()->endpoint(), QStringLiteral("feedfeedfeedfeedfeedfeedfeedfeed"));
    // Makes the phone a trusted peer directly, without the pairing steps, so it can send an
    // exchange at once.
    phone.trustedBy(*device->engine, secrets);
    SyncScreen* center = openCenter();
    EXPECT_FALSE(shown(QStringLiteral("sync-last-error")));
    // The owner's kind is "robot", which the ledger refuses. The error line must then name the
    // table "owners" and the field "kind".
    const Json robot = Json::array({phone.ownerChange(1, QStringLiteral("owner-2"), "robot")});
    EXPECT_EQ(phone.post("/sync", phone.envelope(TestPhone::syncInner(0, robot), false)).error(), "ledger_rejected");
    settle();
    const AppLocalizationsAr ar;
    for (const bool arabic : {false, true}) {
        AppLocalizations::setActive(QLocale(QString::fromLatin1(arabic ? "ar" : "en")));
        QEvent changed(QEvent::LanguageChange);
        QCoreApplication::sendEvent(center, &changed);
        EXPECT_TRUE(shown(QStringLiteral("sync-last-error")));
        // The cast gives both branches the common base type, so one call serves either language.
        EXPECT_EQ(labelText(QStringLiteral("sync-last-error")),
                  (arabic ? static_cast<const AppLocalizations&>(ar) : en)
                      .syncErrorRecordRefused(QStringLiteral("owners"), QStringLiteral("kind")));
    }
    AppLocalizations::setActive(QLocale(QStringLiteral("en")));

    // An exchange that carries no changes is enough: its success takes away the error left by the
    // refused batch.
    EXPECT_EQ(phone.post("/sync", phone.envelope(TestPhone::syncInner(0), false)).status, 200);
    settle();
    EXPECT_FALSE(shown(QStringLiteral("sync-last-error")));
}

// A phone asks to pair over loopback; the hub holds the request until the user decides.
class SyncApprovalTest : public SyncCenterTest {
protected:
    // Starts a new session and sends its token in place of the typed code. The reply comes back
    // still open, so the caller has to approve or cancel before finishing it.
    QNetworkReply* askToPair(TestPhone& phone, const QString& name) {
        const PairingSession& session = controller->hub()->beginPairing();
        QNetworkReply* reply =
            phone.startPair(phone.pairBody(session.sessionId(), session.keyPair().publicKey(), session.token(), name));
        // A request refused straight away ends the wait too, so the caller's next check fails
        // quickly and not after a timeout.
        EXPECT_TRUE(waitUntil([&] { return controller->hub()->pendingApproval() != nullptr || reply->isFinished(); }));
        return reply;
    }
};

// The request arrives before the page exists, so no notification will announce it; the page has to
// look for a waiting request when it is built.
TEST_F(SyncApprovalTest, ARequestAlreadyWaitingIsShownAtOnceAndCancellingRefusesIt) {
    makeController(true);
    TestPhone phone(*controller->hub()->endpoint(), QStringLiteral("feedfeedfeedfeedfeedfeedfeedfeed"));
    QNetworkReply* reply = askToPair(phone, QStringLiteral("<i>Pixel</i>"));
    ASSERT_NE(controller->hub()->pendingApproval(), nullptr);

    SyncScreen* page = openCenter();
    EXPECT_TRUE(page->approvalOpen());
    settle();
    ui::DialogFrame* ask = dialog(QStringLiteral("sync-approval-dialog"));
    ASSERT_NE(ask, nullptr);
    // The name contains markup on purpose: it must appear letter for letter, as the phone chose
    // it.
    auto* who = ask->findChild<QLabel*>(QStringLiteral("sync-approval-device"));
    EXPECT_EQ(who->text(), "<i>Pixel</i>\nandroid");
    EXPECT_EQ(who->textFormat(), Qt::PlainText);

    // Neither Escape nor a tap outside closes it.
    QTest::keyClick(ask, Qt::Key_Escape);
    settle();
    EXPECT_NE(dialog(QStringLiteral("sync-approval-dialog")), nullptr);

    // The button answers the phone: the held request ends with status 400 and no peer is written.
    ask->cancelButton()->click();
    const HttpReply answer = HttpClient::finish(reply);
    EXPECT_EQ(answer.status, 400);
    EXPECT_FALSE(page->approvalOpen());
    EXPECT_EQ(device->count("sync_peers"), 0);
}

// Here the page is open first, so the dialog must come from the hub's notification.
TEST_F(SyncApprovalTest, OneDialogPerRequestAndConfirmingPairsTheDevice) {
    makeController(true);
    SyncScreen* page = openCenter();
    TestPhone phone(*controller->hub()->endpoint(), QStringLiteral("feedfeedfeedfeedfeedfeedfeedfeed"));
    QNetworkReply* reply = askToPair(phone, QStringLiteral("Pixel"));
    settle();
    ASSERT_NE(dialog(QStringLiteral("sync-approval-dialog")), nullptr);
    // An extra dialog would raise the navigator's depth, so the same number after more
    // notifications proves that none was opened.
    const int depth = navigator().depth();
    // More notifications while the dialog is open open no second one.
    controller->refreshReconciliation();
    emit controller->hub()->pendingApprovalChanged();
    settle();
    EXPECT_EQ(navigator().depth(), depth);

    dialog(QStringLiteral("sync-approval-dialog"))->actionButton()->click();
    // The phone's answer is awaited first; settle() then lets the page close the dialog and list
    // the new device.
    const HttpReply answer = HttpClient::finish(reply);
    ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
    settle();
    EXPECT_FALSE(page->approvalOpen());
    EXPECT_EQ(deviceNames(), QStringList({"Pixel"}));
}

}  // namespace
}  // namespace fenmor::testing
