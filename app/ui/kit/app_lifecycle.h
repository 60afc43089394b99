#pragma once
// The application's lifecycle as the screens and services see it, from the
// platform's application state and the main window's visibility:
//
//   resumed   the application is active (in the foreground, with focus)
//   inactive  in view but without focus (another window is active)
//   hidden    the window is minimised or hidden
//   paused    the platform suspended the application
//   detached  the window is gone
//
// Changes walk the chain resumed <-> inactive <-> hidden <-> paused one step at
// a time, so leaving the foreground always passes through inactive first and
// an observer sees every state in between (the lock gate counts time away from
// the first of them). detached is entered only when the window is destroyed.

#include <QObject>
#include <QPointer>

class QWidget;

namespace fenmor::ui {

enum class AppLifecycleState { detached, resumed, inactive, hidden, paused };

class AppLifecycle : public QObject {
    Q_OBJECT
public:
    // Follows QGuiApplication's application state and, when given, the
    // window's visibility and minimised state.
    explicit AppLifecycle(QWidget* window = nullptr, QObject* parent = nullptr);

    AppLifecycleState state() const { return state_; }

    // What the platform and the window report; public so tests can feed them.
    void applyApplicationState(Qt::ApplicationState state);
    void applyWindowShown(bool shown);

signals:
    void stateChanged(fenmor::ui::AppLifecycleState state);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void moveTo(AppLifecycleState target);
    AppLifecycleState target() const;

    QPointer<QWidget> window_;
    Qt::ApplicationState applicationState_;
    bool windowShown_ = true;
    AppLifecycleState state_;
};

}  // namespace fenmor::ui
