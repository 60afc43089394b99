#pragma once
// Examines the ledger database and the attachment files and reports what is
// wrong instead of failing. Built once by the finance repository over the
// repository's own connection.

#include <QString>
#include <SQLiteCpp/Statement.h>
#include <string>

#include "models/maintenance_results.h"
#include "services/ledger_validator.h"

namespace fenmor {

class AppDatabase;

class IntegrityService {
public:
    // A failure of `validateLedger` becomes one issue of the report.
    IntegrityService(AppDatabase& database, LedgerValidator validateLedger);

    IntegrityService(const IntegrityService&) = delete;
    IntegrityService& operator=(const IntegrityService&) = delete;

    // The issues, in this order: broken foreign keys ("N broken database
    // reference(s)"), a failing ledger validation ("Invalid financial ledger: "
    // + the error's text form) and "Wallets contain mixed currencies"; then one
    // "Missing attachment for entry " + id per entry, soft-deleted ones
    // included, whose attachment file does not exist. Changes nothing. Only an
    // error reading the database passes through. Inside a transaction it sees
    // that transaction's rows.
    IntegrityReport check() const;

private:
    // One select without bound values.
    SQLite::Statement query(const std::string& statement) const;

    AppDatabase& database_;
    LedgerValidator validateLedger_;
};

}  // namespace fenmor
