/*
 * Tests what a device sends from its journal: the wire form of one record, how records are cut
 * into pages, and how a page is prepared for a peer. Paging is tested with changesAfter on rows
 * inserted straight into the journal, so that their number and groups are exact. Bundles and
 * attachments are tested with preparedChangesAfter on entries saved through the repository. The
 * device may have journaled rows while being set up, so tests note the latest sequence first and
 * count from there.
 */
#include <QFile>
#include <gtest/gtest.h>

#include "core/errors.h"
#include "database/sync_bookkeeping.h"
#include "sync_fixture.h"

namespace fenmor {
namespace {

using testing::SyncDevice;
using testing::TempFolder;
using testing::utc;

TEST(SyncChangeTest, WireFormKeepsItsOrderAndReadsTypesStrictly) {
    // Sets no payload, base, group or bundle. The text below shows that such fields are written as
    // null under their keys rather than left out, and in a fixed order.
    const SyncChange bare = testing::syncRecord({.table = "budgets",
                                                 .id = QStringLiteral("b1"),
                                                 .origin = QStringLiteral("d1"),
                                                 .operation = "delete",
                                                 .sequence = 7,
                                                 .changeId = QStringLiteral("c1")});
    EXPECT_EQ(jsonText(bare.toJson()),
              QStringLiteral("{\"sequence\":7,\"change_id\":\"c1\",\"entity_type\":\"budgets\",\"entity_id\":\"b1\","
                             "\"operation\":\"delete\",\"base_change_id\":null,\"payload\":null,"
                             "\"origin_device_id\":\"d1\",\"created_at\":\"2024-03-15T10:00:00.000Z\","
                             "\"resolved_against\":null,\"group_id\":null,\"bundle\":null}"));

    Json object = bare.toJson();
    // The keys are deliberately out of alphabetical order and one value is null: a parser that
    // sorted keys or dropped nulls would fail the text comparisons below.
    object["payload"] = Json::parse(R"({"z":1,"a":"x","m":null})");
    object["bundle"] = Json::parse(R"({"postings":[{"id":"p"}],"loans":[],"loan_repayment_links":[]})");
    const SyncChange read = SyncChange::fromJson(object);
    EXPECT_EQ(jsonText(*read.payload), QStringLiteral(R"({"z":1,"a":"x","m":null})"));
    EXPECT_EQ(jsonText(read.toJson()), jsonText(object));

    // A bundle that is not an object reads as none.
    object["bundle"] = Json::array();
    EXPECT_FALSE(SyncChange::fromJson(object).bundle.has_value());

    // Each case replaces one value of an otherwise valid record, so a throw can only come from
    // that value. Numbers are not converted: "7" and 1.5 are both refused as a sequence. Inside a
    // bundle, a list must be an array and its rows must be objects.
    const struct {
        const char* key;
        Json value;
    } wrong[] = {{"sequence", "7"},
                 {"sequence", 1.5},
                 {"change_id", 5},
                 {"entity_type", nullptr},
                 {"base_change_id", 3},
                 {"payload", Json::array()},
                 {"created_at", false},
                 {"group_id", Json::object()},
                 {"bundle", Json::parse(R"({"postings":{}})")},
                 {"bundle", Json::parse(R"({"loans":[1]})")}};
    for (const auto& c : wrong) {
        Json broken = bare.toJson();
        broken[c.key] = c.value;
        EXPECT_THROW(SyncChange::fromJson(broken), FormatError) << c.key << " " << c.value.dump();
    }
    // An absent key is an error, even though some keys may hold null.
    Json missing = bare.toJson();
    missing.erase("origin_device_id");
    EXPECT_THROW(SyncChange::fromJson(missing), FormatError);
}

// Gives each test a device of its own and a way to fill the journal with an exact number of
// records, without matching ledger rows or heads.
class SyncFeedTest : public ::testing::Test {
protected:
    SyncFeedTest() : device("2024-03-15T10:00:00.000Z") {}

