// Backups and restore: the repository's side is the change signal after a
// replacement; the archive, the encryption and the replacing transaction are
// the backup service's, on a connection of its own. This connection sees the
// replaced rows at once, and the running totals the replacement summed
// afresh in the file.

#include "repositories/finance_repository.h"
#include "services/backup_service.h"

namespace fenmor {

BackupResult FinanceRepository::exportBackup(const std::optional<QString>& password) {
    return backup_->exportBackup(password, false);
}

QFuture<BackupResult> FinanceRepository::exportBackupAsync(const std::optional<QString>& password) {
    return backup_->exportBackupAsync(password, false);
}

BackupResult FinanceRepository::createSyncRecoveryPoint() { return backup_->exportBackup(std::nullopt, true); }

BackupResult FinanceRepository::importBackup(const QString& path, const std::optional<QString>& password) {
    BackupResult result = backup_->importBackup(path, password);
    raiseChange();
    return result;
}

QFuture<BackupResult> FinanceRepository::importBackupAsync(const QString& path,
                                                           const std::optional<QString>& password) {
    return backup_->importBackupAsync(path, password).then(this, [this](BackupResult result) {
        raiseChange();
        return result;
    });
}

void FinanceRepository::importJson(const QString& path) {
    backup_->importJson(path);
    raiseChange();
}

QFuture<void> FinanceRepository::importJsonAsync(const QString& path) {
    return backup_->importJsonAsync(path).then(this, [this] { raiseChange(); });
}

}  // namespace fenmor
