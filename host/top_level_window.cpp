#include "top_level_window.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

#include "display_scaling.h"

namespace fenmor::host {

namespace {

QScreen* screenNearest(QPoint point) {
    if (QScreen* screen = QGuiApplication::screenAt(point)) return screen;
    QScreen* nearest = QGuiApplication::primaryScreen();
    qint64 best = -1;
    for (QScreen* screen : QGuiApplication::screens()) {
        const QRect area = screen->geometry();
        const qint64 dx = point.x() < area.left()    ? area.left() - point.x()
                          : point.x() > area.right() ? point.x() - area.right()
                                                     : 0;
        const qint64 dy = point.y() < area.top()      ? area.top() - point.y()
                          : point.y() > area.bottom() ? point.y() - area.bottom()
                                                      : 0;
        const qint64 distance = dx * dx + dy * dy;
        if (best < 0 || distance < best) {
            best = distance;
            nearest = screen;
        }
    }
    return nearest;
}

}  // namespace

TopLevelWindow::TopLevelWindow(HostPlatform platform) : platform_(std::move(platform)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (platform_.theme) {
        connect(platform_.theme.get(), &SystemTheme::preferenceChanged, this,
                &TopLevelWindow::applySystemThemeToTitleBar);
    }
}

TopLevelWindow::~TopLevelWindow() = default;

bool TopLevelWindow::createTopLevel(const QString& title, QPoint origin, QSize size) {
    setWindowTitle(title);

    // Qt places widgets in device-independent pixels and multiplies them by
    // the display's pixel ratio itself, so the display's DPI as Qt sees it is
    // that ratio times the logical DPI it reports; the scaled geometry is then
    // handed back divided by the ratio.
    QScreen* screen = screenNearest(origin);
    const double ratio = screen ? screen->devicePixelRatio() : 1.0;
    const double dpi = screen ? screen->logicalDotsPerInch() * ratio : kLogicalDpi;
    const QRect physical = scaledWindowGeometry(origin, size, dpi);
    QRect geometry(int(physical.x() / ratio), int(physical.y() / ratio), int(physical.width() / ratio),
                   int(physical.height() / ratio));
    if (screen) {
        // A window larger than the display would open with its title bar out of reach.
        geometry.setSize(geometry.size().boundedTo(screen->availableGeometry().size()));
    }
    move(geometry.topLeft());
    resize(geometry.size());

    applySystemThemeToTitleBar();
    return onCreated();
}

void TopLevelWindow::attachChildView(QWidget* view) {
    childView_ = view;
    if (!view) return;
    if (view->parentWidget() != this) view->setParent(this);
    if (layout()->indexOf(view) < 0) layout()->addWidget(view);
    view->setFocus();
}

void TopLevelWindow::applySystemThemeToTitleBar() {
    if (!platform_.theme || !platform_.titleBar) return;
    if (const std::optional<bool> dark = platform_.theme->prefersDark()) platform_.titleBar->apply(*this, *dark);
}

void TopLevelWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Activating the window focuses the view, unless a control inside it
    // already has the focus (Qt gives it back on activation).
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && childView_) {
        QWidget* focused = focusWidget();
        if (!focused || (focused != childView_ && !childView_->isAncestorOf(focused))) childView_->setFocus();
    }
}

}  // namespace fenmor::host
