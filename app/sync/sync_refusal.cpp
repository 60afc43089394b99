/*
 * Maps each refusal reason to the text code a device receives; six reasons have a code of their
 * own and the other five share "sync_rejected".
 */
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
        // A device cannot tell these five apart by the code alone.
        case SyncRefusal::busy:
        case SyncRefusal::noNetwork:
        case SyncRefusal::interfaceUnavailable:
        case SyncRefusal::noTrustedDevices:
        case SyncRefusal::syncRejected: return QStringLiteral("sync_rejected");
    }
    // Reached only by a value that is no enumerator.
    return QStringLiteral("sync_rejected");
}

}  // namespace fenmor
