/*
 * Recovers the refusal reason or the refused record from a caught std::exception by dynamic_cast,
 * falling back to syncRejected or nullopt.
 */
#include "core/errors/sync_refused.h"

namespace fenmor {

SyncRefusal syncRefusalOf(const std::exception& error) {
    // A cross-cast: SyncRefusalReason is no std::exception, so it is found only in objects that
    // inherit both.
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
