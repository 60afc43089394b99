// Pictures of the sync pages (sync center off and on, the approval dialog,
// pairing, conflict review, diagnostics, the status sheet and the center
// after a refused batch) in English and Arabic with the application's theme,
// for a person to look at. Written only when FENMOR_SCREENSHOT_DIR names a
// folder. Under Xvfb:
//   FENMOR_SCREENSHOT_DIR=/tmp QT_QPA_PLATFORM=xcb xvfb-run ./tests/test_ui --gtest_filter='SyncScreenshot*'

#include <QDir>
#include <QStyle>

#include "ui/sync/sync_pages_fixture.h"
// After the fixture: the phone uses gtest's macros.
#include "frame_services/sync/test_phone.h"
#include "support/picture_support.h"
#include "ui/sync/conflict_screen.h"
#include "ui/sync/hub_pair_screen.h"
#include "ui/sync/sync_diagnostics_screen.h"
#include "ui/sync/sync_home_button.h"
#include "ui/sync/sync_page_parts.h"
#include "ui/sync/sync_screen.h"

namespace fenmor::testing {
namespace {

using namespace std::chrono_literals;

using SyncScreenshotTest = SyncPagesTest;

// The ledger is built once, ahead of the loop, so whatever a page or a request stores in the
// English pass is still there in the Arabic one. Windows and controllers are made anew within a
// pass.
TEST_F(SyncScreenshotTest, EveryPageInBothLanguages) {
    FENMOR_PICTURE_FOLDER(folder);
    const PictureTheme theme;
    const auto save = [&](const QString& name) {
        EXPECT_TRUE(savePicture(*window_, time, folder, name)) << name.toStdString();
    };

    // A ledger with a trusted phone, a conflict with it and a revoked tablet.
    SyncDevice phone("2024-03-15T10:00:00.000Z");
    // Trust is entered in both engines, under the other's id, before the two devices exchange
    // anything.
    device->engine->markTrusted(phone.id, QStringLiteral("Pixel 8"), QStringLiteral("android"));
    phone.engine->markTrusted(device->id, QStringLiteral("Desk"), QStringLiteral("linux"));
    device->engine->markTrusted(QStringLiteral("aaaa"), QStringLiteral("Old tablet"), QStringLiteral("ios"));
    device->engine->revoke(QStringLiteral("aaaa"));
    EntryDraft draft = device->expense(4250, device->cash, QStringLiteral("weekly shop"));
    draft.description = QStringLiteral("Groceries");
    const QString id = device->repository->saveEntry(draft);
    // Both clocks move by the same second, so the gap between the devices stays as it was while
    // the edits below get later times than the entry.
    device->clock.advanceMillis(1000);
    phone.clock.advanceMillis(1000);
    exchange(*device, phone);
    // Each side edits the entry they now share, under one id and without seeing the other's
    // change: 4700 here, 4900 on the phone. The pull below then makes the two versions meet as a
    // conflict.
    for (auto [side, amount] : {std::pair{device.get(), qint64(4700)}, std::pair{&phone, qint64(4900)}}) {
        EntryDraft edit = side->expense(amount, side->cash, QStringLiteral("weekly shop"));
        edit.description = QStringLiteral("Groceries");
        side->repository->saveEntry(edit, {.id = id});
    }
    device->clock.advanceMillis(1000);
    phone.clock.advanceMillis(1000);
    pull(phone, *device);
    hubAddresses << HubInterface{QStringLiteral("Ethernet"), QHostAddress(QStringLiteral("127.0.0.3"))};

    for (const char* language : {"en", "ar"}) {
        const QString lang = QString::fromLatin1(language);
        AppLocalizations::setActive(QLocale(lang));
        QApplication::setLayoutDirection(lang == QStringLiteral("ar") ? Qt::RightToLeft : Qt::LeftToRight);
        const auto shot = [&](const char* page) { save(QStringLiteral("sync-%1-%2").arg(QLatin1String(page), lang)); };

        // The database outlives the English pass, in which sync was on, so the row is set back to
        // off before the Arabic pass draws the off page.
        sql::exec(device->db(), "UPDATE sync_local SET enabled = 0 WHERE singleton = 1");
        makeController(false);
        open(900, 760);
        place(new SyncScreen(services()));
        shot("center-off");
        // The window goes before the controller because its page was built on services that use
        // that controller. The same order holds wherever both are dropped.
        window_.reset();
        controller.reset();

        makeController(true);
        open(900, 1100);
        place(new SyncScreen(services()));
        shot("center-on");

        // The session is begun on the hub directly, and the phone then asks with that session's
        // id, key and token. The request travels over the network layer, hence the wait for the
        // dialog, and its reply stays open while the picture is taken.
        TestPhone asking(*controller->hub()->endpoint(), QStringLiteral("feedfeedfeedfeedfeedfeedfeedfeed"));
        const PairingSession& session = controller->hub()->beginPairing();
        QNetworkReply* reply = asking.startPair(asking.pairBody(session.sessionId(), session.keyPair().publicKey(),
                                                                session.token(), QStringLiteral("Galaxy A54")));
        waitUntil([&] { return dialog(QStringLiteral("sync-approval-dialog")) != nullptr; });
        shot("approval");
        // Cancelling answers the waiting request, so the click must come before finish(). Without
        // a dialog the click is skipped and nothing null is used.
        if (ui::DialogFrame* ask = dialog(QStringLiteral("sync-approval-dialog"))) ask->cancelButton()->click();
        HttpClient::finish(reply);
        settle();

        find<QPushButton>(QStringLiteral("sync-pair"))->click();
        shot("pairing");
        // Back to the sync center, whose rows the next steps look up and click.
        navigator().pop();

        find<syncparts::Row>(QStringLiteral("sync-conflicts"))->click();
        settle();
        if (auto* header = window_->findChild<syncparts::Row*>(QStringLiteral("conflict-card-header"))) header->click();
        shot("conflicts");
        navigator().pop();

        find<syncparts::Row>(QStringLiteral("sync-diagnostics"))->click();
        shot("diagnostics");
        navigator().pop();
        window_.reset();

        open(900, 760);
        auto* button = place(new SyncHomeButton(services()));
        button->click();
        shot("status-sheet");
        window_.reset();

        // A batch of the phone's that the hub refused, its record named on the last-error line.
        TestPhone refused(*controller->hub()->endpoint(), phone.id);
        SecurePeerSecretStore secrets(store.get());
        refused.trustedBy(*device->engine, secrets, QStringLiteral("Pixel 8"));
        // The sender is a trusted device, so what the hub refuses is the record with its kind
        // "robot". It is posted while no window is open: the center opened next has to show an
        // error that is already on record.
        const Json robot = Json::array({refused.ownerChange(1, QStringLiteral("owner-robot"), "robot")});
        refused.post("/sync", refused.envelope(TestPhone::syncInner(0, robot), false));
        open(900, 1100);
        place(new SyncScreen(services()));
        shot("center-refused");
        window_.reset();
        controller.reset();
    }
}

}  // namespace
}  // namespace fenmor::testing
