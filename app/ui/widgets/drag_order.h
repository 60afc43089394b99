#pragma once
// The order a dragged row or card leaves behind, for every list the user
// reorders by dragging (the wallets page, the cards and charts of the
// display settings).

#include <QStringList>

namespace fenmor {

// The ids with the one at `from` taken out and put back at `to`, where `to`
// already counts the places after the removal (clamped to the list). An
// index outside the list changes nothing.
QStringList movedIds(QStringList ids, int from, int to);
// A card dragged from `from` and dropped into the gap `slot` (0 before the
// first card, n after the last) lands at this place of the list without it.
int placeAfterRemoval(int from, int slot);

}  // namespace fenmor
