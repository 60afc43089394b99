/*
 * Draws a three-quarter arc whose start angle follows an endlessly looping animation. Each
 * animation step only asks for a repaint, and the paint reads the angle back from the animation,
 * so no angle is kept here. Showing the widget starts the animation and hiding it stops it, so a
 * hidden ring asks for no repaints.
 */
#include "ui/kit/progress_ring.h"

#include <QPainter>
#include <QVariantAnimation>

namespace fenmor::ui {

ProgressRing::ProgressRing(int diameter, qreal strokeWidth, QWidget* parent)
    : QWidget(parent), diameter_(diameter), strokeWidth_(strokeWidth), spin_(new QVariantAnimation(this)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(diameter_, diameter_);
    spin_->setStartValue(0.0);
    spin_->setEndValue(360.0);
    spin_->setDuration(1100);
    spin_->setLoopCount(-1);
    connect(spin_, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

void ProgressRing::setColor(const QColor& color) {
    color_ = color;
    update();
}

QSize ProgressRing::sizeHint() const { return QSize(diameter_, diameter_); }

void ProgressRing::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color_.isValid() ? color_ : palette().color(QPalette::ButtonText));
    pen.setWidthF(strokeWidth_);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    // Half of the pen falls outside the path it follows, so the path moves in by that half plus
    // half a pixel for the soft edge: 1.5 for a stroke of 2.
    const qreal inset = strokeWidth_ / 2 + 0.5;
    const QRectF circle = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    // Qt takes arc angles in sixteenths of a degree, positive being counter-clockwise. The minus
    // makes the ring turn clockwise: at 90 degrees the start is -1440.
    const int start = int(-spin_->currentValue().toDouble() * 16);
    painter.drawArc(circle, start, 270 * 16);
}

void ProgressRing::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    spin_->start();
}

void ProgressRing::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    spin_->stop();
}

}  // namespace fenmor::ui
