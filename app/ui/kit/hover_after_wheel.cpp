#include "ui/kit/hover_after_wheel.h"

#include <QApplication>
#include <QEnterEvent>
#include <QEvent>
#include <QHoverEvent>
#include <QList>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>

namespace fenmor::ui {

void HoverAfterWheel::installOnApplication() {
    auto* application = QCoreApplication::instance();
    if (!application || application->findChild<HoverAfterWheel*>(QString(), Qt::FindDirectChildrenOnly)) return;
    application->installEventFilter(new HoverAfterWheel(application));
}

HoverAfterWheel::HoverAfterWheel(QObject* parent) : QObject(parent), handOn_(this, [this] { handOn(); }) {}

bool HoverAfterWheel::eventFilter(QObject* watched, QEvent* event) {
    if (!watched->isWidgetType()) return false;
    if (event->type() == QEvent::Wheel) {
        // The page moves while the wheel event is handled; the widgets under
        // the pointer are asked for once it has.
        window_ = static_cast<QWidget*>(watched)->window();
        at_ = static_cast<QWheelEvent*>(event)->globalPosition();
        afterWheel_ = true;
        handOn_.schedule();
    } else if (event->type() == QEvent::MouseMove && afterWheel_) {
        // Qt still takes the widget the pointer last moved over for the one
        // under it, and on the next move leaves that one only: the widgets
        // are asked for once more where this move has brought the pointer.
        afterWheel_ = false;
        window_ = static_cast<QWidget*>(watched)->window();
        at_ = static_cast<QMouseEvent*>(event)->globalPosition();
        handOn_.schedule();
    }
    return false;
}

void HoverAfterWheel::handOn() {
    QWidget* window = window_;
    // A pop-up takes every move of the pointer for itself while it is up.
    if (!window || !window->isVisible() || QApplication::activePopupWidget()) return;
    const QPoint inWindow = window->mapFromGlobal(at_).toPoint();
    QList<QWidget*> under;  // from the window down to the widget under the pointer
    if (window->rect().contains(inWindow)) {
        for (QWidget* widget = window->childAt(inWindow); widget && widget != window; widget = widget->parentWidget()) {
            under.prepend(widget);
        }
        under.prepend(window);
    }
    QList<QWidget*> left;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (widget->underMouse() && !under.contains(widget)) left << widget;
    }
    if (window->underMouse() && !under.contains(window)) left << window;
    // Sending Enter and Leave sets and clears the widget's "under the mouse"
    // flag, as Qt's own do; the hover events reach those that ask for them.
    for (QWidget* widget : left) {
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(widget, &leave);
        if (widget->testAttribute(Qt::WA_Hover)) {
            QHoverEvent hover(QEvent::HoverLeave, QPointF(-1, -1), at_, widget->mapFromGlobal(at_));
            QCoreApplication::sendEvent(widget, &hover);
        }
        widget->update();
    }
    for (QWidget* widget : under) {
        if (widget->underMouse()) continue;
        const QPointF local = widget->mapFromGlobal(at_);
        QEnterEvent enter(local, window->mapFromGlobal(at_), at_);
        QCoreApplication::sendEvent(widget, &enter);
        if (widget->testAttribute(Qt::WA_Hover)) {
            QHoverEvent hover(QEvent::HoverEnter, local, at_, QPointF(-1, -1));
            QCoreApplication::sendEvent(widget, &hover);
        }
        widget->update();
    }
}

}  // namespace fenmor::ui
