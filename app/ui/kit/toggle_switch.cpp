/*
 * Paints a check box as a track with a thumb and sizes it to match. The checked value stays in
 * QCheckBox; painting combines it with heldOff_, so what is drawn can differ from isChecked(). The
 * size hints, the text rectangle and the track rest on the same gap and track constants and have
 * to agree. The layout direction mirrors the whole row, thumb included.
 */
#include "ui/kit/toggle_switch.h"

#include <QPainter>
#include <QStyle>

#include "ui/kit/focus_marks.h"
#include "ui/kit/kit_theme.h"

namespace fenmor::ui {

namespace {
constexpr int kGap = 12;
}  // namespace

ToggleSwitch::ToggleSwitch(QWidget* parent) : ToggleSwitch(QString(), parent) {}

ToggleSwitch::ToggleSwitch(const QString& text, QWidget* parent) : QCheckBox(text, parent) {
    setCursor(Qt::PointingHandCursor);
    // Reached by Tab, where its ring shows; a click leaves no mark on it.
    setFocusPolicy(Qt::TabFocus);
    // Without text the switch is exactly its track, 52 by 32; with text it may take the width of
    // its row, and paintEvent keeps the track at the far end.
    setSizePolicy(text.isEmpty() ? QSizePolicy::Fixed : QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize ToggleSwitch::sizeHint() const {
    if (text().isEmpty()) return {kTrackWidth, kTrackHeight};
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text()) + kGap + kTrackWidth, qMax(kTrackHeight, metrics.height() + 8)};
}

QSize ToggleSwitch::minimumSizeHint() const {
    if (text().isEmpty()) return sizeHint();
    // Room for three ellipsis widths lets a layout squeeze the row; paintEvent then elides the
    // text.
    return {kTrackWidth + kGap + QFontMetrics(font()).horizontalAdvance(QStringLiteral("…")) * 3, sizeHint().height()};
}

void ToggleSwitch::setHeldOff(bool held) {
    if (heldOff_ == held) return;
    heldOff_ = held;
    update();
}

// The default hit area follows the style's check box layout, which is not what gets painted here,
// so the whole rectangle counts instead.
bool ToggleSwitch::hitButton(const QPoint& position) const { return rect().contains(position); }

void ToggleSwitch::paintEvent(QPaintEvent*) {
    const KitTheme& theme = KitTheme::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const bool on = isChecked() && !heldOff_;
    const qreal top = (height() - kTrackHeight) / 2.0;
    const qreal left = rtl ? 0 : width() - kTrackWidth;
    // Inset by 1 so that the outline, 2 wide and centred on the edge, stays inside 52 by 32. The
    // track becomes 50 by 30 with a radius of 15.
    const QRectF track = QRectF(left, top, kTrackWidth, kTrackHeight).adjusted(1, 1, -1, -1);
    const qreal radius = track.height() / 2;
    const QColor disabledWash = QColor(theme.onSurface.red(), theme.onSurface.green(), theme.onSurface.blue(), 97);
    if (!isEnabled()) {
        painter.setPen(on ? Qt::NoPen : QPen(disabledWash, 2));
        painter.setBrush(on ? disabledWash : Qt::transparent);
    } else {
        painter.setPen(on ? Qt::NoPen : QPen(theme.outline, 2));
        painter.setBrush(on ? theme.primary : theme.surfaceContainerLow);
    }
    painter.drawRoundedRect(track, radius, radius);
    // From a track height of 30 the thumb is 22 across when on and 16 when off.
    const qreal thumb = on ? track.height() - 8 : track.height() - 14;
    // On means right in a left-to-right layout and left in a right-to-left one, so the thumb is at
    // the right exactly when the two flags differ.
    const bool atRight = on != rtl;
    const qreal centerX = atRight ? track.right() - radius : track.left() + radius;
    painter.setPen(Qt::NoPen);
    painter.setBrush(!isEnabled() ? theme.surfaceContainerLow : on ? theme.onPrimary : theme.outline);
    painter.drawEllipse(QPointF(centerX, track.center().y()), thumb / 2, thumb / 2);
    if (FocusMarks::shown(this)) {
        // A ring around the track, as the fields' focused border: no dotted rectangle.
        painter.setPen(QPen(theme.primary, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(track.adjusted(-1, -1, 1, 1), radius + 1, radius + 1);
    }
    if (!text().isEmpty()) {
        const QRect textRect = rtl ? QRect(kTrackWidth + kGap, 0, width() - kTrackWidth - kGap, height())
                                   : QRect(0, 0, width() - kTrackWidth - kGap, height());
        painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
        painter.setFont(font());
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, textRect.width());
        painter.drawText(textRect, int(QStyle::visualAlignment(layoutDirection(), Qt::AlignLeft | Qt::AlignVCenter)),
                         shown);
    }
}

}  // namespace fenmor::ui
