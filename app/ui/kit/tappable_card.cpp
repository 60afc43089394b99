/*
 * Paints a rounded card by working out its colours from the current state and copying a kept
 * picture of them. The setters and the pointer events only ask for a repaint; the next paint
 * derives the colours again, and the picture is redrawn only if they, the size or the pixel ratio
 * differ.
 */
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
    QColor fill = chosen_ ? theme.primaryContainer : theme.surfaceContainerLow;
    if (FocusMarks::shown(this) || underMouse()) fill = fill.darker(104);
    // A chosen card shows by its fill alone, even when it is set to be outlined.
    const bool outline = outlined_ && !chosen_;
    const QColor outlineColor = theme.outline.lighter(160);
    // Holds every colour the drawing below uses; anything new it depends on must join the key, or
    // an outdated picture would be copied. The outline colour is added only when drawn, so cards
    // with and without an outline get different keys.
    QByteArray key = QByteArray::number(fill.rgba());
    if (outline) key += ' ' + QByteArray::number(outlineColor.rgba());
    const QPixmap& face = face_.picture(key, size(), devicePixelRatioF(), [&](QPainter& painter) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(outline ? QPen(outlineColor, 1) : QPen(Qt::NoPen));
        painter.setBrush(fill);
        // An outline of one pixel is drawn on the pixel grid, half a pixel in.
        const QRectF card = outline ? QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5) : QRectF(rect());
        painter.drawRoundedRect(card, 12, 12);
    });
    // The picture carries its pixel ratio, so at ratio 2 a card of 100 by 50 is copied from 200 by
    // 100 pixels and still covers 100 by 50.
    QPainter(this).drawPixmap(0, 0, face);
}

// Hover changes the fill, so entering and leaving each need a repaint in which it is read again.
void TappableCard::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    update();
}

void TappableCard::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    update();
}

}  // namespace fenmor::ui
