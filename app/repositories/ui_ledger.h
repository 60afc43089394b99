#pragma once
// The ledger as the UI thread holds it: the screens, the providers and the
// frame services that run there get this face of the UI connection's
// repository, never the repository itself. Through `->` it is a
// `const FinanceRepository`, whose calls only read; what changes the ledger
// is one of the calls below, none of which commits on the UI connection:
// write(op) and the two queued settings run on the ledger writer, the jobs
// on the thread pool over connections of their own. So a save, a delete or
// a setting written at once on the UI connection does not compile here; the
// lambda handed to write() gets the writer's repository, and only there do
// the repository's writes compile.
//
// A handle: copied freely, empty when the start-up gave no repository. The
// one who owns the repository (the start-up, a test's fixture) makes it from
// a plain pointer, as a `const T*` is made from a `T*`; nothing turns it back.

#include <QFuture>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <optional>
#include <utility>

#include "core/utc_time.h"
#include "records/maintenance_results.h"
#include "repositories/finance_repository.h"

namespace fenmor {

class UiLedger {
public:
    UiLedger() = default;
    // Implicit on purpose: the owner hands its repository on as this face.
    UiLedger(FinanceRepository* repository) : repository_(repository) {}   // NOLINT(google-explicit-constructor)
    UiLedger(FinanceRepository& repository) : repository_(&repository) {}  // NOLINT(google-explicit-constructor)

    explicit operator bool() const { return repository_ != nullptr; }
    // The reads; not to be called on an empty face.
    const FinanceRepository* operator->() const { return repository_; }
    const FinanceRepository& operator*() const { return *repository_; }
    // The repository read through (none for an empty face), for what needs
    // the object itself: a context to hear back on, a comparison.
    const FinanceRepository* get() const { return repository_; }
    // The same repository, or both empty.
    bool operator==(const UiLedger&) const = default;

    // ---- on the ledger writer (FinanceRepository::write) ------------------

    template <class Op>
    auto write(Op op) const {
        return repository_->write(std::move(op));
    }
    QFuture<void> setSettingAsync(const QString& key, const QString& value) const;
    QFuture<void> setSettingQuietlyAsync(const QString& key, const QString& value) const;

    // ---- on the thread pool, over connections of their own -----------------

    QFuture<BackupResult> exportBackupAsync(const std::optional<QString>& password = std::nullopt) const;
    QFuture<BackupResult> importBackupAsync(const QString& path,
                                            const std::optional<QString>& password = std::nullopt) const;
    QFuture<void> importJsonAsync(const QString& path) const;
    QFuture<AttachmentCleanupResult> cleanUnusedAttachmentsAsync() const;
    // The financial reset and the date-range delete (financial_deletion_worker.h).
    QFuture<FinancialResetResult> resetFinancialDataOnWorker() const;
    QFuture<FinancialRangeDeleteResult> deleteFinancialRangeOnWorker(UtcTime from, UtcTime until) const;

    // ---- what others committed ----------------------------------------------

    // Raises the change signal for a commit of another connection (the sync
    // worker's, another program's); writes nothing.
    void notifyExternalChange() const;
    // The look of the ledger file's watch from the ledger writer's side.
    QFuture<FinanceRepository::FileChange> lookForOutsideCommitsAsync() const;

private:
    FinanceRepository* repository_ = nullptr;
};

}  // namespace fenmor
