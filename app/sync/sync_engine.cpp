/*
 * Keeps this device's sync identity, its paired peers, and the two tables sync rests on: the
 * journal `sync_changes` and `sync_entity_heads`, which names for each record the change it now
 * stands at. A local row without a head is seeded by journalling a "create" and then pointing the
 * head at it. The two repair methods work in a transaction and check the ledger's integrity before
 * they let it finish. The head and journal helpers share one set of prepared statements, which a
 * StatementScope releases when its outermost user ends.
 */
#include "sync/sync_engine.h"

#include <QUuid>

#include "core/errors.h"
#include "core/errors/sync_refused.h"
#include "database/app_database.h"
#include "database/sql.h"
#include "database/sync_peer_store.h"
#include "database/sync_schema.h"
#include "sync/sync_record_rules.h"
#include "sync/sync_rows.h"

namespace fenmor {
namespace {

const QString kDefaultNamePrefix = QStringLiteral("Fenmor Desktop");

}  // namespace

SyncEngine::SyncEngine(AppDatabase& database, SyncLedgerHooks hooks, const Clock& clock)
    : database_(database),
      hooks_(std::move(hooks)),
      clock_(clock),
      attachments_(database, clock),
      statements_(std::make_unique<sync_rows::StatementSet>(database)),
      recordRules_(std::make_unique<SyncRecordRules>(database)) {}

// Defined here because a unique_ptr can delete only a complete type, and this file includes the
// headers for the statement set and the record rules.
SyncEngine::~SyncEngine() = default;

// Scopes may nest; the counter on the engine tells the outermost one from the rest.
SyncEngine::StatementScope::StatementScope(const SyncEngine& engine) : engine_(engine) { ++engine_.statementUsers_; }

// With two nested scopes the inner end takes the count from 2 to 1 and does nothing; the outer one
// reaches 0 and acts. The statements are then either reset and kept for the next use or dropped,
// as keepStatements_ says.
SyncEngine::StatementScope::~StatementScope() {
    if (--engine_.statementUsers_ == 0) {
        if (engine_.keepStatements_) {
            engine_.statements_->resetAll();
        } else {
            engine_.statements_->clear();
        }
    }
}

// ---- identity and peers ----------------------------------------------------

QString SyncEngine::deviceId() const {
    const std::optional<QString> id = peers().localDeviceId();
    if (!id) {
        throw StateError(QStringLiteral("Sync device is not set up"));
    }
    return *id;
}

QString SyncEngine::deviceName() const {
    const std::optional<QString> name = peers().localDeviceName();
    if (!name) {
        throw StateError(QStringLiteral("Sync device is not set up"));
    }
    return *name;
}

// Trims before measuring, so surrounding spaces don't count towards the limit, and returns the
// trimmed text, which is what should be stored. The length is in UTF-16 units.
QString SyncEngine::checkedDeviceName(const QString& name) {
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty() || trimmed.size() > kMaximumDeviceNameLength) {
        throw FormatError(QStringLiteral("Invalid device name"));
    }
    return trimmed;
}

void SyncEngine::setDeviceName(const QString& name) {
    if (!peers().setLocalDeviceName(checkedDeviceName(name))) {
        throw StateError(QStringLiteral("Sync device is not set up"));
    }
}

QString SyncEngine::defaultDeviceName(const QString& hostName) {
    // A host name may be far longer than a device name may be; the name
    // stays recognisable with the host name's beginning.
    const QString host = hostName.trimmed();
    if (host.isEmpty()) {
        return kDefaultNamePrefix;
    }
    // The prefix, " (", the cut host name and ")" together come to at most
    // kMaximumDeviceNameLength. The second trim below is for a cut that falls just after a space.
    // "studio" gives "Fenmor Desktop (studio)".
    const qsizetype room = kMaximumDeviceNameLength - kDefaultNamePrefix.size() - 3;  // " (" and ")"
    return kDefaultNamePrefix + QStringLiteral(" (") + host.left(room).trimmed() + QLatin1Char(')');
}

void SyncEngine::markTrusted(const QString& deviceId, const QString& deviceName, const QString& platform) {
    peers().addOrRenew(deviceId, deviceName, platform, now());
}

void SyncEngine::revoke(const QString& deviceId) { peers().revoke(deviceId, now()); }

// ---- re-seeding --------------------------------------------------------------