    // Journal rows written straight into the table, for the paging rules.
    void journal(int count, const std::optional<QString>& group, const char* type = "postings") {
        // One transaction around all the inserts spares a commit per row, which matters for the
        // test that writes 1001 of them.
        device.db().transaction([&] { journalRows(count, group, type); });
    }
    // Change ids and entity ids are random, so the rows are unrelated except through the group.
    // The table assigns the sequence itself, so the order of calls is the order of the journal. No
    // group is stored as null.
    void journalRows(int count, const std::optional<QString>& group, const char* type) {
        for (int i = 0; i < count; ++i) {
            sql::exec(device.db(),
                      "INSERT INTO sync_changes (change_id, entity_type, entity_id, operation, payload_json,"
                      " origin_device_id, created_at, group_id) VALUES (lower(hex(randomblob(16))), ?,"
                      " lower(hex(randomblob(8))), 'create', '{}', ?, '2024-03-15T10:00:00.000Z', ?)",
                      type, device.id, group);
        }
    }

    qint64 latest() { return device.engine->latestSequence(); }

    SyncDevice device;
};

TEST_F(SyncFeedTest, AnEmptyJournalHasNothingToSend) {
    clearSyncJournal(device.db());
    // SQLite remembers the highest AUTOINCREMENT value in sqlite_sequence even after the rows are
    // deleted. Dropping that memory makes the journal like one never written to.
    sql::exec(device.db(), "DELETE FROM sqlite_sequence WHERE name = 'sync_changes'");
    EXPECT_EQ(device.engine->latestSequence(), 0);
    EXPECT_TRUE(device.engine->changesAfter(0, 200).empty());
    EXPECT_TRUE(device.engine->preparedChangesAfter(0).empty());
    // Each pair breaks one bound: a cursor below 0, a page size below 1 and a page size above 200.
    // The calls above show that cursor 0 and size 200 themselves are accepted.
    for (auto [since, limit] : {std::pair{qint64(-1), 10}, std::pair{qint64(0), 0}, std::pair{qint64(0), 201}}) {
        try {
            device.engine->changesAfter(since, limit);
            ADD_FAILURE() << since << " " << limit;
        } catch (const FormatError& error) {
            EXPECT_EQ(error.message(), QStringLiteral("Invalid sync cursor or page size"));
        }
    }
}

TEST_F(SyncFeedTest, APageNeverEndsInsideAFinancialGroup) {
    const qint64 start = latest();
    const QString group = QStringLiteral("entry-1");
    // Counting from start, records 1 to 199 are ungrouped, 200 to 250 are the group and 251 to 253
    // are ungrouped again. A page of 200 ends on the group's first record and is extended by the
    // other 50.
    journal(199, std::nullopt);
    journal(51, group);  // the page's last record and 50 more
    journal(3, std::nullopt);

    const auto page = device.engine->changesAfter(start, 200);
    ASSERT_EQ(page.size(), 250u);
    EXPECT_EQ(page.back().groupId, group);
    // The next page starts after the group.
    const auto next = device.engine->changesAfter(page.back().sequence, 200);
    ASSERT_EQ(next.size(), 3u);
    EXPECT_EQ(next.front().sequence, page.back().sequence + 1);
    // A group that began before the cursor is not completed backwards.
    EXPECT_EQ(device.engine->changesAfter(start + 220, 200).size(), 33u);
    // A page shorter than its limit is never extended.
    EXPECT_EQ(device.engine->changesAfter(start + 150, 200).size(), 103u);
    // The two records asked for are 199 and 200. The second opens the group, so its other 50
    // records follow.
    EXPECT_EQ(device.engine->changesAfter(start + 198, 2).size(), 2u + 50u);
}

TEST_F(SyncFeedTest, OnlyAGroupEndsAPageLate) {
    const qint64 start = latest();
    journal(199, QStringLiteral("g"));
    // This ungrouped record is the 200th and so the page's last. Whether to extend depends on that
    // record alone, so the page stops there although group "g" occurs both before and after it.
    journal(1, std::nullopt, "settings");
    journal(5, QStringLiteral("g"));
    EXPECT_EQ(device.engine->changesAfter(start, 200).size(), 200u);
}

TEST_F(SyncFeedTest, AGroupTooLargeForOnePageFails) {
    const qint64 start = latest();
    // The first 200 records end inside the group, and completing it would make a page of 1001. The
    // call fails rather than cut the group. Starting one record later leaves 800 to add, exactly
    // 1000 in all.
    journal(1001, QStringLiteral("huge"));
    try {
        device.engine->changesAfter(start, 200);
        ADD_FAILURE();
    } catch (const StateError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("One financial sync group is too large"));
    }
    // 1000 records in all is still one page.
    EXPECT_EQ(device.engine->changesAfter(start + 1, 200).size(), 1000u);
}

TEST_F(SyncFeedTest, SupersededRecordsAreNotSentButStillCount) {
    const qint64 start = latest();
    journal(3, std::nullopt, "budgets");
    // Marks the last two of the three new records. The latest sequence still moves on by three,
    // while the page holds only the first.
    sql::exec(device.db(), "UPDATE sync_changes SET superseded = 1 WHERE sequence > ?", start + 1);
    EXPECT_EQ(latest(), start + 3);
    const auto page = device.engine->changesAfter(start, 200);
    ASSERT_EQ(page.size(), 1u);
    EXPECT_EQ(page[0].sequence, start + 1);
}

// The bundle with each list's rows in one order (nothing relies on theirs).
QString canonical(const Json& bundle) {
    // Works on a copy, since the argument is const. Every value in a bundle is taken to be a list,
    // and its rows are ordered by their JSON text, so equal sets of rows give equal strings.
    Json sorted = bundle;
    for (auto& item : sorted.items()) {
        std::sort(item.value().begin(), item.value().end(),
                  [](const Json& a, const Json& b) { return a.dump() < b.dump(); });
    }
    return jsonText(sorted);
}

// Reads the ids in the bundle's own order, without sorting them as canonical does.
std::vector<QString> postingIds(const Json& bundle) {
    std::vector<QString> ids;
    for (const Json& row : bundle.at("postings")) ids.push_back(fromStd(row.at("id").get<std::string>()));
    return ids;
}

// Saves one entry three times, as an expense, with another amount, and as a transfer, and takes
// the bundle after each save. The feed is read only after the last save, so it has to work out the
// two earlier states from the journal.
TEST_F(SyncFeedTest, EachEntryRecordCarriesItsChildrenAsTheyStoodThen) {
    FinanceRepository& repository = *device.repository;
    const QString bank = testing::addWallet(repository, QStringLiteral("Bank"));
    const qint64 start = latest();
    EntryDraft draft = device.expense(500, device.cash);
    const QString id = repository.saveEntry(draft);
    // Has to be taken before the next save, because entryBundle shows the entry's children as they
    // are at the moment of the call.
    const Json first = device.engine->entryBundle(id);
    draft.amount = 700;
    repository.saveEntry(draft, {.id = id});
    const Json second = device.engine->entryBundle(id);
    draft.kind = EntryKind::transfer;
    draft.categoryId.reset();
    draft.destinationWalletId = bank;
    repository.saveEntry(draft, {.id = id});
    const Json third = device.engine->entryBundle(id);
    ASSERT_EQ(third.at("postings").size(), 2u);

    std::vector<Json> sent;
    // The saves also journal the children as records of their own. Only the entry records are
    // looked at here, and their order is that of the three saves.
    for (const SyncChange& change : device.engine->preparedChangesAfter(start)) {
        if (change.entityType == QLatin1String("entries")) {
            ASSERT_TRUE(change.bundle.has_value());
            sent.push_back(*change.bundle);
        }
    }
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(canonical(sent[0]), canonical(first));
    EXPECT_EQ(canonical(sent[1]), canonical(second));
    EXPECT_EQ(canonical(sent[2]), canonical(third));
    // The edit gave the entry postings with other ids. Sending the current children with every
    // record would therefore not match the first bundle.
    EXPECT_NE(postingIds(first), postingIds(second));
    // The journal itself is left as it was.
    EXPECT_EQ(sql::scalarInt(device.db(), "SELECT COUNT(*) FROM sync_changes WHERE bundle_json IS NOT NULL"), 0);
}

TEST_F(SyncFeedTest, AttachmentsGoOutAsDescriptorsAndDeletesWithout) {
    FinanceRepository& repository = *device.repository;
    const QString source = device.folder.file(QStringLiteral("receipt.png"));
    {
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("png bytes");
    }
    // The entry refers to this stored copy in the attachments folder, not to the picked file.
    const QString stored =
        AttachmentService::storeFile(source, AttachmentService::attachmentsFolder(device.db().documentsDir()));
    const qint64 start = latest();
    EntryDraft draft = device.expense(500, device.cash);
    draft.attachmentPath = stored;
    const QString id = repository.saveEntry(draft);
    draft.notes = QStringLiteral("edited");
    repository.saveEntry(draft, {.id = id});
    // The edit changes only the notes, so the create and the update are both expected to carry
    // this one descriptor.
    const QString descriptor = device.engine->attachments().preparePath(stored);

    // A hard delete (as a wallet's delete does it) journals the row as it was.
    sql::exec(device.db(), "DELETE FROM postings WHERE entry_id = ?", id);
    sql::exec(device.db(), "DELETE FROM entries WHERE id = ?", id);

    QStringList paths;
    for (const SyncChange& change : device.engine->preparedChangesAfter(start)) {
        if (change.entityType == QLatin1String("entries")) {
            // A delete still has a payload. Only its attachment path is replaced by null when
            // sent.
            const Json& path = change.payload->at("attachment_path");
            paths << change.operation + " " +
                         (path.is_null() ? QStringLiteral("null") : fromStd(path.get<std::string>()));
        }
    }
    EXPECT_EQ(paths, (QStringList{"create " + descriptor, "update " + descriptor, QStringLiteral("delete null")}));
    // The stored payload keeps the local path.
    EXPECT_TRUE(sql::exists(device.db(),
                            "SELECT 1 FROM sync_changes WHERE entity_type = 'entries' AND operation ="
                            " 'delete' AND json_extract(payload_json, '$.attachment_path') = ?",
                            stored));
}

// A missing file is tolerated for a version that a later edit has replaced, but it is an error for
// the version the entry has now.
TEST_F(SyncFeedTest, AGoneFileFailsOnlyTheEntrysCurrentVersion) {
    FinanceRepository& repository = *device.repository;
    const QString folder = AttachmentService::attachmentsFolder(device.db().documentsDir());
    const QString source = device.folder.file(QStringLiteral("a.pdf"));
    {
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("first");
    }
    const QString old = AttachmentService::storeFile(source, folder);
    // Storing the same source again makes a second file with its own path, so removing the old one
    // below leaves this one in place.
    const QString current = AttachmentService::storeFile(source, folder);
    const qint64 start = latest();
    EntryDraft draft = device.expense(500, device.cash);
    draft.attachmentPath = old;
    const QString id = repository.saveEntry(draft);
    // Marks the point between the two versions, so that the last call below covers only the edit.
    const qint64 afterCreate = latest();
    draft.attachmentPath = current;
    repository.saveEntry(draft, {.id = id});
    QFile::remove(old);

    // The old version goes out without its file, instead of blocking the feed.
    std::vector<SyncChange> first;
    try {
        first = device.engine->preparedChangesAfter(start);
    } catch (const std::exception& error) {
        FAIL() << error.what();
    }
    std::vector<Json> paths;
    for (const SyncChange& change : first) {
        if (change.entityType == QLatin1String("entries")) paths.push_back(change.payload->at("attachment_path"));
    }
    ASSERT_EQ(paths.size(), 2u);
    // The create refers to the removed file and loses its path, while the update still names its
    // own file.
    EXPECT_TRUE(paths[0].is_null());
    EXPECT_TRUE(paths[1].is_string());

    // Now the entry's present version has no file either. Sending null would tell the peer that
    // the entry has no attachment, so the whole call fails instead.
    QFile::remove(current);
    try {
        device.engine->preparedChangesAfter(afterCreate);
        ADD_FAILURE();
    } catch (const FormatError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("Attachment file is missing"));
    }
}

}  // namespace
}  // namespace fenmor
