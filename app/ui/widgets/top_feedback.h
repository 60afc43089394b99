#pragma once
// The two shared ways of telling the user that something worked or failed.
//
// TopFeedback: one banner across the top of the window, above every page,
// sheet and dialog, with a success or an error look; it closes by itself after
// 5 s or on its close button, and a new banner replaces the shown one at once.
//
// showSavedFeedback: the floating "Saved" message at the bottom of the current
// page after an editor saved something. It waits behind a snack bar already
// shown rather than hiding it.
//
// Both need a widget inside the main window's overlay host; called from
// anywhere else they show nothing.

#include <QString>

#include "l10n/app_localizations.h"

class QWidget;

namespace fenmor {

class TopFeedback {
public:
    TopFeedback() = delete;

    static void success(QWidget* context, const QString& message);
    static void error(QWidget* context, const QString& message);

private:
    static void show(QWidget* context, const QString& message, bool isError);
};

void showSavedFeedback(QWidget* context, const AppLocalizations& texts);

}  // namespace fenmor
