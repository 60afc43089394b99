#pragma once
// Notices, while the ledger is open, what another program commits to its
// file: a database tool, a script, the sqlite3 shell. SQLite tells each
// connection when another one committed (PRAGMA data_version), so the UI
// connection asks every `interval` and when the window comes back to the
// foreground, one pragma each time. A commit of another program may have
// gone round the running totals' triggers (triggers off, an edited totals
// row), so the totals are vouched for again as the open does, on the thread
// pool, and summed again there when they cannot be; then the pages read
// afresh (the repository's change signal).
//
// The process's own connections commit too (the ledger writer, the sync
// worker, the pool's jobs), and each of those announces its change itself.
// Once the ledger writer is there the look is made from its side, on its
// thread (FinanceRepository::lookForOutsideCommitsAsync), where its own
// commits, every save of the window among them, never show: they cost no
// vouch. When another connection of the process wrote since the last look,
// the commit seen is taken for theirs: the totals are still vouched for again
// off the UI thread, but the pages read afresh only when the totals had to be
// summed again. One look (and the vouch it starts) at a time; a tick while
// one is under way waits for the next.

#include <QObject>
#include <chrono>

#include "frame_services/ui_thread/ui_timer.h"
#include "repositories/ui_ledger.h"

namespace fenmor {

class LedgerFileWatch : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds interval{1500};

    // Starts looking at once; `repository` must outlive the watch.
    explicit LedgerFileWatch(UiLedger repository, QObject* parent = nullptr);
    ~LedgerFileWatch() override;

    LedgerFileWatch(const LedgerFileWatch&) = delete;
    LedgerFileWatch& operator=(const LedgerFileWatch&) = delete;

    // A look now, as on a tick (a return to the foreground).
    void lookNow();
    // Whether a look, or the vouch it started, is under way.
    bool isLooking() const { return looking_ || vouching_; }
    // Whether a vouch for the totals is under way, and how many began.
    bool isVouching() const { return vouching_; }
    int vouchesBegun() const { return vouchesBegun_; }

private:
    // Vouches for the totals after a look saw a commit, another program's
    // for certain when `outside`.
    void vouchFor(bool outside);

    UiLedger repository_;
    ui::UiTimer timer_;
    bool looking_ = false;
    bool vouching_ = false;
    int vouchesBegun_ = 0;
};

}  // namespace fenmor
