/*
 * Converts peer states to text and back by searching one table, so the two directions cannot drift
 * apart; a state without a row gives a null QString, and text must match exactly, including case.
 */
#include "sync/sync_peer_state.h"

#include <array>
#include <utility>

namespace fenmor {

namespace {

// A new state needs a row here and a larger array size.
constexpr std::array<std::pair<SyncPeerState, const char*>, 5> kStateTexts{{
    {SyncPeerState::connecting, "connecting"},
    {SyncPeerState::connected, "connected"},
    {SyncPeerState::rediscovering, "rediscovering"},
    {SyncPeerState::unavailable, "unavailable"},
    {SyncPeerState::error, "error"},
}};

}  // namespace

QString syncPeerStateText(SyncPeerState state) {
    for (const auto& [each, text] : kStateTexts) {
        if (each == state) return QString::fromLatin1(text);
    }
    return QString();
}

std::optional<SyncPeerState> syncPeerStateFromText(const QString& text) {
    for (const auto& [each, stateText] : kStateTexts) {
        if (text == QLatin1String(stateText)) return each;
    }
    return std::nullopt;
}

}  // namespace fenmor
