/*
 * Paints amounts of money that shrink to their width and cross-fade on change, inside a tappable
 * card and a page header. Both containers turn an amount into a text and a colour and hand them to
 * an AmountText, which compares them with what it holds, starts or skips the fade and asks for a
 * repaint. Texts and card faces are drawn through pictures kept under a key, so whatever a drawing
 * depends on has to be in that key or in the size and pixel ratio passed beside it. On a resize
 * the card also refits its vertical padding, using the heights its labels report.
 */
#include "ui/widgets/money_card.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "core/display_text.h"
#include "ui/kit/focus_marks.h"
#include "ui/kit/icon_font.h"
#include "ui/kit/kit_theme.h"
#include "ui/kit/reduced_motion.h"
#include "ui/widgets/finance_style.h"
#include "ui/widgets/page_components.h"

namespace fenmor {

namespace {

constexpr int kFadeMs = 220;
// Text sizes of the amount: medium headline, large title, large headline.
constexpr int kEmphasizedAmountPx = 28;
constexpr int kAmountPx = 22;
constexpr int kHeaderAmountPx = 32;
// A money card's padding, the gap between its lines and its icon's size; the
// tight values are what a card that is short of height falls back to.
constexpr int kPadding = 16;
constexpr int kSpacing = 6;
constexpr int kTightPadding = 8;
constexpr int kTightSpacing = 2;
constexpr int kIconPx = 24;

// `top` laid over `bottom` at `opacity`.
QColor blend(const QColor& bottom, const QColor& top, qreal opacity) {
    // The alphas of both colours are ignored and the result is opaque. With a bottom channel of
    // 1.0, a top channel of 0.0 and an opacity of 0.14 the channel becomes 0.86.
    return QColor::fromRgbF(float(bottom.redF() + (top.redF() - bottom.redF()) * opacity),
                            float(bottom.greenF() + (top.greenF() - bottom.greenF()) * opacity),
                            float(bottom.blueF() + (top.blueF() - bottom.blueF()) * opacity));
}

// `from` moved towards `to` by `t`, alpha included.
QColor lerp(const QColor& from, const QColor& to, qreal t) {
    // blend gives an opaque colour, so the alpha is mixed separately and put back afterwards.
    QColor mixed = blend(from, to, t);
    mixed.setAlphaF(float(from.alphaF() + (to.alphaF() - from.alphaF()) * t));
    return mixed;
}

void setPixelSize(QWidget* widget, int pixels, QFont::Weight weight = QFont::Normal) {
    QFont font = widget->font();
    font.setPixelSize(pixels);
    font.setWeight(weight);
    widget->setFont(font);
}

}  // namespace

// ---- AmountText ----

AmountText::AmountText(int pixelSize, QWidget* parent) : QWidget(parent), pixelSize_(pixelSize) {
    setObjectName(QStringLiteral("amount-text"));
    // Ignored makes the layout disregard the hinted width, so a long amount shrinks its text
    // instead of widening the card. The height stays that of the full text size, however small the
    // fitted font gets.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void AmountText::setAmount(qint64 amount, const QString& text, const QColor& color) {
    // The same figure again (a refresh that moved other cards): nothing to
    // lay out or paint, and a fade under way runs on.
    if (hasAmount_ && amount == amount_ && text == text_ && color == color_) return;
    // The first amount has nothing to fade from, and a new text or colour for the same amount is
    // swapped in at once.
    const bool changed = hasAmount_ && amount != amount_;
    if (changed) {
        // This has to happen before text_ and color_ are overwritten below. The parameter hides
        // the method color(), hence this->; the method also resolves an invalid colour to the
        // palette's, so the old text fades out in the colour it was shown in.
        previousText_ = text_;
        previousColor_ = this->color();
    }
    amount_ = amount;
    hasAmount_ = true;
    text_ = text;
    color_ = color;
    setAccessibleName(text);
    const int duration = changed ? ui::ReducedMotion::duration(kFadeMs) : 0;
    // A fade cut short is dropped, not continued: going from 100 to 200 and then to 300 halfway
    // through restarts at 0 with 200 as the old text, and 100 disappears. Clearing the pointer
    // keeps isFading() right when no new fade follows.
    if (fade_) {
        fade_->stop();
        fade_->deleteLater();
        fade_ = nullptr;
    }
    if (duration > 0) {
        progress_ = 0.0;
        fade_ = new QVariantAnimation(this);
        fade_->setStartValue(0.0);
        fade_->setEndValue(1.0);
        fade_->setDuration(duration);
        connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            progress_ = value.toReal();
            update();
        });
        connect(fade_, &QVariantAnimation::finished, this, [this] {
            progress_ = 1.0;
            previousText_.clear();
            // The animation is still emitting this signal, so it may not be deleted directly here.
            fade_->deleteLater();
            fade_ = nullptr;
            update();
        });
        fade_->start();
    } else {
        progress_ = 1.0;
        previousText_.clear();
    }
    // The size hint is measured from text_, so the layout has to ask for it again.
    updateGeometry();
    update();
}

