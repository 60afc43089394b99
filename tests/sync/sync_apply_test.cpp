/*
 * Checks what device B does with batches of change records sent in the name of device A: which are
 * refused, what the others write, and how conflicts and settings settle. The fixture builds sound
 * records by hand; most tests break one thing in a copy, apply it on B and compare B's full state
 * before and after, since a refused batch must leave no trace. Tests whose records name A's
 * built-in rows first let the two devices exchange their changes, so that B can map those ids to
 * its own rows. The later tests use the devices' real feeds, change signals and settings instead
 * of hand-made records.
 */
#include <QFile>
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "core/errors.h"
#include "core/errors/sync_refused.h"
#include "database/sync_bookkeeping.h"
#include "services/ledger_rules.h"
#include "sync_fixture.h"

namespace fenmor {
namespace {

using testing::TwoDevicesTest;

// ownerRecord is the base of the other builders, which copy it and replace its table, ids and
// payload. The records are only values: nothing reaches B's ledger until a test passes them to
// applyBatch.
class SyncApplyTest : public TwoDevicesTest {
protected:
    // A record from A as A's feed would send it: an owner create.
    SyncChange ownerRecord(const QString& id = QStringLiteral("owner-1")) {
        // The payload must hold exactly the columns of the owners table, because a missing or an
        // extra one is refused as an invalid payload. A column added to the table has to be added
        // here too.
        Json payload = Json::parse(
            R"({"id":"","name":"Amal","kind":"person","color":"","icon":"","notes":"","sort_order":0,"active":1,)"
            R"("created_at":"2024-03-15T10:00:00.000Z","updated_at":"2024-03-15T10:00:00.000Z"})");
        // The id stands twice, in the record and in its payload, and the two must agree or the
        // record counts as the payload of another row.
        payload["id"] = toStd(id);
        return testing::syncRecord({.table = "owners", .id = id, .origin = a->id, .payload = std::move(payload)});
    }

    // An expense "entry-9" of 5 built from A's own seed: A's cash wallet,
    // aliased on B; `attachment` is its attachment path.
    SyncChange expenseRecord(const Json& attachment) {
        const QString id = QStringLiteral("entry-9");
        SyncChange change = ownerRecord(id);
        change.entityType = QStringLiteral("entries");
        change.groupId = id;
        change.payload = Json::object();
        // Starts with every column of the table present and null, so that the payload is complete
        // and only the columns that matter are set below. Index 3 must be the entries table in
        // this list; after a change of its order the payload would carry another table's columns.
        for (const QString& column : syncTableColumns()[3].columns) (*change.payload)[toStd(column)] = nullptr;
        Json& p = *change.payload;
        p["id"] = toStd(id);
        p["kind"] = "expense";
        p["amount"] = 5;
        p["occurred_at"] = p["created_at"] = p["updated_at"] = "2024-03-15T10:00:00.000Z";
        // This is A's id for the wallet, not B's. B can place it only through its alias, so the
        // devices must have exchanged their built-in rows before this record can land.
        p["wallet_id"] = toStd(a->cash);
        p["description"] = p["notes"] = p["location"] = p["tags"] = "";
        p["financial_role"] = "standard";
        p["attachment_path"] = attachment;
        return change;
    }
    // The posting that balances expenseRecord's entry.
    SyncChange expensePosting() {
        // An expense of 5 takes 5 out of the wallet, hence the delta of -5 on the same wallet as
        // the entry. The entry alone is refused, so tests that want it to land send both.
        SyncChange posting = ownerRecord(QStringLiteral("posting-9"));
        posting.entityType = QStringLiteral("postings");
        posting.groupId = QStringLiteral("entry-9");
        posting.payload = Json::object({{"id", "posting-9"},
                                        {"entry_id", "entry-9"},
                                        {"wallet_id", toStd(a->cash)},
                                        {"owner_id", nullptr},
                                        {"delta", -5}});
        return posting;
    }

    SyncChange settingRecord(const char* key, const char* value) {
        SyncChange change = ownerRecord();
        change.changeId = QStringLiteral("c-setting-") + key;
        change.entityType = QStringLiteral("settings");
        change.entityId = QString::fromLatin1(key);
        change.payload = Json::object({{"key", key}, {"value", value}});
        return change;
    }

