// The settings page's tiles for the layout page, the category manager and
// the event log open those pages, titled, with the category manager's add
// button in the bar.

#include <QAbstractButton>
#include <QLabel>
#include <QToolButton>
#include <functional>

#include "ui/accounts/category_manager.h"
#include "ui/home_fixture.h"
#include "ui/settings/display_settings_screen.h"
#include "ui/settings/event_log_screen.h"
#include "ui/settings/settings_screen.h"

namespace fenmor::testing {
namespace {

// Clicks tiles on a live settings page and checks what ends up on top of the navigator. One table
// drives the loop, pairing a tile's object name with the route key, title and widget class
// expected, and each opened page is popped before the next tile is clicked. The category manager
// is then opened again to reach its add button.
class SettingsLayoutTilesTest : public HomeTest {};

TEST_F(SettingsLayoutTilesTest, EachTileOpensItsPage) {
    struct Case {
        const char* tile;
        const char* route;
        const char* title;
        // Checks the widget's class as well as its key: qobject_cast gives null for a widget of
        // another class.
        std::function<bool(QWidget*)> isPage;
    };
    const Case cases[] = {
        {"settings-display", "display-settings-page", "Home screen",
         [](QWidget* w) { return qobject_cast<DisplaySettingsScreen*>(w) != nullptr; }},
        {"settings-categories", "category-manager-page", "Categories",
         [](QWidget* w) { return qobject_cast<CategoryManager*>(w) != nullptr; }},
        {"settings-event-log", "event-log-page", "Event log",
         [](QWidget* w) { return qobject_cast<EventLogScreen*>(w) != nullptr; }},
    };
    QWidget* root = open(900, 900);
    auto* settings = new SettingsScreen(services(), root);
    root->layout()->addWidget(settings);
    settle();
    for (const Case& c : cases) {
        auto* tile = find<QAbstractButton>(QString::fromLatin1(c.tile));
        ASSERT_NE(tile, nullptr) << c.tile;
        tile->click();
        settle();
        // Exactly one route is expected for each tile, which holds only because the previous page
        // was popped.
        ASSERT_EQ(navigator().depth(), 1) << c.tile;
        EXPECT_TRUE(c.isPage(topRoute())) << c.tile;
        EXPECT_EQ(topRouteKey(), c.route);
        EXPECT_TRUE(labelTexts(navigator().topRoute()->layer()).contains(QString::fromLatin1(c.title))) << c.tile;
        navigator().pop();
        settle();
    }
    // The loop popped this page, so it has to be opened again before the add button can be found.
    find<QAbstractButton>(QStringLiteral("settings-categories"))->click();
    settle();
    auto* add = find<QToolButton>(QStringLiteral("category-add"));
    ASSERT_NE(add, nullptr);
    EXPECT_TRUE(add->isVisible());
    EXPECT_EQ(add->toolTip(), "Add");
    add->click();
    settle();
    EXPECT_EQ(topRouteKey(), "entity-editor-dialog");
}

}  // namespace
}  // namespace fenmor::testing
