/*
 * Opens pages, sheets and dialogs as layers over a window and gives each caller at most one result
 * when its route ends. open() ties a layer to a RouteEntry, puts it on the host and connects its
 * signals; the three functions around it build the layer and start its entrance. Whether the user
 * dismisses a route, pop() or closeAll() is called, or the layer is destroyed, it ends in
 * RouteEntry::close(), which takes the route off the list and its layer off the host before the
 * caller's callback runs. That order lets a callback open the next route.
 */
#include "ui/kit/navigator.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>

#include "ui/kit/dialog_frame.h"
#include "ui/kit/icon_font.h"
#include "ui/kit/kit_style.h"
#include "ui/kit/kit_theme.h"
#include "ui/kit/overlay_host.h"
#include "ui/kit/reduced_motion.h"

namespace fenmor::ui {

namespace {

// The entrance times pass through ReducedMotion::duration(); when that gives 0, the layer appears
// in its final place at once.
constexpr int kPageEnterMs = 300;
constexpr int kSheetEnterMs = 250;
constexpr int kDialogEnterMs = 150;

// Runs `step` with a progress from 0 to 1 over `milliseconds` (at once with 1
// when the duration is 0), eased out.
void animate(QObject* owner, int milliseconds, std::function<void(qreal)> step) {
    if (milliseconds <= 0) {
        step(1.0);
        return;
    }
    // The layer owns the animation and is also the context of the connection, so `step` is not
    // called on a layer that has been destroyed.
    auto* animation = new QVariantAnimation(owner);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(milliseconds);
    animation->setEasingCurve(detail::easeOutCubic());
    QObject::connect(animation, &QVariantAnimation::valueChanged, owner,
                     [step](const QVariant& value) { step(value.toReal()); });
    // Puts the layer at its starting position now, so that it does not show in its final place
    // before the first tick.
    step(0.0);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// ---- pages ----

class PageLayer final : public OverlayLayer {
public:
    // Builds an opaque frame with a 64 pixel bar above the content. A null `content` leaves just
    // the bar.
    PageLayer(QWidget* content, const PageOptions& options) : OverlayLayer(OverlayBand::routes) {
        setPage(true);
        frame_ = new QWidget(this);
        // Without a filled background, whatever lies under the page would show through it.
        frame_->setAutoFillBackground(true);
        frame_->setBackgroundRole(QPalette::Window);
        auto* column = new QVBoxLayout(frame_);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);

        auto* bar = new QWidget(frame_);
        bar->setFixedHeight(64);
        auto* row = new QHBoxLayout(bar);
        row->setContentsMargins(4, 0, 16, 0);
        row->setSpacing(4);
        back_ = new QToolButton(bar);
        back_->setObjectName(options.backObjectName);
        back_->setToolTip(options.backTooltip);
        back_->setAccessibleName(options.backTooltip);
        back_->setAutoRaise(true);
        back_->setFixedSize(48, 48);
        back_->setIconSize(QSize(24, 24));
        // Reached by Tab; a click or the page opening leaves no focus mark on it.
        back_->setFocusPolicy(Qt::TabFocus);
        // Titles are often names the user typed: shown as they are, never as markup.
        title_ = new QLabel(options.title, bar);
        title_->setTextFormat(Qt::PlainText);
        QFont titleFont = title_->font();
        titleFont.setPixelSize(22);
        title_->setFont(titleFont);
        row->addWidget(back_);
        row->addWidget(title_, 1);
        for (QWidget* action : options.actions) {
            if (!action) continue;
            // The page's bar becomes the parent of each action, so the actions are deleted with
            // the page.
            action->setParent(bar);
            row->addWidget(action);
        }
        column->addWidget(bar);
        if (content) column->addWidget(content, 1);
        if (!options.objectName.isEmpty()) setObjectName(options.objectName);
        setCard(frame_);
        setInitialFocus(content);
        // Escape goes back, as the back button does; a sheet or dialog opened
        // over the page is the top layer and closes first.
        setDismissible(true);
        refreshBackIcon();
    }

    QToolButton* backButton() const { return back_; }
    void setTitle(const QString& title) { title_->setText(title); }

    // The opacity effect exists just while the progress is below 1. Removing it at the end deletes
    // it, hence the cleared pointer, and lets the frame paint directly again. With no animation
    // the first progress is 1 and no effect is made.
    void enter() {
        animate(this, ReducedMotion::duration(kPageEnterMs), [this](qreal p) {
            progress_ = p;
            if (p < 1.0) {
                if (!effect_) {
                    effect_ = new QGraphicsOpacityEffect(frame_);
                    frame_->setGraphicsEffect(effect_);
                }
                effect_->setOpacity(p);
            } else if (effect_) {
                frame_->setGraphicsEffect(nullptr);
                effect_ = nullptr;
            }
            placeFrame();
        });
    }

protected:
    // A page has no scrim: a click in the strip its entrance slide leaves
    // uncovered must not close it.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
    void resizeEvent(QResizeEvent* event) override {
        OverlayLayer::resizeEvent(event);
        placeFrame();
    }
    void changeEvent(QEvent* event) override {
        OverlayLayer::changeEvent(event);
        // The arrow and the title's alignment are both set by hand for one direction, so they have
        // to be redone when it changes.
        if (event->type() == QEvent::LayoutDirectionChange) refreshBackIcon();
    }

private:
    void placeFrame() {
        // Slides up from 3.5% of its height below its place while it fades in.
        const int offset = qRound((1.0 - progress_) * 0.035 * height());
        // In a layer 800 high the offset runs from 28 down to 0. The frame keeps its full height,
        // so its lower edge lies outside the layer during the slide.
        frame_->setGeometry(0, offset, width(), height());
    }
    void refreshBackIcon() {
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        back_->setIcon(IconFont::icon(QStringLiteral("arrow_back"), {}, rtl));
        // Beside the back button whatever the title's script: Qt would align a
        // Latin name to the left of an Arabic bar by the text's own direction.
        title_->setAlignment(Qt::AlignAbsolute | Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft));
    }

