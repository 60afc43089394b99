// The focus shows where the keyboard brought it, under the application's
// theme: a click, a page opened or closed with the mouse and a focus Qt moves
// on by itself leave no mark; Tab, a page opened or closed by a key and a key
// pressed on a quiet control do. The pointer resting on an icon button tints
// it in the theme's rounded shape, with no frame that reads as a focus mark.

#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <functional>

#include "support/focus_look.h"
#include "support/picture_support.h"
#include "ui/kit/focus_marks.h"
#include "ui/kit/icon_font.h"
#include "ui/kit/kit_fixture.h"

namespace fenmor::ui::testing {
namespace {

using fenmor::testing::cornersDifferFrom;
using fenmor::testing::settle;
using fenmor::testing::showsFocus;

class FocusMarksTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        fenmor::testing::usePictureTheme(Brightness::light);
        opener_ = button("opener");
        gone_ = button("gone");
        other_ = button("other");
        for (QWidget* control :
             {static_cast<QWidget*>(opener_), static_cast<QWidget*>(gone_), static_cast<QWidget*>(other_)}) {
            central()->layout()->addWidget(control);
        }
        QObject::connect(opener_, &QPushButton::clicked, opener_, [this] { openPage(); });
        settle();
    }
    void TearDown() override {
        fenmor::testing::dropPictureTheme();
        KitTest::TearDown();
    }

    // A text button of the kit's kind, which the theme tints with the focus.
    static QPushButton* button(const char* name) {
        auto* result = new QPushButton(QString::fromLatin1(name));
        result->setObjectName(QString::fromLatin1(name));
        result->setProperty("fenmorButton", QStringLiteral("text"));
        return result;
    }
    // A page whose first control takes the focus when it opens.
    void openPage() {
        pageButton_ = button("page-button");
        navigator().pushPage<bool>(pageButton_, {.title = QStringLiteral("Page")});
        settle();
    }
    QToolButton* backArrow() const {
        return navigator().topRoute()->layer()->findChild<QToolButton*>(QStringLiteral("page-back"));
    }

    QPushButton* opener_ = nullptr;
    QPushButton* gone_ = nullptr;  // hidden while it has the focus
    QPushButton* other_ = nullptr;
    QPushButton* pageButton_ = nullptr;
};

TEST_F(FocusMarksTest, TheFocusShowsWhereTheKeyboardBroughtIt) {
    struct Way {
        const char* name;
        std::function<QWidget*()> arrive;  // returns the widget that should have the focus
        bool marked;
    };
    const Way ways[] = {
        {"a click",
         [&] {
             QTest::mouseClick(other_, Qt::LeftButton);
             return other_;
         },
         false},
        {"Tab",
         [&] {
             QTest::keyClick(field_, Qt::Key_Tab);
             return opener_;
         },
         true},
        {"a page opened by a click",
         [&] {
             QTest::mouseClick(opener_, Qt::LeftButton);
             return pageButton_;
         },
         false},
        {"a page opened by a key",
         [&] {
             QTest::keyClick(field_, Qt::Key_Tab);
             QTest::keyClick(opener_, Qt::Key_Space);
             settle();
             return pageButton_;
         },
         true},
        {"back from a page closed by a click",
         [&] {
             QTest::mouseClick(opener_, Qt::LeftButton);
             QTest::mouseClick(backArrow(), Qt::LeftButton);
             settle();
             return opener_;
         },
         false},
        {"back from a page closed by Escape",
         [&] {
             QTest::mouseClick(opener_, Qt::LeftButton);
             pressEscape();
             settle();
             return opener_;
         },
         true},
        {"moved on from a control hidden after a click",
         [&] {
             QTest::mouseClick(gone_, Qt::LeftButton);
             gone_->hide();
             settle();
             return other_;
         },
         false},
        {"a key pressed on a control a click focused",
         [&] {
             QTest::mouseClick(other_, Qt::LeftButton);
             QTest::keyClick(other_, Qt::Key_F5);
             return other_;
         },
         true},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        gone_->show();
        field_->setFocus();
        QTest::mouseClick(field_, Qt::LeftButton);  // the pointer was last
        settle();
        QWidget* focused = way.arrive();
        settle();
        ASSERT_NE(focused, nullptr);
        ASSERT_EQ(QApplication::focusWidget(), focused);
        EXPECT_NE(focused, field_);
        EXPECT_EQ(showsFocus(focused), way.marked);
        navigator().closeAll();
        settle();
        flush();
    }
}