    // Applies the batch on B, expecting it to fail with `message` and leave B
    // exactly as it was, without a change signal.
    void expectRefused(const std::vector<SyncChange>& batch, const QString& message, const QString& from = QString(),
                       bool prefix = false) {
        // State and revision are both compared, as they catch different slips: the state shows
        // rows left behind, the revision shows a change announced to listeners although nothing
        // was kept.
        const QString before = b->fullState();
        const int revision = b->repository->revision();
        try {
            b->engine->applyBatch(from.isEmpty() ? a->id : from, batch);
            // Records the failure without leaving the function, so the comparisons below still run
            // and show what the accepted batch changed. An exception of another type is not caught
            // here and fails the test by itself.
            ADD_FAILURE() << "accepted; expected " << message.toStdString();
        } catch (const FenmorError& error) {
            if (prefix) {
                // A prefix is enough where the message ends in a detail the test does not fix, as
                // with the text after "FormatException: ".
                EXPECT_TRUE(error.message().startsWith(message)) << error.what();
            } else {
                EXPECT_EQ(error.message(), message);
            }
        }
        EXPECT_EQ(b->fullState(), before) << message.toStdString();
        EXPECT_EQ(b->repository->revision(), revision);
        // Capture has to be on again after a refusal too, not only after a batch that went
        // through.
        EXPECT_TRUE(captureEnabled(b->db()));
    }
};

TEST_F(SyncApplyTest, BrokenRecordsAreRefusedBeforeAnythingIsWritten) {
    using Edit = std::function<void(SyncChange&)>;
    // Each edit breaks one thing in a record that is otherwise sound, so the message can be put
    // down to that one rule.
    const struct {
        const char* name;
        Edit edit;
        const char* message;
    } cases[] = {
        {"unsynced table", [](SyncChange& c) { c.entityType = QStringLiteral("audit_log"); }, "Invalid sync change"},
        {"empty change id", [](SyncChange& c) { c.changeId.clear(); }, "Invalid sync change"},
        {"long change id", [](SyncChange& c) { c.changeId = QString(81, QLatin1Char('c')); }, "Invalid sync change"},
        {"long entity id",
         [](SyncChange& c) {
             // The payload's id is lengthened along with the record's. Otherwise the two would
             // differ as well, and the case would no longer be about length alone.
             c.entityId = QString(161, QLatin1Char('e'));
             (*c.payload)["id"] = toStd(c.entityId);
         },
         "Invalid sync change"},
        {"empty origin", [](SyncChange& c) { c.originDeviceId.clear(); }, "Invalid sync change"},
        {"operation", [](SyncChange& c) { c.operation = QStringLiteral("upsert"); }, "Invalid sync change"},
        {"no payload", [](SyncChange& c) { c.payload.reset(); }, "Invalid entity payload"},
        {"missing column", [](SyncChange& c) { c.payload->erase("notes"); }, "Invalid entity payload"},
        {"extra column", [](SyncChange& c) { (*c.payload)["balance"] = 5; }, "Invalid entity payload"},
        {"null key", [](SyncChange& c) { (*c.payload)["id"] = nullptr; }, "Invalid entity payload"},
        {"delete without its row",
         [](SyncChange& c) {
             // A delete does not get by without a payload: an empty object is refused just like an
             // incomplete create.
             c.operation = QStringLiteral("delete");
             c.payload = Json::object();
         },
         "Invalid entity payload"},
        {"payload of another row", [](SyncChange& c) { (*c.payload)["id"] = "owner-3"; }, "Invalid entity payload"},
        {"nested value", [](SyncChange& c) { (*c.payload)["notes"] = Json::array({1}); }, "Invalid entity payload"},
        {"fraction", [](SyncChange& c) { (*c.payload)["sort_order"] = 1.5; }, "Invalid entity payload"},
        {"local setting",
         [](SyncChange& c) {
             // Table, id and payload are changed together to make a well-formed settings record,
             // which leaves the key itself as the only reason to refuse it.
             c.entityType = QStringLiteral("settings");
             c.entityId = QStringLiteral("notifications_enabled");
             c.payload = Json::object({{"key", "notifications_enabled"}, {"value", "1"}});
         },
         "Local setting cannot be synchronized"},
        {"own record without sequence", [](SyncChange& c) { c.sequence = 0; }, "Missing source sequence"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The broken record has another id than the sound owner-1 ahead of it, so the two are
        // separate rows and not two versions of one.
        SyncChange broken = ownerRecord(QStringLiteral("owner-2"));
        c.edit(broken);
        // A sound record ahead of the broken one is not written either.
        expectRefused({ownerRecord(), broken}, QString::fromLatin1(c.message));
    }
    // A relayed record of another origin may carry no sequence.
    SyncChange relayed = ownerRecord();
    // The same missing sequence that is refused in a record of A's own passes here, because the
    // origin is a third device and A only hands the record on. B takes it even though it has never
    // been told of that origin.
    relayed.sequence = 0;
    relayed.originDeviceId = QStringLiteral("0123456789abcdef0123456789abcdef");
    EXPECT_EQ(b->engine->applyBatch(a->id, {relayed}).applied, 1);
}

TEST_F(SyncApplyTest, TheBatchItselfIsCheckedFirst) {
    // This batch has two faults, 1001 records and an unknown sender, and the size is the one
    // reported. The size check therefore comes before the question of trust.
    expectRefused(std::vector<SyncChange>(1001, ownerRecord()), QStringLiteral("Sync batch is too large"),
                  QStringLiteral("unknown-device"));
    expectRefused({ownerRecord()}, QStringLiteral("Device is not trusted"), QStringLiteral("unknown-device"));
    // A revoked device gets the same answer as one never seen, and marking it trusted again is
    // enough for its batches to be taken.
    b->engine->revoke(a->id);
    expectRefused({ownerRecord()}, QStringLiteral("Device is not trusted"));
    b->engine->markTrusted(a->id, QStringLiteral("Desktop A"), QStringLiteral("windows"));
    EXPECT_EQ(b->engine->applyBatch(a->id, {ownerRecord()}).applied, 1);
}

TEST_F(SyncApplyTest, FailuresWhileWritingRollTheWholeBatchBack) {
    // Gives B the alias for A's cash wallet, which the entry and the posting below refer to by A's
    // id.
    testing::exchange(*a, *b);
    // A descriptor of the proper form, unlike the plain path in the first case, but for a file B
    // does not hold. The two are refused for different reasons: one for its form, the other for
    // the missing file.
    const QString descriptor = QStringLiteral("fenmor-attachment:") + QString(64, QLatin1Char('b')) + ":3:.pdf";
    SyncChange posting = expensePosting();
    // A link's id joins its two keys with a bar. Here "a|b" and "c" give "a|b|c", which agrees
    // with the payload but could as well be "a" and "b|c", so a key containing the bar is refused.
    SyncChange link = ownerRecord(QStringLiteral("a|b|c"));
    link.entityType = QStringLiteral("loan_repayment_links");
    link.payload = Json::object({{"entry_id", "a|b"}, {"loan_id", "c"}, {"amount", 5}});
    // Copied before the edit, so the sound posting stays usable for the batch that is accepted at
    // the end.
    SyncChange dangling = posting;
    (*dangling.payload)["wallet_id"] = "no-such-wallet";

    expectRefused({ownerRecord(), expenseRecord("/etc/passwd")}, QStringLiteral("Remote attachment path is unsafe"));
    expectRefused({ownerRecord(), expenseRecord(toStd(descriptor))}, QStringLiteral("Attachment not received"));
    expectRefused({ownerRecord(), link}, QStringLiteral("Invalid repayment link key"));
    // An expense without its posting breaks the ledger's rules.
    expectRefused({ownerRecord(), expenseRecord(nullptr)},
                  QStringLiteral("Incoming sync batch violates ledger integrity: Invalid financial ledger: "
                                 "FormatException: "),
                  QString(), true);
    // A reference to a row neither the ledger nor the batch holds is refused by name.
    expectRefused({ownerRecord(), expenseRecord(nullptr), dangling},
                  QStringLiteral("Record refused: postings posting-9: wallet_id"));
    // With its posting the same entry lands on B's own cash wallet.
    EXPECT_EQ(b->engine->applyBatch(a->id, {ownerRecord(), expenseRecord(nullptr), posting}).applied, 3);
    // The record named A's wallet and the stored row names B's: the reference was translated on
    // the way in, in the posting here and in the entry below.
    EXPECT_EQ(sql::scalarText(b->db(), "SELECT wallet_id FROM postings WHERE id = 'posting-9'"), b->cash);
    EXPECT_EQ(sql::scalarText(b->db(), "SELECT wallet_id FROM entries WHERE id = 'entry-9'"), b->cash);
}

// Every value the ledger's schema constrains is checked when the batch
// arrives: the record at fault is named, with its field, and nothing of the
// batch is written (a batch is whole or nothing).
TEST_F(SyncApplyTest, ARecordTheLedgerWouldRefuseIsRefusedByName) {
    // Without this exchange the sound entry and posting would name a wallet unknown to B, and a
    // refusal could come from that instead of the edited field.
    testing::exchange(*a, *b);
    SyncChange entry = expenseRecord(nullptr);
    SyncChange posting = expensePosting();

    using Edit = std::function<void(Json&)>;
    // Each row holds a sound record, the edit that spoils it and the column the refusal must name.
    // The cases cover wrong types, values outside a fixed set or range, missing required values
    // and references to rows that do not exist.
    const struct {
        const char* name;
        SyncChange record;
        Edit edit;
        const char* field;
    } cases[] = {
        {"kind as a number", ownerRecord(QStringLiteral("owner-2")), [](Json& p) { p["kind"] = 7; }, "kind"},
        {"kind of no known sort", ownerRecord(QStringLiteral("owner-2")), [](Json& p) { p["kind"] = "robot"; }, "kind"},
        {"flag out of range", ownerRecord(QStringLiteral("owner-2")), [](Json& p) { p["active"] = 2; }, "active"},
        {"required text missing", ownerRecord(QStringLiteral("owner-2")), [](Json& p) { p["name"] = nullptr; }, "name"},
        {"text for a number", ownerRecord(QStringLiteral("owner-2")), [](Json& p) { p["sort_order"] = "1"; },
         "sort_order"},
        {"number for a text", ownerRecord(QStringLiteral("owner-2")), [](Json& p) { p["color"] = 3; }, "color"},
        {"amount of zero", entry, [](Json& p) { p["amount"] = 0; }, "amount"},
        {"amount as text", entry, [](Json& p) { p["amount"] = "5"; }, "amount"},
        {"unknown role", entry, [](Json& p) { p["financial_role"] = "gift"; }, "financial_role"},
        {"entry of no known kind", entry, [](Json& p) { p["kind"] = "robot"; }, "kind"},
        {"owner nobody has", entry, [](Json& p) { p["owner_id"] = "no-such-owner"; }, "owner_id"},
        {"posting of nothing", posting, [](Json& p) { p["delta"] = 0; }, "delta"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Works on a copy, so the record in the table stays sound.
        SyncChange broken = c.record;
        c.edit(*broken.payload);
        // Taken anew for each case, so a case that wrongly lands does not make the later ones fail
        // as well.
        const QString before = b->fullState();
        try {
            // Sound records around the broken one are not written either.
            b->engine->applyBatch(a->id, testing::overTheWire({ownerRecord(), broken, posting}));
            ADD_FAILURE() << "accepted";
        } catch (const std::exception& error) {
            // The refusal is read from the exception as data (table, id, field) and not from its
            // text, so a change of wording does not break these checks. In the owners cases
            // posting-9 also names an entry that neither B nor the batch has, yet the broken owner
            // is the one expected here.
            const std::optional<RefusedRecord> named = refusedRecordOf(error);
            // Leaves the test when no record is named, because the lines below read the value
            // inside.
            ASSERT_TRUE(named.has_value()) << error.what();
            EXPECT_EQ(named->entityType, broken.entityType);
            EXPECT_EQ(named->entityId, broken.entityId);
            EXPECT_EQ(named->field, QString::fromLatin1(c.field));
            // Besides the record's name the error must carry the general kind of refusal, which
            // stays the same whichever field was at fault.
            EXPECT_EQ(syncRefusalOf(error), SyncRefusal::ledgerRejected);
        }
        EXPECT_EQ(b->fullState(), before);
    }
    // A record may name a row that comes later in its batch.
    EXPECT_EQ(b->engine->applyBatch(a->id, {posting, ownerRecord(), entry}).applied, 3);
}

// Every column the ledger's readers parse (its times, its amounts, its
// enumerations) is checked when the batch arrives, in every synced table:
// a value no list of the ledger could read, or an amount whose sums would
// overflow, refuses the batch by the record's name before anything is
// written, where such a row used to land (or fail the batch without a name)
// and break every later read of its table.
TEST_F(SyncApplyTest, EveryColumnTheLedgerReadsIsCheckedWhenItsBatchArrives) {
    // The records below use A's ids for its cash wallet and its food category, which B knows only
    // after this exchange.
    testing::exchange(*a, *b);
    const QString at = QStringLiteral("2024-03-15T10:00:00.000Z");
    // Keeps ownerRecord's origin and other fields, and swaps in the table and the payload. The id
    // passed must match the payload's key, as it does in the calls below.
    const auto recordOf = [&](const char* table, const char* id, Json payload) {
        SyncChange change = ownerRecord(QString::fromLatin1(id));
        change.entityType = QString::fromLatin1(table);
        change.payload = std::move(payload);
        return change;
    };
    SyncChange entry = expenseRecord(nullptr);
    SyncChange posting = expensePosting();
    // The loan leans on two other rows, entry-9 as its principal and owner-1 as its person, so
    // both have to be in its batch.
    const SyncChange loan = recordOf("loans", "loan-9",
                                     Json::object({{"id", "loan-9"},
                                                   {"principal_entry_id", "entry-9"},
                                                   {"person_id", "owner-1"},
                                                   {"direction", "lend"},
                                                   {"title", ""},
                                                   {"notes", ""},
                                                   {"due_at", toStd(at)},
                                                   {"created_at", toStd(at)},
                                                   {"updated_at", toStd(at)}}));
    // The id is built from the payload's two keys, "entry-9" and "loan-9" with a bar between them;
    // this table has no id column of its own.
    const SyncChange link = recordOf("loan_repayment_links", "entry-9|loan-9",
                                     Json::object({{"entry_id", "entry-9"}, {"loan_id", "loan-9"}, {"amount", 5}}));
    // A custom period is used so that ends_at holds a time as well, which lets both ends of the
    // budget be spoiled in turn.
    const SyncChange budget = recordOf("budgets", "budget-1",
                                       Json::object({{"id", "budget-1"},
                                                     {"category_id", toStd(a->category("category.food"))},
                                                     {"amount", 500},
                                                     {"period", "custom"},
                                                     {"starts_at", toStd(at)},
                                                     {"ends_at", "2024-04-15T10:00:00.000Z"},
                                                     {"active", 1},
                                                     {"created_at", toStd(at)},
                                                     {"updated_at", toStd(at)}}));
    const SyncChange recurring = recordOf("recurring_templates", "template-1",
                                          Json::object({{"id", "template-1"},
                                                        {"name", "Rent"},
                                                        {"kind", "expense"},
                                                        {"amount", 500},
                                                        {"wallet_id", toStd(a->cash)},
                                                        {"destination_wallet_id", nullptr},
                                                        {"owner_id", nullptr},
                                                        {"category_id", nullptr},
                                                        {"frequency", "monthly"},
                                                        {"next_due", toStd(at)},
                                                        {"notes", ""},
                                                        {"automatic", 0},
                                                        {"active", 1},
                                                        {"created_at", toStd(at)},
                                                        {"updated_at", toStd(at)},
                                                        {"destination_owner_id", nullptr}}));
    // This amount fits a qint64 by itself, but two of them add up to 2^63, one more than the
    // largest qint64, 2^63 - 1. A check of the single value against the type's range would let it
    // through.
    const Json large = qint64(1) << 62;
    const Json largest = std::numeric_limits<qint64>::max();
    // The smallest qint64 is -2^63, whose positive counterpart does not fit the type, so even
    // changing its sign would overflow.
    const Json smallest = std::numeric_limits<qint64>::min();
    const struct {
        // A reference and not a copy, because the loop below tells the cases apart by the address
        // of the record. With a copy those comparisons would never match, and the batches would be
        // put together wrongly.
        const SyncChange& record;
        const char* field;
        Json value;
    } cases[] = {
        {entry, "occurred_at", "not a date"},
        {entry, "occurred_at", "2026-02-30T10:00:00.000Z"},
        {entry, "created_at", ""},
        {entry, "updated_at", "x"},
        {entry, "deleted_at", "soon"},
        {entry, "amount", large},
        {entry, "amount", largest},
        {posting, "delta", large},
        {posting, "delta", smallest},
        {loan, "due_at", "never"},
        {loan, "created_at", "2024-13-01T00:00:00Z"},
        {link, "amount", largest},
        {budget, "starts_at", "later"},
        {budget, "ends_at", "x"},
        {budget, "amount", large},
        {recurring, "next_due", "whenever"},
        {recurring, "amount", largest},
    };
    // Among the bad times are some that look right: 2026-02-30 is a day that does not exist and
    // 2024-13-01 has a thirteenth month. Matching the shape of the text alone would not catch
    // them.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record.entityType.toStdString() + " " + c.field + " " + c.value.dump());
        SyncChange broken = c.record;
        (*broken.payload)[c.field] = c.value;
        // The sound records it names come with it (a loan's link, its loan).
        std::vector<SyncChange> batch = {ownerRecord(), entry, posting};
        // For the link case the batch becomes owner, entry, posting, loan, link: the loan goes in
        // first because the link names it.
        if (&c.record == &link) batch.push_back(loan);
        // The entry and the posting are in the batch from the start, so adding them again would
        // leave two records of the same row.
        if (&c.record != &entry && &c.record != &posting) batch.push_back(c.record);
        // Puts the broken record in the place of the sound one. Each table occurs only once in the
        // batch, so comparing the table's name finds exactly the record under test and keeps its
        // position.
        for (SyncChange& record : batch) {
            if (record.entityType == broken.entityType) record = broken;
        }
        const QString before = b->fullState();
        try {
            b->engine->applyBatch(a->id, testing::overTheWire(batch));
            ADD_FAILURE() << "accepted";
        } catch (const std::exception& error) {
            const std::optional<RefusedRecord> named = refusedRecordOf(error);
            if (!named) {
                ADD_FAILURE() << "refused without naming the record: " << error.what();
                // Goes on with the next case instead of ending the test, so one run lists every
                // value that was refused without a name. The state comparison below is skipped for
                // this case.
                continue;
            }
            EXPECT_EQ(named->entityType, broken.entityType);
            EXPECT_EQ(named->entityId, broken.entityId);
            EXPECT_EQ(named->field, QString::fromLatin1(c.field));
            EXPECT_EQ(syncRefusalOf(error), SyncRefusal::ledgerRejected);
        }
        EXPECT_EQ(b->fullState(), before);
    }
    // Sound records land, with the other forms of time the readers take and
    // the largest amount the ledger keeps.
    SyncChange dated = budget;
    (*dated.payload)["ends_at"] = "2024-04-15";
    (*dated.payload)["amount"] = LedgerRules::kMaximumAmount;
    // Here the posting comes ahead of its entry, and ends_at is a date without a time. All five
    // records count as applied, none as a conflict.
    EXPECT_EQ(b->engine->applyBatch(a->id, {ownerRecord(), dated, recurring, posting, entry}).applied, 5);
    // Reading the lists through the repository parses the stored rows, which shows that what the
    // arrival check accepts can also be read back.
    EXPECT_EQ(b->repository->budgets().size(), 1);
    EXPECT_EQ(b->repository->recurringTemplates().size(), 1);
}

// A conflict whose other version the ledger could not keep (held from before
// such records were refused on arrival): keeping it is refused by name, and
// the conflict stays open with the ledger as it was.
TEST_F(SyncApplyTest, KeepingTheOtherVersionOfABadRecordIsRefusedByName) {
    // The budget's category is A's id, which B can map only after this exchange.
    testing::exchange(*a, *b);
    SyncChange budget = ownerRecord(QStringLiteral("budget-1"));
    budget.entityType = QStringLiteral("budgets");
    budget.payload = Json::object({{"id", "budget-1"},
                                   {"category_id", toStd(a->category("category.food"))},
                                   {"amount", 500},
                                   {"period", "monthly"},
                                   {"starts_at", "2024-03-01T00:00:00.000Z"},
                                   {"ends_at", nullptr},
                                   {"active", 1},
                                   {"created_at", "2024-03-15T10:00:00.000Z"},
                                   {"updated_at", "2024-03-15T10:00:00.000Z"}});
    // The bad value is put in by replacing text, so the sound text must match the stored JSON to
    // the letter, with its order of key and value and without spaces.
    const struct {
        SyncChange record;
        const char* column;
        const char* sound;  // the stored version's text, as its JSON holds it
        const char* bad;
    } cases[] = {
        {ownerRecord(), "name", R"("kind":"person")", R"("kind":"robot")"},
        {budget, "amount", R"("starts_at":"2024-03-01T00:00:00.000Z")", R"("starts_at":"later")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record.entityType.toStdString());
        // The sound version has to be on B first, since a conflict needs a row of B's for the edit
        // to disagree with.
        ASSERT_EQ(b->engine->applyBatch(a->id, {c.record}).applied, 1);
        SyncChange edit = c.record;
        edit.sequence = 2;
        edit.changeId = c.record.changeId + QStringLiteral("-edit");
        edit.operation = QStringLiteral("update");
        // The edit must differ from what B holds. Its base is a change B does not have, so it does
        // not follow B's version and waits as a conflict instead of updating the row.
        edit.baseChangeId = QStringLiteral("c-elsewhere");
        (*edit.payload)[c.column] = c.record.entityType == QLatin1String("owners") ? Json("Amal K.") : Json(600);
        ASSERT_EQ(b->engine->applyBatch(a->id, {edit}).conflicts, 1);
        // The bad value is written straight into the waiting conflict, because applyBatch would
        // refuse it on arrival. This is the only way the test can reach a conflict of this kind.
        sql::exec(b->db(), "UPDATE sync_conflicts SET incoming_change_json = replace(incoming_change_json, ?, ?)",
                  QString::fromLatin1(c.sound), QString::fromLatin1(c.bad));
        const std::vector<SyncConflict> open = b->engine->conflicts();
        ASSERT_EQ(open.size(), 1u);
        // SQL's replace leaves a text alone when it does not find the pattern. This check makes
        // sure that the conflict really holds the bad value, so the refusal below is tested on the
        // right data.
        ASSERT_TRUE(open.front().incomingChangeJson.contains(QString::fromLatin1(c.bad)));
        const QString before = b->fullState();
        try {
            b->engine->resolveKeepRemote(open.front().id);
            ADD_FAILURE() << "kept";
        } catch (const std::exception& error) {
            const std::optional<RefusedRecord> named = refusedRecordOf(error);
            ASSERT_TRUE(named.has_value()) << error.what();
            EXPECT_EQ(named->entityType, c.record.entityType);
            EXPECT_EQ(named->entityId, c.record.entityId);
            // Takes the column's name out of the bad text: cut at its quotes, "kind":"robot" gives
            // an empty part, then kind, which is part 1.
            EXPECT_EQ(named->field, QString::fromLatin1(c.bad).section(QLatin1Char('"'), 1, 1));
        }
        EXPECT_EQ(b->fullState(), before);
        // The failed choice must not use up the conflict, or the user could no longer pick the
        // other side.
        EXPECT_EQ(b->engine->conflicts().size(), 1u);
        // Keeping this side's version still settles it.
        b->engine->resolveKeepLocal(open.front().id);
        // Also needed by the next case, which expects to find exactly one open conflict.
        EXPECT_TRUE(b->engine->conflicts().empty());
    }
}

// An entry record carries its children as the other device holds them (its
// bundle), which this ledger writes when the entry settles a conflict or its
// version is kept here. Each row of it is checked as a record of its own when
// the batch arrives: a bad one refuses the batch by name, so that it never
// waits as a conflict whose other version cannot be kept.
TEST_F(SyncApplyTest, EveryRowOfAnEntrysBundleIsCheckedWhenItsBatchArrives) {
    testing::exchange(*a, *b);
    // A bundle's rows are bare payloads, not whole change records, so only the payload is taken
    // from the posting.
    const Json posting = *expensePosting().payload;
    const Json loan = Json::object({{"id", "loan-9"},
                                    {"principal_entry_id", "entry-9"},
                                    {"person_id", "owner-1"},
                                    {"direction", "lend"},
                                    {"title", ""},
                                    {"notes", ""},
                                    {"due_at", nullptr},
                                    {"created_at", "2024-03-15T10:00:00.000Z"},
                                    {"updated_at", "2024-03-15T10:00:00.000Z"}});
    const Json link = Json::object({{"entry_id", "entry-9"}, {"loan_id", "loan-9"}, {"amount", 5}});
    // Every bundle here has its three lists, empty ones included, so that the rows inside are the
    // only thing that differs between cases.
    const auto bundleOf = [](const Json& postings, const Json& loans, const Json& links) {
        return Json::object({{"postings", postings}, {"loans", loans}, {"loan_repayment_links", links}});
    };
    SyncChange entry = expenseRecord(nullptr);
    entry.bundle = bundleOf(Json::array({posting}), Json::array(), Json::array());
    // Puts the entry on B, so that the versions built below are updates of a row that is there.
    ASSERT_EQ(b->engine->applyBatch(a->id, {ownerRecord(), entry, expensePosting()}).applied, 3);
    // A's next version of the entry, once following B's and once not: the
    // second waits as a conflict, whose bundle is what keeping it writes.
    SyncChange follows = entry;
    follows.sequence = 4;
    follows.changeId = QStringLiteral("c-entry-9-edit");
    follows.operation = QStringLiteral("update");
    // Naming the change B already holds as its base makes this version follow directly on B's. The
    // other one names an unknown base and so parts from it.
    follows.baseChangeId = entry.changeId;
    SyncChange diverges = follows;
    diverges.baseChangeId = QStringLiteral("c-elsewhere");

    using Edit = std::function<void(Json&)>;
    // The last three columns are what the refusal must name: the row inside the bundle, not the
    // entry that carries it. A row without an id is reported with an empty one, and a column left
    // out is named although it is absent.
    const struct {
        const char* name;
        const char* list;
        Json row;
        Edit edit;
        const char* table;
        const char* id;
        const char* field;
    } cases[] = {
        {"delta as text", "postings", posting, [](Json& r) { r["delta"] = "-5"; }, "postings", "posting-9", "delta"},
        {"delta of nothing", "postings", posting, [](Json& r) { r["delta"] = 0; }, "postings", "posting-9", "delta"},
        {"wallet left empty", "postings", posting, [](Json& r) { r["wallet_id"] = nullptr; }, "postings", "posting-9",
         "wallet_id"},
        {"wallet nobody has", "postings", posting, [](Json& r) { r["wallet_id"] = "no-such-wallet"; }, "postings",
         "posting-9", "wallet_id"},
        {"column missing", "postings", posting, [](Json& r) { r.erase("delta"); }, "postings", "posting-9", "delta"},
        {"posting of another entry", "postings", posting, [](Json& r) { r["entry_id"] = "entry-8"; }, "postings",
         "posting-9", "entry_id"},
        {"posting without an id", "postings", posting, [](Json& r) { r["id"] = nullptr; }, "postings", "", "id"},
        {"loan of no known direction", "loans", loan, [](Json& r) { r["direction"] = "sideways"; }, "loans", "loan-9",
         "direction"},
        {"loan of a person nobody has", "loans", loan, [](Json& r) { r["person_id"] = "owner-7"; }, "loans", "loan-9",
         "person_id"},
        {"repayment of nothing", "loan_repayment_links", link, [](Json& r) { r["amount"] = 0; }, "loan_repayment_links",
         "entry-9|loan-9", "amount"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json row = c.row;
        c.edit(row);
        Json bundle = bundleOf(Json::array({posting}), Json::array(), Json::array());
        // Replaces the whole list. A bad posting therefore takes the place of the sound one, while
        // a bad loan or link stands beside the sound posting.
        bundle[c.list] = Json::array({row});
        // Both versions must be refused alike. The diverging one matters most, since it would
        // otherwise be stored as a conflict and its bad row would only show when someone chose to
        // keep it.
        for (SyncChange record : {follows, diverges}) {
            record.bundle = bundle;
            const QString before = b->fullState();
            try {
                // The sound owner-3 goes ahead of the entry so that the state comparison can show
                // whether anything was written before the refusal.
                b->engine->applyBatch(a->id, testing::overTheWire({ownerRecord(QStringLiteral("owner-3")), record}));
                ADD_FAILURE() << "accepted";
            } catch (const std::exception& error) {
                const std::optional<RefusedRecord> named = refusedRecordOf(error);
                ASSERT_TRUE(named.has_value()) << error.what();
                EXPECT_EQ(named->entityType, QString::fromLatin1(c.table));
                EXPECT_EQ(named->entityId, QString::fromLatin1(c.id));
                EXPECT_EQ(named->field, QString::fromLatin1(c.field));
                EXPECT_EQ(syncRefusalOf(error), SyncRefusal::ledgerRejected);
            }
            EXPECT_EQ(b->fullState(), before);
        }
    }
    // With a sound bundle the diverging version waits as a conflict.
    EXPECT_EQ(b->engine->applyBatch(a->id, testing::overTheWire({diverges})).conflicts, 1);
}

TEST_F(SyncApplyTest, AMissingAttachmentFileFailsEvenAnEmptyBatch) {
    const QString source = b->folder.file(QStringLiteral("r.pdf"));
    {
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    EntryDraft draft = b->expense(100, b->cash);
    // The draft gets the path that storeFile returns. That file, and not the source r.pdf, is the
    // one removed below.
    draft.attachmentPath = AttachmentService::storeFile(source, AttachmentService::attachmentsFolder(b->folder.path()));
    b->repository->saveEntry(draft);
    // The same empty batch passes while the file is there, so the refusal after its removal can
    // only come from the missing file.
    EXPECT_EQ(b->engine->applyBatch(a->id, {}).applied, 0);
    QFile::remove(*draft.attachmentPath);
    // Nothing arrives in this batch, yet the ledger as a whole is still checked, so damage that
    // was there before stops it. The message is compared in full here and ends after the colon and
    // the space.
    expectRefused({}, QStringLiteral("Incoming sync batch violates ledger integrity: "));
}

TEST_F(SyncApplyTest, BuiltInRowsOfBothDevicesAreMatchedNotDuplicated) {
    // Both devices start with their own built-in wallets and categories under different ids. Equal
    // counts after the pull mean that A's were matched to B's and not added beside them.
    const qint64 wallets = b->count("wallets");
    const qint64 categories = b->count("categories");
    testing::pull(*a, *b);
    EXPECT_EQ(b->count("wallets"), wallets);
    EXPECT_EQ(b->count("categories"), categories);
    // The alias is looked up by origin, table and A's id, and gives B's id. The origin belongs to
    // the key because another device may have its own id for the same built-in row.
    EXPECT_EQ(sql::scalarText(b->db(),
                              "SELECT local_id FROM sync_aliases WHERE origin_device_id = ? AND entity_type = 'wallets'"
                              " AND remote_id = ?",
                              a->id, a->cash),
              b->cash);
    // As many aliases as categories: each category on B was matched, none was left out.
    EXPECT_EQ(sql::scalarInt(b->db(), "SELECT COUNT(*) FROM sync_aliases WHERE entity_type = 'categories'"),
              categories);
    // A's default wallet setting names A's cash wallet: on B it is B's.
    EXPECT_EQ(b->repository->setting(settings_keys::defaultWallet), b->cash);
    // The peer's records are journaled under its ids all the same.
    EXPECT_TRUE(b->head(QStringLiteral("wallets"), a->cash).has_value());

    // Editing the built-in row on both sides cannot be mapped any more.
    b->repository->setSetting(settings_keys::theme, QStringLiteral("dark"));
    // Saves through the repository, as a user's edit would, so that the rename is recorded as a
    // change and travels with the next pull.
    const auto rename = [](testing::SyncDevice& device, const char* name) {
        WalletFields fields;
        fields.id = device.cash;
        fields.name = QString::fromLatin1(name);
        fields.type = QStringLiteral("cash");
        device.repository->saveWallet(fields);
    };
    // It takes edits on both sides: once B's row has a name of its own, A's rename can no longer
    // simply be written over it through the alias.
    rename(*b, "Pocket");
    rename(*a, "Cash box");
    // Taken after both renames, so the comparison at the end covers only what the failed pull did.
    const QString before = b->fullState();
    try {
        testing::pull(*a, *b);
        ADD_FAILURE();
    } catch (const StateError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("Mapped built-in entity was edited independently"));
    }
    EXPECT_EQ(b->fullState(), before);
}

TEST_F(SyncApplyTest, TheSameBatchTwiceChangesNothingTheSecondTime) {
    // Asks for A's changes from the start of its journal. Keeping the page lets the very same
    // records be sent twice.
    const std::vector<SyncChange> page = testing::overTheWire(a->engine->preparedChangesAfter(0));
    const SyncApplyResult first = b->engine->applyBatch(a->id, page);
    // Guards against an empty page, with which the rest of the test would pass without showing
    // anything.
    EXPECT_GT(first.applied, 0);
    const QString state = b->fullState();
    const int revision = b->repository->revision();
    const SyncApplyResult second = b->engine->applyBatch(a->id, page);
    EXPECT_EQ(second.applied, 0);
    EXPECT_EQ(second.conflicts, 0);
    EXPECT_EQ(b->fullState(), state);
    // An unchanged revision means that listeners are not told to reload for a batch that brought
    // nothing new.
    EXPECT_EQ(b->repository->revision(), revision);
}

TEST_F(SyncApplyTest, ABatchThatAppliedRaisesOneChangeAfterItsCommit) {
    std::vector<std::pair<int, bool>> seen;  // revision, whether the batch's rows were visible
    QObject receiver;
    b->repository->subscribeChanges(&receiver, [&](int revision) {
        // Looks the row up from inside the listener, since that is the moment when screens would
        // read the ledger again.
        seen.emplace_back(revision, sql::exists(b->db(), "SELECT 1 FROM owners WHERE id = 'owner-1'"));
    });
    // Drops whatever was seen up to here, so that the count below covers the batch alone.
    seen.clear();
    b->engine->applyBatch(a->id, {ownerRecord()});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].second);
    EXPECT_FALSE(b->db().inTransaction());
}

TEST_F(SyncApplyTest, OneDeviceHasOneBatchAtATime) {
    // A listener of the change signal runs while the batch's call is still
    // on the stack: a second batch of the same device is refused there, one
    // of another device is not, and the device is free again afterwards.
    QStringList seen;
    QObject receiver;
    const QString other = QStringLiteral("fedcba9876543210fedcba9876543210");
    // Without trust the second device would be turned away for that reason, and the test would say
    // nothing about batches running side by side.
    b->engine->markTrusted(other, QStringLiteral("Tablet"), QStringLiteral("android"));
    bool inside = false;
    b->repository->subscribeChanges(&receiver, [&](int) {
        // The listener acts once and clears the flag before it calls applyBatch, so signals raised
        // by the nested calls do not start it again. The flag is set only just before the batch
        // under test, which keeps earlier changes out.
        if (!inside) return;
        inside = false;
        try {
            b->engine->applyBatch(a->id, {});
            seen << QStringLiteral("accepted");
        } catch (const StateError& error) {
            seen << error.message();
        }
        // Stands outside the try block on purpose of the check: a refusal of the other device's
        // batch is not caught here and does not pass as an expected answer.
        b->engine->applyBatch(other, {});
        seen << QStringLiteral("other accepted");
    });
    inside = true;
    b->engine->applyBatch(a->id, {ownerRecord()});
    EXPECT_EQ(seen, (QStringList{QStringLiteral("Sync with this device is already running"),
                                 QStringLiteral("other accepted")}));
    // Shows that the mark of a running batch is taken off when the call returns; if it stayed, the
    // device could never sync again.
    EXPECT_EQ(b->engine->applyBatch(a->id, {}).applied, 0);
}

TEST_F(SyncApplyTest, DivergedSettingsGoToTheLaterWrite) {
    testing::exchange(*a, *b);
    // B writes later than A; each side then receives the other's write.
    a->repository->setSetting(settings_keys::theme, QStringLiteral("dark"));
    // Keeps the two writes apart in time, since the later one is to win and equal times would not
    // say which that is.
    tick();
    b->repository->setSetting(settings_keys::theme, QStringLiteral("light"));
    const SyncApplyResult onB = testing::pull(*a, *b);
    const SyncApplyResult onA = testing::pull(*b, *a);
    // A's older write loses on B and so counts as not applied, while B's newer one replaces A's
    // value below. Neither counts as a conflict: settings are decided by time and leave nothing
    // for the user to settle.
    EXPECT_EQ(onB.applied, 0);
    EXPECT_EQ(onA.applied, 1);
    EXPECT_EQ(onA.conflicts + onB.conflicts, 0);
    EXPECT_EQ(a->repository->setting(settings_keys::theme), QStringLiteral("light"));
    EXPECT_EQ(b->repository->setting(settings_keys::theme), QStringLiteral("light"));
    // The losing write is journaled on B all the same, so it travels on.
    EXPECT_EQ(sql::scalarInt(b->db(),
                             "SELECT COUNT(*) FROM sync_changes WHERE entity_type = 'settings'"
                             " AND entity_id = 'theme'"),
              2);
}

}  // namespace
}  // namespace fenmor
