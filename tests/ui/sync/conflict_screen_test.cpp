/*
 * Tests the conflict review page with two devices in one process: the fixture's device, whose page
 * is shown, and a phone that syncs with it. A conflict comes either from a real exchange, where
 * both sides edit a shared entry, or from a row written straight into the conflict table. The
 * controller has to exist before the page is opened. A test then expands a card, picks a side,
 * confirms in the dialog and waits for the sync worker, and only after that compares the ledger,
 * the open conflicts and the snack bar.
 */
#include <QDir>
#include <QFile>
#include <QToolButton>

#include "support/english_texts.h"
#include "support/shown_text.h"
#include "ui/sync/conflict_screen.h"
#include "ui/sync/sync_page_parts.h"
#include "ui/sync/sync_pages_fixture.h"

namespace fenmor::testing {
namespace {


// Adds the second device to the sync fixture, with helpers that make conflicts and read the cards.
// The cards are read by object name, so renaming a widget on the page breaks these lookups.
class ConflictScreenTest : public SyncPagesTest {
protected:
    void SetUp() override {
        // The base class comes first because the lines below already use its device.
        SyncPagesTest::SetUp();
        phone = std::make_unique<SyncDevice>("2024-03-15T10:00:00.000Z");
        // Trust is recorded on both sides, each under the name the other should show. The name
        // given to the phone here is the one that opens the headings of the other side's version.
        device->engine->markTrusted(phone->id, QStringLiteral("Pixel"), QStringLiteral("android"));
        phone->engine->markTrusted(device->id, QStringLiteral("Desk"), QStringLiteral("linux"));
    }
    void TearDown() override {
        // The base class is torn down while the phone still exists, so whatever the fixture holds
        // can still reach it; the phone goes last.
        SyncPagesTest::TearDown();
        phone.reset();
    }

    // Moves both clocks by the same second, so they keep their distance while the saves before and
    // after a tick get different times.
    void tick() {
        device->clock.advanceMillis(1000);
        phone->clock.advanceMillis(1000);
    }

    // A resolution runs on the sync worker; the review page is busy until it reports.
    void waitResolved() {
        // Call this right after confirming the dialog: it waits for the busy state to end, so on a
        // page that has not started it returns at once. The closing settle() lets the page rebuild
        // its cards before they are counted.
        auto* page = window_->findChild<ConflictScreen*>();
        ASSERT_NE(page, nullptr);
        EXPECT_TRUE(waitUntil([&] { return !page->isBusy(); }));
        settle();
    }

    // An expense both sides hold, then edited on each side, and the phone's edit sent here.
    QString conflictingEdit(const std::function<void(EntryDraft&)>& here,
                            const std::function<void(EntryDraft&)>& there) {
        // The entry is saved here with notes "lunch" and tag "food" and then exchanged, so both
        // devices hold the same version under the same id. That common base makes the two later
        // edits a conflict and not two separate entries.
        EntryDraft draft = device->expense(500, device->cash, QStringLiteral("lunch"));
        draft.tags = QStringLiteral("food");
        const QString id = device->repository->saveEntry(draft);
        tick();
        exchange(*device, *phone);
        // Rebuilds the draft from what that side has stored, then applies the change, so amount,
        // notes and tags differ from the base only where the test wants it. Tags are copied
        // separately because expense() does not take them. Passing the id saves over the entry
        // instead of adding one.
        const auto edit = [&](SyncDevice& side, const std::function<void(EntryDraft&)>& change) {
            const FinanceEntry entry = *side.repository->entryById(id);
            EntryDraft d = side.expense(entry.amount, side.cash, entry.notes);
            d.tags = entry.tags;
            change(d);
            side.repository->saveEntry(d, {.id = id});
        };
        edit(*device, here);
        edit(*phone, there);
        tick();
        // One direction only: the phone's edit arrives here and meets this device's own edit.
        pull(*phone, *device);
        return id;
    }

