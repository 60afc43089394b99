#include "services/backup_service.h"

#include <utility>

namespace fenmor {

BackupService::BackupService(AppDatabase& database, LedgerValidator validateLedger, const Clock& clock)
    : database_(database), validateLedger_(std::move(validateLedger)), clock_(clock) {}

}  // namespace fenmor
