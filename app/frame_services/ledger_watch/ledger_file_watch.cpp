/*
 * Polls the ledger on a repeating timer for commits made elsewhere. A look that finds a change
 * starts a vouch for the totals, and the two together decide whether an external change is
 * announced. No look starts while another look or a vouch is running.
 */
#include "frame_services/ledger_watch/ledger_file_watch.h"

#include <QFuture>
#include <exception>

#include "frame_services/ui_thread/when_done.h"
#include "repositories/finance_repository.h"

namespace fenmor {

LedgerFileWatch::LedgerFileWatch(UiLedger repository, QObject* parent) : QObject(parent), repository_(repository) {
    timer_.setSingleShot(false);
    timer_.setInterval(interval);
    connect(&timer_, &ui::UiTimer::timeout, this, &LedgerFileWatch::lookNow);
    timer_.start();
}

LedgerFileWatch::~LedgerFileWatch() = default;

void LedgerFileWatch::lookNow() {
    // The change a running vouch may have missed is still there for the
    // look after it.
    if (looking_ || vouching_ || repository_->isClosed()) return;
    QFuture<FinanceRepository::FileChange> looked;
    try {
        looked = repository_.lookForOutsideCommitsAsync();
    } catch (const std::exception&) {
        return;
    }
    // Set only once the look has begun: a throw above leaves it false, so the next tick can try
    // again.
    looking_ = true;
    ui::whenDone(this, looked, [this](QFuture<FinanceRepository::FileChange> done) {
        looking_ = false;
        FinanceRepository::FileChange change = FinanceRepository::FileChange::none;
        try {
            // A look that failed or was cancelled holds no result and counts as no change.
            if (done.resultCount() > 0) change = done.result();
        } catch (...) {
            // Nothing seen; the next look tries again.
        }
        if (change != FinanceRepository::FileChange::none && !repository_->isClosed()) {
            // Any change is vouched for, but only an outside one is announced whatever the vouch
            // returns.
            vouchFor(change == FinanceRepository::FileChange::outside);
        }
    });
}

void LedgerFileWatch::vouchFor(bool outside) {
    QFuture<bool> vouched;
    try {
        vouched = repository_->vouchForTotalsAsync();
    } catch (const std::exception&) {
        if (outside) repository_.notifyExternalChange();
        return;
    }
    vouching_ = true;
    ++vouchesBegun_;
    ui::whenDone(this, vouched, [this, outside](QFuture<bool> done) {
        vouching_ = false;
        bool summedAgain = false;
        try {
            summedAgain = done.result();
        } catch (...) {
            // A file that cannot be read now: the pages read what there is.
        }
        // The repository may have closed while the vouch ran.
        if (repository_->isClosed()) return;
        if (outside || summedAgain) repository_.notifyExternalChange();
    });
}

}  // namespace fenmor
