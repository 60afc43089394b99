#pragma once
// Examines the ledger database and the attachment files and reports what is
// wrong instead of failing. Built once by the finance repository over the
// repository's own connection.

#include "services/ledger_validator.h"

namespace fenmor {

class AppDatabase;

class IntegrityService {
public:
    // A failure of `validateLedger` becomes one issue of the report.
    IntegrityService(AppDatabase& database, LedgerValidator validateLedger);

    IntegrityService(const IntegrityService&) = delete;
    IntegrityService& operator=(const IntegrityService&) = delete;

private:
    AppDatabase& database_;
    LedgerValidator validateLedger_;
};

}  // namespace fenmor
