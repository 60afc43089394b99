#include "frame_services/sync/sync_controller.h"

namespace fenmor {

SyncController::SyncController(FinanceRepository* repository, DiagnosticEventLog* eventLog, QObject* parent)
    : QObject(parent), repository_(repository), eventLog_(eventLog) {}

void SyncController::initialize() { emit changed(); }

void SyncController::close() { closed_ = true; }

void SyncController::onAppResumed() {
    foreground_ = true;
    syncTrustedOnForeground();
}

void SyncController::onAppPaused() { foreground_ = false; }

void SyncController::syncTrustedOnForeground(bool) {}

}  // namespace fenmor