TEST_F(FocusMarksTest, APressOfTheMouseTakesTheMarkOffAndAKeyPutsItBack) {
    field_->setFocus();
    QTest::keyClick(field_, Qt::Key_Tab);
    ASSERT_TRUE(opener_->hasFocus());
    const QImage marked = opener_->grab().toImage();
    QTest::mousePress(central(), Qt::LeftButton, {}, QPoint(2, central()->height() - 2));
    QTest::mouseRelease(central(), Qt::LeftButton, {}, QPoint(2, central()->height() - 2));
    settle();
    ASSERT_TRUE(opener_->hasFocus()) << "a press on no control leaves the focus where it was";
    EXPECT_NE(opener_->grab().toImage(), marked);
    QTest::keyClick(opener_, Qt::Key_F5);
    settle();
    EXPECT_EQ(opener_->grab().toImage(), marked);
}

TEST_F(FocusMarksTest, AnIconButtonUnderThePointerIsTintedWithoutAFrame) {
    // As the frame's and the pages' icon buttons: flat, reached by Tab only.
    auto* icon = new QToolButton;
    icon->setAutoRaise(true);
    icon->setIcon(IconFont::icon(QStringLiteral("settings")));
    icon->setIconSize(QSize(24, 24));
    icon->setMinimumSize(40, 40);
    icon->setFocusPolicy(Qt::TabFocus);
    central()->layout()->addWidget(icon);
    settle();
    QTest::mouseMove(field_);
    settle();
    ASSERT_FALSE(icon->underMouse());
    const QImage plain = icon->grab().toImage();
    QTest::mouseMove(icon);
    settle();
    ASSERT_TRUE(icon->underMouse());
    EXPECT_NE(icon->grab().toImage(), plain) << "the pointer shows";
    EXPECT_FALSE(cornersDifferFrom(icon, plain)) << "a frame to the corners";
}

// A disclosure toggle ("Technical details") opened by a click keeps its
// flat look, with no sunken box that reads as a focus mark; the frame's
// chosen destination shows the keyboard's focus.
TEST_F(FocusMarksTest, AClickedDisclosureStaysFlatAndTheChosenDestinationShowsTheKeyboard) {
    auto* disclosure = new QToolButton;
    disclosure->setCheckable(true);
    disclosure->setAutoRaise(true);
    disclosure->setProperty("fenmorDisclosure", true);
    disclosure->setText(QStringLiteral("Details"));
    disclosure->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    disclosure->setIcon(IconFont::icon(QStringLiteral("expand_more")));
    auto* destination = new QToolButton;
    destination->setProperty("fenmorNavigation", true);
    destination->setCheckable(true);
    destination->setChecked(true);
    destination->setFocusPolicy(Qt::TabFocus);
    destination->setIcon(IconFont::icon(QStringLiteral("home")));
    destination->setIconSize(QSize(24, 24));
    destination->setMinimumSize(64, 48);
    central()->layout()->addWidget(disclosure);
    central()->layout()->addWidget(destination);
    settle();
    QTest::mouseMove(field_);
    settle();
    const QImage closed = disclosure->grab().toImage();
    QTest::mouseClick(disclosure, Qt::LeftButton);
    QTest::mouseMove(field_);
    settle();
    ASSERT_TRUE(disclosure->isChecked());
    EXPECT_FALSE(cornersDifferFrom(disclosure, closed)) << "a box to the corners";

    QTest::keyClick(field_, Qt::Key_F5);
    destination->setFocus(Qt::TabFocusReason);
    settle();
    ASSERT_TRUE(FocusMarks::shown(destination));
    EXPECT_TRUE(showsFocus(destination));
}

}  // namespace
}  // namespace fenmor::ui::testing
