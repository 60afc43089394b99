#pragma once
// What the host needs of the operating system beyond Qt, behind small
// interfaces: one implementation per system (linux/, windows/), fakes in the
// tests. Callers never see a platform switch.

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class QWidget;

namespace fenmor::host {

// The desktop's light or dark preference for application windows. The first
// answer may come later (a desktop service is asked without waiting for it).
class SystemTheme : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // True for dark, false for light, none while the desktop has said nothing.
    virtual std::optional<bool> prefersDark() const = 0;

signals:
    // The preference arrived or the user switched it.
    void preferenceChanged();
};

// Draws a window's title bar light or dark, where the desktop lets a program choose.
class TitleBarTheme {
public:
    virtual ~TitleBarTheme() = default;
    virtual void apply(QWidget& window, bool dark) = 0;
};

// The system services of one top-level window. Either part may be missing
// (a test, a desktop without the service): the title bar is then left alone.
struct HostPlatform {
    std::unique_ptr<SystemTheme> theme;
    std::unique_ptr<TitleBarTheme> titleBar;
};

// The implementations of the system the program runs on.
HostPlatform nativeHostPlatform();

// Prepares the process before the application object exists (on Windows the
// debugging console and COM); releaseProcess undoes it after the event loop.
void prepareProcess();
void releaseProcess();

// From now on a request of the session or the terminal to end the program
// (SIGTERM at logout, SIGINT) closes `window` as its close button does, on
// the event loop, so that the application closes its ledger, and then ends
// the event loop. Called once, before the event loop runs.
void closeOnTerminationRequest(QWidget& window);

// The command-line arguments after the program path, as UTF-8 text; called
// once the application object exists.
QStringList collectLaunchArguments();

// The window title before the application sets its own, in the user's
// interface language.
QString initialWindowTitle();

}  // namespace fenmor::host
