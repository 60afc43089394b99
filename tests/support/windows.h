#pragma once
// Shown windows in widget tests. The offscreen platform exposes and activates
// a window as soon as the window system's events have been handled, so a test
// lets the posted work run once instead of waiting for the window on a clock.

#include <QWidget>
#include <QWindow>

#include "support/event_loop.h"

namespace fenmor::testing {

// True once `window` (shown) is exposed on screen.
inline bool isExposedNow(QWidget* window) {
    settle();
    return window->windowHandle() != nullptr && window->windowHandle()->isExposed();
}

// True once `window` (shown and asked to activate) is the active window.
inline bool isActiveNow(QWidget* window) {
    settle();
    return window->isActiveWindow();
}

}  // namespace fenmor::testing