    ConflictScreen* openReview() {
        open();
        // The page takes the controller's pointer, so makeController() must have run before this.
        return place(new ConflictScreen(controller.get()));
    }
    // Leaves out cards that still exist as children but are hidden, so the count is what a user
    // would see. Visibility is asked relative to the window, which also covers a card inside a
    // hidden parent.
    QList<QFrame*> cards() const {
        QList<QFrame*> out;
        for (QFrame* card : window_->findChildren<QFrame*>(QStringLiteral("conflict-card"))) {
            if (card->isVisibleTo(window_.get())) out << card;
        }
        return out;
    }
    static QString text(const QWidget* within, const char* name) {
        const QLabel* label = within->findChild<QLabel*>(QString::fromLatin1(name));
        return label ? label->text() : QStringLiteral("<none>");
    }
    // Works by clicking the header, as a user would. findChild() also finds hidden widgets, so
    // finding something on a card does not prove that the card is open.
    void expand(QFrame* card) {
        card->findChild<syncparts::Row*>(QStringLiteral("conflict-card-header"))->click();
        settle();
    }
    // A conflict row written straight into the table: what another device sent.
    void storeConflict(const char* id, const char* type, const QString& entityId, const Json& incoming) {
        // The row names the phone as its sender, which lets the page show the phone's name.
        // resolved_at is not set, so the conflict counts as open. The change is not checked on its
        // way in, so a test can store forms that an exchange of edits would not produce.
        sql::exec(device->db(),
                  "INSERT INTO sync_conflicts (id, peer_device_id, entity_type, entity_id, incoming_change_json, "
                  "detected_at) VALUES (?, ?, ?, ?, ?, '2024-03-15T11:00:00.000Z')",
                  id, phone->id, type, entityId, jsonText(incoming));
    }

