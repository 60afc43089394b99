#pragma once
// One step of the guided tour: which control to highlight, on which page, and
// what its card says.

#include <QString>
#include <optional>

#include "l10n/app_localizations.h"
#include "ui/shell_page.h"

namespace fenmor {

// A text of the catalogue; steps that share a title share the same member.
using TutorialText = QString (AppLocalizations::*)() const;

struct TutorialStep {
    // A dotted name whose first part names the step's area ("home.total").
    QString id;
    QString section;
    // Main-frame page of the target; none for a control of the entry sheet.
    std::optional<ShellPage> page = ShellPage::home;
    // The object name of the control to highlight.
    QString targetKey;
    TutorialText title = nullptr;
    TutorialText body = nullptr;
    bool inFullTour = false;

    QString titleIn(const AppLocalizations& texts) const { return (texts.*title)(); }
    QString bodyIn(const AppLocalizations& texts) const { return (texts.*body)(); }
};

}  // namespace fenmor
