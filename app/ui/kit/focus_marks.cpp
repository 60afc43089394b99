#include "ui/kit/focus_marks.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QTabBar>
#include <QWidget>

#include "ui/kit/kit_theme.h"

namespace fenmor::ui {

namespace {

// A modifier alone (Ctrl held for a click, Shift before a capital) is no
// sign that the user works by keyboard.
bool isModifierAlone(int key) {
    switch (key) {
        case Qt::Key_Shift:
        case Qt::Key_Control:
        case Qt::Key_Alt:
        case Qt::Key_AltGr:
        case Qt::Key_Meta:
        case Qt::Key_Super_L:
        case Qt::Key_Super_R:
        case Qt::Key_CapsLock:
        case Qt::Key_NumLock:
        case 0:
        case Qt::Key_unknown: return true;
        default: return false;
    }
}

}  // namespace

void FocusMarks::installOnApplication() {
    auto* application = QCoreApplication::instance();
    if (!application || application->findChild<FocusMarks*>(QString(), Qt::FindDirectChildrenOnly)) return;
    application->installEventFilter(new FocusMarks(application));
}

bool FocusMarks::shown(const QWidget* widget) {
    return widget && widget->hasFocus() && widget->property(kProperty).toBool();
}

void FocusMarks::clear(QWidget* widget) { mark(widget, false); }

void FocusMarks::paintRing(QPainter& painter, const QRect& bounds, qreal radius) {
    const KitTheme& theme = KitTheme::current();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    // Each pen is centred on its path: the accent's two pixels at the edge,
    // the light surface's two inside them.
    painter.setPen(QPen(theme.primary, 2));
    painter.drawRoundedRect(QRectF(bounds).adjusted(1, 1, -1, -1), radius - 1, radius - 1);
    painter.setPen(QPen(theme.surfaceContainerLow, 2));
    painter.drawRoundedRect(QRectF(bounds).adjusted(3, 3, -3, -3), radius - 3, radius - 3);
    painter.restore();
}

void FocusMarks::mark(QWidget* widget, bool on) {
    if (!widget || widget->property(kProperty).toBool() == on) return;
    widget->setProperty(kProperty, on);
    // The style sheet reads a property when it polishes a widget; the
    // buttons and tab bars are the ones its focus rules select.
    if (qobject_cast<QAbstractButton*>(widget) || qobject_cast<QTabBar*>(widget)) {
        QStyle* style = widget->style();
        style->unpolish(widget);
        style->polish(widget);
    }
    widget->update();
}

bool FocusMarks::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::ShortcutOverride:
            if (!isModifierAlone(static_cast<QKeyEvent*>(event)->key())) {
                atKeyboard_ = true;
                mark(QApplication::focusWidget(), true);
            }
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::TouchBegin:
        case QEvent::TabletPress:
            atKeyboard_ = false;
            mark(QApplication::focusWidget(), false);
            break;
        case QEvent::FocusIn:
            if (watched->isWidgetType()) {
                // A click can give the focus before this filter hears of the
                // press; its reason says so.
                const bool byMouse = static_cast<QFocusEvent*>(event)->reason() == Qt::MouseFocusReason;
                mark(static_cast<QWidget*>(watched), atKeyboard_ && !byMouse);
            }
            break;
        case QEvent::FocusOut:
            if (watched->isWidgetType()) mark(static_cast<QWidget*>(watched), false);
            break;
        default: break;
    }
    return false;
}

}  // namespace fenmor::ui
