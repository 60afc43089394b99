/*
 * Builds one ledger validator and the backup and integrity services that share it by reference.
 */
#include "services/ledger_services.h"

#include "services/backup_service.h"
#include "services/integrity_service.h"
#include "services/ledger_validator.h"

namespace fenmor {

// Defined here because unique_ptr's deleter needs the complete types, which the header only
// forward-declares.
LedgerServices::LedgerServices() = default;
LedgerServices::~LedgerServices() {
    // The services use the validator; they go first.
    backup.reset();
    integrity.reset();
}
LedgerServices::LedgerServices(LedgerServices&&) noexcept = default;
LedgerServices& LedgerServices::operator=(LedgerServices&&) noexcept = default;

LedgerServices LedgerServices::over(AppDatabase& database, const Clock& clock) {
    LedgerServices services;
    services.validator = std::make_unique<LedgerValidator>();
    services.backup = std::make_unique<BackupService>(database, *services.validator, clock);
    services.integrity = std::make_unique<IntegrityService>(database, *services.validator);
    // Moving the result moves only pointers, so references to the heap-held validator stay valid.
    return services;
}

}  // namespace fenmor
