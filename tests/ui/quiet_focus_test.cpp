// Controls that show no focus mark to a mouse user: a page's back arrow, the
// layout page's tab bar, the category stars, the notification center's gear
// and the switches. Opening their page does not put the focus on them, a
// click leaves none on them, and Tab still reaches them. In the frame, the
// pages the mouse opens and closes show no focus where the pointer rests or
// where the focus lands; those the keyboard opens do.

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QStackedWidget>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>

#include "support/focus_look.h"
#include "support/picture_support.h"
#include "support/windows.h"
#include "ui/accounts/category_manager.h"
#include "ui/home_fixture.h"
#include "ui/kit/focus_marks.h"
#include "ui/kit/toggle_switch.h"
#include "ui/notifications/notification_center_screen.h"
#include "ui/settings/display_settings_screen.h"
#include "ui/shell_fixture.h"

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


// The pointer that clicked the bell rests where the inbox has an icon button
// (its gear at 1360 pixels, its "mark all read" at 600), and the one that
// clicked the frame's gear at 600 rests on that gear again when Escape closes
// the settings page. Neither they nor the control the focus lands on (the
// settings page's first row, the opener the focus comes back to from a
// notification's page) look focused; the keyboard's way into the inbox
// marks where Tab goes.
class QuietShellFocusTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        usePictureTheme(ui::Brightness::light);
    }
    void TearDown() override {
        dropPictureTheme();
        AppLocalizations::setActive(QLocale(QStringLiteral("en")));
        QApplication::setLayoutDirection(Qt::LeftToRight);
        ShellTest::TearDown();
    }

    // Clicks `control`, leaving the pointer on its centre.
    void clickAndRest(QWidget* control) {
        QTest::mouseMove(control);
        QTest::mouseClick(control, Qt::LeftButton);
        settle();
    }
    // The icon button under the pointer resting at `at` (window coordinates),
    // if one is there or `button` says there must be, draws no frame, and the
    // focus, wherever it is, shows no mark.
    void expectNothingLooksFocused(const QPoint& at, bool button) {
        if (auto* under = qobject_cast<QToolButton*>(window_->childAt(at))) {
            EXPECT_TRUE(under->underMouse());
            const QImage hovered = under->grab().toImage();
            QTest::mouseMove(window_.get(), QPoint(window_->width() / 2, window_->height() - 4));
            settle();
            EXPECT_FALSE(cornersDifferFrom(under, hovered)) << qPrintable(under->objectName()) << " framed";
        } else {
            EXPECT_FALSE(button) << "no icon button under the pointer";
        }
        QWidget* focused = QApplication::focusWidget();
        if (focused && focused->focusPolicy() != Qt::NoFocus && !qobject_cast<ui::OverlayLayer*>(focused) &&
            focused != shell_) {
            EXPECT_FALSE(showsFocus(focused)) << qPrintable(focused->objectName()) << " marked";
        }
    }
};

