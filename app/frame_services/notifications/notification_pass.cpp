/*
 * Carries out what the passes of a cycle share: showing an alert, storing a marker and looking up
 * settings. An alert goes to the desktop gateway and then to the inbox, and a pass marks it
 * afterwards. Markers go through the repository's write queue, whose failures either throw to the
 * caller or end up in the event log.
 */
#include "frame_services/notifications/notification_pass.h"

#include "frame_services/diagnostics/diagnostic_event_log.h"
#include "frame_services/ui_thread/when_done.h"
#include "l10n/app_localizations.h"
#include "repositories/finance_repository.h"

namespace fenmor {

NotificationPassContext::NotificationPassContext(UiLedger repository, DiagnosticEventLog* eventLog,
                                                 NotificationGateway& gateway, NotificationInbox& inbox, QObject* owner)
    : repository_(repository), eventLog_(eventLog), gateway_(gateway), inbox_(inbox), owner_(owner) {}

std::optional<QString> NotificationPassContext::setting(const QString& key) const { return repository_->setting(key); }

// A throw from either call reaches the pass before it marks the alert, so the alert stays unmarked
// and a later cycle can try it again.
void NotificationPassContext::show(const LocalNotification& notification) {
    gateway_.show(notification);
    inbox_.recordShown(notification);
}

void NotificationPassContext::mark(const QString& key, const QString& value) {
    follow(repository_.setSettingQuietlyAsync(key, value));
}

void NotificationPassContext::follow(QFuture<void> written) {
    // On a finished future this does not block; it is called because it rethrows a stored
    // exception.
    if (written.isFinished()) {
        written.waitForFinished();
        return;
    }
    // Captures the log pointer rather than this context, so the callback touches no member.
    ui::whenDone(owner_, std::move(written), [eventLog = eventLog_](QFuture<void> done) {
        try {
            done.waitForFinished();
        } catch (...) {
            recordDiagnosticEvent(eventLog, DiagnosticEventCode::notificationFailed);
        }
    });
}

void NotificationPassContext::showBalanceAlert(const LocalNotification& notification) {
    try {
        show(notification);
        recordDiagnosticEvent(eventLog_, DiagnosticEventCode::notificationScheduled);
    } catch (const std::exception&) {
        recordDiagnosticEvent(eventLog_, DiagnosticEventCode::notificationFailed);
    }
}

std::unique_ptr<AppLocalizations> NotificationPassContext::texts() const {
    // An unset language compares unequal to "ar", so it gets English like any other value.
    const bool arabic = repository_->setting(settings_keys::language) == QStringLiteral("ar");
    return lookupAppLocalizations(arabic ? QStringLiteral("ar") : QStringLiteral("en"));
}

QString NotificationPassContext::currency() const {
    return currencyFrom(repository_->setting(settings_keys::currency));
}

UtcTime NotificationPassContext::now() const { return repository_->clock().now(); }

}  // namespace fenmor
