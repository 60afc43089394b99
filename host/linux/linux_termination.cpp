// The session's request to end the program on Linux: SIGTERM at logout (and
// from a system shutdown), SIGINT from a terminal. A signal handler may do
// next to nothing safely, so it only writes a byte into a socket pair; the
// event loop hears it and closes the window there, as its close button does,
// so the application closes its ledger before the process ends.
#include <QCoreApplication>
#include <QObject>
#include <QSocketNotifier>
#include <QWidget>
#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

#include "host_platform.h"

namespace fenmor::host {

namespace {

// [0] written by the handler, [1] read by the event loop.
int terminationSocket[2] = {-1, -1};

extern "C" void onTerminationSignal(int) {
    const int saved = errno;
    const char byte = 1;
    // A full socket already holds a request: nothing is lost.
    [[maybe_unused]] const ssize_t written = ::write(terminationSocket[0], &byte, 1);
    errno = saved;
}

}  // namespace

void closeOnTerminationRequest(QWidget& window) {
    if (terminationSocket[0] < 0 &&
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, terminationSocket) != 0) {
        return;
    }
    auto* notifier = new QSocketNotifier(qintptr(terminationSocket[1]), QSocketNotifier::Read, &window);
    QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window] {
        char bytes[16];
        while (::read(terminationSocket[1], bytes, sizeof bytes) > 0) {
        }
        window.close();
        // A window never shown ends no event loop by closing.
        QCoreApplication::quit();
    });

    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

}  // namespace fenmor::host
