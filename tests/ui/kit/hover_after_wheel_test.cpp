// A turn of the wheel moves the page under a resting pointer: the card it
// takes away from the pointer is no longer hovered, the one it brings there
// is, as if the pointer had moved.

#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include "support/event_loop.h"
#include "ui/kit/kit_fixture.h"
#include "ui/kit/tappable_card.h"

namespace fenmor::ui::testing {
namespace {

using fenmor::testing::settle;
using HoverAfterWheelTest = KitTest;

// Cards 40 pixels high stand in a column without margins or gaps, so a point in the viewport maps
// plainly to a card. The same point is checked before and after the scroll, both by underMouse()
// and by the drawn image.
TEST_F(HoverAfterWheelTest, ATurnOfTheWheelHandsTheHoverToTheCardNowUnderThePointer) {
    auto* area = new QScrollArea;
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    QList<TappableCard*> cards;
    for (int i = 0; i < 30; ++i) {
        auto* card = new TappableCard(body);
        card->setFixedHeight(40);
        column->addWidget(card);
        cards << card;
    }
    area->setWidget(body);
    central()->layout()->addWidget(area);
    // The fixture's column already ends in a stretch of factor 1, so the area gets the same factor
    // to take its part of the height.
    static_cast<QVBoxLayout*>(central()->layout())->setStretchFactor(area, 1);
    settle();
    // The untouched look comes from the last card. It lies about 1200 pixels down the body, out of
    // the pointer's reach, and has the size of the others, so the images can be compared.
    const QImage plain = cards.last()->grab().toImage();
    // childAt() gives the deepest widget at the point, which may be a part inside a card, so the
    // search climbs the parents until it meets a card. It returns null where there is none.
    auto cardAt = [&](QPoint at) -> TappableCard* {
        for (QWidget* widget = area->viewport()->childAt(at); widget; widget = widget->parentWidget()) {
            if (auto* card = dynamic_cast<TappableCard*>(widget)) return card;
        }
        return nullptr;
    };

    const QPoint at = cards.at(1)->mapTo(area->viewport(), cards.at(1)->rect().center());
    QTest::mouseMove(area->viewport(), at);
    settle();
    ASSERT_TRUE(cards.at(1)->underMouse());
    ASSERT_NE(cards.at(1)->grab().toImage(), plain) << "the pointer shows";

    // One notch down is an angle of -120. The event goes straight to the viewport with no mouse
    // move after it, so a change of hover can only come from the scroll.
    QWheelEvent wheel(QPointF(at), QPointF(area->viewport()->mapToGlobal(at)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(area->viewport(), &wheel);
    settle();
    ASSERT_GT(area->verticalScrollBar()->value(), 0);
    TappableCard* now = cardAt(at);
    ASSERT_NE(now, nullptr);
    // The pointer rested on the middle of card 1, so the page must move by about half a card, 20
    // pixels, before another card can be there.
    ASSERT_NE(now, cards.at(1));
    EXPECT_FALSE(cards.at(1)->underMouse());
    EXPECT_EQ(cards.at(1)->grab().toImage(), plain) << "no tint left where the pointer no longer is";
    EXPECT_TRUE(now->underMouse());
    EXPECT_NE(now->grab().toImage(), plain);

    // The pointer moving on from there is followed as ever.
    const QPoint below = now->mapTo(area->viewport(), QPoint(now->width() / 2, now->height() + 20));
    QTest::mouseMove(area->viewport(), below);
    settle();
    EXPECT_FALSE(now->underMouse());
    ASSERT_NE(cardAt(below), nullptr);
    EXPECT_TRUE(cardAt(below)->underMouse());
}

}  // namespace
}  // namespace fenmor::ui::testing
