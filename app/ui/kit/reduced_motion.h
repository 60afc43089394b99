#pragma once
// Whether animations run. Every animation of the kit, and every duration the
// screens pass through FenmorMotion, asks here: when motion is reduced a
// duration becomes 0 and the change shows at once.
//
// Order of the answer: a value set with setOverride (tests, or a setting);
// else the environment variable FENMOR_REDUCED_MOTION ("1" reduces, "0" does
// not); else the platform, as the style reports it (a style that turns widget
// animations off, or gives them no duration).

#include <chrono>
#include <optional>

namespace fenmor::ui {

class ReducedMotion {
public:
    ReducedMotion() = delete;

    static bool isReduced();
    // std::nullopt returns to the environment and the platform.
    static void setOverride(std::optional<bool> reduced);

    // The duration given, or 0 when motion is reduced.
    static int duration(int milliseconds);
    static std::chrono::milliseconds duration(std::chrono::milliseconds value);
};

}  // namespace fenmor::ui
