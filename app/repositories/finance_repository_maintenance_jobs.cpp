// The integrity check, the attachment clean-up and the range delete's
// preview on the thread pool. Each job opens a connection of its own to the
// ledger file (WAL lets it read while the UI connection writes) and builds
// the same service (or repository) the synchronous call uses over it, so
// both give the same report.

#include <memory>

#include "core/worker.h"
#include "database/ledger_totals.h"
#include "database/read_transaction.h"
#include "repositories/finance_repository.h"
#include "services/integrity_service.h"
#include "services/maintenance_service.h"

namespace fenmor {

namespace {

// Keeps the job so that the repository's destructor can wait for it; the
// finished ones are dropped on the way.
template <class T>
QFuture<T> kept(QList<QFuture<void>>& jobs, QFuture<T> future) {
    jobs.removeIf([](const QFuture<void>& job) { return job.isFinished(); });
    jobs.append(QFuture<void>(future));
    return future;
}

}  // namespace

QFuture<IntegrityReport> FinanceRepository::checkIntegrityAsync() const {
    const AppDatabase* source = database_.get();
    const LedgerValidator* validator = validator_.get();
    return kept(maintenanceJobs_, runOnWorker([source, validator] {
                    const std::unique_ptr<AppDatabase> connection = source->openConnection();
                    const IntegrityService integrity(*connection, *validator);
                    return integrity.check();
                }));
}

QFuture<bool> FinanceRepository::vouchForTotalsAsync() const {
    const AppDatabase* source = database_.get();
    return kept(maintenanceJobs_, runOnWorker([source] {
                    const std::unique_ptr<AppDatabase> connection = source->openConnection();
                    // Its sums read the postings' covering index from end to
                    // end, each page once a pass: a small cache serves them
                    // as well, and the 128 MiB of a long-lived connection
                    // would be faulted in for one job.
                    connection->connection().exec("PRAGMA cache_size = -4096");
                    {
                        // Every sum from one committed state.
                        const ReadTransaction snapshot(*connection);
                        if (ledgerTotalsVouched(connection->connection())) return false;
                    }
                    connection->transaction([&] { refillLedgerTotals(connection->connection()); });
                    return true;
                }));
}

IntegrityReport FinanceRepository::checkIntegrity(AppDatabase& connection) const {
    const IntegrityService integrity(connection, *validator_);
    return integrity.check();
}

QFuture<AttachmentCleanupResult> FinanceRepository::previewUnusedAttachmentsAsync() const {
    const AppDatabase* source = database_.get();
    return kept(maintenanceJobs_, runOnWorker([source] {
                    const std::unique_ptr<AppDatabase> connection = source->openConnection();
                    const MaintenanceService maintenance(*connection);
                    return maintenance.previewUnusedAttachments();
                }));
}

QFuture<AttachmentCleanupResult> FinanceRepository::cleanUnusedAttachmentsAsync() {
    const AppDatabase* source = database_.get();
    return kept(maintenanceJobs_, runOnWorker([source] {
                    const std::unique_ptr<AppDatabase> connection = source->openConnection();
                    MaintenanceService maintenance(*connection);
                    return maintenance.cleanUnusedAttachments();
                }));
}

QFuture<FinancialRangeDeletePreview> FinanceRepository::previewFinancialRangeAsync(UtcTime from, UtcTime until) const {
    const AppDatabase* source = database_.get();
    const Clock* clock = &clock_;
    return kept(maintenanceJobs_, runOnWorker([source, clock, from, until] {
                    FinanceRepository worker(source->openConnection(), *clock);
                    // Its reads (the range's entries, the loans, the balances)
                    // see one committed state, whatever is committed meanwhile.
                    const ReadTransaction snapshot(worker.database());
                    return worker.previewFinancialRange(from, until);
                }));
}

}  // namespace fenmor
