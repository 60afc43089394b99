#include "frame_services/notifications/notification_service.h"

namespace fenmor {

NotificationService::NotificationService(FinanceRepository* repository, DiagnosticEventLog* eventLog, QObject* parent)
    : QObject(parent), repository_(repository), eventLog_(eventLog) {}

void NotificationService::initialize() {
    if (initialized_) return;
    initialized_ = true;
    refreshDebtReminders();
}

void NotificationService::refreshDebtReminders() {}

void NotificationService::refreshSyncAlerts(SyncController*) {}

void NotificationService::dispose() { initialized_ = false; }

void NotificationService::setTappedPayload(std::optional<QString> payload) {
    tappedPayload_ = std::move(payload);
    emit tappedPayloadChanged();
}

}  // namespace fenmor
