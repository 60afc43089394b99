/*
 * Runs two devices, A and B, with separate databases and folders through edits, pulls and conflict
 * resolutions, and checks that they end with the same ledger. A typical test shares a record
 * through converge(), changes it on one or both sides, calls tick(), pulls in one or both
 * directions, settles the conflict on one device and converges again. Later tests plant or alter
 * stored conflicts with SQL to reach states that a normal pull does not produce. Those check that
 * a refused choice leaves the full state as it was and the conflict open.
 */
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include "core/errors.h"
#include "core/errors/sync_refused.h"
#include "database/sync_bookkeeping.h"
#include "sync_fixture.h"

namespace fenmor {
namespace {

using testing::SyncDevice;
using testing::TwoDevicesTest;

// Writes the bytes to a source file in the device's folder and returns the path of the stored
// attachment. The explicit close flushes the bytes before storeFile reads them. EXPECT is used
// since ASSERT cannot return from a function with a result.
QString storeAttachment(SyncDevice& device, const char* name, const QByteArray& bytes) {
    const QString source = device.folder.file(QString::fromLatin1(name));
    QFile file(source);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    return AttachmentService::storeFile(source, AttachmentService::attachmentsFolder(device.folder.path()));
}

// Adds the shared steps of these tests to the two device fixture, which supplies a, b and tick().
// The helpers leave the devices in a known state: after sharedExpense() they agree, after
// divergedExpense() they hold unsynced edits of the same entry.
class SyncTwoDevicesTest : public TwoDevicesTest {
protected:
    // Equal fingerprints alone would also hold for two ledgers broken in the same way, so each
    // side's integrity is checked as well. The ASSERT leaves only this helper when it fails; the
    // calling test goes on.
    void converge() {
        testing::exchange(*a, *b);
        ASSERT_EQ(a->fingerprint(), b->fingerprint());
        EXPECT_TRUE(a->repository->checkIntegrity().isHealthy());
        EXPECT_TRUE(b->repository->checkIntegrity().isHealthy());
    }

    // `incoming` stored on A as an open conflict with B, under the record's
    // change id, as from before such a conflict was checked on arrival.
    void storeConflictFromB(const SyncChange& incoming) {
        // The change id doubles as the conflict's primary key, which is why callers can pass
        // incoming.changeId straight to the resolve methods.
        sql::exec(a->db(),
                  "INSERT INTO sync_conflicts (id, peer_device_id, entity_type, entity_id, incoming_change_json,"
                  " detected_at) VALUES (?, ?, ?, ?, ?, '2024-03-15T10:00:00.000Z')",
                  incoming.changeId, b->id, incoming.entityType, incoming.entityId, jsonText(incoming.toJson()));
    }

    // The one open conflict of `device`, of that entity type.
    SyncConflict conflictOf(SyncDevice& device, const char* type) {
        // A pull can leave several conflicts for one edit, such as an entry and its postings, so
        // the type picks the wanted one. If none matches, the test is marked failed and an empty
        // conflict is returned.
        for (const SyncConflict& conflict : device.engine->conflicts()) {
            if (conflict.entityType == QLatin1String(type)) return conflict;
        }
        ADD_FAILURE() << "no conflict on " << type;
        return {};
    }

    // A plain expense both devices hold after a sync.
    QString sharedExpense() {
        // Amount 500, notes "lunch" and tags "food" are the common base that the later edits on A
        // and B are compared with.
        EntryDraft draft = a->expense(500, a->cash, QStringLiteral("lunch"));
        draft.tags = QStringLiteral("food");
        const QString id = a->repository->saveEntry(draft);
        tick();
        converge();
        return id;
    }

    // A shared expense whose amount A makes 700 and B 900 before they sync again.
    QString divergedExpense() {
        // Stops before any pull, so the caller decides which side sees the conflict. Each call
        // makes a new entry, which lets loops use it once per case.
        const QString id = sharedExpense();
        editEntry(*a, id, [](EntryDraft& d) { d.amount = 700; });
        editEntry(*b, id, [](EntryDraft& d) { d.amount = 900; });
        tick();
        return id;
    }

