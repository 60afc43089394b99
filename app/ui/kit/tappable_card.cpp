#include "ui/kit/tappable_card.h"

#include <QPainter>

#include "ui/kit/focus_marks.h"
#include "ui/kit/kit_theme.h"

namespace fenmor::ui {

TappableCard::TappableCard(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

void TappableCard::setChosen(bool chosen) {
    chosen_ = chosen;
    update();
}

void TappableCard::setOutlined(bool outlined) {
    outlined_ = outlined;
    update();
}

void TappableCard::paintEvent(QPaintEvent*) {
    const KitTheme& theme = KitTheme::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = chosen_ ? theme.primaryContainer : theme.surfaceContainerLow;
    if (FocusMarks::shown(this) || underMouse()) fill = fill.darker(104);
    painter.setPen(outlined_ && !chosen_ ? QPen(theme.outline.lighter(160), 1) : QPen(Qt::NoPen));
    painter.setBrush(fill);
    // An outline of one pixel is drawn on the pixel grid, half a pixel in.
    const QRectF card = outlined_ ? QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5) : QRectF(rect());
    painter.drawRoundedRect(card, 12, 12);
}

void TappableCard::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    update();
}

void TappableCard::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    update();
}

}  // namespace fenmor::ui