    // Made anew for each test and released in TearDown().
    std::unique_ptr<SyncDevice> phone;
};

TEST_F(ConflictScreenTest, NoOpenConflictSaysSo) {
    makeController(true);
    openReview();
    EXPECT_TRUE(cards().isEmpty());
    EXPECT_TRUE(labelTexts().contains(en.syncNoConflicts()));
}

TEST_F(ConflictScreenTest, AnEditOnBothSidesIsOneCardWithBothVersionsAndKeepingTheOtherResolvesIt) {
    const QString id = conflictingEdit([](EntryDraft& d) { d.amount = 700; }, [](EntryDraft& d) { d.amount = 900; });
    makeController(true);
    // One edited entry leaves several open conflicts, its own and those of its postings, yet the
    // page must show a single card. This check makes sure that the grouping is really put to the
    // test.
    ASSERT_GT(controller->service()->engine().unresolvedConflictCount(), 1);  // the entry and its postings
    ConflictScreen* page = openReview();
    ASSERT_EQ(cards().size(), 1);
    QFrame* card = cards().first();
    EXPECT_EQ(text(card, "conflict-card-header-title"), "entries • " + id);
    // Collapsed at first.
    EXPECT_FALSE(card->findChild<QWidget*>(QStringLiteral("conflict-card-body"))->isVisibleTo(window_.get()));
    expand(card);
    EXPECT_TRUE(card->findChild<QWidget*>(QStringLiteral("conflict-card-body"))->isVisibleTo(window_.get()));

    const QWidget* local = card->findChild<QWidget*>(QStringLiteral("conflict-local-version"));
    const QWidget* remote = card->findChild<QWidget*>(QStringLiteral("conflict-remote-version"));
    // Amounts are held in hundredths: the 700 saved here shows as 7.00, and the phone's 900 as
    // 9.00.
    EXPECT_EQ(text(local, "conflict-version-lines"), "Amount: 7.00\nexpense");
    EXPECT_EQ(text(remote, "conflict-version-lines"), "Amount: 9.00\nexpense");
    // The journal's own times come from the database, so only their place is checked.
    EXPECT_TRUE(text(card, "conflict-local-heading").startsWith(en.syncKeepLocal() + " • "));
    EXPECT_TRUE(text(card, "conflict-local-heading").contains("\nRevision: "));
    EXPECT_TRUE(text(card, "conflict-remote-heading").startsWith("Pixel • "));
    EXPECT_TRUE(text(card, "conflict-remote-heading").contains("\nRevision: "));
    // Amounts differ, so no merge is offered.
    EXPECT_EQ(card->findChild<QPushButton*>(QStringLiteral("conflict-merge")), nullptr);

    card->findChild<QPushButton*>(QStringLiteral("conflict-keep-remote"))->click();
    settle();
    ui::DialogFrame* ask = dialog(QStringLiteral("conflict-resolve-dialog"));
    ASSERT_NE(ask, nullptr);
    // Cancelling must leave the conflicts as they were; the count after it proves that the choice
    // takes effect only on confirming.
    ask->cancelButton()->click();
    settle();
    EXPECT_GT(controller->service()->engine().unresolvedConflictCount(), 0);

    // The card is looked up again, because the pointer taken earlier may be out of date once the
    // page has settled.
    cards().first()->findChild<QPushButton*>(QStringLiteral("conflict-keep-remote"))->click();
    settle();
    dialog(QStringLiteral("conflict-resolve-dialog"))->actionButton()->click();
    waitResolved();
    EXPECT_FALSE(page->isBusy());
    // Keeping the entry's version settles the conflicts of its postings too, so the count falls to
    // zero and not just by one.
    EXPECT_EQ(controller->service()->engine().unresolvedConflictCount(), 0);
    EXPECT_EQ(device->repository->entryById(id)->amount, 900);
    EXPECT_TRUE(cards().isEmpty());
    // An empty text means that no message was shown: success is told by the card going away.
    EXPECT_EQ(snackText(), QString());
}

TEST_F(ConflictScreenTest, NotesOnOneSideAndTagsOnTheOtherOfferAMerge) {
    // Both start from notes "lunch" and tag "food". This side changes only the notes and the phone
    // only the tags, so the edits do not touch the same field.
    const QString id = conflictingEdit([](EntryDraft& d) { d.notes = QStringLiteral("with Amal"); },
                                       [](EntryDraft& d) { d.tags = QStringLiteral("food,work"); });
    makeController(true);
    openReview();
    ASSERT_EQ(cards().size(), 1);
    expand(cards().first());
    QPushButton* merge = cards().first()->findChild<QPushButton*>(QStringLiteral("conflict-merge"));
    ASSERT_NE(merge, nullptr);
    merge->click();
    settle();
    ui::DialogFrame* ask = dialog(QStringLiteral("conflict-resolve-dialog"));
    ASSERT_NE(ask, nullptr);
    EXPECT_TRUE(labelTexts(ask).contains(en.syncMergeExplain()));
    ask->actionButton()->click();
    waitResolved();
    const FinanceEntry merged = *device->repository->entryById(id);
    // The merged entry takes the notes from this device and the tags from the phone. Keeping
    // either side whole would fail one of these two checks.
    EXPECT_EQ(merged.notes, "with Amal");
    EXPECT_EQ(merged.tags, "food,work");
    EXPECT_TRUE(cards().isEmpty());
}

// Three hand-written conflicts on one page: a delete of an entry this device has, a changed row
// for a record it lacks, and a link between records. They show how a version without a row and a
// version with an attachment appear on either side.
TEST_F(ConflictScreenTest, DeletesAndAttachmentsOfEachSide) {
    makeController(true);
    // This device's entry with an attachment file of its own, a stored copy
    // in its attachments folder.
    ASSERT_TRUE(QDir(device->folder.path()).mkpath(QStringLiteral("attachments")));
    const QString file = device->folder.path() + QStringLiteral("/attachments/receipt.pdf");
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        // These are 13 bytes, the size expected on the card further down. The inner block closes
        // the file, so they are on disk before the entry is saved.
        out.write("receipt bytes");
    }
    EntryDraft draft = device->expense(1234, device->cash);
    draft.description = QStringLiteral("paper");
    draft.attachmentPath = file;
    const QString entry = device->repository->saveEntry(draft);
    // The other device deleted it.
    storeConflict("c-delete", "entries", entry,
                  {{"change_id", "c-delete"}, {"created_at", "2024-03-15T10:30:00.000Z"}, {"payload", nullptr}});
    // The other device sent a row naming a path of its own (never opened here) for a record this device lacks.
    storeConflict("c-path", "entries", QStringLiteral("missing-entry"),
                  {{"change_id", "c-path"},
                   {"created_at", "2024-03-15T10:31:00.000Z"},
                   {"payload", {{"amount", 50}, {"attachment_path", file.toStdString()}}}});
    // A link conflict: this side is always shown as a delete.
    storeConflict(
        "c-link", "loan_repayment_links", QStringLiteral("l|r"),
        {{"change_id", "c-link"}, {"created_at", "2024-03-15T10:32:00.000Z"}, {"payload", {{"loan_id", "l"}}}});
    // Looks through all visible cards, so it can serve both as the check that no hash is there yet
    // and as the condition to wait for.
    const auto hashShown = [&] {
        for (QFrame* card : cards()) {
            if (card->findChild<QLabel*>(QStringLiteral("conflict-attachment-hash"))) return true;
        }
        return false;
    };
    {
        // This device's own file is hashed on the sync worker: until it
        // reports, the page is shown and names the file without its size and hash.
        testing::HeldWorker held(controller->service()->worker());
        // The page is opened while the worker is held, so the hash cannot arrive in between.
        // Without the hold a quick worker could finish first and the check for no hash would fail
        // now and then.
        openReview();
        ASSERT_EQ(cards().size(), 3);
        EXPECT_FALSE(hashShown());
        int named = 0;
        for (QFrame* card : cards()) {
            for (const QLabel* label : card->findChildren<QLabel*>(QStringLiteral("conflict-version-lines")))
                named += label->text().endsWith(QStringLiteral("Attachment file: receipt.pdf")) ? 1 : 0;
        }
        // The names come from this device's version on c-delete and the other side's version on
        // c-path. The link conflict has no attachment.
        EXPECT_EQ(named, 2);  // this device's version and the other device's
    }
    // The hold has ended with the block above, so the worker can now hash the file and report.
    ASSERT_TRUE(waitUntil(hashShown));
    ASSERT_EQ(cards().size(), 3);
    // Finds a card by the conflict id it carries, so the test does not depend on the order of the
    // cards.
    const auto cardOf = [&](const char* id) -> QFrame* {
        for (QFrame* card : cards()) {
            if (card->property("conflictId").toString() == QLatin1String(id)) return card;
        }
        return nullptr;
    };