QColor AmountText::color() const { return color_.isValid() ? color_ : palette().color(QPalette::WindowText); }

bool AmountText::isFading() const { return fade_ != nullptr; }

QFont AmountText::fontFor(const QString& text) const {
    QFont font = this->font();
    font.setWeight(QFont::Bold);
    font.setPixelSize(pixelSize_);
    const int available = width();
    // Without a width or a text there is nothing to fit, so the full size stands.
    if (available <= 0 || text.isEmpty()) return font;
    int size = pixelSize_;
    int advance = QFontMetrics(font).horizontalAdvance(text);
    if (advance <= available) return font;
    // Start from the proportional size, then step down until it fits.
    size = qMax(1, int(qreal(pixelSize_) * available / advance));
    // For a size of 22, an advance of 200 and 150 pixels available, the first guess is 22 * 150 /
    // 200 = 16.5, cut to 16. Glyph widths do not scale exactly with the pixel size, so the loop
    // checks the guess and lowers it if needed; it ends at 1 pixel even if the text is still too
    // wide.
    font.setPixelSize(size);
    while (size > 1 && QFontMetrics(font).horizontalAdvance(text) > available) {
        font.setPixelSize(--size);
    }
    return font;
}

// Refits when the text, the width or the widget's font differs from what the slot was worked out
// for. pixelSize_ is not compared because it does not change after construction. Two slots keep
// the old and the new text from pushing each other out on every frame of a fade.
const QFont& AmountText::fittedFont(const QString& text, int slot) const {
    Fitted& fitted = fitted_[slot];
    const QFont base = font();
    if (fitted.text != text || fitted.width != width() || fitted.base != base) {
        fitted.text = text;
        fitted.width = width();
        fitted.base = base;
        fitted.font = fontFor(text);
    }
    return fitted.font;
}

int AmountText::fittedPixelSize() const { return fittedFont(text_, 0).pixelSize(); }

QSize AmountText::sizeHint() const {
    // Measured at the full size and not at the fitted one, so the hint does not depend on the
    // current width and cannot chase its own shrinking.
    QFont font = this->font();
    font.setWeight(QFont::Bold);
    font.setPixelSize(pixelSize_);
    const QFontMetrics metrics(font);
    return {metrics.horizontalAdvance(text_) + 2, metrics.height()};
}

QSize AmountText::minimumSizeHint() const { return {1, sizeHint().height()}; }

const QPixmap& AmountText::picture(const QString& text, const QColor& color, int slot) const {
    const QFont& font = fittedFont(text, slot);
    // The key holds the text, colour, fitted font and direction, and the size and pixel ratio go
    // in separately; together they cover what the drawing below reads. Anything new it comes to
    // depend on has to be added here.
    const QByteArray key = ui::PaintedOnce::textKey(text, color, font, layoutDirection());
    return pictures_[slot].picture(key, size(), devicePixelRatioF(), [&](QPainter& painter) {
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setLayoutDirection(layoutDirection());
        painter.setFont(font);
        painter.setPen(color);
        painter.drawText(rect(), alignment(), text);
    });
}

int AmountText::alignment() const {
    // visualAlignment swaps left for right in a right-to-left layout and marks the result as
    // absolute, so the painter, which is given the same direction, does not mirror it a second
    // time.
    return int(QStyle::visualAlignment(layoutDirection(), Qt::AlignLeft | Qt::AlignVCenter));
}

void AmountText::paintEvent(QPaintEvent*) {
    // The pictures serve every paint, not only the fade's frames: the text is
    // shaped once per amount, width and font.
    QPainter painter(this);
    // At a progress of 0.25 the old text is drawn at 75% and the new one at 25%. Once the fade is
    // over the old text is empty and one picture at full opacity remains.
    if (progress_ < 1.0 && !previousText_.isEmpty()) {
        painter.setOpacity(1.0 - progress_);
        painter.drawPixmap(0, 0, picture(previousText_, previousColor_, 1));
    }
    painter.setOpacity(progress_);
    painter.drawPixmap(0, 0, picture(text_, color(), 0));
}

// ---- MoneyCard ----

