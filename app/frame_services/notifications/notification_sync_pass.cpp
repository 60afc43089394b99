/*
 * Raises alerts for open sync conflicts and for repeated automatic failures, from a state obtained
 * through a callback. Each alert has its own category switch and its own stored marker: the id of
 * the newest conflict alerted, or the time of the last failure alert. A marker is written after
 * the alert was shown, so a failed attempt is tried again at the next call.
 */
#include "frame_services/notifications/notification_sync_pass.h"

#include "core/display_text.h"
#include "frame_services/diagnostics/diagnostic_event_log.h"
#include "frame_services/notifications/notification_vocabulary.h"
#include "frame_services/sync/sync_controller.h"
#include "l10n/app_localizations.h"
#include "sync/sync_service.h"

namespace fenmor {

namespace {
constexpr std::int64_t syncFailureQuietSeconds = 6LL * 3600;
}  // namespace

bool shouldNotifySyncFailure(int consecutiveFailures, UtcTime now, std::optional<UtcTime> lastAlert) {
    if (consecutiveFailures < 3) return false;
    // The difference is in microseconds, hence the factor. After an alert at 08:00:00, 13:59:59 is
    // still quiet and 14:00:00 may alert again.
    if (lastAlert && now.micros() - lastAlert->micros() < syncFailureQuietSeconds * 1000000) return false;
    return true;
}

SyncAlertState NotificationSyncPass::stateOf(const SyncController& syncController) {
    // Without a sync service the conflict count stays 0 and the newest id absent, which rules out
    // the conflict alert; the failure fields come from the controller itself.
    SyncAlertState state;
    // The controller's sync service reads them, started or not.
    if (const SyncService* sync = syncController.service()) {
        state.unresolvedConflicts = sync->engine().unresolvedConflictCount();
        state.newestConflictId = sync->engine().newestOpenConflictId();
    }
    state.consecutiveAutoFailures = syncController.consecutiveAutoFailures();
    state.lastError = syncController.lastError();
    return state;
}

void NotificationSyncPass::run(const std::function<SyncAlertState()>& readState) {
    if (syncAlertsRunning_) return;
    // Set before the first read and cleared on every return, so a call that
    // overlaps this one is dropped instead of raising the same alert again.
    syncAlertsRunning_ = true;
    // A destructor does the clearing, so an exception from `readState` or a settings read cannot
    // leave the flag set and block later calls.
    struct Clear {
        bool& flag;
        ~Clear() { flag = false; }
    } clear{syncAlertsRunning_};
    if (!masterEnabled(context_.setting(notification_keys::enabled))) return;
    const SyncAlertState state = readState();

    const auto language = context_.texts();
    if (categoryEnabled(context_.setting(notification_keys::syncConflicts)) && state.unresolvedConflicts > 0) {
        const std::optional<QString>& newest = state.newestConflictId;
        // Compares the newest id, not the count: with "c7" stored, resolving older conflicts stays
        // quiet, while a newest id of "c9" alerts. With nothing stored, any id differs.
        if (newest && context_.setting(notification_keys::conflictLast) != newest) {
            try {
                context_.show({syncConflictsNotificationId, context_.now(), language->notifySyncConflictsTitle(),
                               language->notifySyncConflictsBody(DisplayText::count(state.unresolvedConflicts)),
                               notification_payload::conflicts});
                context_.mark(notification_keys::conflictLast, *newest);
                recordDiagnosticEvent(context_.eventLog(), DiagnosticEventCode::notificationScheduled);
            } catch (const std::exception&) {
                recordDiagnosticEvent(context_.eventLog(), DiagnosticEventCode::notificationFailed);
            }
        }
    }
    if (categoryEnabled(context_.setting(notification_keys::syncErrors)) && state.consecutiveAutoFailures > 2 &&
        state.lastError) {
        const std::optional<QString> lastText = context_.setting(notification_keys::syncErrorLast);
        // A missing or unparsable time counts as no earlier alert, so the quiet period does not
        // apply.
        const std::optional<UtcTime> last = lastText ? UtcTime::tryParse(*lastText) : std::nullopt;
        // One reading serves the test, the alert and the marker, so the six hours run from the
        // alert's own time.
        const UtcTime current = context_.now();
        if (shouldNotifySyncFailure(state.consecutiveAutoFailures, current, last)) {
            try {
                context_.show({syncFailuresNotificationId, current, language->notifySyncFailuresTitle(),
                               language->notifySyncFailuresBody(), notification_payload::sync});
                context_.mark(notification_keys::syncErrorLast, current.toIsoText());
                recordDiagnosticEvent(context_.eventLog(), DiagnosticEventCode::notificationScheduled);
            } catch (const std::exception&) {
                recordDiagnosticEvent(context_.eventLog(), DiagnosticEventCode::notificationFailed);
            }
        }
    }
}

}  // namespace fenmor
