#pragma once
// Why the host could not start the application, and how it tells the user.

#include <QString>

namespace fenmor::host {

struct StartFailure {
    enum class Kind {
        missing,     // no application library at the expected path
        broken,      // the file is there but cannot be loaded, or is no application library
        notStarted,  // the application's entry point refused, or made no view
    };
    Kind kind = Kind::missing;
    QString libraryPath;
    QString detail;  // the loader's or the application's own reason; may be empty
};

// The one English line written to standard error, path and reason included.
QString startFailureLogLine(const StartFailure& failure);

// The message box's text in the user's language.
QString startFailureText(const StartFailure& failure, bool arabic);

// Writes the line to standard error and, where a user can see a window,
// shows the message in a box and waits for it to be closed.
void reportStartFailure(const StartFailure& failure);

}  // namespace fenmor::host