MoneyCard::MoneyCard(const MoneyCardOptions& options, QWidget* parent) : QFrame(parent), options_(options) {
    if (!options.objectName.isEmpty()) setObjectName(options.objectName);
    const ui::KitTheme& theme = ui::KitTheme::current();
    const FinanceSurfaces surfaces = financeSurfaces();
    // An accent decides the background even on an emphasized card; the emphasis then shows in the
    // amount's size alone. A dark surface takes more of the accent (0.24 against 0.14), and the
    // icon moves further towards the text colour.
    if (options.accentColor) {
        background_ = blend(surfaces.surface, *options.accentColor, surfaces.dark ? 0.24 : 0.14);
        iconColor_ = lerp(*options.accentColor, theme.onSurface, surfaces.dark ? 0.48 : 0.3);
    } else {
        background_ = options.emphasized ? surfaces.surfaceContainerHigh : surfaces.card;
        iconColor_ = theme.primary;
    }

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column->setSpacing(kSpacing);
    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("money-card-icon"));
    icon->setPixmap(ui::IconFont::pixmap(options.iconName, kIconPx, iconColor_, devicePixelRatioF()));
    // fitContent counts exactly kIconPx for the icon's height, so the label must not grow or
    // shrink.
    icon->setFixedSize(kIconPx, kIconPx);
    column->addWidget(icon);

    title_ = new ClampedLabel(options.title, 2, this);
    title_->setObjectName(QStringLiteral("money-card-title"));
    setPixelSize(title_, 14);
    column->addWidget(title_);
    if (options.subtitle) {
        subtitle_ = new ClampedLabel(*options.subtitle, 1, this);
        subtitle_->setObjectName(QStringLiteral("money-card-subtitle"));
        setPixelSize(subtitle_, 11, QFont::Medium);
        column->addWidget(subtitle_);
    }
    amount_ = new AmountText(options.emphasized ? kEmphasizedAmountPx : kAmountPx, this);
    amount_->setObjectName(QStringLiteral("money-card-amount"));
    // Being the first amount, it appears without a fade.
    amount_->setAmount(options.amount, DisplayText::amount(options.amount, options.currency), colorFor(options.amount));
    column->addWidget(amount_);
    // Takes up any extra height, so the content stays together at the top of a tall card.
    column->addStretch(1);

    if (options.onTap) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }
    setAccessibleName(options.title);
}

void MoneyCard::setAmount(qint64 amount) {
    // amount() reads the options, so the stored amount has to follow the shown one.
    options_.amount = amount;
    amount_->setAmount(amount, DisplayText::amount(amount, options_.currency), colorFor(amount));
}

QString MoneyCard::amountText() const { return amount_->text(); }

QColor MoneyCard::amountColor() const { return amount_->color(); }

QColor MoneyCard::colorFor(qint64 amount) const {
    // An invalid colour tells AmountText to paint in the palette's text colour.
    if (!options_.colorBySign) return {};
    // Zero and negative amounts skip positiveColor: with green given, 5 is green while 0 and -5
    // get the colours of financialValueColor.
    if (amount <= 0) return financialValueColor(this, amount);
    return options_.positiveColor ? *options_.positiveColor : financialValueColor(this, amount);
}

void MoneyCard::paintEvent(QPaintEvent*) {
    const bool marked = ui::FocusMarks::shown(this) && options_.onTap;
    const QColor mark = ui::KitTheme::current().primary;
    QByteArray key = QByteArray::number(background_.rgba());
    // The mark's colour joins the key only when the mark is drawn, so gaining or losing focus
    // selects a different picture, and so does a changed primary colour.
    if (marked) key += ' ' + QByteArray::number(mark.rgba());
    const QPixmap& card = face_.picture(key, size(), devicePixelRatioF(), [&](QPainter& painter) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(background_);
        painter.drawRoundedRect(QRectF(rect()), 20, 20);
        if (marked) {
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(mark, 2));
            // A 2 pixel pen is centred on its path, so an inset of 1 keeps the ring whole inside
            // the card, and the radius drops from 20 to 19 to stay parallel to the edge.
            painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 19, 19);
        }
    });
    QPainter(this).drawPixmap(0, 0, card);
}

void MoneyCard::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    fitContent();
}

