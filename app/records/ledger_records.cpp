/*
 * Works out whose money the destination side of an entry draft concerns.
 */
#include "records/ledger_records.h"

namespace fenmor {

std::optional<QString> effectiveDestinationOwnerId(const EntryDraft& draft) {
    if (draft.kind != EntryKind::transfer) return std::nullopt;
    // An explicit choice of none is returned as none.
    if (draft.hasDestinationOwner || draft.destinationOwnerId) return draft.destinationOwnerId;
    return draft.ownerId;
}

}  // namespace fenmor
