#include "sync/sync_engine_worker.h"

#include <QMetaObject>

#include "database/app_database.h"
#include "database/wal_checkpointer.h"
#include "repositories/finance_repository.h"
#include "sync/sync_engine.h"

namespace fenmor {

SyncEngineWorker::SyncEngineWorker(AppDatabase& ledger, FinanceRepository& repository, const Clock& clock)
    : ledger_(ledger), repository_(repository), clock_(clock) {
    // One thread: the jobs run one after the other, in the order asked.
    pool_.setMaxThreadCount(1);
}

SyncEngineWorker::~SyncEngineWorker() { close(); }

SyncEngine& SyncEngineWorker::engine() {
    if (!engine_) {
        connection_ = ledger_.openConnection();
        // An incoming batch writes hundreds of pages: its commit only
        // appends them to the log, and the ledger's checkpointer copies them
        // into the file off this thread, as it does for the UI's saves.
        if (WalCheckpointer* checkpointer = ledger_.checkpointer()) {
            checkpointer->attach(connection_->connection());
        }
        FinanceRepository* repository = &repository_;
        AppDatabase* connection = connection_.get();
        SyncLedgerHooks hooks;
        hooks.checkIntegrity = [repository, connection] { return repository->checkIntegrity(*connection); };
        hooks.createRecoveryPoint = [repository] { repository->createSyncRecoveryPoint(); };
        // Posted, so the signal is raised on the repository's thread; a
        // repository gone by then takes the posted call with it.
        hooks.notifyChange = [repository] {
            QMetaObject::invokeMethod(
                repository, [repository] { repository->notifyExternalChange(); }, Qt::QueuedConnection);
        };
        engine_ = std::make_unique<SyncEngine>(*connection_, std::move(hooks), clock_);
        // Its connection is this worker's alone, and close() destroys the
        // engine first: the statements of one batch serve the next.
        engine_->keepStatementsPrepared();
    }
    return *engine_;
}

bool SyncEngineWorker::claimDevice(const QString& deviceId) {
    const std::lock_guard lock(mutex_);
    return devices_.insert(deviceId).second;
}

void SyncEngineWorker::releaseDevice(const QString& deviceId) {
    const std::lock_guard lock(mutex_);
    devices_.erase(deviceId);
}

bool SyncEngineWorker::isClosed() const {
    const std::lock_guard lock(mutex_);
    return closed_;
}

void SyncEngineWorker::close() {
    {
        const std::lock_guard lock(mutex_);
        closed_ = true;
    }
    pool_.waitForDone();
    engine_.reset();
    if (connection_) {
        // The checkpointer that attached it, or (after the ledger was
        // reopened) another one that knows nothing of it: the first gave
        // it SQLite's own checkpoint back when it stopped.
        if (WalCheckpointer* checkpointer = ledger_.checkpointer()) {
            checkpointer->detach(connection_->connection());
        }
    }
    connection_.reset();
}

}  // namespace fenmor
