#include "ui/kit/wheel_guard.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QWheelEvent>

namespace fenmor::ui {

void WheelGuard::installOnApplication() {
    auto* application = QCoreApplication::instance();
    if (!application || application->findChild<WheelGuard*>(QString(), Qt::FindDirectChildrenOnly)) return;
    application->installEventFilter(new WheelGuard(application));
    // Controls polished before the guard came lose their wheel focus now.
    for (QWidget* widget : QApplication::allWidgets()) {
        if (guards(widget) && widget->focusPolicy() == Qt::WheelFocus) widget->setFocusPolicy(Qt::StrongFocus);
    }
}

bool WheelGuard::guards(const QWidget* widget) {
    return qobject_cast<const QComboBox*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget);
}

bool WheelGuard::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::Polish && type != QEvent::Wheel) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || !guards(widget)) return false;
    if (type == QEvent::Polish) {
        // The wheel alone no longer focuses the control, so it cannot take
        // the focus on the way past and then turn the value.
        if (widget->focusPolicy() == Qt::WheelFocus) widget->setFocusPolicy(Qt::StrongFocus);
        return false;
    }
    if (widget->hasFocus()) return false;
    // Not delivered to the control: the nearest enclosing scroll area that
    // can still move takes it, as if the control were not there.
    const auto* wheel = static_cast<QWheelEvent*>(event);
    for (QWidget* up = widget->parentWidget(); up && !up->isWindow(); up = up->parentWidget()) {
        auto* area = qobject_cast<QAbstractScrollArea*>(up);
        if (!area) continue;
        QWidget* viewport = area->viewport();
        const QPointF at = viewport->mapFromGlobal(wheel->globalPosition());
        QWheelEvent passed(at, wheel->globalPosition(), wheel->pixelDelta(), wheel->angleDelta(), wheel->buttons(),
                           wheel->modifiers(), wheel->phase(), wheel->inverted(), wheel->source());
        passed.setTimestamp(wheel->timestamp());
        passed.ignore();
        QCoreApplication::sendEvent(viewport, &passed);
        if (passed.isAccepted()) break;
    }
    return true;
}

}  // namespace fenmor::ui