TEST_F(QuietShellFocusTest, WhatTheMouseOpensAndClosesLooksUnfocusedWhereThePointerRests) {
    for (const bool arabic : {false, true}) {
        for (const int width : {1360, 600}) {
            SCOPED_TRACE(std::string(arabic ? "Arabic, " : "English, ") + std::to_string(width));
            AppLocalizations::setActive(QLocale(arabic ? QStringLiteral("ar") : QStringLiteral("en")));
            QApplication::setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
            setUnreadNotifications(1);
            notifications_->inbox()->recordShown({0x04000002, UtcTime::fromSeconds(1700000100), QStringLiteral("Sync"),
                                                  QStringLiteral("Body"), QStringLiteral("sync")});
            show(width);
            auto* bell = find<QToolButton>("notification-bell");
            const QPoint bellAt = bell->mapTo(window_.get(), bell->rect().center());
            clickAndRest(bell);
            ASSERT_EQ(topRouteKey(), "notification-center-page");
            expectNothingLooksFocused(bellAt, true);

            // A notification's page, opened and closed with the mouse.
            QWidget* layer = navigator().topRoute()->layer();
            QString syncId;
            for (const InboxNotification& item : notifications_->inbox()->items()) {
                if (item.payload == QStringLiteral("sync")) syncId = item.id;
            }
            auto* card = layer->findChild<QAbstractButton*>(QStringLiteral("notification-") + syncId);
            ASSERT_NE(card, nullptr);
            clickAndRest(card);
            ASSERT_EQ(topRouteKey(), "sync-page");
            auto* back = navigator().topRoute()->layer()->findChild<QToolButton*>(QStringLiteral("page-back"));
            const QPoint backAt = back->mapTo(window_.get(), back->rect().center());
            clickAndRest(back);
            EXPECT_EQ(navigator().depth(), 0);
            expectNothingLooksFocused(backAt, false);

            if (width == 600) {
                auto* gear = find<QToolButton>("mobile-settings");
                const QPoint gearAt = gear->mapTo(window_.get(), gear->rect().center());
                clickAndRest(gear);
                ASSERT_EQ(topRouteKey(), "settings-page");
                QWidget* first = QApplication::focusWidget();
                ASSERT_NE(first, nullptr);
                EXPECT_FALSE(showsFocus(first)) << qPrintable(first->objectName()) << " marked";
                QTest::keyClick(navigator().topRoute()->layer(), Qt::Key_Escape);
                settle();
                ASSERT_EQ(navigator().depth(), 0);
                QTest::mouseMove(gear);
                settle();
                expectNothingLooksFocused(gearAt, true);
            }

            // Tab goes to the bell and Space opens the inbox: Tab marks its stops.
            shell_->setFocus(Qt::OtherFocusReason);
            bool onBell = false;
            for (int i = 0; i < 20 && !onBell; ++i) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                onBell = bell->hasFocus();
            }
            ASSERT_TRUE(onBell);
            QTest::keyClick(bell, Qt::Key_Space);
            settle();
            ASSERT_EQ(topRouteKey(), "notification-center-page");
            QWidget* from = QApplication::focusWidget();
            QTest::keyClick(from ? from : navigator().topRoute()->layer(), Qt::Key_Tab);
            settle();
            ASSERT_NE(QApplication::focusWidget(), nullptr);
            EXPECT_TRUE(showsFocus(QApplication::focusWidget()));
            navigator().closeAll();
            settle();
            window_.reset();
        }
    }
}

// The text buttons that open a dialog: Add on the wallets and people pages,
// Reconcile on a wallet's page. Clicked, they get the focus back from the
// dialog without a mark, whatever key answered it; Tab to them marks them.
TEST_F(QuietShellFocusTest, AClickedButtonGetsItsFocusBackFromItsDialogWithoutAMark) {
    struct Opener {
        const char* name;
        ShellPage page;
        std::function<QWidget*()> button;  // on the page shown
        Qt::Key answer;                    // the key that closes its dialog
    };
    const auto headingAction = [this](const char* heading) {
        return find(heading)->findChild<QWidget*>(QStringLiteral("section-heading-action"));
    };
    const Opener openers[] = {
        {"Add on the wallets page, Escape", ShellPage::wallets, [&] { return headingAction("tutorial-wallets-add"); },
         Qt::Key_Escape},
        {"Add on the people page, Escape", ShellPage::people, [&] { return headingAction("tutorial-people-add"); },
         Qt::Key_Escape},
        {"Reconcile on a wallet's page, Return", ShellPage::wallets,
         [&]() -> QWidget* {
             QWidget* card = nullptr;
             for (QWidget* widget : find("wallets-list")->findChildren<QWidget*>()) {
                 if (!card && widget->inherits("fenmor::EntityCard") && widget->isVisible()) card = widget;
             }
             if (!card) return nullptr;
             clickAndRest(card);
             return navigator().topRoute()->layer()->findChild<QWidget*>(QStringLiteral("wallet-reconcile"));
         },
         Qt::Key_Return},
    };
    for (const bool arabic : {false, true}) {
        AppLocalizations::setActive(QLocale(arabic ? QStringLiteral("ar") : QStringLiteral("en")));
        QApplication::setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
        for (const Opener& opener : openers) {
            SCOPED_TRACE(std::string(arabic ? "Arabic, " : "English, ") + opener.name);
            AppShell& shell = show(1100);
            shell.selectPage(opener.page);
            settle();
            QWidget* button = opener.button();
            ASSERT_NE(button, nullptr);
            const int depth = navigator().depth();
            clickAndRest(button);
            ASSERT_EQ(navigator().depth(), depth + 1) << "no dialog";
            QTest::keyClick(QApplication::focusWidget(), opener.answer);
            ASSERT_TRUE(waitUntil([&] {
                settle();
                return navigator().depth() == depth;
            }));
            ASSERT_TRUE(button->hasFocus());
            EXPECT_FALSE(ui::FocusMarks::shown(button));
            EXPECT_FALSE(showsFocus(button)) << "a mark left by the click";

            // Tab, from the control before it, marks it.
            QWidget* before = button->previousInFocusChain();
            while (before != button &&
                   !(before->isVisible() && before->isEnabled() && (before->focusPolicy() & Qt::TabFocus))) {
                before = before->previousInFocusChain();
            }
            ASSERT_NE(before, button);
            before->setFocus(Qt::OtherFocusReason);
            QTest::keyClick(before, Qt::Key_Tab);
            settle();
            ASSERT_TRUE(button->hasFocus());
            EXPECT_TRUE(showsFocus(button)) << "Tab shows no mark";
            navigator().closeAll();
            settle();
            window_.reset();
        }
    }
}

}  // namespace
}  // namespace fenmor::testing

