#pragma once
// Hand-driven time for the interface: while a ManualTime exists, every
// ui::UiTimer started (banner and snack-bar lifetimes, debounces, long
// presses) and every Qt animation runs on it instead of the real clock, and
// moves only when the test calls advance(). No test waits for a duration.
//
//   testing::ManualTime time;
//   banner.show({.message = "Saved", .duration = 5s});
//   time.advance(4999ms);   // still shown
//   time.advance(1ms);      // gone

#include <chrono>
#include <map>
#include <memory>

#include "frame_services/ui_thread/ui_timer.h"

namespace fenmor::testing {

class ManualTime final : public ui::UiTimerDriver {
public:
    ManualTime();
    ~ManualTime() override;
    ManualTime(const ManualTime&) = delete;
    ManualTime& operator=(const ManualTime&) = delete;

    // Moves time on by `step`: the timers whose moment comes expire in the
    // order of their moments, with the animations moved to each moment and
    // the posted work of the event loop run first, after each expiry and at
    // the end.
    void advance(std::chrono::milliseconds step);
    std::chrono::milliseconds now() const { return now_; }
    // How many timers run on this time now.
    int running() const { return int(timers_.size()); }

protected:
    void started(ui::UiTimer* timer) override;
    void stopped(ui::UiTimer* timer) override;

private:
    class Animations;
    struct Due {
        std::chrono::milliseconds at;
        quint64 order;  // start order, for timers due at the same moment
    };
    void moveTo(std::chrono::milliseconds moment);

    std::unique_ptr<Animations> animations_;
    std::chrono::milliseconds now_{0};
    quint64 nextOrder_ = 0;
    std::map<ui::UiTimer*, Due> timers_;
};

}  // namespace fenmor::testing
