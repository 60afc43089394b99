#pragma once
// The program's one top-level window: placed and sized for the display's
// DPI, its title bar following the desktop's light or dark preference, and
// one child view (the application's) kept filling it and focused.

#include <QPoint>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

#include "host_platform.h"

namespace fenmor::host {

class TopLevelWindow : public QWidget {
    Q_OBJECT
public:
    explicit TopLevelWindow(HostPlatform platform);
    ~TopLevelWindow() override;

    // Titles, places and sizes the window (origin and size in logical pixels,
    // scaled for the DPI of the display nearest the origin), applies the
    // title-bar theme and runs onCreated. The window stays hidden; true when
    // onCreated accepted it.
    bool createTopLevel(const QString& title, QPoint origin, QSize size);

    // Makes `view` the window's content: a child filling the window, focused.
    void attachChildView(QWidget* view);
    QWidget* childView() const { return childView_; }

    // Draws the title bar as the desktop prefers, when it has said; otherwise
    // leaves it as the desktop draws it.
    void applySystemThemeToTitleBar();

protected:
    // Runs once the window is placed; false refuses the window.
    virtual bool onCreated() { return true; }

    void changeEvent(QEvent* event) override;

private:
    HostPlatform platform_;
    QPointer<QWidget> childView_;
};

}  // namespace fenmor::host