void SyncEngine::seedUntrackedCurrentRows() {
    // Held over the whole run, so the statements behind head(), journal() and setHead() are not
    // released between rows.
    const StatementScope statements(*this);
    // Read before the transaction starts: a device that is not set up throws here, with nothing
    // written.
    const QString device = deviceId();
    database_.transaction([&] {
        const auto seed = [&](const SyncedTable& table, const Json& row, const std::optional<QString>& group) {
            const QString key = sync_rows::keyOf(table, row);
            // Settings that are not synced stay on this device and get neither a change nor a
            // head.
            if (table.name == QLatin1String("settings") && !isSyncedSettingKey(key)) {
                return;
            }
            // A row that has a head is already tracked, so a second run adds nothing for it.
            if (head(table.name, key)) {
                return;
            }
            // baseChangeId stays none, because this is the first change known for the record.
            SyncChange change;
            change.changeId = QUuid::createUuid().toString(QUuid::WithoutBraces);
            change.entityType = table.name;
            change.entityId = key;
            change.operation = QStringLiteral("create");
            change.payload = row;
            change.originDeviceId = device;
            change.createdAt = now();
            change.groupId = group;
            // Journal first, then head, within one transaction, so a finished seeding leaves no
            // head that names an absent change.
            journal(change);
            setHead(table.name, key, change.changeId);
        };
        // `order` is pasted into the SQL as it stands, so pass only fixed text such as "rowid".
        const auto seedAll = [&](const char* name, const char* order) {
            const SyncedTable& table = sync_rows::table(QString::fromLatin1(name));
            auto rows = sql::query(database_, "SELECT " + table.columns.join(QStringLiteral(", ")).toStdString() +
                                                  " FROM " + table.name.toStdString() + " ORDER BY " + order);
            while (rows.executeStep()) {
                seed(table, sync_rows::read(rows, table), std::nullopt);
            }
        };
        // The order of these calls is the order of the journal: wallets, owners and categories
        // come before the entries, and each entry comes directly before its own child rows.
        seedAll("wallets", "rowid");
        seedAll("owners", "rowid");
        seedAll("categories", "rowid");
        {
            const SyncedTable& entries = sync_rows::table(QStringLiteral("entries"));
            auto rows = sql::query(database_, "SELECT " + entries.columns.join(QStringLiteral(", ")).toStdString() +
                                                  " FROM entries ORDER BY created_at, id");
            while (rows.executeStep()) {
                const Json entry = sync_rows::read(rows, entries);
                const QString entryId = sync_rows::keyOf(entries, entry);
                // The entry and its children all carry the entry's id as their group, so they can
                // be recognised as belonging together. Rows seeded through seedAll have no group.
                seed(entries, entry, entryId);
                for (const sync_rows::BundleParent& parent : sync_rows::kBundleParents) {
                    const SyncedTable& child = sync_rows::table(QString::fromLatin1(parent.table));
                    auto children = sql::query(
                        database_,
                        sync_rows::selectWhere(child, QString::fromLatin1(parent.parentColumn)) + " ORDER BY rowid",
                        entryId);
                    while (children.executeStep()) {
                        seed(child, sync_rows::read(children, child), entryId);
                    }
                }
            }
        }
        seedAll("recurring_templates", "rowid");
        seedAll("budgets", "rowid");
        seedAll("settings", "rowid");
    });
}

// ---- maintenance ---------------------------------------------------------------

SyncRepairResult SyncEngine::repairOutgoingCursors() {
    return database_.transaction([&] {
        SyncRepairResult moved;
        // Cursors are limited by the journal's latest sequence, read inside the same transaction.
        // The integrity check follows before the transaction ends, and a failure leaves it by an
        // exception instead of a result.
        moved.repairedCursors = peers().clampOutgoingCursors(latestSequence());
        if (!checkIntegrity().isHealthy()) {
            throw SyncRefused<StateError>(SyncRefusal::ledgerRejected,
                                          QStringLiteral("Financial integrity check failed after repair"));
        }
        return moved;
    });
}

