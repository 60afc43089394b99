#pragma once
// The environment the built program runs in when a test starts it as a
// child process: a desktop session without a desktop.

#include <QProcessEnvironment>
#include <QString>

namespace fenmor::host {

// Offscreen, plain UTF-8, `home` as the home and as the session's runtime
// folder, and a session bus that is not there: no keyring, no portal, no
// notification server. Asking a bus that is not there still starts Qt's
// D-Bus thread, and a program that quits while that thread is still giving
// up sometimes finds Qt's half made connection unfreed (stripped Qt frames
// only, so no suppression can name it). These tests check how the program
// ends, so the child runs without leak checks; the host's code is
// leak-checked in the test program itself.
inline QProcessEnvironment sessionWithoutDesktop(const QString& home) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    environment.remove(QStringLiteral("LANGUAGE"));
    environment.remove(QStringLiteral("LC_ALL"));
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home);
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + home + "/no-bus");
    environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0:abort_on_error=1"));
    return environment;
}

}  // namespace fenmor::host
