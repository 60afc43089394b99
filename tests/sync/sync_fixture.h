#pragma once
// Two ledgers in one process acting as two paired devices. Pages travel
// through the engines' own calls and the wire form (toJson, fromJson), files
// through the attachment store's chunks, as the hub would carry them.

#include <QDir>
#include <QFile>
#include <QSemaphore>
#include <QStringList>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "core/clock.h"
#include "core/json.h"
#include "database/app_database.h"
#include "database/sql.h"
#include "database/sync_schema.h"
#include "repositories/finance_repository.h"
#include "services/attachment_service.h"
#include "support/entries_fixture.h"
#include "support/test_support.h"
#include "sync/sync_engine.h"
#include "sync/sync_engine_worker.h"
#include "sync/sync_service.h"

namespace fenmor::testing {

// What an engine over the repository's own connection needs of the ledger,
// on that connection's thread: the repository's integrity check and recovery
// point, and its change signal raised at once (the sync worker posts it).
inline SyncLedgerHooks repositoryHooksOf(FinanceRepository& repository) {
    return SyncLedgerHooks{[&repository] { return repository.checkIntegrity(); },
                           [&repository] { repository.createSyncRecoveryPoint(); },
                           [&repository] { repository.notifyExternalChange(); }};
}

struct SyncDevice {
    explicit SyncDevice(const char* start) : clock(utc(start)) {
        repository = std::make_unique<FinanceRepository>(AppDatabase::open(folder.path(), clock), clock);
        repository->initialize();
        sync = std::make_unique<SyncService>(repository->database(), *repository, clock);
        engine = std::make_unique<SyncEngine>(repository->database(), repositoryHooksOf(*repository), clock);
        id = engine->deviceId();
        cash = *repository->setting(settings_keys::defaultWallet);
    }

    AppDatabase& db() { return repository->database(); }
    qint64 count(const char* table) {
        return sql::scalarInt(db(), std::string("SELECT COUNT(*) FROM ") + table).value_or(-1);
    }
    std::optional<QString> head(const QString& type, const QString& id) {
        return sql::scalarText(db(), "SELECT change_id FROM sync_entity_heads WHERE entity_type = ? AND entity_id = ?",
                               type, id);
    }
    QString category(const char* systemKey) { return seededCategory(*repository, QString::fromLatin1(systemKey)); }

    EntryDraft expense(qint64 amount, const QString& wallet, const QString& notes = {}) {
        EntryDraft d;
        d.kind = EntryKind::expense;
        d.amount = amount;
        d.walletId = wallet;
        d.categoryId = category("category.food");
        d.notes = notes;
        return d;
    }

    // Every synced row, in a form two converged devices share: rows sorted,
    // the ids of built-in wallets and categories (which differ per device)
    // written as their system keys.
    QString fingerprint() {
        QMap<QString, QString> builtIn;
        for (const char* table : {"wallets", "categories"}) {
            auto rows =
                sql::query(db(), std::string("SELECT id, system_key FROM ") + table + " WHERE system_key IS NOT NULL");
            while (rows.executeStep()) {
                builtIn.insert(sql::text(rows, 0), QStringLiteral("sys:") + sql::text(rows, 1));
            }
        }
        QStringList lines;
        for (const SyncedTable& table : syncedTableColumns()) {
            auto rows = sql::query(db(), "SELECT " + table.columns.join(QStringLiteral(", ")).toStdString() + " FROM " +
                                             table.name.toStdString());
            while (rows.executeStep()) {
                QString line = table.name;
                if (table.name == QLatin1String("settings") && !isSyncedSettingKey(sql::text(rows, 0))) {
                    continue;
                }
                for (int i = 0; i < table.columns.size(); ++i) {
                    const auto& column = rows.getColumn(i);
                    QString value = column.isNull() ? QStringLiteral("<null>") : sql::text(column);
                    if (table.columns[i] == QLatin1String("attachment_path") && !column.isNull()) {
                        QFile file(value);
                        value = file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll().toHex())
                                                               : QStringLiteral("<missing>");
                    }
                    line += QLatin1Char(' ') + builtIn.value(value, value);
                }
                lines << line;
            }
        }
        lines.sort();
        return lines.join(QLatin1Char('\n'));
    }

    // The ledger and sync tables as they stand, ids and all: the same
    // before and after a call means the call changed nothing.
    QString fullState() {
        QStringList lines;
        QStringList tables;
        for (const SyncedTable& table : syncedTableColumns()) tables << table.name;
        tables << QStringLiteral("sync_changes") << QStringLiteral("sync_entity_heads")
               << QStringLiteral("sync_conflicts") << QStringLiteral("sync_aliases");
        for (const QString& table : tables) {
            auto rows = sql::query(db(), "SELECT * FROM " + table.toStdString() + " ORDER BY 1, 2");
            while (rows.executeStep()) {
                QString line = table;
                for (int i = 0; i < rows.getColumnCount(); ++i) {
                    line += QLatin1Char(' ') + (rows.isColumnNull(i) ? QStringLiteral("<null>") : sql::text(rows, i));
                }
                lines << line;
            }
        }
        return lines.join(QLatin1Char('\n'));
    }

    TempFolder folder;
    FixedClock clock;
    std::unique_ptr<FinanceRepository> repository;
    // The UI thread's sync service, and an engine of the tests' own over the
    // same connection: they call its writes at once, where the application
    // asks them of the sync worker, to see each one's effect as it returns.
    std::unique_ptr<SyncService> sync;
    std::unique_ptr<SyncEngine> engine;
    QString id;
    QString cash;
    // How far this device has read each peer's journal.
    std::map<QString, qint64> cursors;
};

