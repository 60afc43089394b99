#pragma once
// Derived ledger data that follows every committed change.
//
// A provider computes its value when it is first read, and again each time
// the application's providers refresh after a repository change (see
// AppProviders). Views read value() when they build and connect to
// valueChanged to build again:
//
//   auto& wallets = AppProviders::of(this).wallets();
//   connect(&wallets, &ProviderBase::valueChanged, this, &WalletsPage::rebuild);
//   if (const auto* list = wallets.value().data()) ...

#include <QObject>
#include <concepts>
#include <exception>
#include <functional>
#include <optional>
#include <utility>

#include "ui/providers/async_value.h"

namespace fenmor {

class ProviderBase : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Computes again when the value has been read before; a provider nobody
    // has read yet waits for its first use.
    virtual void refresh() = 0;
    // refresh() in parts, for a pass that spreads its reads over several
    // turns of the event loop and shows what they read all at once:
    // computeAside reads the new value and keeps it aside; takeAside makes it
    // the value and says whether to announce it (as refresh would), which
    // announce() then does once every provider of the pass took its own;
    // dropAside forgets it. A provider that computes elsewhere (on a worker)
    // starts there as it takes.
    virtual void computeAside() {}
    virtual bool takeAside() {
        refresh();
        return false;
    }
    virtual void dropAside() {}
    void announce() { emit valueChanged(); }
    // Whether the value has been read (and so is kept up to date).
    bool isInUse() const { return inUse_; }

signals:
    // The value has a new result (data or error).
    void valueChanged();
    // A computation on a worker ended, after valueChanged when it changed
    // the value (a result equal to the last one is not announced).
    void computed();

protected:
    bool inUse_ = false;
};

// A provider computed in the call that reads or refreshes it, on the
// caller's thread: for derived data a UI-thread read may take.
template <class T>
class ImmediateProvider final : public ProviderBase {
public:
    using Compute = std::function<T()>;

    explicit ImmediateProvider(Compute compute, QObject* parent = nullptr)
        : ProviderBase(parent), compute_(std::move(compute)) {}

    // The current result; the first call computes it.
    const AsyncValue<T>& value() {
        if (!inUse_) {
            inUse_ = true;
            recompute(false);
        }
        return value_;
    }

    void refresh() override {
        if (inUse_) recompute(true);
    }

    void computeAside() override {
        aside_.reset();
        asideError_ = nullptr;
        if (!inUse_) return;
        try {
            aside_.emplace(compute_());
        } catch (...) {
            asideError_ = std::current_exception();
        }
    }

    bool takeAside() override {
        if (aside_) {
            T next = std::move(*aside_);
            aside_.reset();
            return take(std::move(next));
        }
        if (asideError_) {
            value_ = value_.withError(std::exchange(asideError_, nullptr));
            return true;
        }
        return false;
    }

    void dropAside() override {
        aside_.reset();
        asideError_ = nullptr;
    }

private:
    void recompute(bool announce) {
        try {
            if (take(compute_()) && announce) emit valueChanged();
        } catch (...) {
            value_ = value_.withError(std::current_exception());
            if (announce) emit valueChanged();
        }
    }

    // Whether the new value is news.
    bool take(T next) {
        // A value that compares equal to the one shown announces nothing:
        // the settings the root watches change far less often than the ledger.
        bool same = false;
        if constexpr (std::equality_comparable<T>) same = value_.hasData() && *value_.data() == next;
        value_ = AsyncValue<T>::ofData(std::move(next));
        return !same;
    }

    Compute compute_;
    AsyncValue<T> value_;
    std::optional<T> aside_;
    std::exception_ptr asideError_;
};

}  // namespace fenmor
