#pragma once
// The icon of the program's windows. Task bars, docks and window switchers
// read it from the window itself (on X11 its _NET_WM_ICON), not from the
// desktop entry, so a window without one shows a blank there. It is the
// desktop entry's picture (linux/fenmor.svg, drawn as
// app/assets/branding/fenmor_icon_1024.png), carried inside the program, at
// the sizes those places ask for.

#include <QIcon>

namespace fenmor::host {

// Null only when the picture could not be read.
QIcon applicationIcon();

}  // namespace fenmor::host
