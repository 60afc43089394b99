/*
 * Checks how the desktop's dark or light preference is read and how it reaches a window's title
 * bar. Two table tests cover the conversion functions, whose answer has three states: dark, light
 * or nothing said. The window tests use a fake preference source that can change its answer and
 * signal it, and a fake title bar that records what is applied, so the record shows both how often
 * and with what value the window reacted. The last test creates a window with neither service.
 */
#include <QDBusVariant>
#include <gtest/gtest.h>

#include "dark_mode.h"
#include "host_platform.h"
#include "top_level_window.h"

namespace fenmor::host {
namespace {

// Each pass puts the previous result inside one more D-Bus variant. With `times` 2 the value ends
// up two layers deep, and with 0 it comes back unchanged.
QVariant wrapped(const QVariant& value, int times) {
    QVariant result = value;
    for (int i = 0; i < times; ++i) result = QVariant::fromValue(QDBusVariant(result));
    return result;
}

TEST(DarkModeTest, ReadsThePortalColorScheme) {
    struct Row {
        const char* name;
        QVariant value;
        // An empty optional means that the desktop said nothing, which must stay distinct from
        // false, the answer for light.
        std::optional<bool> expected;
    };
    const Row rows[] = {
        {"prefers dark", QVariant(uint(1)), true},
        {"prefers light", QVariant(uint(2)), false},
        {"no preference", QVariant(uint(0)), std::nullopt},
        {"unknown scheme", QVariant(uint(3)), std::nullopt},
        {"dark, as ReadOne and the signal wrap it", wrapped(QVariant(uint(1)), 1), true},
        {"light, as Read wraps it", wrapped(QVariant(uint(2)), 2), false},
        {"signed number", QVariant(int(1)), true},
        {"text is no scheme", QVariant(QStringLiteral("1")), std::nullopt},
        {"wrapped text", wrapped(QVariant(QStringLiteral("prefer-dark")), 2), std::nullopt},
        {"nothing", QVariant(), std::nullopt},
        {"empty wrapper", wrapped(QVariant(), 1), std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(darkModeFromColorScheme(row.value), row.expected);
    }
}

TEST(DarkModeTest, ReadsTheRegistryLightThemeValue) {
    struct Row {
        // Empty stands for a value that is absent, which gives no preference rather than light.
        std::optional<quint32> value;
        std::optional<bool> expected;
    };
    // clang-format off
    const Row rows[] = {
        {0u, true},
        {1u, false},
        {2u, false},  // any value but 0 is light
        {0xFFFFFFFFu, false},
        {std::nullopt, std::nullopt},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value ? std::to_string(*row.value) : std::string("absent"));
        EXPECT_EQ(darkModeFromAppsUseLightTheme(row.value), row.expected);
    }
}

class FakeSystemTheme final : public SystemTheme {
public:
    std::optional<bool> prefersDark() const override { return dark; }
    void say(std::optional<bool> value) {
        // Stored before the signal goes out, so a listener that asks prefersDark() while handling
        // it reads the new answer.
        dark = value;
        emit preferenceChanged();
    }
    std::optional<bool> dark;
};

class RecordingTitleBar final : public TitleBarTheme {
public:
    // The record belongs to the caller because the title bar itself is handed over to the window;
    // the vector must outlive it.
    explicit RecordingTitleBar(std::vector<bool>& applied) : applied_(applied) {}
    void apply(QWidget&, bool dark) override { applied_.push_back(dark); }

private:
    std::vector<bool>& applied_;
};

struct ThemedWindow {
    explicit ThemedWindow(std::optional<bool> desktopSays) {
        auto source = std::make_unique<FakeSystemTheme>();
        // Set before the window exists, since creation already applies the preference.
        source->dark = desktopSays;
        // The raw pointer has to be taken before the move below, which leaves `source` null. It
        // stays usable only as long as the window keeps the theme alive.
        theme = source.get();
        window = std::make_unique<TopLevelWindow>(
            HostPlatform{std::move(source), std::make_unique<RecordingTitleBar>(applied)});
        // An EXPECT, because the ASSERT macros return from the function and cannot be used in a
        // constructor.
        EXPECT_TRUE(window->createTopLevel(QStringLiteral("Fenmor"), QPoint(10, 10), QSize(1280, 720)));
    }
    // Declared before `window`, so it is destroyed after the window and the title bar that refers
    // to it.
    std::vector<bool> applied;
    FakeSystemTheme* theme = nullptr;
    std::unique_ptr<TopLevelWindow> window;
};

TEST(DarkModeTest, TheTitleBarFollowsTheDesktopWhereItSaysSomething) {
    ThemedWindow dark(true);
    EXPECT_EQ(dark.applied, std::vector<bool>{true}) << "applied at creation";
    dark.theme->say(false);
    EXPECT_EQ(dark.applied, (std::vector<bool>{true, false})) << "and again when the desktop switches";

    ThemedWindow silent(std::nullopt);
    EXPECT_TRUE(silent.applied.empty()) << "a desktop that says nothing leaves the title bar alone";
    // The signal alone must not cause an apply: with still no answer to give, the record stays
    // empty.
    silent.theme->say(std::nullopt);
    EXPECT_TRUE(silent.applied.empty());
    silent.theme->say(true);
    EXPECT_EQ(silent.applied, std::vector<bool>{true}) << "an answer that arrives late still applies";
}

TEST(DarkModeTest, AWindowWithoutThemeServicesIsCreatedPlain) {
    TopLevelWindow window{HostPlatform{}};
    EXPECT_TRUE(window.createTopLevel(QStringLiteral("Fenmor"), QPoint(10, 10), QSize(1280, 720)));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Fenmor"));
    EXPECT_FALSE(window.isVisible()) << "created hidden";
}

}  // namespace
}  // namespace fenmor::host
