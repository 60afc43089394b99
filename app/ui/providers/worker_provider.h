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
//     may have a refresh wait until it is shown again (waitWhile).

#include <QFutureWatcher>
#include <atomic>
#include <concepts>
#include <exception>
#include <functional>
#include <memory>
#include <utility>

#include "core/worker.h"
#include "ui/providers/provider.h"

namespace fenmor {

template <class T>
class WorkerProvider final : public ProviderBase {
public:
    // Runs on a worker; `superseded` turns true once its result is no longer wanted.
    using Work = std::function<T(const std::atomic_bool& superseded)>;
    using Prepare = std::function<Work()>;

    explicit WorkerProvider(Prepare prepare, QObject* parent = nullptr)
        : ProviderBase(parent), prepare_(std::move(prepare)) {}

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
            waiting_ = true;
            return;
        }
        launch(true);
    }

    // While `outOfSight` says so, a refresh waits to compute until resume()
    // (the reader is shown again); the previous data stays meanwhile, as it
    // does while a computation runs. The computations of a page nobody sees
    // (a report over every entry, the whole ledger's loans) cost a read of
    // the ledger's every entry for each save, ran beside the window's own
    // work in the moments after it and competed with the UI thread for the
    // heap's locks, and each left a pool thread's heap tens of megabytes
    // larger.
    void waitWhile(std::function<bool()> outOfSight) { outOfSight_ = std::move(outOfSight); }
    // The reader is in sight again: a refresh that waited computes now.
    void resume() {
        if (!waiting_) return;
        waiting_ = false;
        refresh();
    }
    // Whether a refresh waits for the reader to be shown.
    bool isWaiting() const { return waiting_; }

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
            if (announce) {
                emit valueChanged();
                emit computed();
            }
            return;
        }
        superseded_ = std::make_shared<std::atomic_bool>(false);
        watcher_ = new QFutureWatcher<T>(this);
        connect(watcher_, &QFutureWatcherBase::finished, this, &WorkerProvider::finished);
        watcher_->setFuture(
            runOnWorker([work = std::move(work), superseded = superseded_] { return work(*superseded); }));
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
        emit computed();
    }

    Prepare prepare_;
    AsyncValue<T> value_;
    QFutureWatcher<T>* watcher_ = nullptr;
    std::shared_ptr<std::atomic_bool> superseded_;
    bool stale_ = false;
    std::function<bool()> outOfSight_;
    bool waiting_ = false;
};

}  // namespace fenmor
