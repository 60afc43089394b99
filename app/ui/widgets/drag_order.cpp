/*
 * Works out a list's order after a drag: from place 1, gap 3 becomes place 2 once the item is out.
 */
#include "ui/widgets/drag_order.h"

#include <QtGlobal>

namespace fenmor {

QStringList movedIds(QStringList ids, int from, int to) {
    if (from < 0 || from >= ids.size()) return ids;
    const QString moved = ids.takeAt(from);
    ids.insert(qBound(0, to, int(ids.size())), moved);
    return ids;
}

int placeAfterRemoval(int from, int slot) { return slot > from ? slot - 1 : slot; }

}  // namespace fenmor