// The records through their wire form, as a sealed message would carry them.
inline std::vector<SyncChange> overTheWire(const std::vector<SyncChange>& page) {
    Json array = Json::array();
    for (const SyncChange& change : page) array.push_back(change.toJson());
    const Json received = Json::parse(array.dump());
    std::vector<SyncChange> result;
    for (const Json& object : received) result.push_back(SyncChange::fromJson(object));
    return result;
}

// What a test says of a record in a device's journal; the rest of the record
// (its base, group and bundle) is none until the test sets it.
struct SyncRecordFields {
    const char* table;
    QString id;
    QString origin;  // the device that made it
    std::optional<Json> payload{};
    const char* operation = "create";
    qint64 sequence = 1;
    QString changeId{};  // "c-" and the row's id when empty
};

// A record as a device's feed sends it, made at 10:00 UTC on 15 March 2024.
inline SyncChange syncRecord(const SyncRecordFields& fields) {
    SyncChange change;
    change.sequence = fields.sequence;
    change.changeId = fields.changeId.isEmpty() ? QStringLiteral("c-") + fields.id : fields.changeId;
    change.entityType = QString::fromLatin1(fields.table);
    change.entityId = fields.id;
    change.operation = QString::fromLatin1(fields.operation);
    change.payload = fields.payload;
    change.originDeviceId = fields.origin;
    change.createdAt = QStringLiteral("2024-03-15T10:00:00.000Z");
    return change;
}

// Copies every attachment that the page names and `to` lacks, chunk by chunk.
inline void carryAttachments(SyncDevice& from, SyncDevice& to, const std::vector<SyncChange>& page) {
    for (const SyncChange& change : page) {
        if (change.entityType != QLatin1String("entries") || !change.payload) continue;
        const auto path = change.payload->find("attachment_path");
        if (path == change.payload->end() || !path->is_string()) continue;
        const auto descriptor = SyncAttachmentDescriptor::parse(fromStd(path->get<std::string>()));
        ASSERT_TRUE(descriptor.has_value());
        if (to.engine->attachments().has(*descriptor)) continue;
        qint64 offset = 0;
        do {
            const QByteArray chunk = from.engine->attachments().readChunk(*descriptor, offset);
            to.engine->attachments().writeChunk(*descriptor, offset, chunk, offset + chunk.size() == descriptor->size);
            offset += chunk.size();
        } while (offset < descriptor->size);
    }
}

// Sends `from`'s journal after `to`'s cursor, page by page, into `to`;
// returns the summed results.
inline SyncApplyResult pull(SyncDevice& from, SyncDevice& to) {
    SyncApplyResult total;
    qint64& cursor = to.cursors[from.id];
    for (;;) {
        const std::vector<SyncChange> page = overTheWire(from.engine->preparedChangesAfter(cursor));
        if (page.empty()) break;
        carryAttachments(from, to, page);
        const SyncApplyResult result = to.engine->applyBatch(from.id, page);
        total.applied += result.applied;
        total.conflicts += result.conflicts;
        cursor = page.back().sequence;
    }
    return total;
}

// Both directions until neither side has anything new.
inline void exchange(SyncDevice& a, SyncDevice& b) {
    for (int round = 0; round < 4; ++round) {
        pull(a, b);
        pull(b, a);
    }
}

class TwoDevicesTest : public ::testing::Test {
protected:
    TwoDevicesTest() {
        LocalCalendar::setZone(QTimeZone("Africa/Cairo"));
        a = std::make_unique<SyncDevice>("2024-03-15T10:00:00.000Z");
        // The same start on both: their built-in rows then match column for
        // column, as two devices' would that were set up alike.
        b = std::make_unique<SyncDevice>("2024-03-15T10:00:00.000Z");
        a->engine->markTrusted(b->id, QStringLiteral("Phone B"), QStringLiteral("android"));
        b->engine->markTrusted(a->id, QStringLiteral("Desktop A"), QStringLiteral("windows"));
    }
    ~TwoDevicesTest() override { LocalCalendar::resetZone(); }

    // Moves both clocks on, so that every later write is later on both.
    void tick(int millis = 1000) {
        a->clock.advanceMillis(millis);
        b->clock.advanceMillis(millis);
    }

    std::unique_ptr<SyncDevice> a;
    std::unique_ptr<SyncDevice> b;
};

// Holds the sync worker's one thread until released, so that the work a
// request or a page hands to the worker meanwhile waits behind it.
class HeldWorker {
public:
    explicit HeldWorker(SyncEngineWorker& worker) : worker_(worker) {
        holding_ = worker_.run([this](SyncEngine&) {
            started_.release();
            gate_.acquire();
        });
        started_.acquire();
    }
    ~HeldWorker() { release(); }
    HeldWorker(const HeldWorker&) = delete;
    HeldWorker& operator=(const HeldWorker&) = delete;

    // Lets the worker go on and waits until it has run what was queued behind
    // the hold (what it reports back still waits for the event loop).
    void release() {
        if (released_) return;
        released_ = true;
        gate_.release();
        // Waited for by a semaphore: waiting on the future of a job not yet
        // started would run it on this thread, ahead of the queue.
        QSemaphore drained;
        const QFuture<void> after = worker_.run([&drained](SyncEngine&) { drained.release(); });
        if (!after.isFinished()) drained.acquire();
        holding_.waitForFinished();
    }

private:
    SyncEngineWorker& worker_;
    QFuture<void> holding_;
    QSemaphore started_;
    QSemaphore gate_;
    bool released_ = false;
};

}  // namespace fenmor::testing
