#pragma once
// Device sync's statements on one connection: this device's identity, the
// trusted peers (through the peer store), the outgoing feed of the journal,
// the incoming batch, the conflicts between the two, the figures the status
// and diagnostics pages show, and the two maintenance steps.
//
// An engine is bound to the connection it is given and used on that
// connection's thread only, every call synchronous: the UI thread's engine is
// the one SyncService holds over the UI connection, the sync worker's is over
// the worker's connection (sync_engine_worker.h). The const calls only read,
// and are all the UI thread may ask of its engine, which it holds as const
// (SyncService::engine()); the others write, or read the whole ledger (the
// integrity check), and run on the worker's. What needs the ledger
// around the connection (its integrity check, a recovery point, the change
// signal) comes in as hooks. Rows travel as ordered JSON objects whose
// members follow the registry's column order (syncTableColumns); table and
// column names in SQL text only ever come from that registry, while received
// entity types, ids and values are bound.

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "core/clock.h"
#include "core/json.h"
#include "database/sync_peer_store.h"
#include "records/maintenance_results.h"
#include "sync/sync_attachment_store.h"
#include "sync/sync_change.h"

namespace fenmor {

class AppDatabase;
class SyncRecordRules;
struct SyncedTable;
namespace sync_rows {
class StatementSet;
}

struct SyncApplyResult {
    int applied = 0;    // records applied, winning settings records included
    int conflicts = 0;  // conflicts newly recorded
};

// What the hub answers a "/sync" request with, read after its batch was
// applied: the page after the device's cursor and the latest sequence.
struct SyncExchangeResult {
    SyncApplyResult applied;
    std::vector<SyncChange> page;
    qint64 latestSequence = 0;
};

// What the two maintenance steps of the diagnostics page changed.
struct SyncRepairResult {
    int rebuiltHeads = 0;
    int repairedCursors = 0;
};

// What the engine needs of the ledger around its connection.
struct SyncLedgerHooks {
    // The integrity check of the engine's own connection, so that inside its
    // transaction it sees the transaction's rows.
    std::function<IntegrityReport()> checkIntegrity;
    // A recovery point of the ledger before a risky step.
    std::function<void()> createRecoveryPoint;
    // Raises the repository's change signal after a commit that changed rows.
    std::function<void()> notifyChange;
};

// An open conflict as the conflict page lists it.
struct SyncConflict {
    QString id;  // the incoming record's change id
    QString peerDeviceId;
    QString entityType;
    QString entityId;
    QString incomingChangeJson;
    std::optional<QString> localChangeJson;
    QString detectedAt;
    std::optional<QString> resolvedAt;
    std::optional<QString> resolution;
    std::optional<QString> peerName;        // none when the peer row is gone
    std::optional<QString> localChangedAt;  // created_at of the record the current head names
    std::optional<QString> localChangeId;   // the entity's current head
};

class SyncEngine {
public:
    static constexpr int kMaximumPageSize = 200;
    static constexpr int kMaximumGroupRows = 1000;
    static constexpr int kMaximumBatchSize = 1000;
    static constexpr int kMaximumBundleRows = 1000;
    static constexpr int kMaximumDeviceNameLength = 80;

    // Over `database`, which must outlive the engine, with the hooks given.
    SyncEngine(AppDatabase& database, SyncLedgerHooks hooks, const Clock& clock = SystemClock::instance());

    ~SyncEngine();
    SyncEngine(const SyncEngine&) = delete;
    SyncEngine& operator=(const SyncEngine&) = delete;

    // Keeps the statements a call prepares for the next call instead of
    // finalizing them when it returns. Only for an engine that alone uses its
    // connection and is destroyed before it (the sync worker's).
    void keepStatementsPrepared() { keepStatements_ = true; }

    SyncAttachmentStore& attachments() { return attachments_; }
    AppDatabase& database() { return database_; }
    // The integrity check of this engine's connection (inside a transaction
    // it sees that transaction's rows): a read of the whole ledger.
    IntegrityReport checkIntegrity() { return hooks_.checkIntegrity(); }
    // A recovery point of the ledger (a backup with a connection of its own).
    void createRecoveryPoint() { hooks_.createRecoveryPoint(); }
    const Clock& clock() const { return clock_; }
    // The peer store over this engine's connection; only its reads through
    // a const engine.
    SyncPeerStore peers() { return SyncPeerStore(database_); }
    SyncPeerReader peers() const { return SyncPeerReader(database_); }

    // ---- identity and peers ------------------------------------------------

    // StateError when the sync_local row is missing.
    QString deviceId() const;
    QString deviceName() const;
    // Trimmed; FormatError "Invalid device name" unless 1 to 80 characters remain.
    void setDeviceName(const QString& name);
    // The name as setDeviceName() stores it, or its FormatError.
    static QString checkedDeviceName(const QString& name);
    // "Fenmor Desktop (" + host name + ")", the host name shortened so that
    // the whole name fits the 80 characters setDeviceName() accepts.
    static QString defaultDeviceName(const QString& hostName);

    // A new peer row, or a known one renamed, un-revoked and its endpoint
    // cleared (cursors, counters and times kept).
    void markTrusted(const QString& deviceId, const QString& deviceName, const QString& platform);
    void revoke(const QString& deviceId);

    // Journals as "create" every current ledger row (synced settings only)
    // that has no head, each entry followed by its children; one transaction.
    void seedUntrackedCurrentRows();

    // ---- outgoing feed ------------------------------------------------------

