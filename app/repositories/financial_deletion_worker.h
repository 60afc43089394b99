#pragma once
// The financial reset and the date-range delete of FinanceRepository, run on
// a worker so the UI thread keeps painting while they work. The worker opens
// a connection of its own to the ledger file and a repository over it; the
// whole transaction, its checks and the attachment clean-up happen there.
// The UI repository's connection reads the committed rows at once, and the
// running totals the triggers kept in the file (database/ledger_totals.h).
//
// Call from the thread that owns `repository`. While one of them runs for a
// repository, a second call fails with the state error of the synchronous
// form ("Financial reset already running", "Financial deletion already
// running"). After a success the repository's change signal is raised; a
// failure raises nothing and keeps its own type (FinancialRangeDeleteException
// with the block reason, StateError, SQLite's errors).

#include <QFuture>

#include "core/utc_time.h"
#include "records/maintenance_results.h"

namespace fenmor {

class FinanceRepository;

QFuture<FinancialResetResult> resetFinancialDataOnWorker(FinanceRepository& repository);
QFuture<FinancialRangeDeleteResult> deleteFinancialRangeOnWorker(FinanceRepository& repository, UtcTime from,
                                                                 UtcTime until);

// Whether one of them is running for `repository`.
bool financialDeletionRunning(const FinanceRepository& repository);

}  // namespace fenmor
