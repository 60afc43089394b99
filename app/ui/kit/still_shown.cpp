/*
 * Checks that the widget exists before asking about closing layers, so that question is never put
 * with a null pointer.
 */
#include "ui/kit/still_shown.h"

#include "ui/kit/overlay_host.h"

namespace fenmor::ui {

bool StillShown::isShown() const { return widget_ && !OverlayLayer::isInsideClosingLayer(widget_); }

}  // namespace fenmor::ui
