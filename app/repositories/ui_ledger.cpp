/*
 * Passes what the UI thread asks of the ledger on to the repository behind the handle, and hands
 * back the resulting future unchanged where there is one. The handle holds no state besides that
 * pointer and does not test it here, so a caller must know that the handle is not empty. The reset
 * and the range delete go to free functions that take the repository by reference.
 */
#include "repositories/ui_ledger.h"

#include "repositories/financial_deletion_worker.h"

namespace fenmor {

QFuture<void> UiLedger::setSettingAsync(const QString& key, const QString& value) const {
    return repository_->setSettingAsync(key, value);
}

QFuture<void> UiLedger::setSettingQuietlyAsync(const QString& key, const QString& value) const {
    return repository_->setSettingQuietlyAsync(key, value);
}

QFuture<BackupResult> UiLedger::exportBackupAsync(const std::optional<QString>& password) const {
    return repository_->exportBackupAsync(password);
}

QFuture<BackupResult> UiLedger::importBackupAsync(const QString& path, const std::optional<QString>& password) const {
    return repository_->importBackupAsync(path, password);
}

QFuture<void> UiLedger::importJsonAsync(const QString& path) const { return repository_->importJsonAsync(path); }

QFuture<AttachmentCleanupResult> UiLedger::cleanUnusedAttachmentsAsync() const {
    return repository_->cleanUnusedAttachmentsAsync();
}

QFuture<FinancialResetResult> UiLedger::resetFinancialDataOnWorker() const {
    // The qualified name is needed: inside the class the plain one finds this member, which takes
    // no argument.
    return fenmor::resetFinancialDataOnWorker(*repository_);
}

QFuture<FinancialRangeDeleteResult> UiLedger::deleteFinancialRangeOnWorker(UtcTime from, UtcTime until) const {
    return fenmor::deleteFinancialRangeOnWorker(*repository_, from, until);
}

void UiLedger::notifyExternalChange() const { repository_->notifyExternalChange(); }

QFuture<FinanceRepository::FileChange> UiLedger::lookForOutsideCommitsAsync() const {
    return repository_->lookForOutsideCommitsAsync();
}

}  // namespace fenmor
