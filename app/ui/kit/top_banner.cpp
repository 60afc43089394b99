/*
 * Shows a message as a rounded card in the overlay host's feedback band and takes it away on a
 * close click or a timeout. TopBanner holds the current layer and replaces it; BannerLayer builds,
 * places, paints and animates the card. The order in show() matters: the old layer goes first, the
 * new one joins the host before its slide begins, and then the timer starts and the alert is
 * raised. During the slide progress_ drives both opacity and position.
 */
#include "ui/kit/top_banner.h"

#include <QAccessible>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVariantAnimation>

#include "frame_services/ui_thread/ui_timer.h"
#include "ui/kit/icon_font.h"
#include "ui/kit/kit_style.h"
#include "ui/kit/kit_theme.h"
#include "ui/kit/overlay_host.h"
#include "ui/kit/reduced_motion.h"

namespace fenmor::ui {

namespace {
constexpr int kMargin = 12;
constexpr int kMaxOuterWidth = 640;  // banner and its margins together
constexpr int kShadow = 6;           // room painted with the banner's shadow
constexpr int kEnterMs = 220;
}  // namespace

class BannerLayer final : public OverlayLayer {
public:
    BannerLayer(const BannerMessage& config, int serial) : OverlayLayer(OverlayBand::feedback), serial_(serial) {
        setModal(false);
        detail::setKey(this, config.objectName, "top-banner");
        const KitTheme& theme = KitTheme::current();
        const bool isError = config.kind == BannerKind::error;
        // The colours are read once here, so a banner already on screen keeps this background if
        // the theme changes.
        background_ = isError ? theme.errorContainer : theme.primaryContainer;
        const QColor foreground = isError ? theme.onErrorContainer : theme.onPrimaryContainer;

        auto* row = new QHBoxLayout(this);
        // kShadow is added on each side because the layout covers the whole widget, while the card
        // is painted inset by that much.
        row->setContentsMargins(kShadow + 14, kShadow + 14, kShadow + 8, kShadow + 14);
        row->setSpacing(12);
        auto* icon = new QLabel(this);
        icon->setPixmap(
            IconFont::pixmap(isError ? QStringLiteral("error_outline") : QStringLiteral("check_circle_outline"), 24,
                             foreground, devicePixelRatioF()));
        icon->setFixedSize(24, 24);
        row->addWidget(icon, 0, Qt::AlignVCenter);
        message_ = new QLabel(config.message, this);
        message_->setObjectName(QStringLiteral("top-banner-message"));
        // Wrapping makes the height depend on the width, which is why placement() asks
        // heightForWidth() first.
        message_->setWordWrap(true);
        QFont font = message_->font();
        font.setWeight(QFont::DemiBold);
        message_->setFont(font);
        QPalette palette = message_->palette();
        palette.setColor(QPalette::WindowText, foreground);
        message_->setPalette(palette);
        row->addWidget(message_, 1);
        close_ = new QToolButton(this);
        detail::setKey(close_, config.closeObjectName, "top-banner-close");
        close_->setAutoRaise(true);
        close_->setIcon(IconFont::icon(QStringLiteral("close"), foreground));
        close_->setIconSize(QSize(20, 20));
        close_->setFixedSize(36, 36);
        close_->setToolTip(config.closeTooltip);
        close_->setAccessibleName(config.closeTooltip);
        row->addWidget(close_, 0, Qt::AlignVCenter);

        setAccessibleName(config.message);
        timer_.setSingleShot(true);
        timer_.setInterval(config.duration);
    }

    int serial() const { return serial_; }
    QToolButton* closeButton() const { return close_; }
    UiTimer& timer() { return timer_; }

