#pragma once
// A sync engine of a benchmark's own over the repository's connection, for
// the engine's writes the benchmark makes itself (pairing a device, a batch
// applied without the hub) where the application asks them of the sync
// worker: the repository's integrity check and recovery point, its change
// signal raised at once.

#include <memory>

#include "core/clock.h"
#include "repositories/finance_repository.h"
#include "sync/sync_engine.h"

namespace fenmor::bench {

inline std::unique_ptr<SyncEngine> syncEngineOver(FinanceRepository& repository, const Clock& clock) {
    SyncLedgerHooks hooks{[&repository] { return repository.checkIntegrity(); },
                          [&repository] { repository.createSyncRecoveryPoint(); },
                          [&repository] { repository.notifyExternalChange(); }};
    return std::make_unique<SyncEngine>(repository.database(), std::move(hooks), clock);
}

}  // namespace fenmor::bench
