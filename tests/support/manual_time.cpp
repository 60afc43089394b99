/*
 * Keeps a map from each started timer to its due moment and steps a hand-held clock through it.
 * The driver callbacks fill and empty the map; advance() repeatedly takes the earliest entry,
 * moves clock and animations there and expires it. Equal moments go by start order.
 */
#include "support/manual_time.h"

#include <QAnimationDriver>
#include <QCoreApplication>
#include <algorithm>

namespace fenmor::testing {

// Qt's animations ask their driver for the time; this one answers the test's.
class ManualTime::Animations final : public QAnimationDriver {
public:
    void moveTo(qint64 milliseconds) {
        // Stored first, because advance() makes Qt read elapsed().
        elapsed_ = milliseconds;
        advance();
    }
    qint64 elapsed() const override { return elapsed_; }

private:
    qint64 elapsed_ = 0;
};

ManualTime::ManualTime() : animations_(std::make_unique<Animations>()) {
    animations_->install();
    UiTimerDriver::install(this);
}

ManualTime::~ManualTime() {
    UiTimerDriver::install(nullptr);
    for (const auto& [timer, due] : timers_) detach(timer);
    timers_.clear();
    animations_->uninstall();
}

void ManualTime::started(ui::UiTimer* timer) {
    // Restarting a timer overwrites its entry and puts it behind others due at the same moment.
    timers_[timer] = {now_ + std::max(timer->interval(), std::chrono::milliseconds(0)), nextOrder_++};
}

void ManualTime::stopped(ui::UiTimer* timer) { timers_.erase(timer); }

void ManualTime::moveTo(std::chrono::milliseconds moment) {
    now_ = moment;
    animations_->moveTo(now_.count());
}

void ManualTime::advance(std::chrono::milliseconds step) {
    const std::chrono::milliseconds target = now_ + std::max(step, std::chrono::milliseconds(0));
    // What was posted before the clock moves runs at the present moment.
    QCoreApplication::sendPostedEvents();
    for (;;) {
        // Searched afresh each round, since an expiry may start or stop timers.
        auto next = std::min_element(timers_.begin(), timers_.end(), [](const auto& a, const auto& b) {
            return a.second.at != b.second.at ? a.second.at < b.second.at : a.second.order < b.second.order;
        });
        if (next == timers_.end() || next->second.at > target) break;
        ui::UiTimer* timer = next->first;
        moveTo(next->second.at);
        if (!timer->isSingleShot()) {
            // Rescheduled before expiring, so a stop or restart from the handler wins. The 1 ms
            // minimum lets the loop end: a 0 ms repeating timer started at 0 expires at 0, 1, 2
            // and 3 under advance(3ms).
            next->second = {now_ + std::max(timer->interval(), std::chrono::milliseconds(1)), nextOrder_++};
        }
        expire(timer);
        QCoreApplication::sendPostedEvents();
    }
    moveTo(target);
    QCoreApplication::sendPostedEvents();
}

}  // namespace fenmor::testing