    // A host 1000 wide gives outer 640, w = 640 - 24 + 12 = 628 and a left edge of 186, so the
    // visible card is 616 wide. At progress_ 0 the rectangle sits one card height above its final
    // place, 64 for an h of 76. In a very narrow host qMax keeps the card's width from going
    // negative.
    QRect placement(const QRect& hostRect) const override {
        const int outer = qMin(hostRect.width(), kMaxOuterWidth);
        const int w = qMax(0, outer - 2 * kMargin) + 2 * kShadow;
        const int h = hasHeightForWidth() ? heightForWidth(w) : sizeHint().height();
        const int slide = qRound((1.0 - progress_) * (h - 2 * kShadow));
        return QRect(hostRect.left() + (hostRect.width() - w) / 2, hostRect.top() + kMargin - kShadow - slide, w, h);
    }

    void enter() {
        const int duration = ReducedMotion::duration(kEnterMs);
        // progress_ is still 1.0 here, so without motion the banner stands at its final place at
        // once, with no opacity effect.
        if (duration <= 0) return;
        auto* effect = new QGraphicsOpacityEffect(this);
        effect->setOpacity(0.0);
        setGraphicsEffect(effect);
        auto* animation = new QVariantAnimation(this);
        animation->setStartValue(0.0);
        animation->setEndValue(1.0);
        animation->setDuration(duration);
        animation->setEasingCurve(detail::easeOutCubic());
        progress_ = 0.0;
        connect(animation, &QVariantAnimation::valueChanged, this, [this, effect](const QVariant& value) {
            progress_ = value.toReal();
            effect->setOpacity(progress_);
            if (parentWidget()) setGeometry(placement(parentWidget()->rect()));
        });
        connect(animation, &QVariantAnimation::finished, this, [this] {
            progress_ = 1.0;
            // This deletes the effect, to which the valueChanged handler holds a plain pointer, so
            // it has to wait until the last value has been delivered.
            setGraphicsEffect(nullptr);
            if (parentWidget()) setGeometry(placement(parentWidget()->rect()));
        });
        animation->start(QAbstractAnimation::DeleteWhenStopped);
        if (parentWidget()) setGeometry(placement(parentWidget()->rect()));
    }

    void announce() {
        QAccessibleEvent event(this, QAccessible::Alert);
        QAccessible::updateAccessibility(&event);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        const QRectF card = QRectF(rect()).adjusted(kShadow, kShadow, -kShadow, -kShadow);
        // Translucent rounded rectangles, widest first and shifted 2 down, overlap into a shadow
        // that is darkest next to the card.
        for (int i = kShadow; i > 0; --i) {
            painter.setBrush(QColor(0, 0, 0, 6));
            painter.drawRoundedRect(card.adjusted(-i, -i + 2, i, i + 2), 16 + i, 16 + i);
        }
        painter.setBrush(background_);
        painter.drawRoundedRect(card, 16, 16);
    }

private:
    int serial_;
    QColor background_;
    QLabel* message_;
    QToolButton* close_;
    UiTimer timer_;
    qreal progress_ = 1.0;
};

TopBanner::TopBanner(OverlayHost& host) : QObject(&host), host_(host) {}

void TopBanner::show(const BannerMessage& config) {
    hide();
    ++serial_;
    auto* layer = new BannerLayer(config, serial_);
    current_ = layer;
    connect(layer->closeButton(), &QToolButton::clicked, this, [this] { hide(); });
    connect(&layer->timer(), &UiTimer::timeout, this, [this, serial = serial_] {
        // The serial was copied when connecting, so a timeout belonging to an earlier banner finds
        // a higher serial_ and does nothing.
        if (serial_ == serial) hide();
    });
    host_.addLayer(layer);
    layer->enter();
    // The time counts from the start of the slide: of the default 5000 ms, a 220 ms entry leaves
    // 4780 at rest.
    layer->timer().start();
    layer->announce();
}

void TopBanner::hide() {
    if (!current_) return;
    BannerLayer* layer = current_;
    // Cleared before the host is called, so a hide() re-entered during the removal returns at
    // once.
    current_ = nullptr;
    layer->timer().stop();
    host_.removeLayer(layer);
}

QWidget* TopBanner::current() const { return current_; }

}  // namespace fenmor::ui
