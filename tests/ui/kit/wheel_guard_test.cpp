// The wheel over a drop-down or a spin box on a page that scrolls: it turns
// the control only when the control has the focus, and scrolls the page
// otherwise.

#include <QComboBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QWheelEvent>

#include "ui/kit/kit_fixture.h"
#include "ui/kit/wheel_guard.h"

namespace fenmor::ui {
namespace {

using testing::KitTest;

// Lays a scroll area with a drop-down and a spin box over the fixture's content, whose text field
// serves as the place to park the focus.
class WheelGuardTest : public KitTest {
protected:
    void SetUp() override {
        // The base comes first, as it creates the window whose central widget becomes the area's
        // parent.
        KitTest::SetUp();
        WheelGuard::installOnApplication();
        area_ = new QScrollArea(central());
        area_->setGeometry(0, 0, 400, 300);
        area_->setFrameShape(QFrame::NoFrame);
        auto* content = new QWidget;
        // 2000 pixels of content in an area 300 high leave room to scroll, so an unused notch
        // shows in the scroll bar.
        content->setFixedSize(380, 2000);
        combo_ = new QComboBox(content);
        for (const char* item : {"YYYY-MM-DD", "DD/MM/YYYY", "MM/DD/YYYY"}) combo_->addItem(QString::fromLatin1(item));
        combo_->setGeometry(20, 40, 200, 40);
        spin_ = new QSpinBox(content);
        spin_->setRange(0, 100);
        // The middle of the range lets a notch change the value; at 0 a turn down would have no
        // effect.
        spin_->setValue(50);
        spin_->setGeometry(20, 120, 200, 40);
        area_->setWidget(content);
        area_->show();
        area_->raise();
        QCoreApplication::sendPostedEvents();
    }

    // One notch down over the middle of `widget`.
    static void wheelDown(QWidget* widget) {
        const QPointF local = widget->rect().center();
        QWheelEvent wheel(local, widget->mapToGlobal(local), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        // sendEvent() delivers at once, and Qt passes a wheel event the widget ignores on to its
        // parents, which is how it can reach the scroll area.
        QApplication::sendEvent(widget, &wheel);
    }

    QScrollArea* area_ = nullptr;
    QComboBox* combo_ = nullptr;
    QSpinBox* spin_ = nullptr;
};

TEST_F(WheelGuardTest, AnUnfocusedControlLetsThePageScrollAndAFocusedOneTakesTheWheel) {
    struct Case {
        const char* name;
        QWidget* control;
        std::function<int()> value;
    };
    const Case cases[] = {
        {"drop-down", combo_, [this] { return combo_->currentIndex(); }},
        {"spin box", spin_, [this] { return spin_->value(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case leaves its control focused, so focus and scroll position are both
        // reset.
        field_->setFocus();
        area_->verticalScrollBar()->setValue(0);
        const int before = c.value();
        // Qt gives both controls WheelFocus by default, with which the wheel itself would focus
        // them; StrongFocus leaves that to Tab and clicks.
        EXPECT_EQ(c.control->focusPolicy(), Qt::StrongFocus);

        wheelDown(c.control);
        EXPECT_EQ(c.value(), before);
        EXPECT_FALSE(c.control->hasFocus());
        EXPECT_GT(area_->verticalScrollBar()->value(), 0);

        // Back to the top, so that a page scrolled along with the control would be noticed.
        area_->verticalScrollBar()->setValue(0);
        c.control->setFocus(Qt::MouseFocusReason);
        wheelDown(c.control);
        EXPECT_NE(c.value(), before);
        EXPECT_EQ(area_->verticalScrollBar()->value(), 0);
    }
}

}  // namespace
}  // namespace fenmor::ui
