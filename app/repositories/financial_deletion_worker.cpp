#include "repositories/financial_deletion_worker.h"

#include <QPromise>
#include <QSet>
#include <exception>
#include <memory>

#include "core/errors.h"
#include "core/worker.h"
#include "repositories/finance_repository.h"

namespace fenmor {

namespace {

// The repositories with a deletion on a worker. Touched only on the thread
// that owns them (the UI thread), so it needs no lock.
QSet<const FinanceRepository*>& running() {
    static QSet<const FinanceRepository*> set;
    return set;
}

template <class T, class Work>
QFuture<T> runDeletion(FinanceRepository& repository, const QString& runningError, Work work) {
    if (running().contains(&repository)) return failedFuture<T>(std::make_exception_ptr(StateError(runningError)));
    // Opened here and used only on the worker from then on; the worker never
    // reaches back to the UI repository.
    auto connection = std::make_shared<std::unique_ptr<AppDatabase>>();
    try {
        *connection = repository.database().openConnection();
    } catch (...) {
        return failedFuture<T>(std::current_exception());
    }
    running().insert(&repository);
    const Clock* clock = &repository.clock();
    QFuture<T> done = runOnWorker([connection, clock, work = std::move(work)] {
        FinanceRepository worker(std::move(*connection), *clock);
        return work(worker);
    });
    // A repository closed while its worker runs leaves no mark behind for a
    // later one at the same address.
    const FinanceRepository* key = &repository;
    auto forget = std::make_shared<QMetaObject::Connection>();
    *forget = QObject::connect(&repository, &QObject::destroyed, [key] { running().remove(key); });
    return done.then(&repository, handedOver([&repository, forget](QFuture<T> finished) {
        QObject::disconnect(*forget);
        running().remove(&repository);
        T result = finished.result();  // a failure propagates from here, with nothing raised
        repository.notifyExternalChange();
        return result;
    }));
}

}  // namespace

QFuture<FinancialResetResult> resetFinancialDataOnWorker(FinanceRepository& repository) {
    return runDeletion<FinancialResetResult>(repository, QStringLiteral("Financial reset already running"),
                                             [](FinanceRepository& worker) { return worker.resetFinancialData(); });
}

QFuture<FinancialRangeDeleteResult> deleteFinancialRangeOnWorker(FinanceRepository& repository, UtcTime from,
                                                                 UtcTime until) {
    return runDeletion<FinancialRangeDeleteResult>(
        repository, QStringLiteral("Financial deletion already running"),
        [from, until](FinanceRepository& worker) { return worker.deleteFinancialRange(from, until); });
}

bool financialDeletionRunning(const FinanceRepository& repository) { return running().contains(&repository); }

}  // namespace fenmor
