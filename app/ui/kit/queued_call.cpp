/*
 * Merges repeated requests into one zero-delay timer call, with a flag that tells whether the call
 * is still wanted.
 */
#include "ui/kit/queued_call.h"

#include <QObject>
#include <QTimer>
#include <utility>

namespace fenmor::ui {

QueuedCall::QueuedCall(QObject* context, std::function<void()> call) : context_(context), call_(std::move(call)) {}

void QueuedCall::schedule() {
    if (queued_) return;
    queued_ = true;
    QTimer::singleShot(0, context_, [this] {
        // Cancelling only clears the flag; the timer still fires and ends here.
        if (!queued_) return;
        // Cleared before the call, so that the call itself can schedule the next one.
        queued_ = false;
        call_();
    });
}

}  // namespace fenmor::ui
