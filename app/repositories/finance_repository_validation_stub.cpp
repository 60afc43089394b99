// TEMPORARY STUB — remove on merge. The ledger validation is built on another
// branch; this no-op stands in for it only so that this branch links. The
// backup tests use consistent fixture ledgers and do not rely on its checks.
#include "repositories/finance_repository.h"

namespace fenmor {

void FinanceRepository::validateRestoredLedger() const {}

}  // namespace fenmor
