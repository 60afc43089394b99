#include "repositories/ledger_writer.h"

#include <utility>

#include "core/thread_handoff.h"
#include "database/app_database.h"
#include "database/wal_checkpointer.h"
#include "repositories/finance_repository.h"

namespace fenmor {

LedgerWriter::LedgerWriter(AppDatabase& database, std::unique_ptr<AppDatabase> connection, const Clock& clock)
    : database_(database), clock_(clock), connection_(std::move(connection)) {
    // One thread, kept: the jobs run one after the other in the order
    // posted, and the repository (a QObject) stays on the thread that made it.
    pool_.setMaxThreadCount(1);
    pool_.setExpiryTimeout(-1);
}

LedgerWriter::~LedgerWriter() { close(); }

void LedgerWriter::post(Job job) {
    pool_.start(handedOver(
        [this, job = std::move(job)] {
            if (connection_) {
                try {
                    repository_ = std::make_unique<FinanceRepository>(std::move(connection_), clock_);
                    // Its commits only append to the log, as the UI's do; the
                    // ledger's checkpointer copies it off this thread.
                    if (WalCheckpointer* checkpointer = database_.checkpointer()) {
                        checkpointer->attach(repository_->database().connection());
                    }
                } catch (...) {
                    repository_.reset();
                    openFailure_ = std::current_exception();
                }
            }
            job(repository_.get(), openFailure_);
        },
        &pool_));
}

void LedgerWriter::close() {
    pool_.waitForDone();
    waitedFor(&pool_);
    if (!repository_) return;
    pool_.start(handedOver(
        [this] {
            if (WalCheckpointer* checkpointer = database_.checkpointer()) {
                checkpointer->detach(repository_->database().connection());
            }
            repository_.reset();
        },
        &pool_));
    pool_.waitForDone();
    waitedFor(&pool_);
}

}  // namespace fenmor
