#include <gtest/gtest.h>

#include "display_scaling.h"

namespace fenmor::host {
namespace {

TEST(DisplayScalingTest, ScalesTheDefaultWindowForTheDisplay) {
    struct Row {
        double dpi;
        QRect expected;
    };
    // clang-format off
    const Row rows[] = {
        {96, QRect(10, 10, 1280, 720)},
        {120, QRect(12, 12, 1600, 900)},
        {144, QRect(15, 15, 1920, 1080)},
        {168, QRect(17, 17, 2240, 1260)},  // 17.5 truncates
        {192, QRect(20, 20, 2560, 1440)},
        {72, QRect(7, 7, 960, 540)},  // 7.5 truncates
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.dpi);
        EXPECT_EQ(scaledWindowGeometry(QPoint(10, 10), QSize(1280, 720), row.dpi), row.expected);
    }
}

TEST(DisplayScalingTest, TruncatesTowardsZeroOnBothSidesOfTheMainDisplay) {
    // A display left of or above the main one has negative coordinates: -12.5 is -12, not -13.
    EXPECT_EQ(scaledWindowGeometry(QPoint(-10, -3), QSize(101, 3), 120), QRect(-12, -3, 126, 3));
    EXPECT_EQ(scaledWindowGeometry(QPoint(-10, 10), QSize(1280, 720), 144), QRect(-15, 15, 1920, 1080));
    EXPECT_DOUBLE_EQ(scaleForDpi(96), 1.0);
    EXPECT_DOUBLE_EQ(scaleForDpi(120), 1.25);
}

}  // namespace
}  // namespace fenmor::host