SyncRepairResult SyncEngine::rebuildEntityHeads() {
    return database_.transaction([&] {
        // Checked before anything is deleted, since the heads are rebuilt from the journal alone,
        // and checked again once the new heads are in place.
        if (!checkIntegrity().isHealthy()) {
            throw SyncRefused<StateError>(SyncRefusal::ledgerRejected,
                                          QStringLiteral("Financial integrity must be repaired first"));
        }
        sql::exec(database_, "DELETE FROM sync_entity_heads");
        // Takes for each record its latest change that is not superseded. With changes at
        // sequences 4, 7 and 9, of which 9 is superseded, the head becomes the change at 7. A
        // record whose changes are all superseded ends up without a head.
        sql::exec(database_,
                  "INSERT INTO sync_entity_heads (entity_type, entity_id, change_id) "
                  "SELECT c.entity_type, c.entity_id, c.change_id FROM sync_changes c "
                  "WHERE c.superseded = 0 AND c.sequence = (SELECT MAX(d.sequence) FROM sync_changes d "
                  "WHERE d.entity_type = c.entity_type AND d.entity_id = c.entity_id AND d.superseded = 0)");
        SyncRepairResult rebuilt;
        rebuilt.rebuiltHeads = int(sql::scalarInt(database_, "SELECT COUNT(*) FROM sync_entity_heads").value_or(0));
        if (!checkIntegrity().isHealthy()) {
            throw SyncRefused<StateError>(SyncRefusal::ledgerRejected,
                                          QStringLiteral("Financial integrity check failed after rebuild"));
        }
        return rebuilt;
    });
}

// ---- shared bookkeeping ------------------------------------------------------

QString SyncEngine::now() const { return clock_.now().toIsoText(); }

// None means the record has no head, which seeding takes as not yet tracked.
std::optional<QString> SyncEngine::head(const QString& entityType, const QString& entityId) const {
    return statements_->scalarText("SELECT change_id FROM sync_entity_heads WHERE entity_type = ? AND entity_id = ?",
                                   entityType, entityId);
}

// Inserts the first head or moves the existing one, so a record keeps a single row. The earlier
// change id is overwritten; read it with head() first if it is needed.
void SyncEngine::setHead(const QString& entityType, const QString& entityId, const QString& changeId) {
    statements_->exec(
        "INSERT INTO sync_entity_heads (entity_type, entity_id, change_id) VALUES (?, ?, ?)"
        " ON CONFLICT (entity_type, entity_id) DO UPDATE SET change_id = excluded.change_id",
        entityType, entityId, changeId);
}

// Moves the head of each child row in either version of an entry's bundle to the one change that
// carried them. Rows found only in `before` count too, as that change removed them: with loans A
// and B before and B and C after, the heads of A, B and C all move.
void SyncEngine::setBundleHeads(const Json& before, const Json& after, const QString& changeId) {
    for (const sync_rows::BundleParent& parent : sync_rows::kBundleParents) {
        const SyncedTable& table = sync_rows::table(QString::fromLatin1(parent.table));
        QStringList keys;
        for (const Json* bundle : {&before, &after}) {
            const auto rows = bundle->find(parent.table);
            // A list that is missing from one side is skipped, so a bundle may leave out a table
            // it has no rows for.
            if (rows == bundle->end() || !rows->is_array()) {
                continue;
            }
            for (const Json& row : *rows) {
                const QString key = sync_rows::keyOf(table, row);
                // A row present in both versions is listed once, which saves writing its head
                // twice.
                if (!keys.contains(key)) {
                    keys << key;
                }
            }
        }
        for (const QString& key : keys) {
            setHead(table.name, key, changeId);
        }
    }
}

// The sequence is not given, so the database assigns it. A missing payload or bundle is stored as
// NULL, not as the JSON text null, which SyncChange::fromRow() would refuse.
void SyncEngine::journal(const SyncChange& change) {
    statements_->exec(
        "INSERT INTO sync_changes (change_id, entity_type, entity_id, operation, base_change_id, payload_json,"
        " origin_device_id, created_at, resolved_against, group_id, bundle_json)"
        " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        change.changeId, change.entityType, change.entityId, change.operation, change.baseChangeId,
        change.payload ? std::optional<QString>(jsonText(*change.payload)) : std::nullopt, change.originDeviceId,
        change.createdAt, change.resolvedAgainst, change.groupId,
        change.bundle ? std::optional<QString>(jsonText(*change.bundle)) : std::nullopt);
}

std::optional<Json> SyncEngine::localRow(const SyncedTable& table, const QString& entityId) const {
    return sync_rows::currentRow(database_, table, entityId);
}

}  // namespace fenmor