    QWidget* frame_;
    QToolButton* back_;
    QLabel* title_;
    QGraphicsOpacityEffect* effect_ = nullptr;
    // Starts at 1, so a resize that comes before enter() puts the frame in its final place.
    qreal progress_ = 1.0;
};

// ---- sheets ----

class SheetCard final : public QWidget {
public:
    explicit SheetCard(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal radius = 28;
        QPainterPath path;
        const QRectF r = rect();
        path.moveTo(r.left(), r.bottom() + 1);
        path.lineTo(r.left(), r.top() + radius);
        // Qt counts angles counter-clockwise from three o'clock, so 180 with a sweep of -90 goes
        // clockwise from the left side to the top. The second arc turns from the top to the right
        // side; the lower corners stay square.
        path.arcTo(QRectF(r.left(), r.top(), 2 * radius, 2 * radius), 180, -90);
        path.lineTo(r.right() - radius, r.top());
        path.arcTo(QRectF(r.right() - 2 * radius, r.top(), 2 * radius, 2 * radius), 90, -90);
        path.lineTo(r.right(), r.bottom() + 1);
        path.closeSubpath();
        painter.fillPath(path, KitTheme::current().surfaceContainerLow);
    }
};

class DragHandle final : public QWidget {
public:
    DragHandle(QWidget* parent, std::function<void(int)> onDrag, std::function<void(int)> onRelease)
        : QWidget(parent), onDrag_(std::move(onDrag)), onRelease_(std::move(onRelease)) {
        setFixedHeight(28);
        setCursor(Qt::OpenHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor color = KitTheme::current().onSurfaceVariant;
        color.setAlphaF(0.4f);
        const QRectF pill(width() / 2.0 - 16, 12, 32, 4);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawRoundedRect(pill, 2, 2);
    }
    void mousePressEvent(QMouseEvent* event) override {
        // Measured in global coordinates because the handle moves with the sheet while it is
        // dragged; a position within the handle would shift under the pointer.
        pressY_ = event->globalPosition().y();
        dragging_ = event->button() == Qt::LeftButton;
        event->accept();
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        // A pull upwards counts as 0, so the sheet cannot be dragged above its resting place.
        if (dragging_) onDrag_(qMax(0, qRound(event->globalPosition().y() - pressY_)));
        event->accept();
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (dragging_) {
            dragging_ = false;
            onRelease_(qMax(0, qRound(event->globalPosition().y() - pressY_)));
        }
        event->accept();
    }

private:
    std::function<void(int)> onDrag_;
    std::function<void(int)> onRelease_;
    qreal pressY_ = 0;
    bool dragging_ = false;
};

// A route's layer that holds one card over the scrim (a sheet's or a
// dialog's) and places it again whenever the layer is resized or the card's
// layout asks for another size.
class CardLayer : public OverlayLayer {
protected:
    explicit CardLayer(bool dismissible) : OverlayLayer(OverlayBand::routes) {
        // The scrim's colour is taken when the layer is built; a later change of theme does not
        // reach a sheet or dialog already open through this line.
        setScrimColor(KitTheme::current().scrim);
        setDismissible(dismissible);
    }