    // The highest journal sequence (superseded rows count), 0 when empty.
    qint64 latestSequence() const;
    // The highest sequence of this device's own records, 0 without one.
    qint64 latestOwnSequence() const;
    // The live (not superseded) records after `cursor`, and those of them
    // that are entries carrying an attachment.
    qint64 liveChangesAfter(qint64 cursor) const;
    int pendingAttachmentsAfter(qint64 cursor) const;
    // The live deletion records.
    int tombstoneCount() const;
    // The records after `since` that were not superseded, at most `limit` plus
    // the rest of the last record's financial group. FormatError "Invalid sync
    // cursor or page size"; StateError "One financial sync group is too large".
    std::vector<SyncChange> changesAfter(qint64 since, int limit) const;
    // The page the hub sends: changesAfter(since, 200) with each entry record
    // carrying its bundle and attachment descriptors in place of local paths.
    std::vector<SyncChange> preparedChangesAfter(qint64 since);

    // The entry's current child rows.
    Json entryBundle(const QString& entryId) const;
    // The entry's child rows as they stood when `record` was its latest change.
    Json entryBundleAt(const SyncChange& record) const;

    // ---- incoming batch -----------------------------------------------------

    // Validates every record, then applies them in one transaction with
    // capture off, recording conflicts; the ledger must pass the integrity
    // check before the commit, else nothing of the batch stays. Raises the
    // repository's change signal after the commit when anything was applied
    // or recorded.
    SyncApplyResult applyBatch(const QString& deviceId, const std::vector<SyncChange>& changes);

    // ---- conflicts ------------------------------------------------------------

    // The open conflicts, newest detected first.
    std::vector<SyncConflict> conflicts() const;
    int unresolvedConflictCount() const;
    // The id of the newest open conflict (by detection time, then id).
    std::optional<QString> newestOpenConflictId() const;
    // This device's current row of the conflicting record, or none (a table
    // outside the sync registry, an id that does not fit its key, no row, or a
    // failed read).
    std::optional<Json> currentRowOf(const SyncConflict& conflict) const;
    // The merged entry row when the conflict qualifies for keeping one side's
    // notes and the other side's tags; none otherwise.
    std::optional<Json> safeEntryMerge(const QString& conflictId) const;
    // Settles the conflict and the open conflicts of its group from the same
    // peer; returns the journaled resolution record.
    SyncChange resolveConflict(const QString& conflictId, bool keepRemote, bool mergeMetadata = false);
    SyncChange resolveKeepLocal(const QString& conflictId) { return resolveConflict(conflictId, false); }
    SyncChange resolveKeepRemote(const QString& conflictId) { return resolveConflict(conflictId, true); }
    SyncChange resolveSafeEntryMerge(const QString& conflictId) { return resolveConflict(conflictId, false, true); }

    // ---- maintenance --------------------------------------------------------
    // Each in one transaction that checks the whole ledger's integrity.

    // Puts the outgoing cursors back into [0, latest sequence].
    SyncRepairResult repairOutgoingCursors();
    // Points every entity's head at its latest live record again.
    SyncRepairResult rebuildEntityHeads();

private:
    QString now() const;
    std::optional<QString> head(const QString& entityType, const QString& entityId) const;
    void setHead(const QString& entityType, const QString& entityId, const QString& changeId);
    void setBundleHeads(const Json& before, const Json& after, const QString& changeId);
    void journal(const SyncChange& change);
    std::optional<Json> localRow(const SyncedTable& table, const QString& entityId) const;

    void requireTrusted(const QString& deviceId) const;
    void validate(const SyncChange& change, const QString& deviceId) const;
    // Refuses, by name, a record the ledger's schema would not keep, or an
    // entry record whose bundle holds such a row (named as that row, which
    // must also name the entry); with `brought`, references must also name a
    // row of the ledger or one `brought` by its batch (without, the check of
    // the whole ledger after the write finds a broken one).
    void checkRecord(const SyncChange& change, const std::set<std::pair<QString, QString>>* brought) const;
    void applyRecords(const QString& deviceId, const std::vector<SyncChange>& changes, SyncApplyResult& result);
    void applyRow(const SyncChange& change);
    void applyResolvedEntryBundle(const SyncChange& change);
    std::optional<QString> aliasOf(const QString& origin, const QString& entityType, const QString& remoteId) const;
    bool parentHasConflict(const SyncChange& change) const;
    bool recordConflict(const SyncChange& change, const QString& peerDeviceId, const std::optional<QString>& localHead);
    void closeConflictsSettledBy(const SyncChange& change);
    // The steps of resolveConflict.
    SyncChange resolutionRecord(const SyncChange& target, const QStringList& settled,
                                const std::optional<QString>& localHead, const std::optional<Json>& localPayload,
                                const std::optional<Json>& merged, bool keepRemote, const QString& device,
                                const QString& time) const;
    void supersedeLocalChanges(const SyncChange& target, const QString& device);
    void applyResolution(const SyncChange& resolution, const SyncChange& target, bool keepRemote,
                         const std::optional<Json>& merged, const QString& time);
    SyncChange journalResolution(const SyncChange& resolution, const SyncedTable& table, const QString& device);

    // Keeps the statements of one public call prepared until it returns.
    class StatementScope {
    public:
        explicit StatementScope(const SyncEngine& engine);
        ~StatementScope();
        StatementScope(const StatementScope&) = delete;
        StatementScope& operator=(const StatementScope&) = delete;

    private:
        const SyncEngine& engine_;
    };

    AppDatabase& database_;
    SyncLedgerHooks hooks_;
    const Clock& clock_;
    SyncAttachmentStore attachments_;
    std::set<QString> busy_;
    std::unique_ptr<sync_rows::StatementSet> statements_;
    std::unique_ptr<SyncRecordRules> recordRules_;
    mutable int statementUsers_ = 0;
    bool keepStatements_ = false;
};

}  // namespace fenmor
