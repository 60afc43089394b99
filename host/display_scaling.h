#pragma once
// Where the top-level window goes on a display of a given DPI. Sizes are
// asked for in logical pixels (96 DPI); the window is created in the
// display's own pixels.

#include <QPoint>
#include <QRect>
#include <QSize>

namespace fenmor::host {

inline constexpr double kLogicalDpi = 96.0;

// How many display pixels one logical pixel takes at `dpi`.
double scaleForDpi(double dpi);

// The window's position and outer size in display pixels: each of origin x,
// origin y, width and height multiplied by the scale and truncated towards
// zero. At 144 DPI, (10, 10) and 1280 by 720 give (15, 15) and 1920 by 1080.
QRect scaledWindowGeometry(QPoint origin, QSize size, double dpi);

}  // namespace fenmor::host
