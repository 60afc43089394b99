// The incoming side of the engine: a batch from a trusted device, checked
// record by record before anything is written, then applied in one
// transaction with capture off, and kept only when the ledger stays sound.

#include <QUuid>

#include "core/errors.h"
#include "core/errors/sync_refused.h"
#include "database/app_database.h"
#include "database/sql.h"
#include "database/sync_bookkeeping.h"
#include "database/sync_peer_store.h"
#include "repositories/finance_repository.h"
#include "sync/sync_engine.h"
#include "sync/sync_record_rules.h"
#include "sync/sync_rows.h"

namespace fenmor {
namespace {

// Takes a batch from one peer into the ledger. applyBatch() runs two passes without writing:
// validate() looks at each record alone, then checkRecord() tests it against the record rules and
// the rows the batch brings. Inside the transaction applyRecords() goes through the records in
// batch order and compares each one's base with the entity's head, so an earlier record decides
// how a later one is judged. A record that fits is written by applyRow() or
// applyResolvedEntryBundle(), then journaled and made the head; one that does not becomes a
// conflict, except that for settings the later write wins. The tables below tell applyRow() which
// ids to translate through sync_aliases.
struct ForeignKey {
    const char* column;
    const char* table;
};

// The columns of an incoming row that name another synced row.
const std::vector<ForeignKey>& syncForeignKeys(const QString& table) {
    // Returned for a table without such columns, so the mapping loop in applyRow() does nothing
    // for it.
    static const std::vector<ForeignKey> none;
    static const std::vector<ForeignKey> categories = {{"parent_id", "categories"}};
    static const std::vector<ForeignKey> entries = {{"wallet_id", "wallets"},
                                                    {"destination_wallet_id", "wallets"},
                                                    {"owner_id", "owners"},
                                                    {"destination_owner_id", "owners"},
                                                    {"category_id", "categories"}};
    static const std::vector<ForeignKey> postings = {
        {"entry_id", "entries"}, {"wallet_id", "wallets"}, {"owner_id", "owners"}};
    // person_id names an owners row, whatever its name suggests, so it is mapped through the
    // aliases of owners.
    static const std::vector<ForeignKey> loans = {{"principal_entry_id", "entries"}, {"person_id", "owners"}};
    static const std::vector<ForeignKey> links = {{"entry_id", "entries"}, {"loan_id", "loans"}};
    static const std::vector<ForeignKey> templates = {{"wallet_id", "wallets"},
                                                      {"destination_wallet_id", "wallets"},
                                                      {"owner_id", "owners"},
                                                      {"destination_owner_id", "owners"},
                                                      {"category_id", "categories"}};
    static const std::vector<ForeignKey> budgets = {{"category_id", "categories"}};
    if (table == QLatin1String("categories")) return categories;
    if (table == QLatin1String("entries")) return entries;
    if (table == QLatin1String("postings")) return postings;
    if (table == QLatin1String("loans")) return loans;
    if (table == QLatin1String("loan_repayment_links")) return links;
    if (table == QLatin1String("recurring_templates")) return templates;
    if (table == QLatin1String("budgets")) return budgets;
    return none;
}

// The settings whose value names a synced row.
const char* settingReferenceTable(const QString& key) {
    // A null result leaves the setting's value as it was received; for these two keys applyRow()
    // looks the value up among the aliases of the returned table.
    if (key == settings_keys::defaultWallet) return "wallets";
    if (key == settings_keys::defaultExpenseCategory) return "categories";
    return nullptr;
}

// The tables whose create records are matched by system_key in applyRow(), and whose id column is
// rewritten to the local id before the upsert.
bool isAliasedTable(const QString& table) {
    return table == QLatin1String("wallets") || table == QLatin1String("categories");
}

[[noreturn]] void invalidChange() { throw FormatError(QStringLiteral("Invalid sync change")); }
[[noreturn]] void invalidPayload() { throw FormatError(QStringLiteral("Invalid entity payload")); }
[[noreturn]] void invalidSnapshot() {
    throw SyncRefused<FormatError>(SyncRefusal::ledgerRejected, QStringLiteral("Invalid financial conflict snapshot"));
}

// Counts UTF-16 units and refuses empty text: with a maximum of 80, a text of 80 units passes and
// one of 81 does not.
bool lengthWithin(const QString& text, qsizetype maximum) { return !text.isEmpty() && text.size() <= maximum; }

// "c4|c7" gives the two ids c4 and c7; an absent value gives an empty list, which contains no
// head.
QStringList splitIds(const std::optional<QString>& joined) {
    return joined ? joined->split(QLatin1Char('|')) : QStringList();
}

// Each row of an entry record's bundle that is an object, with the list it
// stands in; what is not a list of objects is left to the bundle's own check
// where it is applied.
template <class Visit>
void forEachBundleRow(const Json& bundle, Visit visit) {
    for (const sync_rows::BundleParent& parent : sync_rows::kBundleParents) {
        const auto list = bundle.find(parent.table);
        if (list == bundle.end() || !list->is_array()) continue;
        const SyncedTable& table = sync_rows::table(QString::fromLatin1(parent.table));
        for (const Json& row : *list) {
            if (row.is_object()) visit(parent, table, row);
        }
    }
}

// Removes the id from the busy set when the call ends, however it ends.
class BusyScope {
public:
    // When the id is already in the set the constructor throws, so the destructor never runs for
    // this object and the id stays in place for the call that is still running.
    BusyScope(std::set<QString>& busy, const QString& id) : busy_(busy), id_(id) {
        if (!busy_.insert(id_).second) {
            throw SyncRefused<StateError>(SyncRefusal::busy,
                                          QStringLiteral("Sync with this device is already running"));
        }
    }
    ~BusyScope() { busy_.erase(id_); }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    std::set<QString>& busy_;
    QString id_;
};

}  // namespace

SyncApplyResult SyncEngine::applyBatch(const QString& deviceId, const std::vector<SyncChange>& changes) {
    // Tested before the busy set or the database is touched: 1000 records pass, 1001 are refused.
    if (changes.size() > static_cast<std::size_t>(kMaximumBatchSize)) {
        throw FormatError(QStringLiteral("Sync batch is too large"));
    }
    // Lasts until the function returns, so the hooks called below still run with this device
    // marked busy.
    const BusyScope busy(busy_, deviceId);
    const StatementScope statements(*this);
    requireTrusted(deviceId);
    // Every record passes here before anything else looks at it: the loops below take its entity
    // type to be registered and its payload to match the table's columns.
    for (const SyncChange& change : changes) {
        validate(change, deviceId);
    }
    // The rows the batch itself brings: a record may name one that comes
    // after it, or one that only the bundle of a resolution brings (an entry
    // that settles a conflict brings its children with it).
    std::set<std::pair<QString, QString>> brought;
    for (const SyncChange& change : changes) {
        // A deletion brings no row, so a reference cannot be satisfied by it.
        if (change.operation == QLatin1String("delete")) continue;
        brought.insert({change.entityType, change.entityId});
        // Only an entry with resolvedAgainst has its bundle written by applyRecords(). The
        // children of any other bundle would not reach the ledger, so they must not count as
        // brought.
        if (change.entityType != QLatin1String("entries") || !change.resolvedAgainst || !change.bundle) continue;
        forEachBundleRow(*change.bundle,
                         [&](const sync_rows::BundleParent&, const SyncedTable& table, const Json& row) {
                             brought.insert({table.name, sync_rows::keyOf(table, row)});
                         });
    }
    // A loop of its own, because `brought` has to be complete before the first reference is
    // tested: a posting may stand ahead of its entry in the batch.
    for (const SyncChange& change : changes) {
        checkRecord(change, &brought);
    }
    SyncApplyResult result;
    database_.transaction([&] {
        // References are checked at the commit: a batch may bring a row
        // before the row it names.
        sql::exec(database_, "PRAGMA defer_foreign_keys = ON");
        // applyRecords() writes the journal and the heads itself, under the change ids the records
        // came with, so capture must not add records for the same writes.
        withCaptureOff(database_, [&] {
            applyRecords(deviceId, changes, result);
            // Runs after the last record and before the commit: a batch may be unsound halfway
            // through, and only its end state counts. The throw has to leave the transaction's
            // body for the rows to go.
            const IntegrityReport report = hooks_.checkIntegrity();
            if (!report.isHealthy()) {
                throw SyncRefused<StateError>(SyncRefusal::ledgerRejected,
                                              QStringLiteral("Incoming sync batch violates ledger integrity: ") +
                                                  report.issues.join(QStringLiteral("; ")));
            }
        });
    });
    // Raised only once the transaction has returned, so a listener reads committed rows. A batch
    // made up of known records, or of settings that lost to the local write, leaves both counts at
    // 0 and raises nothing.
    if (result.applied > 0 || result.conflicts > 0) {
        if (hooks_.notifyChange) hooks_.notifyChange();
    }
    return result;
}

void SyncEngine::requireTrusted(const QString& deviceId) const {
    if (!SyncPeerStore(database_).isTrusted(deviceId)) {
        throw SyncRefused<StateError>(SyncRefusal::authRejected, QStringLiteral("Device is not trusted"));
    }
}

// Judges the record by its own content and the registry, without reading the ledger. Deletions
// need a full payload as well, since parentHasConflict() reads the parent entry's id from it.
void SyncEngine::validate(const SyncChange& change, const QString& deviceId) const {
    const SyncedTable* table = findSyncedTable(change.entityType);
    if (table == nullptr || !lengthWithin(change.changeId, 80) || !lengthWithin(change.entityId, 160) ||
        !lengthWithin(change.originDeviceId, 80) ||
        (change.operation != QLatin1String("create") && change.operation != QLatin1String("update") &&
         change.operation != QLatin1String("delete"))) {
        invalidChange();
    }
    // The member count must equal the column count, and the loop below finds each column by name.
    // Together they leave no room for an unknown member: in a table of five columns, a misspelled
    // member means one column is not found.
    if (!change.payload || !change.payload->is_object() ||
        change.payload->size() != static_cast<std::size_t>(table->columns.size())) {
        invalidPayload();
    }
    for (const QString& column : table->columns) {
        const auto value = change.payload->find(column.toStdString());
        if (value == change.payload->end() || !sync_rows::isColumnValue(*value)) {
            invalidPayload();
        }
    }
    // The entity id is built from these columns by keyOf(), so null or a number is refused before
    // the comparison below.
    for (const QString& column : table->keyColumns) {
        if (!change.payload->at(column.toStdString()).is_string()) {
            invalidPayload();
        }
    }
    // A record must describe the row it names: an entity id of one row with
    // the payload of another would overwrite that other row.
    if (sync_rows::keyOf(*table, *change.payload) != change.entityId) {
        invalidPayload();
    }
    // A key of several columns must split back into them.
    if (!sync_rows::keyValues(*table, change.entityId)) {
        throw FormatError(QStringLiteral("Invalid repayment link key"));
    }
    // The payload's key was matched with the entity id above, so testing the id also covers the
    // row that would be written.
    if (table->name == QLatin1String("settings") && !isSyncedSettingKey(change.entityId)) {
        throw FormatError(QStringLiteral("Local setting cannot be synchronized"));
    }
    // Only the sender's own records must carry a sequence. In a batch from device A, a record of
    // origin A with sequence 0 is refused, while one of origin B with sequence 0 passes.
    if (change.originDeviceId == deviceId && change.sequence == 0) {
        throw FormatError(QStringLiteral("Missing source sequence"));
    }
}

// Reports by throwing SyncRecordRefused with the table, the row's id and the column at fault; the
// first fault ends the check. A null `brought` leaves out the reference lookups and keeps the
// record rules.
void SyncEngine::checkRecord(const SyncChange& change, const std::set<std::pair<QString, QString>>* brought) const {
    // A delete keeps nothing of its payload, nor of its bundle.
    if (change.operation == QLatin1String("delete") || !change.payload || !change.payload->is_object()) return;
    // Shared by the record's own payload and each row of its bundle, so both meet the same rules
    // and a refusal names the row that is wrong rather than the entry around it.
    const auto checkRow = [&](const SyncedTable& table, const QString& id, const Json& row) {
        const auto refuse = [&](const QString& field) { throw SyncRecordRefused({table.name, id, field}); };
        if (const std::optional<QString> fault = recordRules_->faultOf(table, row, *statements_)) refuse(*fault);
        if (!brought) return;
        // A reference holds when the batch brings the row, when the origin's id has an alias here,
        // or when the ledger has the row. Null and other values that are not text are passed over.
        // The ledger is asked last, so ids found earlier cost no probe of the table.
        for (const SyncRecordRules::Reference& reference : recordRules_->references(table)) {
            const auto value = row.find(reference.column.toStdString());
            if (value == row.end() || !value->is_string()) continue;
            const QString named = fromStd(value->get<std::string>());
            if (brought->contains({reference.table, named}) || aliasOf(change.originDeviceId, reference.table, named)) {
                continue;
            }
            const std::string probe = "SELECT 1 FROM \"" + reference.table.toStdString() + "\" WHERE \"" +
                                      reference.targetColumn.toStdString() + "\" = ?";
            if (!statements_->exists(probe, named)) refuse(reference.column);
        }
    };
    checkRow(sync_rows::table(change.entityType), change.entityId, *change.payload);
    // An entry's bundle holds its children as the other device has them,
    // which become this ledger's rows when the entry settles a conflict or
    // its version is kept here: each is checked as a record of its own.
    // The bundle's shape (its three lists, their columns) is checked where
    // it is applied.
    if (change.entityType != QLatin1String("entries") || !change.bundle || !change.bundle->is_object()) return;
    forEachBundleRow(
        *change.bundle, [&](const sync_rows::BundleParent& parent, const SyncedTable& table, const Json& row) {
            // Built before the key columns are tested because every refusal below names the row by
            // it.
            const QString id = sync_rows::keyOf(table, row);
            const auto refuse = [&](const QString& field) { throw SyncRecordRefused({table.name, id, field}); };
            for (const QString& column : table.keyColumns) {
                if (!sync_rows::textOf(row, column.toLatin1().constData())) refuse(column);
            }
            // A missing parent id also differs from the entity id and is refused, so a bundle
            // cannot carry a child of another entry.
            if (sync_rows::textOf(row, parent.parentColumn) != change.entityId) {
                refuse(QString::fromLatin1(parent.parentColumn));
            }
            checkRow(table, id, row);
        });
}

// Runs inside applyBatch()'s transaction and reads the heads as the records before it left them.
// With head c1, a record c2 based on c1 applies and becomes the head, and c3 based on c2 then
// applies too. Had c2 become a conflict, the head would still be c1 and c3 would become one as
// well.
void SyncEngine::applyRecords(const QString& deviceId, const std::vector<SyncChange>& changes,
                              SyncApplyResult& result) {
    for (const SyncChange& change : changes) {
        // A change id already in the journal is passed over without counting, so a batch that is
        // sent again does not write its applied records a second time.
        if (statements_->exists("SELECT 1 FROM sync_changes WHERE change_id = ?", change.changeId)) {
            continue;
        }
        // A child of an entry in open conflict waits with it, even if its own base matches;
        // applying it would mix one side's children with the other side's entry. No local head is
        // stored for it.
        if (parentHasConflict(change)) {
            if (recordConflict(change, deviceId, std::nullopt)) {
                ++result.conflicts;
            }
            continue;
        }
        // Two ways to follow. The base equals the head, which includes both being absent for an
        // entity new to both sides; or the record settles a conflict that counted the local head,
        // as with head c7 and resolvedAgainst "c4|c7", whatever its base is.
        const std::optional<QString> local = head(change.entityType, change.entityId);
        const bool follows =
            local == change.baseChangeId || (local && splitIds(change.resolvedAgainst).contains(*local));
        if (!follows) {
            if (change.entityType == QLatin1String("settings")) {
                // The later write wins; a tie of times goes to the greater device id.
                QString localWrite;
                // Without a head, or when the head's record is not in the journal, localWrite
                // stays empty and the incoming write wins.
                if (local) {
                    auto row = sql::query(
                        database_, "SELECT created_at, origin_device_id FROM sync_changes WHERE change_id = ?", *local);
                    if (row.executeStep()) {
                        localWrite = sql::text(row, 0) + QLatin1Char('|') + sql::text(row, 1);
                    }
                }
                // Compares text, time first: "T1|b" beats "T1|a", and any "T2|..." beats both.
                // Times are therefore ordered as their strings sort.
                if (change.createdAt + QLatin1Char('|') + change.originDeviceId > localWrite) {
                    applyRow(change);
                    setHead(change.entityType, change.entityId, change.changeId);
                    ++result.applied;
                }
                // Journaled whether it won or lost, so the change id is known if it comes again; a
                // losing record leaves the row and the head alone.
                journal(change);
            } else if (recordConflict(change, deviceId, local)) {
                ++result.conflicts;
            }
            continue;
        }
        // Only a settling record replaces the entry's children. For any other entry the bundle is
        // left aside here and just the entry's own row is written.
        if (change.entityType == QLatin1String("entries") && change.resolvedAgainst && change.bundle) {
            applyResolvedEntryBundle(change);
        } else {
            applyRow(change);
        }
        // The head names a journal record by its change id, so both are written for the same
        // record and in the same transaction.
        journal(change);
        setHead(change.entityType, change.entityId, change.changeId);
        if (change.resolvedAgainst) {
            closeConflictsSettledBy(change);
        }
        ++result.applied;
    }
}

// The origin is part of the key, so the same remote id may stand for different local rows when it
// comes from different devices.
std::optional<QString> SyncEngine::aliasOf(const QString& origin, const QString& entityType,
                                           const QString& remoteId) const {
    return statements_->scalarText(
        "SELECT local_id FROM sync_aliases WHERE origin_device_id = ? AND entity_type = ? AND remote_id = ?", origin,
        entityType, remoteId);
}

// Writes or deletes the one row a record describes, with ids and paths translated for this device.
// Journal and heads are left to the caller, which lets applyResolvedEntryBundle() use it for child
// rows that have no record of their own.
void SyncEngine::applyRow(const SyncChange& change) {
    const SyncedTable& table = sync_rows::table(change.entityType);
    std::optional<QString> alias;
    std::optional<QString> headAtMap;
    {
        SQLite::Statement& row = statements_->get(
            "SELECT local_id, local_head_at_map FROM sync_aliases WHERE origin_device_id = ? AND entity_type = ?"
            " AND remote_id = ?");
        sql::bindAll(row, change.originDeviceId, change.entityType, change.entityId);
        if (row.executeStep()) {
            alias = sql::text(row, 0);
            headAtMap = sql::optionalText(row, 1);
        }
        // The statement stays prepared for the next record, so it is reset here to end its read
        // before the writes below.
        row.reset();
    }
    const QString localId = alias.value_or(change.entityId);
    const bool create = change.operation == QLatin1String("create");
    // An aliased row takes the peer's updates and deletions only while its local head is the one
    // noted at the mapping. Mapped at head h3 and edited here to h5, it makes the next update
    // throw, and the whole batch is undone. If there was no head then and there is none now, the
    // two are equal.
    if (alias && !create && head(change.entityType, localId) != headAtMap) {
        throw StateError(QStringLiteral("Mapped built-in entity was edited independently"));
    }
    if (create && !alias && isAliasedTable(table.name) && change.payload) {
        if (const std::optional<QString> systemKey = sync_rows::textOf(*change.payload, "system_key")) {
            // Both devices seeded this built-in row under ids of their own:
            // the peer's id stands for the local row from now on.
            const std::optional<QString> existing = sql::scalarText(
                database_, "SELECT id FROM " + table.name.toStdString() + " WHERE system_key = ?", *systemKey);
            // Say the peer creates wallet p1 with the system_key of local wallet l1: p1 becomes an
            // alias of l1, the payload is not written, and later rows naming p1 are stored with
            // l1. If the ids are equal, or no local row has that key, the record goes on to the
            // normal upsert.
            if (existing && *existing != change.entityId) {
                sql::exec(database_,
                          "INSERT INTO sync_aliases (origin_device_id, entity_type, remote_id, local_id,"
                          " local_head_at_map) VALUES (?, ?, ?, ?, ?)",
                          change.originDeviceId, change.entityType, change.entityId, *existing,
                          head(change.entityType, *existing));
                return;
            }
        }
    }
    // Split from the local id, so a deletion of an aliased row reaches the row this ledger holds.
    std::optional<QStringList> keys = sync_rows::keyValues(table, localId);
    if (!keys) {
        throw FormatError(QStringLiteral("Invalid repayment link key"));
    }
    // SQLite numbers parameters from 1, hence i + 1. Deleting a row that is not there changes
    // nothing and raises no error.
    if (change.operation == QLatin1String("delete")) {
        SQLite::Statement& statement = statements_->get(sync_rows::deleteByKey(table));
        for (qsizetype i = 0; i < keys->size(); ++i) {
            sql::bindValue(statement, static_cast<int>(i) + 1, keys->at(i));
        }
        statement.exec();
        statement.reset();
        return;
    }
    if (!change.payload) {
        throw FormatError(QStringLiteral("Invalid entity payload"));
    }
    // A copy, because the ids and the path below are rewritten for this device while the caller
    // journals the record as it was received.
    Json row = *change.payload;
    if (table.name == QLatin1String("entries")) {
        // On the wire the column holds an attachment descriptor, not a path. Text that does not
        // parse as one is refused; otherwise the path the attachment store gives for the
        // descriptor is stored. Null stays null.
        Json& path = row["attachment_path"];
        if (path.is_string()) {
            std::optional<SyncAttachmentDescriptor> descriptor;
            try {
                descriptor = SyncAttachmentDescriptor::parse(fromStd(path.get<std::string>()));
            } catch (const FormatError&) {
            }
            if (!descriptor) {
                throw FormatError(QStringLiteral("Remote attachment path is unsafe"));
            }
            path = toStd(attachments_.localPath(*descriptor));
        }
    }
    // Without this an aliased row would be inserted again under the peer's id instead of updating
    // the local one.
    if (isAliasedTable(table.name)) {
        row["id"] = toStd(localId);
    }
    // checkRecord() accepts a reference that is known only through an alias, so it must be turned
    // into the local id here, or the stored row would name an id this ledger lacks. Null and
    // unmapped ids stay as they are.
    for (const ForeignKey& key : syncForeignKeys(table.name)) {
        Json& value = row[key.column];
        if (value.is_string()) {
            if (auto mapped =
                    aliasOf(change.originDeviceId, QString::fromLatin1(key.table), fromStd(value.get<std::string>()))) {
                value = toStd(*mapped);
            }
        }
    }
    if (table.name == QLatin1String("settings")) {
        const char* named = settingReferenceTable(localId);
        Json& value = row["value"];
        if (named != nullptr && value.is_string()) {
            if (auto mapped =
                    aliasOf(change.originDeviceId, QString::fromLatin1(named), fromStd(value.get<std::string>()))) {
                value = toStd(*mapped);
            }
        }
    }
    // The parameters follow the registry's column order, so the loop goes over the table's columns
    // and not the row's members; a column the row lacks is bound as NULL.
    SQLite::Statement& statement = statements_->get(sync_rows::upsert(table));
    for (qsizetype i = 0; i < table.columns.size(); ++i) {
        const auto value = row.find(table.columns[i].toStdString());
        sync_rows::bind(statement, static_cast<int>(i) + 1, value == row.end() ? Json(nullptr) : *value);
    }
    statement.exec();
    statement.reset();
}

// Replaces an entry and all its children with the version a settling record carries. The shape of
// the whole bundle is checked before the first deletion, then the old children go, the entry is
// written, and the new children and the heads follow.
void SyncEngine::applyResolvedEntryBundle(const SyncChange& change) {
    if (change.entityType != QLatin1String("entries") || !change.bundle || !change.bundle->is_object()) {
        throw SyncRefused<FormatError>(SyncRefusal::ledgerRejected,
                                       QStringLiteral("Missing financial conflict snapshot"));
    }
    for (const sync_rows::BundleParent& parent : sync_rows::kBundleParents) {
        const SyncedTable& table = sync_rows::table(QString::fromLatin1(parent.table));
        const auto list = change.bundle->find(parent.table);
        // Each list must be present even when the entry has no such children: an empty list says
        // there are none, a missing one is refused.
        if (list == change.bundle->end() || !list->is_array() || list->size() > std::size_t(kMaximumBundleRows)) {
            invalidSnapshot();
        }
        for (const Json& row : *list) {
            if (!row.is_object() || sync_rows::textOf(row, parent.parentColumn) != change.entityId) {
                invalidSnapshot();
            }
            // Only unknown columns are refused. A known column may be missing and is filled with
            // null when the row is written.
            for (const auto& item : row.items()) {
                if (!table.columns.contains(fromStd(item.key()))) {
                    invalidSnapshot();
                }
            }
        }
    }
    // Has to be read before the deletions: children the new version no longer has are known only
    // from here, and setBundleHeads() needs them next to the new ones.
    const Json before = entryBundle(change.entityId);
    // Repayment links name loans through loan_id, so they are deleted ahead of them. The inner
    // loop finds the column that ties each table to the entry.
    for (const char* name : {"loan_repayment_links", "postings", "loans"}) {
        for (const sync_rows::BundleParent& parent : sync_rows::kBundleParents) {
            if (std::string(parent.table) == name) {
                const SyncedTable& table = sync_rows::table(QString::fromLatin1(parent.table));
                sql::exec(database_, sync_rows::deleteWhere(table, QString::fromLatin1(parent.parentColumn)),
                          change.entityId);
            }
        }
    }
    // The entry goes first because each child names it in its parent column.
    applyRow(change);
    for (const sync_rows::BundleParent& parent : sync_rows::kBundleParents) {
        const SyncedTable& table = sync_rows::table(QString::fromLatin1(parent.table));
        for (const Json& stored : change.bundle->at(parent.table)) {
            Json row = Json::object();
            for (const QString& column : table.columns) {
                const auto value = stored.find(column.toStdString());
                row[column.toStdString()] = value == stored.end() ? Json(nullptr) : *value;
            }
            SyncChange child;
            child.changeId = change.changeId;
            child.entityType = table.name;
            child.entityId = sync_rows::keyOf(table, row);
            child.operation = QStringLiteral("create");
            child.payload = std::move(row);
            child.originDeviceId = change.originDeviceId;
            child.createdAt = change.createdAt;
            applyRow(child);
        }
    }
    setBundleHeads(before, *change.bundle, change.changeId);
}

// Sees conflicts recorded earlier in the same batch too, since it reads inside that transaction.
// Only open ones count, and entity types other than these three are never held back.
bool SyncEngine::parentHasConflict(const SyncChange& change) const {
    const char* column = nullptr;
    if (change.entityType == QLatin1String("postings") || change.entityType == QLatin1String("loan_repayment_links")) {
        column = "entry_id";
    } else if (change.entityType == QLatin1String("loans")) {
        column = "principal_entry_id";
    }
    if (column == nullptr || !change.payload) {
        return false;
    }
    const std::optional<QString> entryId = sync_rows::textOf(*change.payload, column);
    return entryId && statements_->exists(
                          "SELECT 1 FROM sync_conflicts WHERE entity_type = 'entries' AND entity_id = ?"
                          " AND resolved_at IS NULL",
                          *entryId);
}

// True only when a row was inserted. The change id is the conflict's id, so a record that arrives
// again is ignored and not counted twice.
bool SyncEngine::recordConflict(const SyncChange& change, const QString& peerDeviceId,
                                const std::optional<QString>& localHead) {
    std::optional<QString> local;
    // Stored as {"head":"c7"} for local head c7, and as NULL when none is given.
    if (localHead) {
        Json object = Json::object();
        object["head"] = toStd(*localHead);
        local = jsonText(object);
    }
    return sql::exec(database_,
                     "INSERT OR IGNORE INTO sync_conflicts (id, peer_device_id, entity_type, entity_id,"
                     " incoming_change_json, local_change_json, detected_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
                     change.changeId, peerDeviceId, change.entityType, change.entityId, jsonText(change.toJson()),
                     local, now()) == 1;
}

// Closes the open conflicts on the entity itself and, when the record has a group, those whose
// stored incoming record belongs to it: settling an entry of group g1 also closes the conflicts of
// its postings in g1. The group id is bound twice, first for the null test, so a record without a
// group closes only its own entity's.
void SyncEngine::closeConflictsSettledBy(const SyncChange& change) {
    sql::exec(database_,
              "UPDATE sync_conflicts SET resolved_at = ?, resolution = 'peer' WHERE resolved_at IS NULL"
              " AND ((entity_type = ? AND entity_id = ?)"
              " OR (? IS NOT NULL AND json_extract(incoming_change_json, '$.group_id') = ?))",
              now(), change.entityType, change.entityId, change.groupId, change.groupId);
}

}  // namespace fenmor