// Works from the heights the content wants at the current inner width. The side margins are left
// alone, so that width, and with it the title's line count, does not depend on the outcome.
void MoneyCard::fitContent() {
    auto* column = static_cast<QVBoxLayout*>(layout());
    const QMargins margins = column->contentsMargins();
    const int inner = width() - margins.left() - margins.right();
    int content = kIconPx + title_->heightForWidth(inner) + amount_->sizeHint().height();
    // Icon, title and amount have two gaps between them; a subtitle adds a third. The stretch at
    // the end takes no spacing.
    int gaps = 2;
    if (subtitle_) {
        content += subtitle_->heightForWidth(inner);
        ++gaps;
    }
    const int spare = height() - content;
    // The usual padding and gap first, then a smaller gap, then less padding.
    int padding = kPadding;
    int spacing = kSpacing;
    // With two gaps the usual values need 2 * 16 + 2 * 6 = 44. A spare height of 38 gives (38 - 4)
    // / 2 = 17, bounded to 16, so just the gap shrinks; 28 gives a padding of 12, and 8 gives 2,
    // raised to the minimum of 8.
    if (2 * padding + gaps * spacing > spare) {
        spacing = kTightSpacing;
        padding = qBound(kTightPadding, (spare - gaps * spacing) / 2, kPadding);
    }
    // Runs inside a resize, so the layout is touched only for a real change; otherwise every
    // resize would invalidate it again.
    if (column->spacing() != spacing) column->setSpacing(spacing);
    if (margins.top() != padding || margins.bottom() != padding) {
        column->setContentsMargins(margins.left(), padding, margins.right(), padding);
    }
}

void MoneyCard::mouseReleaseEvent(QMouseEvent* event) {
    // Letting go outside the card does not count as a tap, so a press can be abandoned by dragging
    // away.
    if (options_.onTap && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        options_.onTap();
        return;
    }
    QFrame::mouseReleaseEvent(event);
}

void MoneyCard::keyPressEvent(QKeyEvent* event) {
    if (options_.onTap &&
        (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        options_.onTap();
        return;
    }
    QFrame::keyPressEvent(event);
}

// ---- EntityBalanceHeader ----

EntityBalanceHeader::EntityBalanceHeader(const QString& title, const QString& label, qint64 amount,
                                         const QString& currency, const QString& iconName, QWidget* parent)
    : QFrame(parent), currency_(currency) {
    setObjectName(QStringLiteral("entity-balance-header"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(8);

    auto* first = new QHBoxLayout;
    first->setSpacing(12);
    avatar_ = new QLabel(this);
    avatar_->setObjectName(QStringLiteral("entity-balance-avatar"));
    avatar_->setFixedSize(40, 40);
    // Needs avatar_, which it paints into.
    setIcon(iconName);
    first->addWidget(avatar_, 0, Qt::AlignTop);
    title_ = new ClampedLabel(title, 2, this);
    title_->setObjectName(QStringLiteral("entity-balance-title"));
    setPixelSize(title_, 22);
    first->addWidget(title_, 1, Qt::AlignVCenter);
    column->addLayout(first);

    auto* caption = new QLabel(label, this);
    caption->setObjectName(QStringLiteral("entity-balance-label"));
    setPixelSize(caption, 14, QFont::Medium);
    column->addWidget(caption);
    amount_ = new AmountText(kHeaderAmountPx, this);
    amount_->setObjectName(QStringLiteral("entity-balance-amount"));
    column->addWidget(amount_);
    // Comes last because it needs amount_; as the first amount it does not fade.
    setAmount(amount);
}

void EntityBalanceHeader::setAmount(qint64 amount) {
    amount_->setAmount(amount, DisplayText::amount(amount, currency_), financialValueColor(this, amount));
}

void EntityBalanceHeader::setTitle(const QString& title) { title_->setText(title); }

void EntityBalanceHeader::setIcon(const QString& iconName) {
    const ui::KitTheme& theme = ui::KitTheme::current();
    // Allocated in device pixels: at a ratio of 1.5 the pixmap is 60 by 60, and setting the ratio
    // lets the painting below keep using 40 by 40 coordinates.
    QPixmap round(QSize(40, 40) * devicePixelRatioF());
    round.setDevicePixelRatio(devicePixelRatioF());
    // A new pixmap has undefined content, and the corners outside the circle have to stay
    // see-through.
    round.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the pixmap is handed to the label. The 24 pixel
        // icon sits at (40 - 24) / 2 = 8 from each edge.
        QPainter painter(&round);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme.primaryContainer);
        painter.drawEllipse(QRectF(0, 0, 40, 40));
        painter.drawPixmap(QPointF(8, 8),
                           ui::IconFont::pixmap(iconName, 24, theme.onPrimaryContainer, devicePixelRatioF()));
    }
    avatar_->setPixmap(round);
}

void EntityBalanceHeader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), financeSurfaces().surfaceContainerHigh);
}

}  // namespace fenmor
