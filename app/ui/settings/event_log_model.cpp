/*
 * Turns the diagnostic log's enums into the words and queries of the event log page, with no state
 * but one constant list. A chosen EventFilter goes two ways: eventFilterLabel words it for the
 * drop-down, and eventQuery turns it into the category or level the page hands to the log. Each
 * event that comes back is worded by eventLabel for its title and by eventSubtitle for the text
 * below, which takes its level word from eventLevelWord. The switches have no default case, so a
 * value without a case falls through to the return after the switch.
 */
#include "ui/settings/event_log_model.h"

#include "core/display_text.h"
#include "l10n/app_localizations.h"

namespace fenmor {

// Built on the first call and then shared, so the reference stays good while the program runs. The
// page uses positions in this list as its drop-down indexes, in both directions: a filter missing
// here could not be chosen, and looking it up would give -1.
const QList<EventFilter>& eventFilters() {
    static const QList<EventFilter> filters = {EventFilter::all,    EventFilter::info,         EventFilter::warnings,
                                               EventFilter::errors, EventFilter::sync,         EventFilter::database,
                                               EventFilter::backup, EventFilter::notifications};
    return filters;
}

QString eventFilterLabel(const AppLocalizations& t, EventFilter filter) {
    switch (filter) {
        case EventFilter::all: return t.eventLogFilterAll();
        case EventFilter::info: return t.eventLogFilterInfo();
        case EventFilter::warnings: return t.eventLogFilterWarnings();
        case EventFilter::errors: return t.eventLogFilterErrors();
        case EventFilter::sync: return t.eventLogFilterSync();
        case EventFilter::database: return t.eventLogFilterDatabase();
        case EventFilter::backup: return t.eventLogFilterBackup();
        case EventFilter::notifications: return t.eventLogFilterNotifications();
    }
    return t.eventLogFilterAll();
}

// Sets at most one of the two fields: sync gives category sync with no level, errors gives level
// error with no category. Should a filter ever need both, category must be written before level,
// because designated initializers follow the order of declaration.
EventQuery eventQuery(EventFilter filter) {
    switch (filter) {
        case EventFilter::all: return {};
        case EventFilter::info: return {.level = EventSeverity::info};
        case EventFilter::warnings: return {.level = EventSeverity::warning};
        case EventFilter::errors: return {.level = EventSeverity::error};
        case EventFilter::sync: return {.category = DiagnosticCategory::sync};
        case EventFilter::database: return {.category = DiagnosticCategory::database};
        case EventFilter::backup: return {.category = DiagnosticCategory::backup};
        case EventFilter::notifications: return {.category = DiagnosticCategory::notifications};
    }
    return {};
}

QString eventLabel(const AppLocalizations& t, DiagnosticEventCode code) {
    using C = DiagnosticEventCode;
    switch (code) {
        case C::appStarted: return t.eventAppStarted();
        case C::databaseOpened: return t.eventDatabaseOpened();
        case C::databaseMigrated: return t.eventDatabaseMigrated();
        case C::backupCreated: return t.eventBackupCreated();
        case C::restoreStarted: return t.eventRestoreStarted();
        case C::restoreCompleted: return t.eventRestoreCompleted();
        case C::financialReset: return t.eventFinancialReset();
        case C::devicePaired: return t.eventDevicePaired();
        case C::deviceRevoked: return t.eventDeviceRevoked();
        case C::syncStarted: return t.eventSyncStarted();
        case C::syncCompleted: return t.eventSyncCompleted();
        case C::syncFailed: return t.eventSyncFailed();
        case C::conflictDetected: return t.eventConflictDetected();
        case C::conflictResolved: return t.eventConflictResolved();
        case C::attachmentTransferFailed: return t.eventAttachmentTransferFailed();
        case C::recoveryPointCreated: return t.eventRecoveryPointCreated();
        case C::notificationScheduled: return t.eventNotificationScheduled();
        case C::notificationFailed: return t.eventNotificationFailed();
        case C::recurringProcessed: return t.eventRecurringProcessed();
        case C::loanDueReminderScheduled: return t.eventLoanDueReminderScheduled();
        case C::uiFrameworkError: return t.eventUiFrameworkError();
        case C::uncaughtAsyncError: return t.eventUncaughtAsyncError();
        case C::onboardingStarted: return t.eventOnboardingStarted();
        case C::onboardingCompleted: return t.eventOnboardingCompleted();
        case C::tutorialSkipped: return t.eventTutorialSkipped();
        case C::tutorialReplayed: return t.eventTutorialReplayed();
    }
    // A code that has no case above still gets a readable title instead of a blank one, though
    // toString is given no texts to translate with.
    return toString(code);
}

// Borrows the filter labels, so one event of level warning reads "Warnings", and rewording a
// filter also rewords the line under every event of that level.
QString eventLevelWord(const AppLocalizations& t, EventSeverity level) {
    switch (level) {
        case EventSeverity::info: return t.eventLogFilterInfo();
        case EventSeverity::warning: return t.eventLogFilterWarnings();
        case EventSeverity::error: return t.eventLogFilterErrors();
    }
    return t.eventLogFilterInfo();
}

QString eventSubtitle(const AppLocalizations& t, const DiagnosticEvent& event) {
    // The time to the millisecond (and the microsecond when there is one),
    // as the exported log has it, so that events of one second keep their
    // order for a reader; in the digits of the settings, the fraction too.
    // It is isolated left to right, so that in an Arabic line the date stays
    // before the clock time.
    QString text = DisplayText::timestamp(event.at) + QStringLiteral(" • ") + eventLevelWord(t, event.level);
    // Without a device id the text stays on one line. The id is appended as stored, and only the
    // label before it is translated.
    if (event.deviceId) text += QLatin1Char('\n') + t.eventLogDeviceName() + QStringLiteral(": ") + *event.deviceId;
    return text;
}

}  // namespace fenmor
