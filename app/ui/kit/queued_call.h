#pragma once
// One call on the next turn of the event loop, however often it is asked for
// before then. The values of one refresh pass arrive one after another, and a
// page that follows several of them wants one rebuild for all.

#include <functional>

class QObject;

namespace fenmor::ui {

class QueuedCall {
public:
    // `call` runs on `context`'s thread and never after `context` is gone;
    // the queued call is kept as a member of `context`.
    QueuedCall(QObject* context, std::function<void()> call);

    // Queues the call, unless it is queued already.
    void schedule();
    // Drops the queued call: what it would do has just been done.
    void cancel() { queued_ = false; }
    bool isQueued() const { return queued_; }

private:
    QObject* context_;
    std::function<void()> call_;
    bool queued_ = false;
};

}  // namespace fenmor::ui
