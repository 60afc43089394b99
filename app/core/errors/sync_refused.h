#pragma once
// Why the hub refuses a device's request, or why a sync step on this desktop
// failed, carried by the failure itself. A refusal keeps the kind and text of
// the failure it stands for, so everything that reads the text reads what it
// always read; the sync pages choose their words by the reason alone, and
// the hub its wire code (sync/sync_refusal.h).

#include <QString>
#include <exception>
#include <optional>

#include "core/errors.h"

namespace fenmor {

enum class SyncRefusal {
    updateRequired,          // the protocol or schema differs
    pairingExpired,          // no live pairing session, or its attempts are used up
    authRejected,            // wrong credential, unknown or revoked device, stale counter, seal that does not open
    ledgerRejected,          // the changes would break the ledger's rules
    backupFailed,            // the recovery point before a first sync could not be made
    reconciliationRequired,  // the ledger was reset here and waits for the user
    // Reasons of this desktop's own; a device that meets one receives sync_rejected.
    busy,                  // another sync (or sync step) with the same device or ledger is running
    noNetwork,             // no local network address to serve on
    interfaceUnavailable,  // the chosen network interface is not in use
    noTrustedDevices,      // nothing is paired yet
    syncRejected,          // anything else
};

// The reason a failure carries; syncRejected for one that carries none.
SyncRefusal syncRefusalOf(const std::exception& error);

// What a refusing failure carries beside its kind.
class SyncRefusalReason {
public:
    explicit SyncRefusalReason(SyncRefusal reason) : reason_(reason) {}
    virtual ~SyncRefusalReason() = default;
    SyncRefusal reason() const noexcept { return reason_; }

private:
    SyncRefusal reason_;
};

// A failure of kind `Kind` (StateError, FormatError) that refuses a request
// for `reason`.
template <class Kind>
class SyncRefused : public Kind, public SyncRefusalReason {
public:
    SyncRefused(SyncRefusal reason, const QString& message) : Kind(message), SyncRefusalReason(reason) {}
};

// A record of a batch (or a conflict's version) that the ledger cannot keep,
// named by its table, its id and the field at fault; refused as
// ledgerRejected.
struct RefusedRecord {
    QString entityType;
    QString entityId;
    QString field;
};

class SyncRecordRefused : public SyncRefused<FormatError> {
public:
    explicit SyncRecordRefused(RefusedRecord record);
    const RefusedRecord& record() const noexcept { return record_; }

private:
    RefusedRecord record_;
};

// The record a failure names; none for any other failure.
std::optional<RefusedRecord> refusedRecordOf(const std::exception& error);

}  // namespace fenmor
