// The order a drag leaves behind, which the wallets page and the display
// settings' cards and charts share.

#include <gtest/gtest.h>

#include <vector>

#include "ui/widgets/drag_order.h"

namespace fenmor {
namespace {

TEST(CardOrderTest, ADropIsTheRemovalThenTheInsertionAtThePlaceAfterIt) {
    struct Case {
        int from;
        int slot;  // the gap dropped into: 0 before the first card, 3 after the last
        QStringList expected;
    };
    const QStringList ids{"a", "b", "c"};
    // clang-format off
    const std::vector<Case> cases{
        {0, 3, {"b", "c", "a"}},  // the first below the last
        {2, 0, {"c", "a", "b"}},  // the last to the top
        {0, 2, {"b", "a", "c"}},
        {1, 3, {"a", "c", "b"}},
        {1, 1, {"a", "b", "c"}},  // dropped where it was
        {5, 0, {"a", "b", "c"}},  // no such card
    };
    // clang-format on
    for (const Case& c : cases) {
        EXPECT_EQ(movedIds(ids, c.from, placeAfterRemoval(c.from, c.slot)), c.expected)
            << c.from << " -> gap " << c.slot;
    }
}

}  // namespace
}  // namespace fenmor
