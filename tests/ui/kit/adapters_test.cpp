/*
 * Checks three UI kit helpers that stand between Qt and the platform: the lifecycle state machine,
 * the reduced motion switch and the icon font. The lifecycle tests feed in application states or
 * window events and compare the exact sequence of states signalled, while the icon tests compare
 * rendered pixels. The motion override, its environment variable and the loaded font outlive a
 * single test, so the tests that change them put them back or clear them at the end.
 */
#include <QSignalSpy>
#include <QWidget>

#include "ui/kit/app_lifecycle.h"
#include "ui/kit/icon_font.h"
#include "ui/kit/kit_fixture.h"
#include "ui/kit/reduced_motion.h"

namespace fenmor::ui {
namespace {

using namespace std::chrono_literals;

// Returns the states signalled while `action` runs, in order. The slot is called directly during
// the emit, so only changes made before `action` returns are seen. The connection must be cut
// before returning because the lambda holds a reference to the local `seen`.
std::vector<AppLifecycleState> collect(AppLifecycle& lifecycle, const std::function<void()>& action) {
    std::vector<AppLifecycleState> seen;
    auto connection =
        QObject::connect(&lifecycle, &AppLifecycle::stateChanged, [&seen](AppLifecycleState s) { seen.push_back(s); });
    action();
    QObject::disconnect(connection);
    return seen;
}

TEST(AppLifecycleTest, LeavingAndReturningPassesThroughEveryStateInOrder) {
    using S = AppLifecycleState;
    AppLifecycle lifecycle;
    // Applied outside `collect`, so the climb to resumed is not part of the first list compared.
    // Each expectation below starts from the state the previous one left.
    lifecycle.applyApplicationState(Qt::ApplicationActive);
    ASSERT_EQ(lifecycle.state(), S::resumed);

    EXPECT_EQ(collect(lifecycle, [&] { lifecycle.applyApplicationState(Qt::ApplicationSuspended); }),
              (std::vector<S>{S::inactive, S::hidden, S::paused}));
    // The way back from paused retraces the steps down, so hidden and inactive are signalled again
    // before resumed.
    EXPECT_EQ(collect(lifecycle, [&] { lifecycle.applyApplicationState(Qt::ApplicationActive); }),
              (std::vector<S>{S::hidden, S::inactive, S::resumed}));
    EXPECT_EQ(collect(lifecycle, [&] { lifecycle.applyApplicationState(Qt::ApplicationInactive); }),
              (std::vector<S>{S::inactive}));
    // Repeating the current state signals nothing.
    EXPECT_EQ(collect(lifecycle, [&] { lifecycle.applyApplicationState(Qt::ApplicationInactive); }),
              (std::vector<S>{}));
}

TEST(AppLifecycleTest, TheWindowBeingMinimisedHidesAndItsEndDetaches) {
    using S = AppLifecycleState;
    auto window = std::make_unique<QWidget>();
    window->show();
    AppLifecycle lifecycle(window.get());
    lifecycle.applyApplicationState(Qt::ApplicationActive);
    ASSERT_EQ(lifecycle.state(), S::resumed);

    EXPECT_EQ(collect(lifecycle, [&] { window->hide(); }), (std::vector<S>{S::inactive, S::hidden}));
    // The window was only hidden, not paused, so the way back has two steps: hidden to inactive to
    // resumed.
    EXPECT_EQ(collect(lifecycle, [&] { window->show(); }), (std::vector<S>{S::inactive, S::resumed}));
    EXPECT_EQ(collect(lifecycle, [&] { window->setWindowState(Qt::WindowMinimized); }),
              (std::vector<S>{S::inactive, S::hidden}));
    // While the window is down the application state alone cannot resume it.
    EXPECT_EQ(collect(lifecycle, [&] { lifecycle.applyApplicationState(Qt::ApplicationActive); }), (std::vector<S>{}));
    // Destroying the window while the lifecycle still watches it ends in detached, and the next
    // line shows that an active application no longer brings it back.
    EXPECT_EQ(collect(lifecycle, [&] { window.reset(); }), (std::vector<S>{S::detached}));
    EXPECT_EQ(collect(lifecycle, [&] { lifecycle.applyApplicationState(Qt::ApplicationActive); }), (std::vector<S>{}));
}

TEST(ReducedMotionTest, AnOverrideWinsOverTheEnvironmentWhichWinsOverThePlatform) {
    ReducedMotion::setOverride(std::nullopt);
    qputenv("FENMOR_REDUCED_MOTION", "1");
    EXPECT_TRUE(ReducedMotion::isReduced());
    EXPECT_EQ(ReducedMotion::duration(220), 0);
    EXPECT_EQ(ReducedMotion::duration(150ms), 0ms);
    // The variable still says "1" here, so getting 220 back unchanged proves that the override
    // decides.
    ReducedMotion::setOverride(false);
    EXPECT_EQ(ReducedMotion::duration(220), 220);
    qputenv("FENMOR_REDUCED_MOTION", "0");
    ReducedMotion::setOverride(true);
    EXPECT_EQ(ReducedMotion::duration(220ms), 0ms);
    // With the override gone the "0" in the environment counts again.
    ReducedMotion::setOverride(std::nullopt);
    EXPECT_FALSE(ReducedMotion::isReduced());
    qunsetenv("FENMOR_REDUCED_MOTION");
}

// ---- icon font ----

int inkedPixels(const QPixmap& pixmap) {
    const QImage image = pixmap.toImage();
    int count = 0;
    // Counts pixels more than half opaque, so faint anti-aliased edges do not pass for ink.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).alpha() > 128) ++count;
    return count;
}

class IconFontTest : public ::testing::Test {
protected:
    // Tests here may load another font or none, and the loaded font is shared by the whole
    // process.
    void TearDown() override { IconFont::loadInstalled(); }
};

TEST_F(IconFontTest, DrawsGlyphsOfTheInstalledFontByName) {
    IconFont::loadInstalled();
    ASSERT_TRUE(IconFont::isAvailable());
    EXPECT_EQ(IconFont::family(), "Material Icons");
    EXPECT_EQ(IconFont::codepoint("add"), char32_t(0xe145));
    EXPECT_EQ(IconFont::codepoint("no_such_icon"), std::nullopt);

    const QPixmap add = IconFont::pixmap("add", 48, Qt::black);
    const QPixmap wallet = IconFont::pixmap("account_balance_wallet", 48, Qt::black);
    const QPixmap unknown = IconFont::pixmap("no_such_icon", 48, Qt::black);
    EXPECT_GT(inkedPixels(add), 50);
    EXPECT_NE(add.toImage(), wallet.toImage());
    // An unknown name shows the stand-in, not an empty space or a wrong glyph.
    EXPECT_GT(inkedPixels(unknown), 50);
    EXPECT_EQ(unknown.toImage(), IconFont::pixmap("another_unknown", 48, Qt::black).toImage());
    EXPECT_NE(unknown.toImage(), add.toImage());

    // A mirrored icon is the glyph flipped left to right (up to anti-aliasing).
    const QImage back = IconFont::icon("arrow_back", Qt::black).pixmap(48, 48).toImage();
    const QImage flipped = back.mirrored(true, false);
    const QImage mirrored = IconFont::icon("arrow_back", Qt::black, true).pixmap(48, 48).toImage();
    int differing = 0;
    int unchanged = 0;
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 48; ++x) {
            // Alpha runs from 0 to 255: a gap of 80 is taken as anti-aliasing, one of 155 counts.
            // `differing` compares with the flipped image and must stay small; `unchanged` counts
            // departures from the unflipped one and must be large, which an icon that ignored the
            // mirror flag would fail.
            if (qAbs(mirrored.pixelColor(x, y).alpha() - flipped.pixelColor(x, y).alpha()) > 96) ++differing;
            if (qAbs(mirrored.pixelColor(x, y).alpha() - back.pixelColor(x, y).alpha()) > 96) ++unchanged;
        }
    }
    EXPECT_LT(differing, 20);
    EXPECT_GT(unchanged, 100);
}

TEST_F(IconFontTest, WithoutTheCodePointListTheLigatureDrawsTheSameGlyph) {
    IconFont::loadInstalled();
    // Taken before the reload below, which replaces the font setup this image is drawn with.
    const QImage byCodepoint = IconFont::pixmap("delete", 48, Qt::black).toImage();
    IconFont::loadFrom("/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf", "");
    ASSERT_TRUE(IconFont::isAvailable());
    EXPECT_EQ(IconFont::pixmap("delete", 48, Qt::black).toImage(), byCodepoint);
}

TEST_F(IconFontTest, AMissingFontStillShowsSomethingVisible) {
    IconFont::loadFrom("/nonexistent/MaterialIcons-Regular.ttf", "/nonexistent/_variables.scss");
    EXPECT_FALSE(IconFont::isAvailable());
    EXPECT_GT(inkedPixels(IconFont::pixmap("add", 48, Qt::black)), 50);
    EXPECT_FALSE(icon("add").isNull());
}

}  // namespace
}  // namespace fenmor::ui
