#pragma once
// The writer thread behind FinanceRepository::write: every write the UI
// thread asks runs here, so that neither its wait for SQLite's write lock
// (held by device sync's apply of a batch, a restore) nor its commit's sync
// to the disk holds the interface. They run one at a time in the order they
// were queued, each through a repository of its own over a connection of its
// own, which waits for the lock as long as the repository says
// (FinanceRepository::writeLockWait). That connection has the UI
// connection's settings (synchronous = FULL among them), so a write done here
// is as durable as one done there; the ledger's checkpointer copies its log.
// The connection is opened by whoever makes the writer (so that it can look
// at the file from the writer's side before the first write, see
// FinanceRepository::lookForOutsideCommitsAsync), the repository over it is
// made by the first job and kept until close().

#include <QThreadPool>
#include <exception>
#include <functional>
#include <memory>

#include "core/clock.h"

namespace fenmor {

class AppDatabase;
class FinanceRepository;

class LedgerWriter {
public:
    // Runs on the writer thread with the writer's repository, or with none
    // and the reason when it could not be opened.
    using Job = std::function<void(FinanceRepository* repository, std::exception_ptr openFailure)>;

    // `database` is the UI's connection; only its checkpointer is used from
    // the writer thread, and it must outlive
    // close(). `connection`, opened from it, becomes the writer's; when no
    // repository can be made over it, every job is told why.
    LedgerWriter(AppDatabase& database, std::unique_ptr<AppDatabase> connection, const Clock& clock);
    // Closes the writer.
    ~LedgerWriter();

    LedgerWriter(const LedgerWriter&) = delete;
    LedgerWriter& operator=(const LedgerWriter&) = delete;

    // Runs `job` after the jobs posted before it.
    void post(Job job);

    // Waits for every job posted, then closes the writer's repository on
    // its thread. Called on the thread that made the writer.
    void close();

private:
    AppDatabase& database_;
    const Clock& clock_;
    QThreadPool pool_;
    // Only ever touched on the writer thread (the connection until the first
    // job takes it).
    std::unique_ptr<AppDatabase> connection_;
    std::unique_ptr<FinanceRepository> repository_;
    std::exception_ptr openFailure_;
};

}  // namespace fenmor
