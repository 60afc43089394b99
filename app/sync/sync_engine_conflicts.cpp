// Conflicts: incoming records that did not follow this device's version of
// their row, kept until the user chooses a side (or a notes-and-tags merge),
// and the resolution record that carries the choice to the other device.

#include <QUuid>
#include <algorithm>

#include "core/errors.h"
#include "core/errors/sync_refused.h"
#include "database/app_database.h"
#include "database/sql.h"
#include "database/sync_bookkeeping.h"
#include "database/sync_peer_store.h"
#include "repositories/finance_repository.h"
#include "sync/sync_engine.h"
#include "sync/sync_rows.h"

namespace fenmor {
namespace {

// The entity type that gets special handling throughout: an entry record travels with a bundle of
// its child rows and is settled together with its group, while a record of another type is settled
// as a single row.
const QString kEntries = QStringLiteral("entries");

// Parses without exceptions: malformed text gives a discarded JSON value instead of a throw, and
// SyncChange::fromJson has to deal with that value.
SyncChange storedRecord(const QString& json) {
    return SyncChange::fromJson(Json::parse(json.toStdString(), nullptr, false));
}

// Open conflicts of one peer whose stored record belongs to the group.
std::vector<std::pair<QString, SyncChange>> openGroupConflicts(AppDatabase& database, const QString& peer,
                                                               const QString& group) {
    std::vector<std::pair<QString, SyncChange>> result;
    // The query sets no order, so callers must sort the records themselves, as resolutionTarget
    // does by sequence.
    auto rows = sql::query(database,
                           "SELECT id, incoming_change_json FROM sync_conflicts WHERE resolved_at IS NULL"
                           " AND peer_device_id = ? AND json_extract(incoming_change_json, '$.group_id') = ?",
                           peer, group);
    while (rows.executeStep()) {
        result.emplace_back(sql::text(rows, 0), storedRecord(sql::text(rows, 1)));
    }
    return result;
}

// A missing column, a null and an empty string all count as blank; a number or a boolean never
// does, not even 0 or false.
bool isBlank(const Json& row, const char* column) {
    const auto value = row.find(column);
    return value == row.end() || value->is_null() || (value->is_string() && value->get<std::string>().empty());
}

// Stricter than isBlank: an empty string is a value here, so a deleted_at of "" counts as set.
bool isNull(const Json& row, const char* column) {
    const auto value = row.find(column);
    return value == row.end() || value->is_null();
}

// Turns a missing column into null, so a row that lacks a column and a row that holds null there
// compare as equal.
Json valueOf(const Json& row, const std::string& column) {
    const auto value = row.find(column);
    return value == row.end() ? Json(nullptr) : *value;
}

// Returns a reference into the bundle, or to the shared null when the table is absent. The bundle
// must therefore outlive the result; do not pass a temporary.
const Json& listOf(const Json& bundle, const char* table) {
    static const Json missing;  // null: not a list
    const auto list = bundle.find(table);
    return list == bundle.end() ? missing : *list;
}

// True only for a list that is present and has no items. A bundle without the table gives false,
// because absence does not prove that the entry has no such rows.
bool isEmptyList(const Json& bundle, const char* table) {
    const Json& list = listOf(bundle, table);
    return list.is_array() && list.empty();
}

// The open conflict asked for: the peer it came from and the record it holds.
struct OpenConflict {
    QString peer;
    // The record of the conflict that was asked for. In a group it may differ from the record that
    // decides, which resolutionTarget picks.
    SyncChange own;
};

// Throws unless the conflict is still open, so a second answer to the same conflict stops here. An
// id that matches no row ends in the same error.
OpenConflict openConflict(AppDatabase& database, const QString& conflictId) {
    auto row = sql::query(database,
                          "SELECT peer_device_id, incoming_change_json FROM sync_conflicts WHERE id = ?"
                          " AND resolved_at IS NULL",
                          conflictId);
    if (!row.executeStep()) {
        throw StateError(QStringLiteral("Conflict is already resolved"));
    }
    return {sql::text(row, 0), storedRecord(sql::text(row, 1))};
}

// What a choice decides: the record whose row it settles, and the incoming
// records it answers.
struct ResolutionTarget {
    SyncChange record;
    // Change ids of the answered records, in the peer's order; resolutionRecord lists them in
    // resolvedAgainst.
    QStringList settled;
};

// A conflict of a group settles the open conflicts of that group from the
// same peer: the last entry record in the peer's order decides, answering
// every entry record of the group. Without an entry record the conflict's
// own record decides alone.
ResolutionTarget resolutionTarget(AppDatabase& database, const OpenConflict& conflict) {
    const SyncChange& own = conflict.own;
    std::vector<SyncChange> working;
    // The group is read again from the table, which also brings back the conflict's own record
    // because it is still open and comes from the same peer.
    if (own.groupId) {
        for (auto& [id, record] : openGroupConflicts(database, conflict.peer, *own.groupId)) {
            working.push_back(std::move(record));
        }
    } else {
        working.push_back(own);
    }
    // The query order means nothing, so the peer's sequence sets it. With entry records at 15 and
    // 12 and a record of another type at 9, the order becomes 9, 12, 15: record 15 decides, and 12
    // and 15 are settled.
    std::stable_sort(working.begin(), working.end(),
                     [](const SyncChange& a, const SyncChange& b) { return a.sequence < b.sequence; });
    ResolutionTarget result{own, {own.changeId}};
    QStringList entryIds;
    // Points into working, which must not grow or be reordered until the record has been copied
    // into the result.
    const SyncChange* lastEntry = nullptr;
    for (const SyncChange& record : working) {
        if (record.entityType == kEntries) {
            entryIds << record.changeId;
            lastEntry = &record;
        }
    }
    if (lastEntry != nullptr) {
        result.record = *lastEntry;
        result.settled = entryIds;
    }
    return result;
}

// Closes the conflict, or every open conflict of its group from the same peer.
void markResolved(AppDatabase& database, const OpenConflict& conflict, const QString& conflictId, const QString& time,
                  const QString& how) {
    // Uses the same filter as openGroupConflicts, so the group that is closed is chosen the same
    // way as the group that was weighed. Conflicts on records other than entries close too,
    // although their ids are not in the settled list.
    if (conflict.own.groupId) {
        sql::exec(database,
                  "UPDATE sync_conflicts SET resolved_at = ?, resolution = ? WHERE resolved_at IS NULL"
                  " AND peer_device_id = ? AND json_extract(incoming_change_json, '$.group_id') = ?",
                  time, how, conflict.peer, *conflict.own.groupId);
    } else {
        sql::exec(database, "UPDATE sync_conflicts SET resolved_at = ?, resolution = ? WHERE id = ?", time, how,
                  conflictId);
    }
}

}  // namespace

// Lists the open conflicts, latest detection first, each with the id and creation time of the
// row's present head. The left joins keep a conflict in the list when its row has no head or the
// head is not in the journal; those two values are then empty.
std::vector<SyncConflict> SyncEngine::conflicts() const {
    std::vector<SyncConflict> result;
    auto rows =
        sql::query(database_,
                   "SELECT c.id, c.peer_device_id, c.entity_type, c.entity_id, c.incoming_change_json,"
                   " c.local_change_json, c.detected_at, c.resolved_at, c.resolution,"
                   " j.created_at, h.change_id"
                   " FROM sync_conflicts c"
                   " LEFT JOIN sync_entity_heads h ON h.entity_type = c.entity_type AND h.entity_id = c.entity_id"
                   " LEFT JOIN sync_changes j ON j.change_id = h.change_id"
                   " WHERE c.resolved_at IS NULL ORDER BY c.detected_at DESC, c.rowid DESC");
    // Loaded once before the loop, so that naming the peers needs no query for each conflict. A
    // peer without an entry here gets no name.
    const QHash<QString, QString> peerNames = SyncPeerStore(database_).peerNames();
    while (rows.executeStep()) {
        const QString peer = sql::text(rows, 1);
        const auto name = peerNames.constFind(peer);
        // The values are placed by position: their order must follow both the SELECT list and the
        // fields of SyncConflict, so a new column has to be added in all three places.
        result.push_back({sql::text(rows, 0), peer, sql::text(rows, 2), sql::text(rows, 3), sql::text(rows, 4),
                          sql::optionalText(rows, 5), sql::text(rows, 6), sql::optionalText(rows, 7),
                          sql::optionalText(rows, 8),
                          name == peerNames.constEnd() ? std::nullopt : std::optional<QString>(*name),
                          sql::optionalText(rows, 9), sql::optionalText(rows, 10)});
    }
    return result;
}

int SyncEngine::unresolvedConflictCount() const {
    return static_cast<int>(
        sql::scalarInt(database_, "SELECT COUNT(*) FROM sync_conflicts WHERE resolved_at IS NULL").value_or(0));
}

std::optional<QString> SyncEngine::newestOpenConflictId() const {
    return sql::scalarText(database_,
                           "SELECT id FROM sync_conflicts WHERE resolved_at IS NULL"
                           " ORDER BY detected_at DESC,id DESC LIMIT 1");
}

std::optional<Json> SyncEngine::currentRowOf(const SyncConflict& conflict) const {
    // Only a synced table can hold a conflicting record, and the statement
    // names only tables and columns of the sync registry.
    const SyncedTable* table = findSyncedTable(conflict.entityType);
    if (!table) return std::nullopt;
    // A failed read yields no value rather than an error, so one unreadable row does not stop the
    // caller from handling the conflict.
    try {
        return sync_rows::currentRow(database_, *table, conflict.entityId);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// A three-way comparison of the record both sides built on, this device's row and the peer's row.
// It yields a merged row only if one side changed just the notes and the other just the tags;
// every other outcome gives nullopt. It only computes the row; resolveConflict has it written.
std::optional<Json> SyncEngine::safeEntryMerge(const QString& conflictId) const {
    const StatementScope statements(*this);
    const std::optional<QString> stored = sql::scalarText(
        database_, "SELECT incoming_change_json FROM sync_conflicts WHERE id = ? AND resolved_at IS NULL", conflictId);
    if (!stored) {
        return std::nullopt;
    }
    const SyncChange incoming = storedRecord(*stored);
    // The merge needs a known base and the peer's full row and children, so creates without a base
    // and deletes drop out here. The loans list must be present and empty, not merely absent.
    if (incoming.entityType != kEntries || incoming.operation != QLatin1String("update") || !incoming.baseChangeId ||
        !incoming.payload || !incoming.bundle || !isEmptyList(*incoming.bundle, "loans")) {
        return std::nullopt;
    }
    std::optional<SyncChange> base;
    {
        auto row = sql::query(database_,
                              std::string("SELECT ") + SyncChange::kColumns + " FROM sync_changes WHERE change_id = ?",
                              *incoming.baseChangeId);
        if (row.executeStep()) {
            base = SyncChange::fromRow(row);
        }
    }
    // Without the base record in this device's journal there is no way to tell which side changed
    // a field.
    if (!base || base->entityType != kEntries || !base->payload) {
        return std::nullopt;
    }
    // A record this device journaled itself carries no bundle: its children
    // as they stood then are rebuilt from the journal, as the feed does.
    const Json baseBundle = base->bundle ? *base->bundle : entryBundleAt(*base);
    const SyncedTable& entries = sync_rows::table(kEntries);
    const std::optional<Json> local = localRow(entries, incoming.entityId);
    if (!local) {
        return std::nullopt;
    }
    const Json& basePayload = *base->payload;
    const Json& remote = *incoming.payload;
    // A deletion mark in any of the three versions rules the merge out, even if all three agree on
    // it.
    if (!isNull(basePayload, "deleted_at") || !isNull(*local, "deleted_at") || !isNull(remote, "deleted_at")) {
        return std::nullopt;
    }
    const std::optional<QString> role = sync_rows::textOf(basePayload, "financial_role");
    const std::optional<QString> kind = sync_rows::textOf(basePayload, "kind");
    // A missing role or kind compares unequal to these strings and is refused like any other
    // value.
    if (role != QLatin1String("standard") || (kind != QLatin1String("income") && kind != QLatin1String("expense"))) {
        return std::nullopt;
    }
    if (!isBlank(basePayload, "attachment_path") || !isBlank(*local, "attachment_path") ||
        !isBlank(remote, "attachment_path")) {
        return std::nullopt;
    }
    // Translates the peer's id of a wallet, owner or category into this device's id. If an alias
    // links the peer's p1 to the local w1, then p1 becomes w1; without an alias, or for other
    // columns and values that are not text, the value passes through unchanged.
    const auto mapped = [&](const QString& column, const Json& value) -> Json {
        static const QStringList wallets = {QStringLiteral("wallet_id"), QStringLiteral("destination_wallet_id")};
        static const QStringList owners = {QStringLiteral("owner_id"), QStringLiteral("destination_owner_id")};
        const char* table = wallets.contains(column)                 ? "wallets"
                            : owners.contains(column)                ? "owners"
                            : column == QLatin1String("category_id") ? "categories"
                                                                     : nullptr;
        if (table == nullptr || !value.is_string()) {
            return value;
        }
        const auto alias =
            aliasOf(incoming.originDeviceId, QString::fromLatin1(table), fromStd(value.get<std::string>()));
        return alias ? Json(toStd(*alias)) : value;
    };
    // Notes and tags are judged further down, and updated_at is left out because an edit of either
    // may move it. Any other column must be the same in all three versions: a base and local value
    // of 100 against a remote 120 ends the merge.
    for (const QString& column : entries.columns) {
        if (column == QLatin1String("notes") || column == QLatin1String("tags") ||
            column == QLatin1String("updated_at")) {
            continue;
        }
        // Compared in this device's ids: the base may be a record of either
        // device, and the peer names the built-in rows by its own ids.
        const std::string name = column.toStdString();
        const Json baseValue = mapped(column, valueOf(basePayload, name));
        if (baseValue != valueOf(*local, name) || baseValue != mapped(column, valueOf(remote, name))) {
            return std::nullopt;
        }
    }
    // The children are compared as well, since an unchanged entry row does not prove that its
    // loans, repayment links or postings are unchanged.
    const Json current = entryBundle(incoming.entityId);
    if (!isEmptyList(baseBundle, "loans") || !isEmptyList(current, "loans") ||
        !isEmptyList(baseBundle, "loan_repayment_links") || !isEmptyList(current, "loan_repayment_links") ||
        !isEmptyList(*incoming.bundle, "loan_repayment_links")) {
        return std::nullopt;
    }
    // Reduces the postings to a text that depends only on wallet, owner and delta. A posting with
    // wallet w1, no owner and delta -500 becomes "w1|null|-500". Other posting columns are
    // ignored, and duplicates are kept, so two equal postings differ from one.
    const auto postingValues = [&](const Json& bundle, bool remoteIds) -> std::optional<QString> {
        const Json& list = listOf(bundle, "postings");
        if (!list.is_array()) {
            return std::nullopt;
        }
        QStringList values;
        for (const Json& posting : list) {
            Json wallet = valueOf(posting, "wallet_id");
            Json owner = valueOf(posting, "owner_id");
            if (remoteIds) {
                wallet = mapped(QStringLiteral("wallet_id"), wallet);
                owner = mapped(QStringLiteral("owner_id"), owner);
            }
            const auto textOf = [](const Json& value) {
                return value.is_string() ? fromStd(value.get<std::string>())
                       : value.is_null() ? QStringLiteral("null")
                                         : fromStd(value.dump());
            };
            values << textOf(wallet) + QLatin1Char('|') + textOf(owner) + QLatin1Char('|') +
                          textOf(valueOf(posting, "delta"));
        }
        // Sorting makes the order of the postings in a bundle irrelevant to the comparison.
        values.sort();
        Json array = Json::array();
        for (const QString& value : values) {
            array.push_back(toStd(value));
        }
        return jsonText(array);
    };
    const std::optional<QString> currentPostings = postingValues(current, false);
    // The first test matters: two missing lists would both give nullopt and compare as equal.
    if (!currentPostings || currentPostings != postingValues(baseBundle, true) ||
        currentPostings != postingValues(*incoming.bundle, true)) {
        return std::nullopt;
    }
    // These four flags are taken against the base. With base notes "a" and tags "x", local "b" and
    // "x", and remote "a" and "y", only localNotes and remoteTags are true, and the merge has
    // notes "b" and tags "y".
    const bool localNotes = valueOf(basePayload, "notes") != valueOf(*local, "notes");
    const bool localTags = valueOf(basePayload, "tags") != valueOf(*local, "tags");
    const bool remoteNotes = valueOf(basePayload, "notes") != valueOf(remote, "notes");
    const bool remoteTags = valueOf(basePayload, "tags") != valueOf(remote, "tags");
    // Starts from this device's row, so just the one field that the peer changed has to be copied
    // in.
    Json merged = *local;
    if (localNotes && remoteTags && !localTags && !remoteNotes) {
        merged["tags"] = valueOf(remote, "tags");
    } else if (remoteNotes && localTags && !localNotes && !remoteTags) {
        merged["notes"] = valueOf(remote, "notes");
    } else {
        // Reached when both sides changed the same field, when one side changed both, or when a
        // side changed neither.
        return std::nullopt;
    }
    return merged;
}

// Settles a conflict for one side or with the merge. The choice is worked out and checked first,
// then written, journaled and checked for integrity in one transaction. A merge counts as keeping
// this device's side, so it excludes keepRemote.
SyncChange SyncEngine::resolveConflict(const QString& conflictId, bool keepRemote, bool mergeMetadata) {
    const StatementScope statements(*this);
    if (mergeMetadata && keepRemote) {
        throw ArgumentError(QStringLiteral("Metadata merge cannot keep remote financial data"));
    }
    std::optional<Json> merged;
    if (mergeMetadata) {
        merged = safeEntryMerge(conflictId);
        if (!merged) {
            throw StateError(QStringLiteral("Safe metadata merge is unavailable"));
        }
    }
    const OpenConflict conflict = openConflict(database_, conflictId);
    const ResolutionTarget decided = resolutionTarget(database_, conflict);
    const SyncChange& target = decided.record;
    const bool entryTarget = target.entityType == kEntries;
    // Needed for either choice: keeping this device's entry also reads the peer's bundle, to move
    // the heads of the rows in it.
    if (entryTarget && !target.bundle) {
        throw StateError(QStringLiteral("Financial conflict snapshot is unavailable"));
    }
    // A version the ledger could not keep is refused by name before anything
    // is written; a reference it breaks is found by the check after the write.
    if (keepRemote) checkRecord(target, nullptr);
    // Taken before the transaction starts, so it holds the state before the peer's version is
    // applied. Settings are exempt, and so is keeping this device's side.
    if (keepRemote && target.entityType != QLatin1String("settings")) {
        if (hooks_.createRecoveryPoint) hooks_.createRecoveryPoint();
    }
    const SyncedTable& table = sync_rows::table(target.entityType);
    // The head and row are read before the transaction. For a merge they are compared again inside
    // it.
    const std::optional<QString> localHead = head(target.entityType, target.entityId);
    const QString device = deviceId();
    const QString time = now();
    const std::optional<Json> localPayload = localRow(table, target.entityId);
    const SyncChange resolution =
        resolutionRecord(target, decided.settled, localHead, localPayload, merged, keepRemote, device, time);

    SyncChange final = database_.transaction([&] {
        // The merged row was computed from an earlier read. If the head or the row has changed
        // since, writing it would overwrite a newer edit, so the merge stops. The test of
        // localPayload also guards the dereference that follows.
        if (merged && (head(target.entityType, target.entityId) != localHead || !localPayload ||
                       !localRow(table, target.entityId) ||
                       jsonText(*localRow(table, target.entityId)) != jsonText(*localPayload))) {
            throw StateError(QStringLiteral("Entry changed while resolving conflict"));
        }
        // SQLite then checks foreign keys at commit instead of at each statement, so parents and
        // children may be written in any order. The setting ends with the transaction.
        sql::exec(database_, "PRAGMA defer_foreign_keys = ON");
        return withCaptureOff(database_, [&] {
            // The order of these steps matters. Superseding comes first because its filter on
            // device, sequence and row could also match the new resolution record. Journaling
            // comes after applying because it reads the row back from the table.
            supersedeLocalChanges(target, device);
            applyResolution(resolution, target, keepRemote, merged, time);
            SyncChange result = journalResolution(resolution, table, device);
            const QString how = merged       ? QStringLiteral("merge")
                                : keepRemote ? QStringLiteral("remote")
                                             : QStringLiteral("local");
            markResolved(database_, conflict, conflictId, time, how);
            // Runs after all writes but inside the transaction, so a refusal leaves by exception
            // before the transaction body completes.
            const IntegrityReport report = hooks_.checkIntegrity();
            if (!report.isHealthy()) {
                throw SyncRefused<StateError>(SyncRefusal::ledgerRejected,
                                              QStringLiteral("Conflict choice violates ledger integrity: ") +
                                                  report.issues.join(QStringLiteral("; ")));
            }
            return result;
        });
    });
    // Called only after the transaction has returned, so listeners that read the database find the
    // finished result.
    if (hooks_.notifyChange) hooks_.notifyChange();
    return final;
}

// The record that carries the choice to the other device: the kept side's
// row (the merged one, the peer's, or this device's), built against the
// settled records and this device's head of the row.
SyncChange SyncEngine::resolutionRecord(const SyncChange& target, const QStringList& settled,
                                        const std::optional<QString>& localHead,
                                        const std::optional<Json>& localPayload, const std::optional<Json>& merged,
                                        bool keepRemote, const QString& device, const QString& time) const {
    const bool entryTarget = target.entityType == kEntries;
    QStringList against;
    // Collects each id once, with this device's head last. Settled records p7 and p9 with head d4
    // give "p7|p9|d4"; if the head is p9 itself, the result is "p7|p9".
    for (const QString& id : settled) {
        if (!against.contains(id)) against << id;
    }
    if (localHead && !against.contains(*localHead)) {
        against << *localHead;
    }
    // Keeping the other device's delete removes the row here too; writing
    // the deleted row back would resurrect it.
    const bool remoteDelete = keepRemote && target.operation == QLatin1String("delete");
    // No value here means that the row ends up deleted: either the peer's delete is kept, or this
    // device's side is kept and it no longer has the row.
    std::optional<Json> chosen = merged       ? merged
                                 : keepRemote ? (remoteDelete ? std::nullopt : target.payload)
                                              : localPayload;
    std::optional<Json> chosenBundle;
    if (entryTarget) {
        chosenBundle =
            keepRemote ? (remoteDelete ? sync_rows::emptyBundle() : *target.bundle) : entryBundle(target.entityId);
    }
    SyncChange resolution;
    resolution.changeId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    resolution.entityType = target.entityType;
    resolution.entityId = target.entityId;
    resolution.operation = chosen ? QStringLiteral("update") : QStringLiteral("delete");
    // The peer's origin stays on the record while its version is being applied; journalResolution
    // then replaces it with this device.
    resolution.originDeviceId = keepRemote ? target.originDeviceId : device;
    resolution.createdAt = time;
    // The base follows the kept side: the peer's record if its version wins, otherwise this
    // device's head, which may be absent.
    resolution.baseChangeId = keepRemote ? std::optional<QString>(target.changeId) : localHead;
    // A delete still carries a row, the one from the target record, if that record has one.
    resolution.payload = chosen ? chosen : target.payload;
    resolution.resolvedAgainst = against.join(QLatin1Char('|'));
    // An entry's group id is the entry's own id, which supersedeLocalChanges relies on when it
    // selects records by group.
    resolution.groupId = entryTarget ? std::optional<QString>(target.entityId) : std::nullopt;
    resolution.bundle = chosenBundle;
    return resolution;
}

// This device's records of the row (of the whole entry for an entry) made
// after the record the peer built on: the resolution takes their place.
void SyncEngine::supersedeLocalChanges(const SyncChange& target, const QString& device) {
    // Without a base, or with one that is not in the journal, this is 0 and the filter reaches all
    // of this device's records of the row with a positive sequence. With a base at 40 and local
    // records at 38, 43 and 45, only 43 and 45 are superseded.
    const qint64 baseSequence =
        target.baseChangeId
            ? sql::scalarInt(database_, "SELECT sequence FROM sync_changes WHERE change_id = ?", *target.baseChangeId)
                  .value_or(0)
            : 0;
    // Selecting by group also catches the records of the entry's child rows, which have other
    // entity types and ids.
    if (target.entityType == kEntries) {
        sql::exec(database_,
                  "UPDATE sync_changes SET superseded = 1 WHERE origin_device_id = ? AND sequence > ?"
                  " AND group_id = ?",
                  device, baseSequence, target.entityId);
    } else {
        sql::exec(database_,
                  "UPDATE sync_changes SET superseded = 1 WHERE origin_device_id = ? AND sequence > ?"
                  " AND entity_type = ? AND entity_id = ?",
                  device, baseSequence, target.entityType, target.entityId);
    }
}

// Writes the kept side: the peer's row or entry applied, the merged notes
// and tags written; keeping this device's entry only moves its heads.
void SyncEngine::applyResolution(const SyncChange& resolution, const SyncChange& target, bool keepRemote,
                                 const std::optional<Json>& merged, const QString& time) {
    const bool entryTarget = target.entityType == kEntries;
    if (keepRemote) {
        if (entryTarget) {
            applyResolvedEntryBundle(resolution);
        } else {
            applyRow(resolution);
        }
    } else if (merged) {
        // Writes only the two text fields and the time, so amounts, wallets and postings stay as
        // they are in the table.
        sql::exec(database_, "UPDATE entries SET notes = ?, tags = ?, updated_at = ? WHERE id = ?",
                  sync_rows::textOf(*merged, "notes"), sync_rows::textOf(*merged, "tags"), time, target.entityId);
        // Both bundles are passed, this device's and the peer's, because either may hold child
        // rows that the other lacks.
        setBundleHeads(entryBundle(target.entityId), *target.bundle, resolution.changeId);
    } else if (entryTarget) {
        setBundleHeads(entryBundle(target.entityId), *target.bundle, resolution.changeId);
    }
}

// Journals the resolution as this device's record of the row as it now
// stands, and makes it the row's head.
SyncChange SyncEngine::journalResolution(const SyncChange& resolution, const SyncedTable& table,
                                         const QString& device) {
    SyncChange result = resolution;
    result.originDeviceId = device;
    // Reads the row again instead of trusting the prepared payload, so the record holds what was
    // really stored, such as the new updated_at of a merge. If the row is gone, the record becomes
    // a delete and keeps the payload it came with.
    if (std::optional<Json> row = localRow(table, resolution.entityId)) {
        result.operation = QStringLiteral("update");
        result.payload = std::move(row);
    } else {
        result.operation = QStringLiteral("delete");
    }
    // The bundle is rebuilt from the tables for the same reason, replacing the one that
    // resolutionRecord prepared.
    result.bundle =
        resolution.entityType == kEntries ? std::optional<Json>(entryBundle(resolution.entityId)) : std::nullopt;
    result.sequence = 0;
    journal(result);
    setHead(result.entityType, result.entityId, result.changeId);
    return result;
}

}  // namespace fenmor
