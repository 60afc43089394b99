// Controls that show no focus mark to a mouse user: a page's back arrow, the
// layout page's tab bar, the category stars, the notification center's gear
// and the switches. Opening their page does not put the focus on them, a
// click leaves none on them, and Tab still reaches them.

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <functional>
#include <string>

#include "support/windows.h"
#include "ui/accounts/category_manager.h"
#include "ui/home_fixture.h"
#include "ui/kit/toggle_switch.h"
#include "ui/notifications/notification_center_screen.h"
#include "ui/settings/display_settings_screen.h"

namespace fenmor::testing {
namespace {

class QuietFocusTest : public HomeTest {
protected:
    QWidget* openActive() {
        QWidget* root = open(900, 760);
        QApplication::setActiveWindow(window_.get());
        EXPECT_TRUE(isActiveNow(window_.get()));
        return root;
    }
};

TEST_F(QuietFocusTest, OpeningAPageOrClickingItsQuietControlsLeavesNoFocusOnThemButTabReachesThem) {
    QWidget* root = openActive();
    struct Page {
        const char* name;
        std::function<void()> open;
        const char* control;  // a quiet control of the page
    };
    const Page pages[] = {
        {"layout",
         [&] {
             navigator().pushPage<bool>(
                 new DisplaySettingsScreen(services(), root),
                 {.title = QStringLiteral("Home screen"), .objectName = QStringLiteral("display-settings-page")});
         },
         "layout-tabs"},
        {"categories", [&] { CategoryManager::open(root, services()); }, "category-star"},
        {"notifications", [&] { NotificationCenterScreen::open(root, nullptr, nullptr, {}); },
         "notifications-settings"},
    };
    for (const Page& page : pages) {
        SCOPED_TRACE(page.name);
        page.open();
        settle();
        QWidget* layer = navigator().topRoute()->layer();
        const auto findControl = [&] { return layer->findChild<QWidget*>(QString::fromLatin1(page.control)); };
        QPointer<QWidget> control = findControl();
        ASSERT_NE(control, nullptr);
        QWidget* focused = QApplication::focusWidget();
        EXPECT_NE(focused, control);
        auto* back = layer->findChild<QToolButton*>(QStringLiteral("page-back"));
        ASSERT_NE(back, nullptr);
        EXPECT_NE(focused, back) << "the back arrow";
        for (auto* toggle : layer->findChildren<ui::ToggleSwitch*>()) EXPECT_NE(focused, toggle) << "a switch";

        // A click on the star (the gear opens a page of its own).
        if (auto* star = qobject_cast<QAbstractButton*>(control); star && control->objectName() == "category-star") {
            QTest::mouseClick(star, Qt::LeftButton);
            settle();
            control = findControl();  // the list was rebuilt
            ASSERT_NE(control, nullptr);
            EXPECT_FALSE(control->hasFocus()) << "after a click";
        }
        if (auto* tabs = qobject_cast<QTabBar*>(control)) {
            QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
            settle();
            EXPECT_EQ(tabs->currentIndex(), 1);
            EXPECT_FALSE(tabs->hasFocus()) << "after a click";
        }
        // The keyboard still gets there.
        bool reached = false;
        for (int i = 0; i < 40 && !reached; ++i) {
            QWidget* from = QApplication::focusWidget() ? QApplication::focusWidget() : layer;
            QTest::keyClick(from, Qt::Key_Tab);
            reached = control->hasFocus();
        }
        EXPECT_TRUE(reached) << "by Tab";
        navigator().closeAll();
        settle();
    }
}

TEST_F(QuietFocusTest, ASwitchTakesNoFocusFromAClickButFromTabAndStillTogglesEitherWay) {
    QWidget* root = openActive();
    auto* before = new QLineEdit(root);
    auto* toggle = new ui::ToggleSwitch(root);
    root->layout()->addWidget(before);
    root->layout()->addWidget(toggle);
    settle();
    before->setFocus();
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_FALSE(toggle->hasFocus());
    QTest::keyClick(before, Qt::Key_Tab);
    EXPECT_TRUE(toggle->hasFocus());
    QTest::keyClick(toggle, Qt::Key_Space);
    EXPECT_FALSE(toggle->isChecked());
}

}  // namespace
}  // namespace fenmor::testing
