// The sync pages with a phone over loopback: the phone pairs with the code
// shown on the pairing page, the user confirms in the sync center's dialog,
// both sides edit the same expense, and the conflict is resolved on the
// review page. The phone speaks the wire protocol itself (the test phone) and
// keeps its ledger in a second engine.

#include "ui/sync/sync_pages_fixture.h"
// After the fixture: the phone uses gtest's macros.
#include "frame_services/sync/test_phone.h"
#include "support/shown_text.h"
#include "ui/sync/conflict_screen.h"
#include "ui/sync/hub_pair_screen.h"
#include "ui/sync/sync_page_parts.h"
#include "ui/sync/sync_screen.h"

namespace fenmor::testing {
namespace {

using namespace std::chrono_literals;

class SyncEndToEndTest : public SyncPagesTest {
protected:
    void SetUp() override {
        SyncPagesTest::SetUp();
        phoneLedger = std::make_unique<SyncDevice>("2024-03-15T10:00:00.000Z");
    }
    void TearDown() override {
        phone.reset();
        SyncPagesTest::TearDown();
        phoneLedger.reset();
    }

    void tick() {
        device->clock.advanceMillis(1000);
        phoneLedger->clock.advanceMillis(1000);
        time.advance(1s);
        settle();
    }

    // One exchange from the phone: its journal since the last one goes up, the hub's pages come down.
    Json exchange() {
        Json changes = Json::array();
        for (const SyncChange& change : phoneLedger->engine->preparedChangesAfter(phoneSent)) {
            changes.push_back(change.toJson());
            phoneSent = change.sequence;
        }
        Json inner;
        for (;;) {
            const HttpReply reply =
                phone->post("/sync", phone->envelope(TestPhone::syncInner(hubRead, changes), false));
            EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
            if (reply.status != 200) return {};
            inner = phone->openReply(reply, false);
            std::vector<SyncChange> page;
            for (const Json& each : inner["changes"]) page.push_back(SyncChange::fromJson(each));
            if (!page.empty()) {
                phoneLedger->engine->applyBatch(device->id, page);
                hubRead = page.back().sequence;
            }
            changes = Json::array();
            if (!inner.value("more", false)) break;
        }
        settle();
        return inner;
    }

    void editAmount(SyncDevice& side, const QString& id, qint64 amount) {
        const FinanceEntry entry = *side.repository->entryById(id);
        EntryDraft draft = side.expense(amount, side.cash, entry.notes);
        side.repository->saveEntry(draft, {.id = id});
    }

