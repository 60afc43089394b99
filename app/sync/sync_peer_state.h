#pragma once
// How a paired device stands for this hub at the moment, as the sync
// controller keeps it in memory (nothing of it is written to the ledger).

#include <QString>
#include <optional>

namespace fenmor {

enum class SyncPeerState { connecting, connected, rediscovering, unavailable, error };

// The state's text form ("connected", ...), and back; none for any other text.
QString syncPeerStateText(SyncPeerState state);
std::optional<SyncPeerState> syncPeerStateFromText(const QString& text);

}  // namespace fenmor
