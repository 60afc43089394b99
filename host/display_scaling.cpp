#include "display_scaling.h"

namespace fenmor::host {

double scaleForDpi(double dpi) { return dpi / kLogicalDpi; }

QRect scaledWindowGeometry(QPoint origin, QSize size, double dpi) {
    const double scale = scaleForDpi(dpi);
    // static_cast truncates towards zero, also for a display left of or above the main one.
    const auto scaled = [scale](int value) { return static_cast<int>(value * scale); };
    return QRect(scaled(origin.x()), scaled(origin.y()), scaled(size.width()), scaled(size.height()));
}

}  // namespace fenmor::host
