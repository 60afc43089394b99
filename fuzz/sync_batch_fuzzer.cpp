// An incoming sync batch: the records a paired device sends in a "/sync"
// request (a JSON array of records in their wire form), applied to a fresh
// ledger as the hub applies them. A batch the engine accepts must leave a
// ledger that passes the integrity check; a batch it refuses must leave the
// ledger, the journal, the heads, the aliases and the conflicts exactly as
// they were. Each input starts from the same ledger: the apply runs inside a
// transaction of this target's that is rolled back afterwards.

#include <QCryptographicHash>
#include <QString>
#include <cstdint>
#include <vector>

#include "core/errors.h"
#include "core/json.h"
#include "database/app_database.h"
#include "database/sql.h"
#include "fuzz_support.h"
#include "repositories/finance_repository.h"
#include "sync/sync_change.h"
#include "sync/sync_engine.h"

namespace {

using namespace fenmor;

const QString kPeer = QStringLiteral("00112233445566778899aabbccddeeff");

void check(bool condition, const char* what) {
    if (!condition) {
        qFatal("sync_batch: %s", what);
    }
}

// A digest of every row of every table of the ledger file, so that any
// change anywhere shows.
QByteArray fingerprint(AppDatabase& database) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    std::vector<std::string> tables;
    for (auto rows = sql::query(database, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
         rows.executeStep();) {
        tables.push_back(rows.getColumn(0).getString());
    }
    for (const std::string& table : tables) {
        hash.addData(QByteArrayView(table.data(), static_cast<qsizetype>(table.size())));
        for (auto rows = sql::query(database, "SELECT * FROM \"" + table + "\" ORDER BY rowid"); rows.executeStep();) {
            for (int i = 0; i < rows.getColumnCount(); ++i) {
                const SQLite::Column column = rows.getColumn(i);
                const char type = static_cast<char>('0' + column.getType());
                hash.addData(QByteArrayView(&type, 1));
                hash.addData(QByteArrayView(static_cast<const char*>(column.getBlob()), column.getBytes()));
            }
        }
    }
    return hash.result();
}

// Rolls the input's transaction back once it has been looked at.
struct Undo {};

struct Target {
    fuzz::Ledger ledger;
    // An engine over the ledger connection, its batch applied at once
    // rather than on the sync worker, with the repository's hooks.
    std::unique_ptr<SyncEngine> engine;

    Target() {
        FinanceRepository& repository = ledger.repository();
        // Rows under fixed ids, so that seeds and mutations can name them.
        repository.saveWallet({.name = QStringLiteral("Bank"),
                               .type = QStringLiteral("bank"),
                               .color = QStringLiteral("0xFF177E71"),
                               .icon = QStringLiteral("bank"),
                               .id = QStringLiteral("w1")});
        repository.saveOwner({.name = QStringLiteral("Sara"),
                              .color = QStringLiteral("0xFF3E6FA8"),
                              .icon = QStringLiteral("person"),
                              .id = QStringLiteral("o1")});
        repository.saveCategory({.name = QStringLiteral("Food"),
                                 .color = QStringLiteral("0xFF8C5CB2"),
                                 .icon = QStringLiteral("food"),
                                 .id = QStringLiteral("c1")});
        SyncLedgerHooks hooks{[&repository] { return repository.checkIntegrity(); },
                              [&repository] { repository.createSyncRecoveryPoint(); },
                              [&repository] { repository.notifyExternalChange(); }};
        engine = std::make_unique<SyncEngine>(repository.database(), std::move(hooks), repository.clock());
        engine->markTrusted(kPeer, QStringLiteral("Phone"), QStringLiteral("android"));
    }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::initializeProcess(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Target target;
    const QByteArray input = fuzz::bytesOf(data, size);
    const Json list = Json::parse(input.cbegin(), input.cend(), nullptr, false);
    if (list.is_discarded() || !list.is_array()) {
        return 0;
    }
    // Read as the hub reads a request's records.
    std::vector<SyncChange> changes;
    try {
        for (const Json& each : list) {
            if (!each.is_object()) return 0;
            changes.push_back(SyncChange::fromJson(each));
        }
    } catch (const FenmorError&) {
        return 0;
    }
    FinanceRepository& repository = target.ledger.repository();
    AppDatabase& database = repository.database();
    const QByteArray before = fingerprint(database);
    try {
        database.transaction([&] {
            bool accepted = false;
            fuzz::expectHandledFailures([&] {
                target.engine->applyBatch(kPeer, changes);
                accepted = true;
            });
            if (accepted) {
                check(repository.checkIntegrity().isHealthy(), "an accepted batch left an unsound ledger");
                // The references the apply deferred to the commit.
                check(!sql::exists(database, "PRAGMA foreign_key_check"), "an accepted batch left broken references");
            } else {
                check(fingerprint(database) == before, "a refused batch changed the ledger");
            }
            throw Undo{};
        });
    } catch (const Undo&) {
    }
    check(fingerprint(database) == before, "the input's transaction was not undone");
    target.ledger.sweep();
    return 0;
}