    // Edits the entry on the device, on that device's own cash wallet.
    void editEntry(SyncDevice& device, const QString& id, const std::function<void(EntryDraft&)>& edit) {
        // The entry must exist on the device, as the optional is dereferenced unchecked. Only
        // amount, notes and tags are carried over into the new draft; other fields come from
        // device.expense(), so an entry with a receipt or a loan role would not keep them unless
        // the edit sets them again.
        const FinanceEntry entry = *device.repository->entryById(id);
        EntryDraft draft = device.expense(entry.amount, device.cash, entry.notes);
        draft.tags = entry.tags;
        edit(draft);
        // Passing the id makes this a change of the existing entry instead of a new one.
        device.repository->saveEntry(draft, {.id = id});
    }

    // Set by the test that needs it, after its table of edits is built. The edit there captures
    // this, so it reads the wallet id when it runs and not when the table is made.
    QString bankOnB;
};

// Both sides work on different records, so everything must merge with no conflict. The first round
// is creation on each side before either has seen the other; the second edits and deletes records,
// some of them made by the other device.
TEST_F(SyncTwoDevicesTest, InterleavedEditsOfEveryKindConverge) {
    converge();

    // A: a wallet, a person, a category under a built-in one, an expense
    // with a receipt, a budget, a recurring template and a setting.
    const QString bank = testing::addWallet(*a->repository, QStringLiteral("Bank"));
    const QString amal = testing::addOwner(*a->repository, QStringLiteral("Amal"), OwnerKind::person);
    CategoryFields child;
    child.name = QStringLiteral("Snacks");
    // The parent is a built-in category, so the child's reference has to resolve on B as well.
    child.parentId = a->category("category.food");
    const QString snacks = a->repository->saveCategory(child);
    EntryDraft receipt = a->expense(2500, bank, QStringLiteral("groceries"));
    receipt.categoryId = snacks;
    receipt.attachmentPath = storeAttachment(*a, "receipt.jpg", QByteArray(200000, 'r'));
    const QString receiptId = a->repository->saveEntry(receipt);
    // The budget names the category created just above, and the receipt entry names both that
    // category and the new bank. All of them reach B in the same exchange, so references between
    // new records are exercised too.
    const QString budget = a->repository->saveBudget(100000, snacks, testing::utc("2024-03-01T00:00:00.000Z"));
    FinanceRepository::RecurringTemplateFields rent;
    rent.name = QStringLiteral("Rent");
    rent.draft = a->expense(300000, bank);
    rent.nextDue = testing::utc("2024-04-01T08:00:00.000Z");
    const QString rentId = a->repository->saveRecurringTemplate(rent);
    a->repository->setSetting(settings_keys::theme, QStringLiteral("dark"));
    tick();

    // B, before it has seen any of that: income, a loan to a person of its
    // own and a repayment of it, a setting.
    EntryDraft salary = b->expense(1000000, b->cash);
    salary.kind = EntryKind::income;
    salary.categoryId = b->category("category.work");
    b->repository->saveEntry(salary);
    const QString sara = testing::addOwner(*b->repository, QStringLiteral("Sara"), OwnerKind::person);
    EntryDraft lend = b->expense(40000, b->cash);
    lend.financialRole = FinancialRole::lend;
    // In these tests a lending entry names a person in place of a category. The repayment is
    // copied from this draft and so inherits the empty category, the owner and the wallet.
    lend.categoryId.reset();
    lend.ownerId = sara;
    const QString loan = b->repository->saveEntry(lend);
    EntryDraft repay = lend;
    repay.kind = EntryKind::income;
    repay.financialRole = FinancialRole::lendRepayment;
    // 15000 against a loan of 40000 is a partial repayment, leaving 25000 unpaid.
    repay.amount = 15000;
    repay.loanId = loan;
    b->repository->saveEntry(repay);
    b->repository->setSetting(settings_keys::language, QStringLiteral("ar"));
    tick();
    converge();
    EXPECT_EQ(b->count("loans"), 1);
    EXPECT_EQ(b->count("loan_repayment_links"), 1);
    // The receipt crossed as a file of B's own.
    const QString received = *b->repository->entryById(receiptId)->attachmentPath;
    // Attachment paths belong to one device: B must hold a path under its own attachments folder,
    // not the one A recorded.
    EXPECT_TRUE(received.startsWith(AttachmentService::attachmentsFolder(b->folder.path())));
    EXPECT_NE(received, *receipt.attachmentPath);

    // Edits and deletes on both sides.
    a->repository->deleteEntry(receiptId);
    // Of the records edited or deleted from here on, A made all of them in the first round. B
    // removes the recurring template and renames the bank by ids it only knows from the sync.
    a->repository->deleteBudget(budget);
    b->repository->deleteRecurring(rentId);
    WalletFields renamed;
    renamed.id = bank;
    renamed.name = QStringLiteral("Main bank");
    renamed.type = QStringLiteral("bank");
    b->repository->saveWallet(renamed);
    OwnerFields amalEdit;
    amalEdit.id = amal;
    amalEdit.name = QStringLiteral("Amal K.");
    a->repository->saveOwner(amalEdit);
    tick();
    converge();
    EXPECT_EQ(a->count("budgets"), 0);
    EXPECT_EQ(b->count("recurring_templates"), 0);
    // A deleted entry stays readable with deletedAt set, whereas the budget and the template above
    // are checked by counting rows.
    EXPECT_TRUE(b->repository->entryById(receiptId)->deletedAt.has_value());
    EXPECT_EQ(a->engine->unresolvedConflictCount() + b->engine->unresolvedConflictCount(), 0);

    // Nothing new: another round applies nothing on either side.
    EXPECT_EQ(testing::pull(*a, *b).applied, 0);
    EXPECT_EQ(testing::pull(*b, *a).applied, 0);
}

TEST_F(SyncTwoDevicesTest, ConcurrentEditsBecomeConflictsOnBothSides) {
    const QString id = divergedExpense();
    // pull takes the sender first and the receiver second, and its result describes the receiver.
    // B therefore meets A's 700 while holding its own 900, and the next line does the reverse.
    const SyncApplyResult onB = testing::pull(*a, *b);
    const SyncApplyResult onA = testing::pull(*b, *a);
    // The entry and each of its posting records: the postings follow their
    // entry into conflict.
    EXPECT_EQ(onA.applied, 0);
    // One conflict for the entry plus two for posting records makes 3.
    EXPECT_EQ(onA.conflicts, 3);
    EXPECT_EQ(onB.conflicts, 3);
    EXPECT_EQ(a->engine->unresolvedConflictCount(), 3);
    const SyncConflict conflict = conflictOf(*a, "entries");
    EXPECT_EQ(conflict.peerDeviceId, b->id);
    EXPECT_EQ(conflict.peerName, QStringLiteral("Phone B"));
    // The conflict points at A's newest change of the entry, the one the incoming change competes
    // with.
    EXPECT_EQ(conflict.localChangeId, a->head(QStringLiteral("entries"), id));
    EXPECT_TRUE(conflict.localChangedAt.has_value());
    // The amounts differ, 700 against 900, so no merge of notes and tags can settle this.
    EXPECT_FALSE(a->engine->safeEntryMerge(conflict.id).has_value());
    // Each side keeps its own amount until someone chooses.
    EXPECT_EQ(a->repository->entryById(id)->amount, 700);
    EXPECT_EQ(b->repository->entryById(id)->amount, 900);
}

// Runs the same divergence twice on the same pair of devices. Keeping local leaves 700 on both and
// makes no recovery point; keeping remote replaces A's 700 with 900, so one recovery point is made
// first.
TEST_F(SyncTwoDevicesTest, EachResolutionConvergesBothSides) {
    const struct {
        const char* name;
        bool keepRemote;
        qint64 amount;  // what both hold afterwards
        int recoveryPoints;
    } cases[] = {{"keep local", false, 700, 0}, {"keep remote", true, 900, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = divergedExpense();
        testing::pull(*a, *b);
        testing::pull(*b, *a);
        const QDir recovery(QDir(a->folder.path()).filePath(QStringLiteral("recovery")));
        // Files left by an earlier case stay in the folder, so the check further down compares the
        // growth and not the total. A folder that does not exist yet lists as empty and counts as
        // 0.
        const qsizetype before = recovery.entryList(QDir::Files).size();
        const SyncConflict conflict = conflictOf(*a, "entries");
        // Read before resolving, because the resolution is itself a new change of the entry and
        // the expected text needs the head it replaced.
        const std::optional<QString> localHead = a->head(QStringLiteral("entries"), id);
        const SyncChange resolution = a->engine->resolveConflict(conflict.id, c.keepRemote);
        // One resolution of the entry settles its postings' conflicts too,
        // and names only the entry records it settles and the local head.
        EXPECT_EQ(resolution.resolvedAgainst, conflict.id + QLatin1Char('|') + *localHead);
        EXPECT_EQ(resolution.groupId, id);
        {
            // The block ends the statement's life before the later calls write to the same
            // database.
            auto settled =
                sql::query(a->db(),
                           "SELECT COUNT(*), COUNT(DISTINCT resolved_at), MIN(resolution) FROM sync_conflicts"
                           " WHERE json_extract(incoming_change_json, '$.group_id') = ?",
                           id);
            ASSERT_TRUE(settled.executeStep());
            // Three rows with one distinct resolved_at show that the entry and its postings were
            // settled in a single step, not one after another.
            EXPECT_EQ(sql::integer(settled, 0), 3);
            EXPECT_EQ(sql::integer(settled, 1), 1);
            EXPECT_EQ(sql::text(settled, 2), c.keepRemote ? QStringLiteral("remote") : QStringLiteral("local"));
        }
        EXPECT_EQ(recovery.entryList(QDir::Files).size() - before, c.recoveryPoints);
        // Even when B's version wins, the resolution is a fresh change made by A, and that is what
        // travels to B and settles the conflict there.
        EXPECT_EQ(resolution.originDeviceId, a->id);
        EXPECT_EQ(resolution.operation, QStringLiteral("update"));
        EXPECT_TRUE(resolution.resolvedAgainst->contains(conflict.id));
        EXPECT_EQ(a->engine->unresolvedConflictCount(), 0);
        EXPECT_EQ(a->repository->entryById(id)->amount, c.amount);
        tick();
        converge();
        EXPECT_EQ(b->repository->entryById(id)->amount, c.amount);
        EXPECT_EQ(b->engine->unresolvedConflictCount(), 0);
        // B never chose anything, so its conflict is marked 'peer' rather than 'local' or
        // 'remote'. The filter on the entry's id leaves out the conflicts of the postings, which
        // have ids of their own.
        EXPECT_EQ(sql::scalarInt(b->db(),
                                 "SELECT COUNT(*) FROM sync_conflicts WHERE resolution = 'peer'"
                                 " AND entity_id = ?",
                                 id),
                  1);
        // Settled: the same conflict cannot be settled again.
        try {
            // Must throw; without the ADD_FAILURE a call that quietly settled the conflict twice
            // would pass.
            a->engine->resolveKeepLocal(conflict.id);
            ADD_FAILURE();
        } catch (const StateError& error) {
            EXPECT_EQ(error.message(), QStringLiteral("Conflict is already resolved"));
        }
    }
}

// From the shared base of "lunch" and "food", A changes only the notes and B only the tags. The
// merge takes each field from the side that changed it, so neither edit is lost.
TEST_F(SyncTwoDevicesTest, NotesOnOneSideAndTagsOnTheOtherMerge) {
    const QString id = sharedExpense();
    editEntry(*a, id, [](EntryDraft& d) { d.notes = QStringLiteral("lunch with Sara"); });
    editEntry(*b, id, [](EntryDraft& d) { d.tags = QStringLiteral("food,work"); });
    tick();
    testing::pull(*a, *b);
    testing::pull(*b, *a);
    const SyncConflict conflict = conflictOf(*a, "entries");
    const std::optional<Json> merged = a->engine->safeEntryMerge(conflict.id);
    ASSERT_TRUE(merged.has_value());
    EXPECT_EQ(merged->at("notes"), "lunch with Sara");
    EXPECT_EQ(merged->at("tags"), "food,work");
    try {
        // The two flags ask for B's version and for the metadata merge at once, which contradict
        // each other. The refusal must leave the conflict open, since the next step settles that
        // same conflict.
        a->engine->resolveConflict(conflict.id, true, true);
        ADD_FAILURE();
    } catch (const ArgumentError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("Metadata merge cannot keep remote financial data"));
    }
    a->engine->resolveSafeEntryMerge(conflict.id);
    tick();
    converge();
    const FinanceEntry onB = *b->repository->entryById(id);
    EXPECT_EQ(onB.notes, QStringLiteral("lunch with Sara"));
    EXPECT_EQ(onB.tags, QStringLiteral("food,work"));
    EXPECT_EQ(a->engine->unresolvedConflictCount() + b->engine->unresolvedConflictCount(), 0);
}

// Each case breaks one condition of the merge: the same field changed on both sides, an amount or
// a wallet changed along with the text, or one side touching both fields. In the first case both
// sides even write the same notes, and the merge is still not offered.
TEST_F(SyncTwoDevicesTest, TheMergeIsOfferedOnlyForNotesAgainstTags) {
    using Edit = std::function<void(EntryDraft&)>;
    const Edit notes = [](EntryDraft& d) { d.notes = QStringLiteral("new notes"); };
    const Edit tags = [](EntryDraft& d) { d.tags = QStringLiteral("new,tags"); };
    // clang-format off
    const struct {
        const char* name;
        Edit local;
        Edit remote;
    } refused[] = {
        {"both notes", notes, notes},
        {"notes and amount", [](EntryDraft& d) { d.notes = QStringLiteral("n"); d.amount = 501; }, tags},
        {"notes and the wallet",
         [](EntryDraft& d) { d.notes = QStringLiteral("n"); },
         [this](EntryDraft& d) {
             d.tags = QStringLiteral("t");
             d.walletId = bankOnB;
         }},
        {"tags and both fields",
         tags, [](EntryDraft& d) { d.notes = QStringLiteral("n"); d.tags = QStringLiteral("t"); }},
    };
    // clang-format on
    bankOnB = testing::addWallet(*b->repository, QStringLiteral("Bank"));
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        const QString id = sharedExpense();
        editEntry(*a, id, c.local);
        editEntry(*b, id, c.remote);
        tick();
        // Only A pulls here, so only A holds a conflict to settle. B gets A's decision later,
        // through converge().
        testing::pull(*b, *a);
        const SyncConflict conflict = conflictOf(*a, "entries");
        EXPECT_FALSE(a->engine->safeEntryMerge(conflict.id).has_value());
        try {
            // Asking for the merge directly must be refused too, not just left out of the offer.
            a->engine->resolveSafeEntryMerge(conflict.id);
            ADD_FAILURE();
        } catch (const StateError& error) {
            EXPECT_EQ(error.message(), QStringLiteral("Safe metadata merge is unavailable"));
        }
        // Settles the conflict so that the next case starts from two devices that agree, which
        // sharedExpense() asserts.
        a->engine->resolveKeepLocal(conflict.id);
        tick();
        converge();
    }
}

TEST_F(SyncTwoDevicesTest, KeepingTheOtherSidesDeleteDeletesHere) {
    converge();
    const QString food = a->category("category.food");
    const QString budget = a->repository->saveBudget(50000, food, testing::utc("2024-03-01T00:00:00.000Z"));
    tick();
    converge();
    b->repository->deleteBudget(budget);
    // A edits the same budget meanwhile (straight in the table: the
    // repository has no budget edit).
    sql::exec(a->db(), "UPDATE budgets SET amount = 60000 WHERE id = ?", budget);
    tick();
    testing::pull(*b, *a);
    const SyncConflict conflict = conflictOf(*a, "budgets");
    const SyncChange resolution = a->engine->resolveKeepRemote(conflict.id);
    // Keeping B's version here means keeping its delete, so the resolution is a delete and A's
    // edited row of 60000 goes away.
    EXPECT_EQ(resolution.operation, QStringLiteral("delete"));
    EXPECT_EQ(a->count("budgets"), 0);
    tick();
    converge();
    EXPECT_EQ(b->count("budgets"), 0);
    EXPECT_EQ(a->engine->unresolvedConflictCount() + b->engine->unresolvedConflictCount(), 0);
}

// Mirrors the test before: now A holds the delete and B the edit to 70000. Keeping local must make
// A's delete win on B too, instead of B's edit bringing the budget back.
TEST_F(SyncTwoDevicesTest, KeepingALocalDeleteSendsTheDelete) {
    converge();
    const QString budget =
        a->repository->saveBudget(50000, a->category("category.food"), testing::utc("2024-03-01T00:00:00.000Z"));
    tick();
    converge();
    a->repository->deleteBudget(budget);
    sql::exec(b->db(), "UPDATE budgets SET amount = 70000 WHERE id = ?", budget);
    tick();
    testing::pull(*b, *a);
    const SyncChange resolution = a->engine->resolveKeepLocal(conflictOf(*a, "budgets").id);
    EXPECT_EQ(resolution.operation, QStringLiteral("delete"));
    // The row is already gone on A, yet the delete still carries a payload that identifies it.
    EXPECT_EQ(resolution.payload->at("id"), toStd(budget));
    tick();
    converge();
    EXPECT_EQ(b->count("budgets"), 0);
}

TEST_F(SyncTwoDevicesTest, KeepingLocalSupersedesOwnChangesAndSendsTheLocalRow) {
    converge();
    const QString food = a->category("category.food");
    const QString budget = a->repository->saveBudget(50000, food, testing::utc("2024-03-01T00:00:00.000Z"));
    tick();
    converge();
    // Both sides leave the shared 50000, A for 60000 and B for 70000, so the value found at the
    // end tells which version won.
    sql::exec(a->db(), "UPDATE budgets SET amount = 60000 WHERE id = ?", budget);
    sql::exec(b->db(), "UPDATE budgets SET amount = 70000 WHERE id = ?", budget);
    tick();
    testing::pull(*b, *a);
    const qint64 ownEdit = a->engine->latestSequence();  // A's edit was journaled before the pull's records
    const SyncConflict conflict = conflictOf(*a, "budgets");
    // Keeping local must only write sync records, so the ledger fingerprint taken here has to
    // match after the resolution.
    const QString ledgerBefore = a->fingerprint();
    const SyncChange resolution = a->engine->resolveKeepLocal(conflict.id);
    EXPECT_EQ(a->fingerprint(), ledgerBefore);  // no ledger row written
    EXPECT_EQ(resolution.operation, QStringLiteral("update"));
    // The payload holds A's current row, so B can take the kept version from the resolution alone.
    EXPECT_EQ(resolution.payload->at("amount"), 60000);
    EXPECT_EQ(sql::scalarText(a->db(), "SELECT resolution FROM sync_conflicts WHERE id = ?", conflict.id),
              QStringLiteral("local"));
    // The upper bound ownEdit limits the count to what A journaled before the pull, leaving out
    // the resolution, which comes later. Exactly one of A's budget changes up to there is set
    // aside.
    EXPECT_EQ(sql::scalarInt(a->db(),
                             "SELECT COUNT(*) FROM sync_changes WHERE superseded = 1 AND entity_type = 'budgets'"
                             " AND origin_device_id = ? AND sequence <= ?",
                             a->id, ownEdit),
              1);
    // The resolution is part of A's next page.
    bool sent = false;
    // Starting after ownEdit asks for what a peer would get that already has A's edit; the
    // resolution has to be in it.
    for (const SyncChange& change : a->engine->preparedChangesAfter(ownEdit)) {
        sent = sent || change.changeId == resolution.changeId;
    }
    EXPECT_TRUE(sent);
    tick();
    converge();
    EXPECT_EQ(sql::scalarInt(b->db(), "SELECT amount FROM budgets WHERE id = ?", budget), 60000);
}

TEST_F(SyncTwoDevicesTest, KeepingTheOtherSidesSettingNeedsNoRecoveryPoint) {
    // Settings never conflict through a batch; a stored one is settled like
    // any other.
    converge();
    // Built by hand with a fixed change id, which then serves as the conflict id in the resolve
    // call below.
    const SyncChange theme = testing::syncRecord({.table = "settings",
                                                  .id = QStringLiteral("theme"),
                                                  .origin = b->id,
                                                  .payload = Json::object({{"key", "theme"}, {"value", "dark"}}),
                                                  .operation = "update",
                                                  .sequence = 99,
                                                  .changeId = QStringLiteral("remote-theme")});
    storeConflictFromB(theme);
    a->engine->resolveKeepRemote(theme.changeId);
    // The folder itself must be absent, a stricter check than finding no files in it. It holds
    // because nothing earlier in this test makes a recovery point.
    EXPECT_FALSE(QDir(QDir(a->folder.path()).filePath(QStringLiteral("recovery"))).exists());
    EXPECT_EQ(a->repository->setting(settings_keys::theme), QStringLiteral("dark"));
}

// A conflict on an entry whose other version the ledger could not keep, in
// the entry or in a child its bundle carries (held from before bundles were
// checked on arrival): keeping that version is refused by name, before a
// recovery point or any write, and the conflict stays open for this side's
// version.
TEST_F(SyncTwoDevicesTest, KeepingTheOtherVersionOfAnEntryWithABadChildIsRefusedByName) {
    // Each case replaces one value at a JSON path inside the stored incoming record. The values
    // are JSON text and pass through json(), so "-900" in quotes becomes a string, null a real
    // null and 0 a number. The last two columns say which table and field the refusal has to name.
    const struct {
        const char* name;
        const char* path;   // in the stored record
        const char* value;  // JSON
        const char* table;
        const char* field;
    } cases[] = {
        {"delta as text", "$.bundle.postings[0].delta", R"("-900")", "postings", "delta"},
        {"wallet left empty", "$.bundle.postings[0].wallet_id", "null", "postings", "wallet_id"},
        {"delta of nothing", "$.bundle.postings[0].delta", "0", "postings", "delta"},
        {"posting of another entry", "$.bundle.postings[0].entry_id", R"("entry-8")", "postings", "entry_id"},
        {"entry of no known kind", "$.payload.kind", R"("robot")", "entries", "kind"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = divergedExpense();
        testing::pull(*b, *a);
        const SyncConflict conflict = conflictOf(*a, "entries");
        // The posting's id is read from the bundle before the record is altered. None of the cases
        // changes the id itself, so it still names the bad posting afterwards.
        const QString posting = fromStd(
            Json::parse(conflict.incomingChangeJson.toStdString())["bundle"]["postings"][0]["id"].get<std::string>());
        sql::exec(a->db(),
                  "UPDATE sync_conflicts SET incoming_change_json = json_set(incoming_change_json, ?, json(?))"
                  " WHERE id = ?",
                  c.path, c.value, conflict.id);
        // File count and full state are both taken just before the choice, so a recovery point
        // made too early shows up even when the database is unchanged.
        const QDir recovery(QDir(a->folder.path()).filePath(QStringLiteral("recovery")));
        const qsizetype points = recovery.entryList(QDir::Files).size();
        const QString before = a->fullState();
        try {
            a->engine->resolveKeepRemote(conflict.id);
            ADD_FAILURE() << "kept";
        } catch (const std::exception& error) {
            const std::optional<RefusedRecord> named = refusedRecordOf(error);
            // The refusal must carry a structured record, not just a text. For the bad kind it
            // names the entry; for the other cases it names the posting, although the conflict was
            // opened on the entry.
            ASSERT_TRUE(named.has_value()) << error.what();
            EXPECT_EQ(named->entityType, QString::fromLatin1(c.table));
            EXPECT_EQ(named->entityId, named->entityType == QLatin1String("entries") ? id : posting);
            EXPECT_EQ(named->field, QString::fromLatin1(c.field));
            EXPECT_EQ(syncRefusalOf(error), SyncRefusal::ledgerRejected);
        }
        EXPECT_EQ(a->fullState(), before);
        EXPECT_EQ(recovery.entryList(QDir::Files).size(), points);
        // A refused choice must also leave capture switched on.
        EXPECT_TRUE(captureEnabled(a->db()));
        // This side's version still settles it, and both sides agree again.
        a->engine->resolveKeepLocal(conflict.id);
        EXPECT_EQ(a->engine->unresolvedConflictCount(), 0);
        tick();
        converge();
    }
}

// Keeping this side's version of an entry sends it as one record whose
// bundle brings the entry's children, its own records of them set aside; a
// later record of the same batch may name one of those children (here the
// loan a repayment pays back).
TEST_F(SyncTwoDevicesTest, ARecordMayNameAChildThatOnlyAResolutionsBundleBrings) {
    // Created before sharedExpense() so that its exchange takes her to A too; the loan later
    // refers to an owner both devices know.
    const QString sara = testing::addOwner(*b->repository, QStringLiteral("Sara"), OwnerKind::person);
    const QString id = sharedExpense();
    editEntry(*a, id, [](EntryDraft& d) { d.amount = 700; });
    // B lends the same amount to Sara instead.
    editEntry(*b, id, [&](EntryDraft& d) {
        d.financialRole = FinancialRole::lend;
        d.categoryId.reset();
        d.ownerId = sara;
    });
    tick();
    // B is the receiver this time, so it is B that holds the conflict and settles it in favour of
    // its own loan.
    testing::pull(*a, *b);
    b->engine->resolveKeepLocal(conflictOf(*b, "entries").id);
    EntryDraft repay = b->expense(200, b->cash);
    repay.kind = EntryKind::income;
    repay.financialRole = FinancialRole::lendRepayment;
    repay.categoryId.reset();
    repay.ownerId = sara;
    // The loan is addressed by the id of the entry that lent the money. The repayment of 200 is
    // saved after the resolution, so it follows in the batch and depends on the loan the bundle
    // brings.
    repay.loanId = id;
    b->repository->saveEntry(repay);
    tick();
    // A still has its own unsynced edit to 700 when this batch arrives. The pull must not throw
    // because the repayment's loan has no record of its own.
    EXPECT_NO_THROW(testing::pull(*b, *a));
    converge();
    EXPECT_EQ(a->count("loans"), 1);
    EXPECT_EQ(a->count("loan_repayment_links"), 1);
}

// Here the damage is a reference, not a malformed field. The choice is refused with a StateError
// that reports the ledger's integrity, and the state must be exactly what it was before.
TEST_F(SyncTwoDevicesTest, AChoiceThatBreaksTheLedgerChangesNothing) {
    converge();
    // A stored conflict whose other version names a wallet this device
    // does not have: keeping it would leave a broken reference.
    const SyncChange budget =
        testing::syncRecord({.table = "budgets",
                             .id = QStringLiteral("budget-1"),
                             .origin = b->id,
                             .payload = Json::object({{"id", "budget-1"},
                                                      {"category_id", "no-such-category"},
                                                      {"amount", 100},
                                                      {"period", "monthly"},
                                                      {"starts_at", "2024-03-01T00:00:00.000Z"},
                                                      {"ends_at", nullptr},
                                                      {"active", 1},
                                                      {"created_at", "2024-03-15T10:00:00.000Z"},
                                                      {"updated_at", "2024-03-15T10:00:00.000Z"}}),
                             .sequence = 5,
                             .changeId = QStringLiteral("remote-budget")});
    storeConflictFromB(budget);
    const QString before = a->fullState();
    try {
        a->engine->resolveKeepRemote(budget.changeId);
        ADD_FAILURE();
    } catch (const StateError& error) {
        // The count of 1 is the budget's category_id, "no-such-category", which has no row on A.
        // Only the start of the message is compared, as more detail may follow.
        EXPECT_TRUE(error.message().startsWith(
            QStringLiteral("Conflict choice violates ledger integrity: 1 broken database reference(s)")))
            << error.what();
    }
    EXPECT_EQ(a->fullState(), before);
    EXPECT_TRUE(captureEnabled(a->db()));
    // The conflict is still open, so the user can settle it the other way.
    EXPECT_EQ(a->engine->unresolvedConflictCount(), 1);
    // The recovery point made before the choice stays.
    EXPECT_EQ(QDir(QDir(a->folder.path()).filePath(QStringLiteral("recovery"))).entryList(QDir::Files).size(), 1);
}

}  // namespace
}  // namespace fenmor
