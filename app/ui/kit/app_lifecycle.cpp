/*
 * Merges two inputs, the platform's application state and whether the window is shown, into one
 * lifecycle state. Each report is stored in its field, target() works out the state both call for,
 * and moveTo() walks there, emitting stateChanged at each step. The event filter supplies the
 * window's side, and the window's destruction ends the walk for good.
 */
#include "ui/kit/app_lifecycle.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWidget>

namespace fenmor::ui {

namespace {

// Position on the chain resumed - inactive - hidden - paused.
int depthOf(AppLifecycleState state) {
    switch (state) {
        case AppLifecycleState::resumed: return 0;
        case AppLifecycleState::inactive: return 1;
        case AppLifecycleState::hidden: return 2;
        case AppLifecycleState::paused: return 3;
        case AppLifecycleState::detached: return 4;
    }
    return 0;
}

AppLifecycleState atDepth(int depth) {
    switch (depth) {
        case 0: return AppLifecycleState::resumed;
        case 1: return AppLifecycleState::inactive;
        case 2: return AppLifecycleState::hidden;
        case 3: return AppLifecycleState::paused;
        default: return AppLifecycleState::detached;
    }
}

// Qt still calls a minimised window visible, so that flag is tested separately. No window counts
// as not shown.
bool windowIsShown(const QWidget* window) {
    return window && window->isVisible() && !(window->windowState() & Qt::WindowMinimized);
}

}  // namespace

AppLifecycle::AppLifecycle(QWidget* window, QObject* parent)
    : QObject(parent), window_(window), applicationState_(QGuiApplication::applicationState()) {
    if (window_) {
        windowShown_ = windowIsShown(window_);
        window_->installEventFilter(this);
        connect(window_, &QObject::destroyed, this, [this] { moveTo(AppLifecycleState::detached); });
    }
    // Set directly, without a signal: nobody can be connected yet, so observers read state() for
    // the starting value. Without a window, windowShown_ stays true and the application state
    // alone decides.
    state_ = target();
    connect(qApp, &QGuiApplication::applicationStateChanged, this, &AppLifecycle::applyApplicationState);
}

void AppLifecycle::applyApplicationState(Qt::ApplicationState state) {
    applicationState_ = state;
    moveTo(target());
}

void AppLifecycle::applyWindowShown(bool shown) {
    windowShown_ = shown;
    moveTo(target());
}

AppLifecycleState AppLifecycle::target() const {
    AppLifecycleState fromApplication = AppLifecycleState::resumed;
    switch (applicationState_) {
        case Qt::ApplicationActive: fromApplication = AppLifecycleState::resumed; break;
        case Qt::ApplicationInactive: fromApplication = AppLifecycleState::inactive; break;
        case Qt::ApplicationHidden: fromApplication = AppLifecycleState::hidden; break;
        case Qt::ApplicationSuspended: fromApplication = AppLifecycleState::paused; break;
    }
    const AppLifecycleState fromWindow = windowShown_ ? AppLifecycleState::resumed : AppLifecycleState::hidden;
    // The deeper of the two wins: an inactive application (1) with a minimised window (2) is
    // hidden, and a suspended one (3) is paused even if its window is shown (0).
    return atDepth(qMax(depthOf(fromApplication), depthOf(fromWindow)));
}

// Going from resumed to paused emits inactive, hidden and paused, in that order; a target equal to
// the present state emits nothing. Once detached, later reports are ignored.
void AppLifecycle::moveTo(AppLifecycleState target) {
    if (state_ == AppLifecycleState::detached) return;
    if (target == AppLifecycleState::detached) {
        state_ = target;
        emit stateChanged(state_);
        return;
    }
    const int goal = depthOf(target);
    while (depthOf(state_) != goal) {
        state_ = atDepth(depthOf(state_) + (goal > depthOf(state_) ? 1 : -1));
        emit stateChanged(state_);
        if (state_ == AppLifecycleState::detached) return;  // a listener destroyed the window
    }
}

bool AppLifecycle::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_) {
        switch (event->type()) {
            case QEvent::Hide: applyWindowShown(false); break;
            case QEvent::Show:
            case QEvent::WindowStateChange:
                // A state change can also reach a window that is hidden, so it counts as shown
                // only if it is visible too; a Show event needs no such test.
                applyWindowShown(!(window_->windowState() & Qt::WindowMinimized) &&
                                 (event->type() == QEvent::Show || window_->isVisible()));
                break;
            default: break;
        }
    }
    // The events are only observed: they go on to the window as usual.
    return QObject::eventFilter(watched, event);
}

}  // namespace fenmor::ui