    virtual void placeCard() = 0;

    void resizeEvent(QResizeEvent* event) override {
        OverlayLayer::resizeEvent(event);
        placeCard();
    }
    bool event(QEvent* event) override {
        // Qt posts this event to the parent when the card's size hint changes, for instance when a
        // line of text appears. The base class still gets the event afterwards.
        if (event->type() == QEvent::LayoutRequest) placeCard();
        return OverlayLayer::event(event);
    }
};

class SheetLayer final : public CardLayer {
public:
    SheetLayer(QWidget* content, const SheetOptions& options) : CardLayer(options.dismissible), options_(options) {
        card_ = new SheetCard(this);
        auto* column = new QVBoxLayout(card_);
        column->setContentsMargins(0, options.dragHandle ? 0 : 16, 0, 0);
        column->setSpacing(0);
        if (options.dragHandle) {
            column->addWidget(new DragHandle(
                card_,
                [this](int dy) {
                    dragOffset_ = dy;
                    placeCard();
                },
                [this](int dy) {
                    // A pull past a quarter of the sheet closes it; less springs back.
                    dragOffset_ = 0;
                    // A sheet that cannot be dismissed still follows the drag but springs back
                    // here. With a card 400 high, a pull of 100 springs back and one of 101 closes
                    // it.
                    if (isDismissible() && dy > card_->height() / 4) {
                        emit dismissRequested();
                    } else {
                        placeCard();
                    }
                }));
        }
        if (content) column->addWidget(content, 1);
        if (!options.objectName.isEmpty()) card_->setObjectName(options.objectName);
        setCard(card_);
        setInitialFocus(content);
    }

    void enter() {
        animate(this, ReducedMotion::duration(kSheetEnterMs), [this](qreal p) {
            progress_ = p;
            placeCard();
        });
    }

private:
    // A heightFraction fixes the height whatever the content wants, and the maximum is then not
    // applied. Otherwise the content's own height counts up to the maximum: in a layer 800 high
    // with a maxHeightFraction of 0.9, a wish for 900 gives 720.
    int cardHeight(int cardWidth) const {
        if (options_.heightFraction) return qRound(height() * qBound(0.0, *options_.heightFraction, 1.0));
        const int wanted = card_->hasHeightForWidth() ? card_->heightForWidth(cardWidth) : card_->sizeHint().height();
        return qMin(wanted, qRound(height() * qBound(0.0, options_.maxHeightFraction, 1.0)));
    }
    void placeCard() override {
        const int w = qMin(width(), options_.maxWidth);
        const int h = cardHeight(w);
        const int slide = qRound((1.0 - progress_) * h);
        // The card rests on the bottom edge, and the entrance and the drag both push it down from
        // there. In a layer 800 high, a card of 400 at progress 0.25 has a slide of 300 and its
        // top at 700.
        card_->setGeometry((width() - w) / 2, height() - h + slide + dragOffset_, w, h);
    }

    // A copy, because the sizes are read again at each placing, long after the caller's options
    // may be gone.
    SheetOptions options_;
    SheetCard* card_;
    qreal progress_ = 1.0;
    int dragOffset_ = 0;
};

// ---- dialogs ----

class DialogLayer final : public CardLayer {
public:
    DialogLayer(DialogFrame* dialog, const DialogOptions& options)
        : CardLayer(options.dismissible), dialog_(dialog), maxWidth_(options.maxWidth) {
        // The layer becomes the dialog's parent and deletes it along with itself. `dialog` must
        // not be null.
        dialog_->setParent(this);
        setCard(dialog_);
        setInitialFocus(dialog_->body() ? dialog_->body() : dialog_);
    }

