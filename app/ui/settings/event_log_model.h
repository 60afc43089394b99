#pragma once
// The rules of the event log page, without widgets: its eight filters and
// the log query each one asks, the readable label of every event code, and
// the line under each event.

#include <QList>
#include <QString>
#include <optional>

#include "frame_services/diagnostics/diagnostic_event.h"

namespace fenmor {

class AppLocalizations;

enum class EventFilter { all, info, warnings, errors, sync, database, backup, notifications };

// The filters in the order the drop-down offers them.
const QList<EventFilter>& eventFilters();
QString eventFilterLabel(const AppLocalizations& texts, EventFilter filter);

// What a filter asks the log for: a level, a category or neither.
struct EventQuery {
    std::optional<DiagnosticCategory> category{};
    std::optional<EventSeverity> level{};
    bool operator==(const EventQuery&) const = default;
};
EventQuery eventQuery(EventFilter filter);

QString eventLabel(const AppLocalizations& texts, DiagnosticEventCode code);
// "Info", "Warnings" or "Errors".
QString eventLevelWord(const AppLocalizations& texts, EventSeverity level);
// The local time as DisplayText::timestamp writes it (year-month-day, to the
// millisecond, in the digits of the settings, isolated left to right), " • "
// and the level word; with a device id a second line "Device name: <id>".
QString eventSubtitle(const AppLocalizations& texts, const DiagnosticEvent& event);

}  // namespace fenmor