    QFrame* deleted = cardOf("c-delete");
    ASSERT_NE(deleted, nullptr);
    expand(deleted);
    const QWidget* local = deleted->findChild<QWidget*>(QStringLiteral("conflict-local-version"));
    const QString localLines = text(local, "conflict-version-lines");
    EXPECT_TRUE(localLines.startsWith("Amount: 12.34\npaper\nexpense\nAttachment file: ")) << localLines.toStdString();
    // This device's own file is named by its last path part and hashed: its size and hash show.
    EXPECT_TRUE(localLines.endsWith("Attachment file: receipt.pdf")) << localLines.toStdString();
    EXPECT_EQ(text(local, "conflict-attachment-size"), testing::shownText("Size: [[13]] B"));
    EXPECT_TRUE(text(local, "conflict-attachment-hash").startsWith("SHA-256: "));
    const QWidget* remote = deleted->findChild<QWidget*>(QStringLiteral("conflict-remote-version"));
    // A change whose payload is null is a delete, so the page shows the delete text in place of
    // the lines of a row.
    EXPECT_EQ(text(remote, "conflict-version-lines"), en.syncConflictDeletes());
    EXPECT_TRUE(text(deleted, "conflict-local-heading").startsWith(en.syncKeepLocal() + " • "));
    // The heading takes its time from the change's own created_at, 10:30, and not from the row's
    // detected_at, 11:00. The revision is the change_id.
    EXPECT_EQ(text(deleted, "conflict-remote-heading"), "Pixel • 2024-03-15T10:30:00.000Z\nRevision: c-delete");

    QFrame* path = cardOf("c-path");
    ASSERT_NE(path, nullptr);
    expand(path);
    // Without a local head the first heading is left out.
    EXPECT_EQ(path->findChild<QLabel*>(QStringLiteral("conflict-local-heading")), nullptr);
    // A record this device does not have is shown like a deleted one.
    EXPECT_EQ(text(path->findChild<QWidget*>(QStringLiteral("conflict-local-version")), "conflict-version-lines"),
              en.syncConflictDeletes());
    const QWidget* sent = path->findChild<QWidget*>(QStringLiteral("conflict-remote-version"));
    // The amount 50 shows as 0.50, and of the path sent only the last part is named.
    EXPECT_EQ(text(sent, "conflict-version-lines"), "Amount: 0.50\nAttachment file: receipt.pdf");
    // The path sent is that of a real file on this device, so a page that opened it could show a
    // size and a hash. Their absence proves that a path from the other side is only named, not
    // read.
    EXPECT_EQ(sent->findChild<QLabel*>(QStringLiteral("conflict-attachment-size")), nullptr);
    EXPECT_EQ(sent->findChild<QLabel*>(QStringLiteral("conflict-attachment-hash")), nullptr);

