#pragma once
// A main window laid out as the application lays out its own: the central
// widget lays out as a column what is added to it and holds the overlay host,
// on which pages, sheets, dialogs and snack bars open. For the UI tests that
// need no more of the frame; the page tests' fixture builds its windows with
// it too (window_fixture.h).

#include <QMainWindow>
#include <QVBoxLayout>
#include <memory>

#include "ui/kit/overlay_host.h"

namespace fenmor::testing {

struct HostedWindow {
    std::unique_ptr<QMainWindow> window;
    QWidget* central = nullptr;
    ui::OverlayHost* host = nullptr;
};

// A new window `width` by `height`, not shown yet.
inline HostedWindow hostedWindow(int width, int height) {
    HostedWindow made{std::make_unique<QMainWindow>()};
    made.central = new QWidget;
    auto* column = new QVBoxLayout(made.central);
    column->setContentsMargins(0, 0, 0, 0);
    made.window->setCentralWidget(made.central);
    made.host = new ui::OverlayHost(made.central);
    made.window->resize(width, height);
    return made;
}

}  // namespace fenmor::testing
