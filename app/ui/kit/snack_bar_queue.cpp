/*
 * Shows queued messages one by one, each in a layer of its own that is built when its turn comes.
 * The timer, the action button and an outside request to hide all end a message through the same
 * finishing method, which removes the layer, brings up the next message and only then runs the
 * action. The queue's pointer to the current layer decides whether a new message waits and whether
 * a request to finish still counts.
 */
#include "ui/kit/snack_bar_queue.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <utility>

#include "frame_services/ui_thread/ui_timer.h"
#include "ui/kit/icon_font.h"
#include "ui/kit/kit_style.h"
#include "ui/kit/kit_theme.h"
#include "ui/kit/overlay_host.h"
#include "ui/kit/reduced_motion.h"

namespace fenmor::ui {

namespace {
constexpr int kMargin = 12;
constexpr int kMaxWidth = 640;
constexpr int kFadeMs = 150;
}  // namespace

// One message on screen, with its timer and its action. It keeps a reference to the queue rather
// than a copy of the bottom inset, so each placement uses the inset of that moment.
class SnackBarLayer final : public OverlayLayer {
public:
    SnackBarLayer(const SnackBarMessage& config, const SnackBarQueue& queue)
        : OverlayLayer(OverlayBand::routes), queue_(queue), onAction_(config.onAction) {
        setModal(false);
        setFollowsTopPage(true);
        detail::setKey(this, config.objectName, "snack-bar");
        const KitTheme& theme = KitTheme::current();

        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(16, 6, config.actionLabel.isEmpty() ? 16 : 8, 6);
        row->setSpacing(12);
        if (!config.iconName.isEmpty()) {
            auto* icon = new QLabel(this);
            icon->setPixmap(IconFont::pixmap(config.iconName, 20, theme.onInverseSurface, devicePixelRatioF()));
            icon->setFixedSize(20, 20);
            row->addWidget(icon, 0, Qt::AlignVCenter);
        }
        message_ = new QLabel(config.message, this);
        message_->setObjectName(QStringLiteral("snack-bar-message"));
        message_->setWordWrap(true);
        QPalette textPalette = message_->palette();
        textPalette.setColor(QPalette::WindowText, theme.onInverseSurface);
        message_->setPalette(textPalette);
        message_->setMinimumHeight(36);
        row->addWidget(message_, 1);
        if (!config.actionLabel.isEmpty()) {
            action_ = new QPushButton(config.actionLabel, this);
            detail::setKey(action_, config.actionObjectName, "snack-bar-action");
            detail::styleInverseTextButton(action_);
            row->addWidget(action_, 0, Qt::AlignVCenter);
        }
        setAccessibleName(config.message);

        timer_.setSingleShot(true);
        // Only the interval is set here; the queue starts the timer once the layer is on the host,
        // so building it takes nothing from the time shown.
        timer_.setInterval(config.duration);
    }

    QPushButton* actionButton() const { return action_; }
    UiTimer& timer() { return timer_; }
    // Moves the action out and leaves none behind, so it can be taken once and no longer depends
    // on the layer.
    std::function<void()> takeAction() { return std::exchange(onAction_, nullptr); }

    QRect placement(const QRect& hostRect) const override {
        // The margins come off first, then the cap applies: a host 400 wide gives 376, one 1000
        // wide gives 640. A host narrower than both margins gives 0, not a negative width.
        const int w = qMax(0, qMin(hostRect.width() - 2 * kMargin, kMaxWidth));
        // The message wraps, so the height depends on the width and has to be asked for after it.
        const int h = hasHeightForWidth() ? heightForWidth(w) : sizeHint().height();
        // QRect::bottom() is the last row inside the rectangle, hence the + 1. For a host from 0
        // to a height of 800 and an inset of 56, the lower edge is 799 + 1 - 12 - 56 = 732.
        const int bottom = hostRect.bottom() + 1 - kMargin - queue_.bottomInset();
        return QRect(hostRect.left() + (hostRect.width() - w) / 2, bottom - h, w, h);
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
        painter.setBrush(KitTheme::current().inverseSurface);
        painter.drawRoundedRect(QRectF(rect()), 4, 4);
    }

private:
    const SnackBarQueue& queue_;
    std::function<void()> onAction_;
    QLabel* message_;
    QPushButton* action_ = nullptr;
    UiTimer timer_;
};

SnackBarQueue::SnackBarQueue(OverlayHost& host) : QObject(&host), host_(host) {}

SnackBarQueue::~SnackBarQueue() = default;

// The message always joins the queue first, so there is one path to the screen; with nothing shown
// it is taken out again at once.
void SnackBarQueue::show(SnackBarMessage config) {
    waiting_.push_back(std::move(config));
    if (!current_) showNext();
}

void SnackBarQueue::hideCurrent() {
    if (current_) finish(current_, false);
}

QWidget* SnackBarQueue::current() const { return current_; }

void SnackBarQueue::setBottomInset(int pixels) {
    // A negative inset counts as 0, so it cannot push snack bars below the margin.
    bottomInset_ = qMax(0, pixels);
    host_.relayout();
}

void SnackBarQueue::showNext() {
    if (waiting_.empty()) return;
    const SnackBarMessage config = std::move(waiting_.front());
    waiting_.pop_front();
    auto* layer = new SnackBarLayer(config, *this);
    // Set before the layer reaches the host, so a message shown from here on waits behind this
    // one.
    current_ = layer;
    if (layer->actionButton()) {
        connect(layer->actionButton(), &QPushButton::clicked, this, [this, layer] { finish(layer, true); });
    }
    connect(&layer->timer(), &UiTimer::timeout, this, [this, layer] { finish(layer, false); });
    host_.addLayer(layer);
    detail::fadeIn(layer, ReducedMotion::duration(kFadeMs));
    layer->timer().start();
    layer->announce();
}

void SnackBarQueue::finish(SnackBarLayer* layer, bool runAction) {
    // The button and the timer can both ask to end the same snack bar. The first clears the
    // current pointer, so a later request for that layer stops here and cannot take down its
    // successor.
    if (current_ != layer || layer->isClosing()) return;
    // Taken before the layer is removed, because the layer owns it.
    std::function<void()> action = runAction ? layer->takeAction() : nullptr;
    layer->timer().stop();
    current_ = nullptr;
    host_.removeLayer(layer);
    showNext();
    // Runs last, when the queue is settled. If the action of A shows C while B waits, B is already
    // up and C lines up behind it.
    if (action) action();
}

}  // namespace fenmor::ui
