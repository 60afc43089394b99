/*
 * Runs resetFinancialData against a seeded ledger and compares the state before and after it. Each
 * test starts from the fixture's rows, adds entries, tags, files or sync rows, calls the reset,
 * then reads the tables, settings, files and returned result. Data that must survive is compared
 * as text dumps taken on both sides of the call. Change subscribers record the revisions
 * signalled, and also let a test act in the middle of a reset, after its commit and before its
 * clean-up.
 */
#include <gtest/gtest.h>

#include "core/errors.h"
#include "database/sync_bookkeeping.h"
#include "support/maintenance_fixture.h"

namespace fenmor {
namespace {

using K = EntryKind;
using R = FinancialRole;
using testing::UndeletableFile;
using testing::utc;

class ResetTest : public testing::MaintenanceTest {
protected:
    void SetUp() override {
        rows().wallet(kCash, QStringLiteral("Cash"));
        rows().wallet(kBank, QStringLiteral("Bank"), 1);
        rows().owner(kAmal, QStringLiteral("Amal"));
        rows().owner(QStringLiteral("trip"), QStringLiteral("Trip"), OwnerKind::purpose, 1);
        category(QStringLiteral("food"));
        budget(QStringLiteral("budget"), QStringLiteral("food"));
        templateId = recurringTemplate(kCash);
        // No saved_tags row is written here, so a test that needs one inserts its own value.
        sql::exec(db(), "INSERT INTO settings (key, value) VALUES ('default_wallet', 'cash'), ('theme', 'dark')");
    }

    // Entries tagged "food", "rent" and "rent,,travel" (the last one soft-deleted).
    void taggedEntries() {
        tag(entry({.kind = K::income, .amount = 100, .wallet = kCash}), QStringLiteral("food"));
        tag(entry({.kind = K::expense, .amount = 40, .wallet = kCash}), QStringLiteral("rent"));
        // The spaces, the empty item and the second "rent" test the splitting: together the three
        // entries yield food, rent, travel. "travel" occurs on the soft-deleted entry alone, so
        // its presence shows that such entries count too.
        tag(entry({.kind = K::expense, .amount = 5, .wallet = kBank, .deletedAt = utc("2024-03-02T00:00:00.000Z")}),
            QStringLiteral(" rent,,travel "));
    }

    // The rows of `table` as text, without the entry tables' journal.
    std::string rowsOf(const char* table, const char* where = "1") {
        // The condition is spliced in as SQL text, and the default "1" keeps every row. Ordering
        // by rowid makes two dumps of unchanged rows equal as strings.
        std::string dump;
        auto rows = sql::query(db(), std::string("SELECT * FROM ") + table + " WHERE " + where + " ORDER BY rowid");
        while (rows.executeStep()) {
            for (int column = 0; column < rows.getColumnCount(); ++column) {
                // NULL gets its own marker so that it differs from an empty string: a row of NULL
                // and 1 becomes "<null>|1|".
                dump += rows.getColumn(column).isNull() ? "<null>" : rows.getColumn(column).getString();
                dump += '|';
            }
            dump += '\n';
        }
        return dump;
    }

