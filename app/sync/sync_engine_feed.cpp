// The outgoing side of the engine: pages of the journal that never split a
// financial group, and the prepared page in which entries carry their child
// rows and attachment descriptors.

#include "core/errors.h"
#include "core/errors/sync_refused.h"
#include "database/app_database.h"
#include "database/sql.h"
#include "database/sync_bookkeeping.h"
#include "sync/sync_engine.h"
#include "sync/sync_rows.h"

namespace fenmor {
namespace {

// Callers append their own WHERE clause; the column list stays the one SyncChange::fromRow reads
// its fields from.
const std::string kSelectChanges = std::string("SELECT ") + SyncChange::kColumns + " FROM sync_changes";
// Counted from zero, so it has to move with any column put before group_id in kColumns; a wrong
// index would compare some other value with the group and cut the group short.
constexpr int kGroupColumn = 10;  // group_id in SyncChange::kColumns

// Only the message tells a missing file from other FormatErrors, so these two texts must stay
// equal to the ones thrown. A reworded message would make preparedChangesAfter rethrow for older
// versions too.
bool isMissingFile(const FormatError& error) {
    return error.message() == QLatin1String("Attachment file is missing") ||
           error.message() == QLatin1String("Sync attachment is missing");
}

}  // namespace

qint64 SyncEngine::latestSequence() const {
    // MAX over an empty journal is NULL, which becomes 0, the same cursor that changesAfter takes
    // as the beginning.
    return sql::scalarInt(database_, "SELECT MAX(sequence) FROM sync_changes").value_or(0);
}

qint64 SyncEngine::latestOwnSequence() const {
    const std::optional<QString> own = peers().localDeviceId();
    // Without a local device id no record can be matched as this device's own, so the answer is
    // the same 0 as for a journal with none.
    if (!own) return 0;
    return sql::scalarInt(database_, "SELECT COALESCE(MAX(sequence), 0) FROM sync_changes WHERE origin_device_id = ?",
                          *own)
        .value_or(0);
}

qint64 SyncEngine::liveChangesAfter(qint64 cursor) const { return liveJournalRowsAfter(database_, cursor); }

// json_valid is tested first because json_extract raises an error on malformed JSON; a payload
// that does not parse counts as having no attachment. INDEXED BY makes SQLite reject the statement
// when the index cannot serve it, so the conditions must keep fitting that partial index.
int SyncEngine::pendingAttachmentsAfter(qint64 cursor) const {
    // The few rows that carry an attachment, through their partial index.
    return int(sql::scalarInt(database_,
                              "SELECT COUNT(*) FROM sync_changes c INDEXED BY sync_changes_live_attachments "
                              "WHERE c.sequence > ? AND c.superseded = 0 AND c.entity_type = 'entries' "
                              "AND CASE WHEN json_valid(c.payload_json) "
                              "THEN json_extract(c.payload_json, '$.attachment_path') END IS NOT NULL",
                              cursor)
                   .value_or(0));
}

int SyncEngine::tombstoneCount() const {
    return int(sql::scalarInt(database_,
                              "SELECT COUNT(*) FROM sync_changes INDEXED BY sync_changes_tombstones"
                              " WHERE operation = 'delete' AND superseded = 0")
                   .value_or(0));
}

// The page can be longer than `limit`: with limit 2, where the second record's group has one more
// live row directly after it, three records come back.
std::vector<SyncChange> SyncEngine::changesAfter(qint64 since, int limit) const {
    if (since < 0 || limit < 1 || limit > kMaximumPageSize) {
        throw FormatError(QStringLiteral("Invalid sync cursor or page size"));
    }
    std::vector<SyncChange> page;
    {
        auto rows = sql::query(database_,
                               kSelectChanges +
                                   " WHERE sequence > ? AND superseded = 0"
                                   " ORDER BY sequence LIMIT ?",
                               since, limit);
        while (rows.executeStep()) {
            page.push_back(SyncChange::fromRow(rows));
        }
    }
    // A page shorter than `limit` has already reached the end of the live journal, so only a full
    // one can cut a group. As limit is at least 1, a full page is never empty and back() is valid.
    if (static_cast<int>(page.size()) == limit && page.back().groupId) {
        // The rest of the last record's group, which its writer journaled in
        // one transaction; a group that began before `since` is not completed.
        const QString group = *page.back().groupId;
        // After a page of kMaximumPageSize rows this limit lets the total reach kMaximumGroupRows
        // + 1, the one row more that the size check below needs to notice a group that is too
        // large.
        auto rows = sql::query(database_,
                               kSelectChanges +
                                   " WHERE sequence > ? AND superseded = 0"
                                   " ORDER BY sequence LIMIT ?",
                               page.back().sequence, kMaximumGroupRows - kMaximumPageSize + 1);
        // Stops at the first record with another group or none, so it relies on a group's live
        // rows lying next to each other in sequence order.
        while (rows.executeStep() && sql::optionalText(rows, kGroupColumn) == group) {
            page.push_back(SyncChange::fromRow(rows));
            if (static_cast<int>(page.size()) > kMaximumGroupRows) {
                throw SyncRefused<StateError>(SyncRefusal::ledgerRejected,
                                              QStringLiteral("One financial sync group is too large"));
            }
        }
    }
    return page;
}

// Takes a full page from changesAfter and fills in what the journal rows lack: the child rows of
// each entry and, in place of its stored attachment path, what preparePath returns. The changes
// are made to the page in memory, and records of other types pass through as they are.
std::vector<SyncChange> SyncEngine::preparedChangesAfter(qint64 since) {
    const StatementScope statements(*this);
    std::vector<SyncChange> page = changesAfter(since, kMaximumPageSize);
    for (SyncChange& change : page) {
        if (change.entityType != QLatin1String("entries")) {
            continue;
        }
        // A bundle stored with the record is kept; only a record without one has its child rows
        // rebuilt from the journal.
        if (!change.bundle) {
            change.bundle = entryBundleAt(change);
        }
        if (!change.payload) {
            continue;
        }
        const auto path = change.payload->find("attachment_path");
        if (path == change.payload->end() || path->is_null()) {
            continue;
        }
        // A deleted entry goes out without an attachment, so its file is not looked for and a
        // missing one cannot fail the page.
        if (change.operation == QLatin1String("delete")) {
            *path = nullptr;
        } else if (path->is_string()) {
            try {
                *path = toStd(attachments_.preparePath(fromStd(path->get<std::string>())));
            } catch (const FormatError& error) {
                // A file that is gone fails the entry's current version (the
                // integrity check reports it too); an older version goes out
                // without it, or every later page would fail for good.
                if (!isMissingFile(error) || head(change.entityType, change.entityId) == change.changeId) {
                    // Rethrowing fails the whole page, not just this record. It happens for every
                    // error other than a missing file, and for a missing file when this record is
                    // the entry's head.
                    throw;
                }
                *path = nullptr;
            }
        }
    }
    return page;
}

// Reads the child rows from the ledger tables as they stand now; entryBundleAt is the counterpart
// for a journaled version. A table without rows for the entry still gets its key, with an empty
// array.
Json SyncEngine::entryBundle(const QString& entryId) const {
    Json bundle = Json::object();
    for (const sync_rows::BundleParent& parent : sync_rows::kBundleParents) {
        const SyncedTable& table = sync_rows::table(QString::fromLatin1(parent.table));
        Json rows = Json::array();
        auto query =
            sql::query(database_, sync_rows::selectWhere(table, QString::fromLatin1(parent.parentColumn)), entryId);
        while (query.executeStep()) {
            rows.push_back(sync_rows::read(query, table));
        }
        bundle[parent.table] = std::move(rows);
    }
    return bundle;
}

// Rebuilds the child rows by replaying the journal up to the entry's next version, because the
// tables hold only the present rows while `record` may be an older version.
Json SyncEngine::entryBundleAt(const SyncChange& record) const {
    // The replay stops before this sequence. If the entry is recorded at 10 and again at 25, rows
    // up to 24 count, including child rows journaled after 10. With no later version and a journal
    // ending at 40, the bound is 41, so that row 40 is still read.
    const qint64 bound =
        sql::scalarInt(database_,
                       "SELECT MIN(sequence) FROM sync_changes WHERE entity_type = 'entries' AND entity_id = ?"
                       " AND sequence > ?",
                       record.entityId, record.sequence)
            .value_or(latestSequence() + 1);
    // Row key to row, per child table, in the order rows first appeared.
    Json maps = Json::object();
    for (const sync_rows::BundleParent& parent : sync_rows::kBundleParents) {
        maps[parent.table] = Json::object();
    }
    // Child rows are found by group_id, which holds the entry's id. Superseded rows are read as
    // well, since an older version may be made up of them, and the sequence order lets later rows
    // override earlier ones.
    auto rows = sql::query(database_,
                           "SELECT entity_type, entity_id, operation, payload_json, bundle_json FROM sync_changes"
                           " WHERE group_id = ? AND sequence < ?"
                           " AND entity_type IN ('entries', 'postings', 'loans', 'loan_repayment_links')"
                           " ORDER BY sequence",
                           record.entityId, bound);
    while (rows.executeStep()) {
        const QString type = sql::text(rows, 0);
        if (type == QLatin1String("entries")) {
            const std::optional<QString> stored = sql::optionalText(rows, 4);
            // An entries row without a stored bundle says nothing about the children, so what has
            // been gathered so far stays.
            if (!stored) {
                continue;
            }
            const Json bundle = SyncChange::readBundle(Json::parse(stored->toStdString()));
            for (const sync_rows::BundleParent& parent : sync_rows::kBundleParents) {
                const SyncedTable& table = sync_rows::table(QString::fromLatin1(parent.table));
                Json& map = maps[parent.table];
                // A stored bundle is a complete snapshot and replaces the map. Emptying it before
                // the lookup means that a table the bundle leaves out ends up with no rows.
                map = Json::object();
                const auto list = bundle.find(parent.table);
                if (list == bundle.end()) {
                    continue;
                }
                for (const Json& row : *list) {
                    map[toStd(sync_rows::keyOf(table, row))] = row;
                }
            }
            continue;
        }
        Json& map = maps[toStd(type)];
        const std::string key = toStd(sql::text(rows, 1));
        // Single child rows are applied on top of the last snapshot: after a bundle with postings
        // p1 and p2, a delete of p1 and a new row p3 leave p2 and p3.
        if (sql::text(rows, 2) == QLatin1String("delete")) {
            map.erase(key);
        } else if (auto payload = sql::optionalText(rows, 3)) {
            map[key] = Json::parse(payload->toStdString());
        }
    }
    // The keys served only the replay; the result has the same shape as entryBundle's, one array
    // per child table, empty where nothing is left.
    Json bundle = Json::object();
    for (const sync_rows::BundleParent& parent : sync_rows::kBundleParents) {
        Json list = Json::array();
        for (auto& item : maps[parent.table].items()) {
            list.push_back(std::move(item.value()));
        }
        bundle[parent.table] = std::move(list);
    }
    return bundle;
}

}  // namespace fenmor