    std::unique_ptr<SyncDevice> phoneLedger;
    std::unique_ptr<TestPhone> phone;
    qint64 phoneSent = 0;
    qint64 hubRead = 0;
};

TEST_F(SyncEndToEndTest, PairFromThePairingPageApproveEditOnBothSidesAndResolveTheConflict) {
    makeController(true);
    open();
    SyncScreen* center = place(new SyncScreen(services()));
    find<QPushButton>(QStringLiteral("sync-pair"))->click();
    settle();
    auto* pairing = qobject_cast<HubPairScreen*>(navigator().topContent());
    ASSERT_NE(pairing, nullptr);

    // The phone reads the QR payload and the user types the code shown on the page.
    ASSERT_TRUE(pairing->payload().has_value());
    const Json qr = Json::parse(pairing->payload()->toStdString());
    const QString typed = pairing->findChild<QLabel*>(QStringLiteral("sync-pair-code"))->text();
    phone = std::make_unique<TestPhone>(fromStd(qr["endpoint"].get<std::string>()), phoneLedger->id);
    QNetworkReply* asking = phone->startPair(
        phone->pairBody(fromStd(qr["session_id"].get<std::string>()),
                        QByteArray::fromBase64(QByteArray::fromStdString(qr["host_public_key"].get<std::string>())),
                        normalizedPairingCode(typed), QStringLiteral("Pixel 8"), QStringLiteral("android")));
    ASSERT_TRUE(waitUntil([&] { return center->approvalOpen() && dialog(QStringLiteral("sync-approval-dialog")); }));
    dialog(QStringLiteral("sync-approval-dialog"))->actionButton()->click();
    const HttpReply paired = HttpClient::finish(asking);
    ASSERT_EQ(paired.status, 200) << paired.body.toStdString();
    EXPECT_EQ(phone->acceptPairing(paired)["host_id"], toStd(device->id));
    phoneLedger->engine->markTrusted(device->id, QStringLiteral("Desk"), QStringLiteral("linux"));

    // Within a second the pairing page offers a new code for the next phone.
    const QString firstSession = pairing->session()->sessionId;
    tick();
    EXPECT_NE(pairing->session()->sessionId, firstSession);
    navigator().pop();
    settle();
    QStringList names;
    for (const QLabel* label : window_->findChildren<QLabel*>(QStringLiteral("sync-device-name"))) {
        if (label->isVisibleTo(window_.get())) names << label->text();
    }
    EXPECT_EQ(names, QStringList({"Pixel 8"}));

    // The desktop records an expense and the phone syncs it down.
    const QString id = device->repository->saveEntry(device->expense(500, device->cash, QStringLiteral("lunch")));
    tick();
    exchange();
    ASSERT_TRUE(phoneLedger->repository->entryById(id).has_value());
    exchange();  // the phone's copy goes up again and is skipped there

    // Both edit it; the phone's edit reaches the desktop as a conflict.
    editAmount(*device, id, 700);
    editAmount(*phoneLedger, id, 900);
    tick();
    const Json answer = exchange();
    EXPECT_GT(answer.value("conflicts", 0), 0);
    settle();
    const QString conflictsTitle = labelText(QStringLiteral("sync-conflicts-title"));
    EXPECT_NE(conflictsTitle, testing::shownText("Conflicts ([[0]])"));

    // The review page shows one card for the entry; keeping the phone's version resolves it.
    find<syncparts::Row>(QStringLiteral("sync-conflicts"))->click();
    settle();
    auto* review = qobject_cast<ConflictScreen*>(navigator().topContent());
    ASSERT_NE(review, nullptr);
    QList<QFrame*> cards;
    for (QFrame* card : review->findChildren<QFrame*>(QStringLiteral("conflict-card"))) {
        if (card->isVisibleTo(window_.get())) cards << card;
    }
    ASSERT_EQ(cards.size(), 1);
    cards.first()->findChild<syncparts::Row*>(QStringLiteral("conflict-card-header"))->click();
    settle();
    const QWidget* remote = cards.first()->findChild<QWidget*>(QStringLiteral("conflict-remote-version"));
    EXPECT_TRUE(
        remote->findChild<QLabel*>(QStringLiteral("conflict-version-lines"))->text().startsWith("Amount: 9.00"));
    EXPECT_TRUE(
        cards.first()->findChild<QLabel*>(QStringLiteral("conflict-remote-heading"))->text().startsWith("Pixel 8 • "));
    cards.first()->findChild<QPushButton*>(QStringLiteral("conflict-keep-remote"))->click();
    settle();
    dialog(QStringLiteral("conflict-resolve-dialog"))->actionButton()->click();
    // The resolution runs on the sync worker; the page is busy until it reports.
    EXPECT_TRUE(waitUntil([&] { return !review->isBusy(); }));
    settle();
    EXPECT_EQ(controller->service()->engine().unresolvedConflictCount(), 0);
    EXPECT_EQ(device->repository->entryById(id)->amount, 900);
    navigator().pop();
    settle();
    EXPECT_EQ(labelText(QStringLiteral("sync-conflicts-title")), testing::shownText("Conflicts ([[0]])"));

    // The resolution travels to the phone, and both hold the same amount.
    exchange();
    EXPECT_EQ(phoneLedger->repository->entryById(id)->amount, 900);
}

}  // namespace
}  // namespace fenmor::testing