    QString templateId;
};

// Used as it stands for the sync rows that must survive, and inside NOT (...) for those of the
// four entry tables, which must go.
constexpr const char* kOtherTables = "entity_type NOT IN ('entries', 'postings', 'loans', 'loan_repayment_links')";

TEST_F(ResetTest, ErasesTheFinancialRecordsAndKeepsWhatTheUserBuilt) {
    taggedEntries();
    const QString loan = openLoan(R::borrow, 300, kCash, kAmal);
    const QString repayment = repay(loan, R::borrow, 300, kBank, kAmal);
    const QString receipt = attachmentFile(QStringLiteral("receipt.pdf"));
    const QString scan = attachmentFile(QStringLiteral("scan.jpg"));
    // Stored beside the others but attached to no entry, so a reset that emptied the whole folder
    // would be caught.
    const QString unrelated = attachmentFile(QStringLiteral("not-remembered.png"));
    attach(loan, receipt);
    attach(repayment, scan);
    auditRow(QStringLiteral("created"), QStringLiteral("entry"), loan);
    auditRow(QStringLiteral("posted"), QStringLiteral("recurring_occurrence"),
             templateId + QStringLiteral("|2024-03-01T00:00:00.000Z"));
    sql::exec(db(), "INSERT INTO settings (key, value) VALUES ('saved_tags', '[\"gym\"]')");
    // The cursors 7 and 9 and the sync time are set to values that differ from the 0, 0 and NULL
    // expected after the reset.
    sql::exec(db(),
              "INSERT INTO sync_peers (device_id, device_name, platform, paired_at, last_sync_at,"
              " incoming_cursor, outgoing_cursor) VALUES ('phone', 'Phone', 'android', 't', 't', 7, 9)");
    // One conflict on an erased table and one on a kept table: c1 has to go and c2 has to stay.
    sql::exec(db(),
              "INSERT INTO sync_conflicts (id, peer_device_id, entity_type, entity_id, incoming_change_json,"
              " detected_at) VALUES ('c1', 'phone', 'entries', 'e', '{}', 't'),"
              " ('c2', 'phone', 'wallets', 'cash', '{}', 't')");
    sql::exec(db(),
              "INSERT INTO sync_aliases (origin_device_id, entity_type, remote_id, local_id)"
              " VALUES ('phone', 'entries', 'r1', 'l1')");
    // Without journal rows for entries at this point, the later check that none are left would
    // prove nothing.
    ASSERT_GT(sql::scalarInt(db(), "SELECT COUNT(*) FROM sync_changes WHERE entity_type = 'entries'").value_or(0), 0);

    // Taken after the last set-up write and joined in the same order as the dump after the reset.
    // saved_tags is left out because the reset rewrites it.
    const std::string kept = rowsOf("wallets") + rowsOf("owners") + rowsOf("categories") +
                             rowsOf("recurring_templates") + rowsOf("budgets") +
                             rowsOf("settings", "key != 'saved_tags'") + rowsOf("sync_changes", kOtherTables) +
                             rowsOf("sync_entity_heads", kOtherTables) + rowsOf("sync_aliases");
    record();

    const FinancialResetResult result = repository->resetFinancialData();

    for (const char* table : {"entries", "postings", "loans", "loan_repayment_links"}) {
        EXPECT_EQ(count(table), 0) << table;
    }
    const std::vector<testing::AuditRow> audit = auditRows();
    // The rows added above are gone as well; the one row left is the reset's own.
    ASSERT_EQ(audit.size(), 1u);
    EXPECT_EQ(audit[0].action, QStringLiteral("financial_reset"));
    EXPECT_EQ(audit[0].entity, QStringLiteral("database"));
    EXPECT_EQ(audit[0].entityId, QStringLiteral("financial_data"));
    EXPECT_EQ(audit[0].before, std::nullopt);
    EXPECT_EQ(audit[0].after, std::nullopt);
    EXPECT_EQ(audit[0].at, QStringLiteral("2024-03-15T10:00:00.000Z"));

    EXPECT_EQ(rowsOf("wallets") + rowsOf("owners") + rowsOf("categories") + rowsOf("recurring_templates") +
                  rowsOf("budgets") + rowsOf("settings", "key != 'saved_tags'") + rowsOf("sync_changes", kOtherTables) +
                  rowsOf("sync_entity_heads", kOtherTables) + rowsOf("sync_aliases"),
              kept)
        << "structure, other settings, the other tables' journal and the aliases stay; nothing new is journaled";
    EXPECT_EQ(repository->setting(settings_keys::savedTags), QStringLiteral(R"(["gym","food","rent","travel"])"));
    EXPECT_EQ(sql::scalarInt(db(), std::string("SELECT COUNT(*) FROM sync_changes WHERE NOT (") + kOtherTables + ")"),
              0);
    EXPECT_EQ(
        sql::scalarInt(db(), std::string("SELECT COUNT(*) FROM sync_entity_heads WHERE NOT (") + kOtherTables + ")"),
        0);
    // The full dump equals the filtered one only if no row falls outside the filter. The count
    // that follows rules out two empty dumps being equal; the peers are checked in the same way.
    EXPECT_EQ(rowsOf("sync_conflicts", "1"), rowsOf("sync_conflicts", "id = 'c2'"));
    EXPECT_EQ(count("sync_conflicts"), 1);
    EXPECT_EQ(rowsOf("sync_peers", "1"),
              rowsOf("sync_peers", "incoming_cursor = 0 AND outgoing_cursor = 0 AND last_sync_at IS NULL"));
    EXPECT_EQ(count("sync_peers"), 1);
    EXPECT_TRUE(needsReconciliation(db()));
    // Capture has to be on again afterwards, although the erased rows left no journal entries
    // behind.
    EXPECT_TRUE(captureEnabled(db()));

    EXPECT_FALSE(exists(receipt));
    EXPECT_FALSE(exists(scan));
    EXPECT_TRUE(exists(unrelated)) << "only the files of the erased entries go";
    EXPECT_TRUE(result.attachmentsCleaned);
    EXPECT_TRUE(result.report.isHealthy());
    // The 0 comes from subscribing and the 1 from the reset, so the whole reset gives a single
    // change signal.
    EXPECT_EQ(seen, (std::vector<int>{0, 1}));
}

TEST_F(ResetTest, StoredSavedTagsAreMergedWithTheErasedEntriesTags) {
    const struct {
        // No value means that the settings row is absent, which is a different case from a stored
        // empty text.
        std::optional<const char*> stored;
        const char* expected;
    } cases[] = {
        {std::nullopt, R"(["food","rent","travel"])"},
        {"", R"(["food","rent","travel"])"},
        {R"(["gym"])", R"(["gym","food","rent","travel"])"},
        {R"(["gym",5,"food","gym"])", R"(["gym","food","rent","travel"])"},  // text items only, each once
        {R"({"gym":true})", R"(["food","rent","travel"])"},                  // not a list: none
        {"gym, food", R"(["food","rent","travel"])"},                        // not JSON: none
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.value_or("<absent>"));
        // The cases share one database, and the reset before this one left its merged list behind.
        // It also erased the entries, so they are made anew for each case. In the fourth case 5
        // and the second "gym" drop out, leaving gym and food; of the erased tags, rent and travel
        // are then appended.
        sql::exec(db(), "DELETE FROM settings WHERE key = 'saved_tags'");
        if (c.stored) sql::exec(db(), "INSERT INTO settings (key, value) VALUES ('saved_tags', ?)", *c.stored);
        taggedEntries();
        repository->resetFinancialData();
        EXPECT_EQ(repository->setting(settings_keys::savedTags), QString::fromUtf8(c.expected));
    }
}

TEST_F(ResetTest, WithoutTaggedEntriesSavedTagsAreLeftExactlyAsTheyWere) {
    // With no tag to merge, the stored text must not be parsed or rewritten, so even invalid JSON
    // comes back unchanged.
    entry({.kind = K::income, .amount = 100, .wallet = kCash});
    sql::exec(db(), "INSERT INTO settings (key, value) VALUES ('saved_tags', 'not json at all')");
    repository->resetFinancialData();
    EXPECT_EQ(repository->setting(settings_keys::savedTags), QStringLiteral("not json at all"));

    sql::exec(db(), "DELETE FROM settings WHERE key = 'saved_tags'");
    // This second reset finds no entries, and it must not create the missing row with an empty
    // list.
    repository->resetFinancialData();
    EXPECT_EQ(repository->setting(settings_keys::savedTags), std::nullopt);
}

TEST_F(ResetTest, FailedVerificationRollsEverythingBackAndTouchesNoFile) {
    // The USD wallet is what the reset's verification fails on. It is still there after the
    // rollback, so the second call fails for the same reason.
    rows().wallet(QStringLiteral("dollars"), QStringLiteral("Dollars"), 2, true, QStringLiteral("USD"));
    taggedEntries();
    attach(openLoan(R::lend, 70, kCash, kAmal), attachmentFile(QStringLiteral("kept.pdf")));
    sql::exec(db(),
              "INSERT INTO sync_peers (device_id, device_name, platform, paired_at, incoming_cursor)"
              " VALUES ('phone', 'Phone', 'android', 't', 4)");
    const auto before = fingerprint();
    record();

    const std::string expected = "Bad state: Financial reset integrity verification failed";
    EXPECT_EQ(failureOf([&] { repository->resetFinancialData(); }), expected);
    EXPECT_EQ(fingerprint(), before);
    // Only the 0 from subscribing: a reset that is rolled back gives no change signal.
    EXPECT_EQ(seen, std::vector<int>{0});
    // The running flag was cleared: the next call fails the same way, not as "already running".
    EXPECT_EQ(failureOf([&] { repository->resetFinancialData(); }), expected);
}

TEST_F(ResetTest, SecondResetOrRangeDeleteWhileOneRunsIsRefused) {
    entry({.kind = K::income, .amount = 100, .wallet = kCash});
    std::vector<std::string> refusals;
    // The change signal comes while the reset still runs.
    repository->subscribeChanges(&receiver, [&](int revision) {
        // Subscribing itself calls back with revision 0, when no reset is running yet; going on
        // would start a real one here instead of being refused.
        if (revision == 0) return;
        refusals.push_back(failureOf([&] { repository->resetFinancialData(); }));
        refusals.push_back(failureOf([&] {
            repository->deleteFinancialRange(utc("2024-01-01T00:00:00.000Z"), utc("2025-01-01T00:00:00.000Z"));
        }));
    });
    repository->resetFinancialData();
    // Exactly two texts, in call order, so the signal came once. Each call is refused in its own
    // words, though a reset is what runs in both cases.
    EXPECT_EQ(refusals, (std::vector<std::string>{"Bad state: Financial reset already running",
                                                  "Bad state: Financial deletion already running"}));
    EXPECT_EQ(count("entries"), 0);
}

TEST_F(ResetTest, FileThatCannotBeDeletedLeavesTheResetDone) {
    const QString locked = attachmentFile(QStringLiteral("locked.pdf"));
    const QString other = attachmentFile(QStringLiteral("other.pdf"));
    attach(entry({.kind = K::income, .amount = 100, .wallet = kCash}), locked);
    attach(entry({.kind = K::income, .amount = 100, .wallet = kCash}), other);
    // Has to stay in scope until the checks are done, since the file must still be undeletable
    // when the reset tries to remove it.
    const UndeletableFile guard(locked);
    if (!guard.active()) GTEST_SKIP() << "this file system cannot make a file undeletable";

    const FinancialResetResult result = repository->resetFinancialData();
    // One file that stays makes the flag false, but the other file is still deleted and the report
    // stays healthy.
    EXPECT_FALSE(result.attachmentsCleaned);
    EXPECT_TRUE(result.report.isHealthy());
    EXPECT_EQ(count("entries"), 0);
    EXPECT_TRUE(exists(locked));
    EXPECT_FALSE(exists(other));
}

TEST_F(ResetTest, FailuresAfterTheCommitNeverUndoTheReset) {
    attach(entry({.kind = K::income, .amount = 100, .wallet = kCash}), attachmentFile(QStringLiteral("a.pdf")));
    // A subscriber breaks the database between the commit and the clean-up.
    repository->subscribeChanges(&receiver, [&](int revision) {
        // Revision 1 is signalled once the erasure is committed, so the rename hits only the steps
        // after it that still read "entries".
        if (revision == 1) sql::exec(db(), "ALTER TABLE entries RENAME TO entries_gone");
    });
    const FinancialResetResult result = repository->resetFinancialData();
    EXPECT_FALSE(result.attachmentsCleaned);
    // The error is handed back as an issue in the report and not thrown, because the reset itself
    // has already succeeded.
    EXPECT_EQ(result.report.issues,
              QStringList{QStringLiteral("Post-reset verification failed: no such table: entries")});
    EXPECT_TRUE(result.report.missingAttachments.isEmpty());
    // The renamed table is empty, which shows that the erasure was committed before the failure.
    EXPECT_EQ(sql::scalarInt(db(), "SELECT COUNT(*) FROM entries_gone"), 0);
}

}  // namespace
}  // namespace fenmor
