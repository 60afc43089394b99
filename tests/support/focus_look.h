#pragma once
// What the user sees of the focus and of the pointer on a control: whether
// its picture changes when the focus leaves it, and whether the pointer
// resting on it draws a frame to its very corners, as the platform's raised
// panel does (a rectangle that reads as a focus mark), rather than the
// theme's rounded tint.

#include <QImage>
#include <QWidget>
#include <utility>

#include "support/event_loop.h"

namespace fenmor::testing {

// Whether `widget`, which has the focus, looks any different for it: its
// picture now against its picture once the focus has left it. The focus is
// gone afterwards.
inline bool showsFocus(QWidget* widget) {
    settle();
    const QImage focused = widget->grab().toImage();
    widget->clearFocus();
    settle();
    return widget->grab().toImage() != focused;
}

// Whether a pixel next to a corner of `widget` differs from the same pixel
// of `plain`, a picture of it without the pointer on it.
inline bool cornersDifferFrom(QWidget* widget, const QImage& plain) {
    const QImage now = widget->grab().toImage();
    const int right = now.width() - 2;
    const int bottom = now.height() - 2;
    for (const auto& [x, y] : {std::pair{1, 1}, std::pair{right, 1}, std::pair{1, bottom}, std::pair{right, bottom}}) {
        if (now.pixel(x, y) != plain.pixel(x, y)) return true;
    }
    return false;
}

}  // namespace fenmor::testing