namespace fenmor::testing {
namespace {

// How far the picture of a control moves when its focus mark comes: the
// largest change of one pixel, summed over its red, green and blue.
int strongestChange(const QImage& marked, const QImage& plain) {
    int strongest = 0;
    for (int y = 0; y < std::min(marked.height(), plain.height()); ++y) {
        for (int x = 0; x < std::min(marked.width(), plain.width()); ++x) {
            const QColor a = marked.pixelColor(x, y);
            const QColor b = plain.pixelColor(x, y);
            strongest = std::max(strongest, std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
                                                std::abs(a.blue() - b.blue()));
        }
    }
    return strongest;
}

// Tab from the start of home: each stop's mark stands out from the control
// without it (a third of the full range at least on some pixel), on the
// chosen destination and on the accent-filled tile too; on People the card
// the keyboard reached reads apart from the card under the pointer.
TEST_F(QuietShellFocusTest, EveryTabStopOfHomeShowsAMarkThatStandsOutAndFocusIsNotHover) {
    addOwner(*repository_, QStringLiteral("Amal"), OwnerKind::person);
    addOwner(*repository_, QStringLiteral("Badr"), OwnerKind::person);
    for (const bool arabic : {false, true}) {
        SCOPED_TRACE(arabic ? "Arabic" : "English");
        AppLocalizations::setActive(QLocale(arabic ? QStringLiteral("ar") : QStringLiteral("en")));
        QApplication::setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
        AppShell& shell = show(600);
        shell.selectPage(ShellPage::home);
        QTest::mouseMove(window_.get(), QPoint(window_->width() / 2, 2));
        settle();
        if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
        QStringList reached;
        for (int stop = 0; stop < 10; ++stop) {
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window_.get(), Qt::Key_Tab);
            settle();
            QWidget* focused = QApplication::focusWidget();
            ASSERT_NE(focused, nullptr);
            if (focused == shell_) continue;  // the frame itself, before its first control
            reached << focused->objectName();
            SCOPED_TRACE(focused->objectName().toStdString());
            const QImage marked = focused->grab().toImage();
            focused->clearFocus();
            settle();
            EXPECT_GE(strongestChange(marked, focused->grab().toImage()), 255);
            focused->setFocus(Qt::TabFocusReason);
            settle();
        }
        EXPECT_TRUE(reached.contains(QStringLiteral("navigation-bar-home"))) << reached.join(u' ').toStdString();
        EXPECT_TRUE(reached.contains(QStringLiteral("home-add-expense"))) << reached.join(u' ').toStdString();

        shell.selectPage(ShellPage::people);
        settle();
        QList<QWidget*> cards;
        for (QWidget* widget : find<QStackedWidget>("page-stack")->currentWidget()->findChildren<QWidget*>()) {
            if (widget->inherits("fenmor::EntityCard") && widget->isVisible()) cards << widget;
        }
        ASSERT_GE(cards.size(), 2);
        QTest::mouseMove(cards.at(0), cards.at(0)->rect().center());
        settle();
        const QImage hovered = cards.at(0)->grab().toImage();
        QTest::mouseMove(window_.get(), QPoint(window_->width() / 2, 2));
        cards.at(0)->setFocus(Qt::TabFocusReason);
        QTest::keyClick(cards.at(0), Qt::Key_F5);
        settle();
        ASSERT_TRUE(ui::FocusMarks::shown(cards.at(0)));
        EXPECT_GE(strongestChange(cards.at(0)->grab().toImage(), hovered), 255) << "focus reads as hover";
        window_.reset();
        settle();
    }
}

}  // namespace
}  // namespace fenmor::testing
