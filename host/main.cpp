// The host program `fenmor`: prepares the process, creates the application
// object and the top-level window, which loads the application library from
// data/app.so beside the program and starts it, and runs the event loop until
// the window closes, or until the session asks the program to end. Exit status
// 1 when the application could not be started (reported on standard error and
// in a message box), else 0 (also when another Fenmor had the ledger open).
#include <QApplication>

#include "application_icon.h"
#include "core/version.h"
#include "host_platform.h"
#include "host_window.h"
#include "start_failure.h"

int main(int argc, char* argv[]) {
    fenmor::host::prepareProcess();

    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Fenmor"));
    QApplication::setApplicationName(QStringLiteral("Fenmor"));
    QApplication::setApplicationVersion(QString::fromLatin1(fenmor::kAppVersion));
    // Ties the window to the installed desktop entry (its name and icon in the desktop's menus and docks).
    QGuiApplication::setDesktopFileName(QStringLiteral("fenmor"));
    // Task bars read the icon from the window, not from the desktop entry.
    QApplication::setWindowIcon(fenmor::host::applicationIcon());

    using namespace fenmor::host;
    HostWindow window(EngineProject::inDataFolder(QApplication::applicationDirPath(), collectLaunchArguments()),
                      nativeHostPlatform());
    if (!window.createTopLevel(initialWindowTitle(), QPoint(10, 10), QSize(1280, 720))) {
        // Another Fenmor has the ledger open and took over: nothing went wrong.
        if (window.alreadyOpen()) return 0;
        reportStartFailure(*window.startFailure());
        return 1;
    }

    // The session's end (SIGTERM at logout, SIGINT from a terminal) closes
    // the window as a click on its close button does: the ledger is closed
    // before the process ends.
    closeOnTerminationRequest(window);
    QApplication::exec();
    releaseProcess();
    return 0;
}
