#pragma once
// A provider whose value is computed on the thread pool: for derived data
// that reads more of the ledger than a UI-thread read may (a report over
// years of entries). It works as ImmediateProvider does (computed at first use,
// again on every refresh, the previous data kept visible until the new
// result arrives), but the UI thread only starts the work and takes its
// result:
//
//   - `prepare` runs on the UI thread when a computation starts. It reads what
//     only the UI thread may (the services, the clock) and returns the work.
//   - The work runs on a worker and reads the ledger through a connection of
//     its own. A computation superseded by a later refresh may stop early
//     (its flag is set); its result is dropped either way.
//   - At most one computation runs: a refresh meanwhile marks the value stale,
//     and however many refreshes arrive, one more computation follows.
//   - A reader that is not always in sight (a page the frame keeps hidden)
//     may have a refresh start its computation a while later (waitWhile).

#include <QFutureWatcher>
#include <atomic>
#include <chrono>
#include <concepts>
#include <exception>
#include <functional>
#include <memory>
#include <utility>

#include "core/worker.h"
#include "frame_services/ui_thread/ui_timer.h"
#include "ui/providers/provider.h"

namespace fenmor {

template <class T>
class WorkerProvider final : public ProviderBase {
public:
    // Runs on a worker; `superseded` turns true once its result is no longer wanted.
    using Work = std::function<T(const std::atomic_bool& superseded)>;
    using Prepare = std::function<Work()>;

    // How long a refresh waits while its reader is out of sight.
    static constexpr std::chrono::milliseconds kOutOfSightWait{1500};

    explicit WorkerProvider(Prepare prepare, QObject* parent = nullptr)
        : ProviderBase(parent), prepare_(std::move(prepare)), outOfSightWait_(new ui::UiTimer(this)) {
        outOfSightWait_->setInterval(kOutOfSightWait);
        connect(outOfSightWait_, &ui::UiTimer::timeout, this, [this] { refreshNow(); });
    }

    // The work under way reads through what `prepare` handed it (the ledger
    // file's place), which must outlive it: the provider waits for it.
    ~WorkerProvider() override {
        if (watcher_) {
            superseded_->store(true);
            disconnect(watcher_, nullptr, this, nullptr);
            try {
                watcher_->waitForFinished();
            } catch (...) {
                // The failure of a result nobody will read.
            }
        }
    }

    // The current result: loading until the first computation ends. The
    // first call starts it.
    const AsyncValue<T>& value() {
        if (!inUse_) {
            inUse_ = true;
            launch(false);
        }
        return value_;
    }

    void refresh() override {
        if (!inUse_) return;
        if (watcher_) {
            // The result under way is already out of date.
            stale_ = true;
            superseded_->store(true);
            return;
        }
        if (outOfSight_ && outOfSight_()) {
            outOfSightWait_->start();
            return;
        }
        launch(true);
    }

    // While `outOfSight` says so, a refresh starts its computation
    // kOutOfSightWait later (a later refresh moves that on), and resume()
    // starts it at once. The computations of a page nobody sees (a report
    // over every entry) ran beside the window's own work in the moments
    // after each save and held it up: they competed for the heap's locks.
    // Saves in a row now cost one computation, and the value is still
    // up to date a moment after the last, shown or not.
    void waitWhile(std::function<bool()> outOfSight) { outOfSight_ = std::move(outOfSight); }
    // The reader is in sight again: a computation that waits starts now.
    void resume() {
        if (outOfSightWait_->isActive()) refreshNow();
    }
    // Whether a refresh waits for its computation.
    bool isWaiting() const { return outOfSightWait_->isActive(); }

    // Whether a computation is under way.
    bool isComputing() const { return watcher_ != nullptr; }

private:
    // A failure to start is the error case at once, announced unless it is
    // the first use's (whose reader is reading the value right now).
    void launch(bool announce) {
        stale_ = false;
        Work work;
        try {
            work = prepare_();
        } catch (...) {
            value_ = value_.withError(std::current_exception());
            if (announce) emit valueChanged();
            return;
        }
        superseded_ = std::make_shared<std::atomic_bool>(false);
        watcher_ = new QFutureWatcher<T>(this);
        connect(watcher_, &QFutureWatcherBase::finished, this, &WorkerProvider::finished);
        watcher_->setFuture(
            runOnWorker([work = std::move(work), superseded = superseded_] { return work(*superseded); }));
    }

    void refreshNow() {
        outOfSightWait_->stop();
        if (watcher_) {
            stale_ = true;
            superseded_->store(true);
            return;
        }
        launch(true);
    }

    void finished() {
        QFutureWatcher<T>* watcher = watcher_;
        watcher_ = nullptr;
        watcher->deleteLater();
        if (stale_) {
            stale_ = false;
            refresh();
            return;
        }
        try {
            T next = watcher->future().result();
            bool same = false;
            if constexpr (std::equality_comparable<T>) same = value_.hasData() && *value_.data() == next;
            value_ = AsyncValue<T>::ofData(std::move(next));
            if (!same) emit valueChanged();
        } catch (...) {
            value_ = value_.withError(std::current_exception());
            emit valueChanged();
        }
    }

    Prepare prepare_;
    AsyncValue<T> value_;
    QFutureWatcher<T>* watcher_ = nullptr;
    std::shared_ptr<std::atomic_bool> superseded_;
    bool stale_ = false;
    std::function<bool()> outOfSight_;
    ui::UiTimer* outOfSightWait_;
};

}  // namespace fenmor
