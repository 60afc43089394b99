#pragma once
// The services over the ledger database that start-up builds beside the
// finance repository and hands to it: the ledger validator, and the backup
// and integrity services that run it. They hold the database by reference,
// so the repository keeps them together with the database it owns.

#include <memory>

#include "core/clock.h"

namespace fenmor {

class AppDatabase;
class BackupService;
class IntegrityService;
class LedgerValidator;

struct LedgerServices {
    LedgerServices();
    ~LedgerServices();
    LedgerServices(LedgerServices&&) noexcept;
    LedgerServices& operator=(LedgerServices&&) noexcept;

    // All three over `database`; temporary folders of backups in the
    // system's temporary folder.
    static LedgerServices over(AppDatabase& database, const Clock& clock = SystemClock::instance());

    std::unique_ptr<LedgerValidator> validator;
    std::unique_ptr<BackupService> backup;
    std::unique_ptr<IntegrityService> integrity;
};

}  // namespace fenmor
