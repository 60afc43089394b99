#pragma once
// Where "now" comes from. Services take a Clock so tests can fix the time.

#include <chrono>

#include "core/utc_time.h"

namespace fenmor {

class Clock {
public:
    virtual ~Clock() = default;
    virtual UtcTime now() const = 0;
};

class SystemClock final : public Clock {
public:
    UtcTime now() const override {
        using namespace std::chrono;
        return UtcTime::fromMicros(duration_cast<microseconds>(system_clock::now().time_since_epoch()).count());
    }
    // The process-wide system clock, for services that are not handed one.
    static const Clock& instance() {
        static const SystemClock clock;
        return clock;
    }
};

// A clock that tells the time it was set to; tests move it by hand.
class FixedClock final : public Clock {
public:
    explicit FixedClock(UtcTime time) : time_(time) {}
    UtcTime now() const override { return time_; }
    void set(UtcTime time) { time_ = time; }
    void advanceMillis(std::int64_t millis) { time_ = time_.addMillis(millis); }

private:
    UtcTime time_;
};

}  // namespace fenmor
