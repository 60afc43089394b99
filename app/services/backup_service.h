#pragma once
// Writes the whole ledger with its attachments into one self-checking archive
// (user backups and recovery points) and restores such an archive. Built once
// by the finance repository over the repository's own connection.

#include "core/clock.h"
#include "services/ledger_validator.h"

namespace fenmor {

class AppDatabase;

class BackupService {
public:
    // `validateLedger` is run by a restore inside its replacing transaction.
    BackupService(AppDatabase& database, LedgerValidator validateLedger, const Clock& clock);

    BackupService(const BackupService&) = delete;
    BackupService& operator=(const BackupService&) = delete;

private:
    AppDatabase& database_;
    LedgerValidator validateLedger_;
    const Clock& clock_;
};

}  // namespace fenmor
