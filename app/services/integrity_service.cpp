#include "services/integrity_service.h"

#include <utility>

namespace fenmor {

IntegrityService::IntegrityService(AppDatabase& database, LedgerValidator validateLedger)
    : database_(database), validateLedger_(std::move(validateLedger)) {}

}  // namespace fenmor
