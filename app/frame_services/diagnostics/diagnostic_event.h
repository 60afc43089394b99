#pragma once
// The fixed vocabulary of the diagnostic event log. Only these codes are ever
// stored, each with a category and a level that are functions of the code, so
// a stored event can never carry free text about the user's money.

#include <QString>
#include <optional>

#include "core/utc_time.h"

namespace fenmor {

enum class EventSeverity { info, warning, error };

enum class DiagnosticCategory { app, database, backup, sync, notifications };

enum class DiagnosticEventCode {
    appStarted,
    databaseOpened,
    databaseMigrated,
    backupCreated,
    restoreStarted,
    restoreCompleted,
    financialReset,
    devicePaired,
    deviceRevoked,
    syncStarted,
    syncCompleted,
    syncFailed,
    conflictDetected,
    conflictResolved,
    attachmentTransferFailed,
    recoveryPointCreated,
    notificationScheduled,
    notificationFailed,
    recurringProcessed,
    loanDueReminderScheduled,
    uiFrameworkError,
    uncaughtAsyncError,
    onboardingStarted,
    onboardingCompleted,
    tutorialSkipped,
    tutorialReplayed,
};

inline constexpr int kDiagnosticEventCodeCount = 26;

QString toString(EventSeverity value);
QString toString(DiagnosticCategory value);
QString toString(DiagnosticEventCode value);

// The value whose name is exactly `name`; FormatError for any other text.
template <typename E>
E fromString(const QString& name);

template <>
EventSeverity fromString<EventSeverity>(const QString& name);
template <>
DiagnosticCategory fromString<DiagnosticCategory>(const QString& name);
template <>
DiagnosticEventCode fromString<DiagnosticEventCode>(const QString& name);

DiagnosticCategory diagnosticCategory(DiagnosticEventCode code);
EventSeverity diagnosticLevel(DiagnosticEventCode code);

// One event as read back from the log.
struct DiagnosticEvent {
    UtcTime at;
    DiagnosticEventCode code = DiagnosticEventCode::appStarted;
    EventSeverity level = EventSeverity::info;
    DiagnosticCategory category = DiagnosticCategory::app;
    std::optional<QString> entityId;
    std::optional<QString> deviceId;

    bool operator==(const DiagnosticEvent&) const = default;
};

}  // namespace fenmor
