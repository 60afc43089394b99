#include "sync/sync_refusal.h"

namespace fenmor {

QString syncRefusalCode(SyncRefusal reason) {
    switch (reason) {
        case SyncRefusal::updateRequired: return QStringLiteral("update_required");
        case SyncRefusal::pairingExpired: return QStringLiteral("pairing_expired");
        case SyncRefusal::authRejected: return QStringLiteral("auth_rejected");
        case SyncRefusal::ledgerRejected: return QStringLiteral("ledger_rejected");
        case SyncRefusal::backupFailed: return QStringLiteral("backup_failed");
        case SyncRefusal::reconciliationRequired: return QStringLiteral("reconciliation_required");
        case SyncRefusal::busy:
        case SyncRefusal::noNetwork:
        case SyncRefusal::interfaceUnavailable:
        case SyncRefusal::noTrustedDevices:
        case SyncRefusal::syncRejected: return QStringLiteral("sync_rejected");
    }
    return QStringLiteral("sync_rejected");
}

SyncRefusal syncRefusalOf(const std::exception& error) {
    const auto* carried = dynamic_cast<const SyncRefusalReason*>(&error);
    return carried ? carried->reason() : SyncRefusal::syncRejected;
}

SyncRecordRefused::SyncRecordRefused(RefusedRecord record)
    : SyncRefused<FormatError>(
          SyncRefusal::ledgerRejected,
          QStringLiteral("Record refused: %1 %2: %3").arg(record.entityType, record.entityId, record.field)),
      record_(std::move(record)) {}

std::optional<RefusedRecord> refusedRecordOf(const std::exception& error) {
    const auto* refused = dynamic_cast<const SyncRecordRefused*>(&error);
    return refused ? std::optional(refused->record()) : std::nullopt;
}

}  // namespace fenmor