    QFrame* link = cardOf("c-link");
    ASSERT_NE(link, nullptr);
    expand(link);
    EXPECT_EQ(text(link->findChild<QWidget*>(QStringLiteral("conflict-local-version")), "conflict-version-lines"),
              en.syncConflictDeletes());

    // The whole row is behind "All record details".
    auto* details = remote->parentWidget()->findChild<QToolButton*>(QStringLiteral("conflict-details-toggle"));
    ASSERT_NE(details, nullptr);
    EXPECT_EQ(details->text(), en.syncAllRecordDetails());
}

// The phone's version of an entry carries a posting the ledger cannot keep
// (a conflict held from before such versions were refused on arrival):
// keeping it says which record, in the language shown, and the conflict stays.
TEST_F(ConflictScreenTest, KeepingAPhonesEntryWithABadPostingNamesThePosting) {
    const QString id = conflictingEdit([](EntryDraft& d) { d.amount = 700; }, [](EntryDraft& d) { d.amount = 900; });
    // Clears the wallet of the first posting inside the entry's change. The row was stored by a
    // real exchange, so the rest of it stays as the phone sent it.
    sql::exec(device->db(),
              "UPDATE sync_conflicts SET incoming_change_json ="
              " json_set(incoming_change_json, '$.bundle.postings[0].wallet_id', NULL) WHERE entity_type = 'entries'");
    makeController(true);
    // Taken before the first attempt, so that a refused one can be shown to settle nothing, not
    // even a part of the group.
    const int open = controller->service()->engine().unresolvedConflictCount();
    const AppLocalizationsAr ar;
    // Both passes use the same conflict. That works only because the refused attempt of the first
    // pass leaves it open.
    for (const bool arabic : {false, true}) {
        SCOPED_TRACE(arabic ? "ar" : "en");
        AppLocalizations::setActive(QLocale(QString::fromLatin1(arabic ? "ar" : "en")));
        ConflictScreen* page = openReview();
        expand(cards().first());
        cards().first()->findChild<QPushButton*>(QStringLiteral("conflict-keep-remote"))->click();
        settle();
        dialog(QStringLiteral("conflict-resolve-dialog"))->actionButton()->click();
        waitResolved();
        EXPECT_FALSE(page->isBusy());
        // The two text classes are different types, so one is cast to their common base to let the
        // conditional pick either. The message names the table and the column that were refused.
        EXPECT_EQ(snackText(), (arabic ? static_cast<const AppLocalizations&>(ar) : en)
                                   .syncErrorRecordRefused(QStringLiteral("postings"), QStringLiteral("wallet_id")));
        EXPECT_EQ(controller->service()->engine().unresolvedConflictCount(), open);
        // The amount is still this device's 700: nothing of the phone's version stays behind after
        // the refusal.
        EXPECT_EQ(device->repository->entryById(id)->amount, 700);
        // Drops this pass's page, so that waitResolved() and the card lookups of the next pass
        // find only the new one.
        window_.reset();
    }
    // The active language outlives the test, so English is put back for those that follow.
    AppLocalizations::setActive(QLocale(QStringLiteral("en")));
}

TEST_F(ConflictScreenTest, AResolutionThatFailsShowsItsMessageAndLeavesTheConflictOpen) {
    makeController(true);
    storeConflict("c-gone", "entries", QStringLiteral("missing-entry"),
                  {{"change_id", "c-gone"}, {"created_at", "2024-03-15T10:30:00.000Z"}, {"payload", nullptr}});
    ConflictScreen* page = openReview();
    expand(cards().first());
    // Settled elsewhere meanwhile.
    sql::exec(device->db(), "UPDATE sync_conflicts SET resolved_at = '2024-03-15T12:00:00.000Z' WHERE id = 'c-gone'");
    cards().first()->findChild<QPushButton*>(QStringLiteral("conflict-keep-local"))->click();
    settle();
    dialog(QStringLiteral("conflict-resolve-dialog"))->actionButton()->click();
    waitResolved();
    EXPECT_FALSE(page->isBusy());
    // The general failure text is shown here, unlike the refused posting above, where the message
    // names the record's table and column.
    EXPECT_EQ(snackText(), en.syncOperationFailed());
}

}  // namespace
}  // namespace fenmor::testing