    // Changes the opacity alone; the position comes from placeCard() when the layer is resized or
    // a layout request arrives.
    void enter() { detail::fadeIn(dialog_, ReducedMotion::duration(kDialogEnterMs)); }

private:
    void placeCard() override {
        if (!dialog_) return;
        // Leaves 40 pixels at each side but does not go below 280: a layer 400 wide with a maximum
        // of 560 allows 320, so a hint of 250 becomes 280 and one of 500 becomes 320.
        const int widest = qMax(280, qMin(maxWidth_, width() - 80));
        const int w = qBound(qMin(280, widest), dialog_->sizeHint().width(), widest);
        const int wanted = dialog_->hasHeightForWidth() ? dialog_->heightForWidth(w) : dialog_->sizeHint().height();
        // A tall dialog is cut to leave 24 pixels above and below it.
        const int h = qMin(wanted, qMax(0, height() - 48));
        dialog_->setGeometry((width() - w) / 2, (height() - h) / 2, w, h);
    }

    QPointer<DialogFrame> dialog_;
    int maxWidth_;
};

}  // namespace

// ---- RouteEntry ----

RouteEntry::RouteEntry(Navigator& navigator, RouteKind kind, OverlayLayer* layer, QWidget* content,
                       std::function<void(std::any)> deliver)
    : QObject(&navigator),
      navigator_(navigator),
      kind_(kind),
      layer_(layer),
      content_(content),
      deliver_(std::move(deliver)),
      dismissible_(layer->isDismissible()) {}

void RouteEntry::complete(std::any result) {
    // A second call finds the route closed, gets no function back from close() and delivers
    // nothing.
    if (const auto deliver = close(std::move(result))) deliver();
}

// Closes the route but returns the delivery instead of running it, so that closeAll() can close
// the other routes before any callback runs. It returns null if the route was closed before or has
// no callback.
std::function<void()> RouteEntry::close(std::any result) {
    if (closed_) return nullptr;
    // Set before detach(), because removing the layer may destroy it, and its destroyed signal
    // leads back into complete().
    closed_ = true;
    navigator_.detach(this);
    auto deliver = std::move(deliver_);
    deliver_ = nullptr;
    // Deferred, since this code is often reached from a signal handled on this very entry, and
    // complete() is still running on it.
    deleteLater();
    if (!deliver) return nullptr;
    // Holds the callback and the result by value and nothing of the entry, so it can still run
    // after the entry is deleted. The result is moved out, so it is meant for one call.
    return [deliver = std::move(deliver), result = std::move(result)]() mutable { deliver(std::move(result)); };
}

void RouteEntry::setDismissible(bool dismissible) {
    dismissible_ = dismissible;
    applyDismissible();
}

void RouteEntry::setTitle(const QString& title) {
    if (kind_ != RouteKind::page || !layer_) return;
    // The cast relies on openPage() being the one place that makes routes of the page kind, with a
    // PageLayer.
    static_cast<PageLayer*>(layer_.data())->setTitle(title);
}

void RouteEntry::applyDismissible() {
    if (!layer_) return;
    const auto* dialog = static_cast<const DialogFrame*>(dialog_.data());
    // The route's own setting is kept apart from the dialog's busy state: a route set dismissible
    // while its dialog is busy stays locked, and opens up when busyChanged brings it back here.
    // Pages and sheets have no dialog_, so their setting applies directly.
    layer_->setDismissible(dismissible_ && !(dialog && dialog->isBusy()));
}

// ---- Navigator ----

Navigator::Navigator(OverlayHost& host) : QObject(&host), host_(host) {}

Navigator::~Navigator() {
    // The window is going away: nobody is left to receive results.
    for (const auto& entry : routes_) {
        if (!entry) continue;
        // The entries are children of the navigator and outlive this body; marked closed, they
        // ignore a layer's destroyed signal instead of calling into a navigator that is half gone.
        entry->closed_ = true;
        entry->deliver_ = nullptr;
    }
}

QWidget* Navigator::topContent() const {
    const RouteEntry* top = topRoute();
    return top ? top->content() : nullptr;
}

RouteEntry* Navigator::topRoute() const {
    // New routes are added at the back, so the first open one from the end is the top.
    for (auto it = routes_.crbegin(); it != routes_.crend(); ++it) {
        if (*it && (*it)->isOpen()) return *it;
    }
    return nullptr;
}

bool Navigator::pop() {
    RouteEntry* top = topRoute();
    if (!top) return false;
    // Closes the route even when the user could not dismiss it. The empty std::any tells the
    // caller that there is no result.
    top->complete(std::any());
    return true;
}

void Navigator::closeAll() {
    // A copy, because each close() erases its entry from routes_ during the loop. Its QPointers
    // turn null if an entry is deleted meanwhile.
    const std::vector<QPointer<RouteEntry>> open = routes_;
    std::vector<std::function<void()>> deliveries;
    for (auto it = open.crbegin(); it != open.crend(); ++it) {
        if (!*it) continue;
        if (auto deliver = (*it)->close(std::any())) deliveries.push_back(std::move(deliver));
    }
    // Runs once all these routes are closed, the top one's callback first. A route opened by a
    // callback is not in the copy and stays open.
    for (const auto& deliver : deliveries) deliver();
}

RouteEntry* Navigator::openPage(QWidget* content, const PageOptions& options, std::function<void(std::any)> deliver) {
    auto* layer = new PageLayer(content, options);
    RouteEntry* entry = open(RouteKind::page, layer, content, std::move(deliver));
    connect(layer->backButton(), &QToolButton::clicked, entry, [entry] { entry->complete(std::any()); });
    // The entrance starts after open() has put the layer on the host.
    layer->enter();
    return entry;
}

RouteEntry* Navigator::openSheet(QWidget* content, const SheetOptions& options, std::function<void(std::any)> deliver) {
    auto* layer = new SheetLayer(content, options);
    RouteEntry* entry = open(RouteKind::sheet, layer, content, std::move(deliver));
    layer->enter();
    return entry;
}

RouteEntry* Navigator::openDialog(DialogFrame* dialog, const DialogOptions& options,
                                  std::function<void(std::any)> deliver) {
    auto* layer = new DialogLayer(dialog, options);
    layer->setPassesClosingClick(options.passesClosingClick);
    RouteEntry* entry = open(RouteKind::dialog, layer, dialog, std::move(deliver));
    entry->dialog_ = dialog;
    connect(dialog, &DialogFrame::cancelTriggered, entry, [entry] { entry->complete(std::any()); });
    connect(dialog, &DialogFrame::busyChanged, entry, [entry] { entry->applyDismissible(); });
    // The dialog may already be busy when it is opened, and busyChanged reports later changes
    // alone.
    entry->applyDismissible();
    layer->enter();
    return entry;
}

RouteEntry* Navigator::open(RouteKind kind, OverlayLayer* layer, QWidget* content,
                            std::function<void(std::any)> deliver) {
    auto* entry = new RouteEntry(*this, kind, layer, content, std::move(deliver));
    routes_.emplace_back(entry);
    // The host first: it must forget a destroyed layer before the route's
    // callback runs and perhaps opens another one.
    host_.addLayer(layer);
    connect(layer, &OverlayLayer::dismissRequested, entry, [entry] { entry->complete(std::any()); });
    // A layer deleted from outside still closes its route, so no caller waits forever.
    connect(layer, &QObject::destroyed, entry, [entry] {
        entry->layer_.clear();  // half destroyed: no longer a layer to remove
        entry->complete(std::any());
    });
    emit depthChanged(depth());
    return entry;
}

void Navigator::detach(RouteEntry* entry) {
    // Also sweeps out entries that have been deleted. The list is updated before the host removes
    // the layer, so code that runs during the removal already finds the route below as the top.
    routes_.erase(std::remove_if(routes_.begin(), routes_.end(),
                                 [entry](const auto& e) { return e.isNull() || e.data() == entry; }),
                  routes_.end());
    // Null when the layer's own destruction closed the route; there is then nothing to remove from
    // the host.
    if (entry->layer_) host_.removeLayer(entry->layer_);
    emit depthChanged(depth());
}

}  // namespace fenmor::ui
