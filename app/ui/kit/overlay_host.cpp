/*
 * Keeps a list of layer widgets over one host widget and derives stacking, focus and Escape
 * handling from it. Adding or removing a layer recomputes the order, raises the layers from bottom
 * to top and switches the Escape shortcut; a resize of the host places them anew. A scrim click or
 * the shortcut only emits dismissRequested: the layer stays until a listener has removeLayer
 * called. Focus changes are watched across the application, so focus that lands beneath the
 * topmost modal layer is sent back into it.
 */
#include "ui/kit/overlay_host.h"

#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcut>
#include <algorithm>

#include "ui/kit/focus_marks.h"
#include "ui/kit/hover_after_wheel.h"
#include "ui/kit/navigator.h"
#include "ui/kit/snack_bar_queue.h"
#include "ui/kit/top_banner.h"

namespace fenmor::ui {

// ---- OverlayLayer ----

OverlayLayer::OverlayLayer(OverlayBand band, QWidget* parent) : QWidget(parent), band_(band) {
    // Without this, mouse events the layer leaves unaccepted would travel on to its parent, the
    // host widget.
    setAttribute(Qt::WA_NoMousePropagation);
}

void OverlayLayer::setModal(bool modal) {
    if (modal_ == modal) return;
    modal_ = modal;
    emit behaviourChanged();
}

void OverlayLayer::setDismissible(bool dismissible) {
    if (dismissible_ == dismissible) return;
    dismissible_ = dismissible;
    emit behaviourChanged();
}

void OverlayLayer::setScrimColor(const QColor& color) {
    scrim_ = color;
    update();
}

void OverlayLayer::setCard(QWidget* card) { card_ = card; }

void OverlayLayer::setInitialFocus(QWidget* widget) { initialFocus_ = widget; }

void OverlayLayer::focusFirst() {
    if (initialFocus_ && isAncestorOf(initialFocus_)) {
        // A plain container passes neither test and falls through to the search below, which looks
        // among its children.
        if (initialFocus_->focusProxy() || (initialFocus_->focusPolicy() & Qt::TabFocus)) {
            initialFocus_->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    // The first control of the initial widget, else of the whole layer (a
    // question's "Cancel" comes before its action), else the layer itself.
    // Controls reached by the keyboard only (Qt::TabFocus: a page's back
    // arrow, a tab bar, a star, a switch) are left for Tab, so a page opened
    // with the mouse shows no focus mark on them.
    auto firstControlIn = [this](const QWidget* root) -> QWidget* {
        // The focus chain is a ring through the whole window, so the walk ends on coming back to
        // the layer. isAncestorOf drops widgets outside root and root itself.
        for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
            if (root->isAncestorOf(w) && (w->focusPolicy() & Qt::ClickFocus) && (w->focusPolicy() & Qt::TabFocus) &&
                w->isEnabled() && w->isVisibleTo(this)) {
                return w;
            }
        }
        return nullptr;
    };
    QWidget* target = initialFocus_ && isAncestorOf(initialFocus_) ? firstControlIn(initialFocus_) : nullptr;
    if (!target) target = firstControlIn(this);
    if (target) {
        target->setFocus(Qt::TabFocusReason);
    } else {
        // setFocus needs no focus policy, so even a layer without controls takes the keyboard from
        // what lies beneath.
        setFocus(Qt::OtherFocusReason);
    }
}

bool OverlayLayer::isInsideClosingLayer(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (const auto* layer = qobject_cast<const OverlayLayer*>(w); layer && layer->closing_) return true;
    }
    return false;
}

QRect OverlayLayer::placement(const QRect& hostRect) const { return hostRect; }

void OverlayLayer::paintEvent(QPaintEvent*) {
    if (scrim_.alpha() == 0) return;
    QPainter painter(this);
    painter.fillRect(rect(), scrim_);
}

bool OverlayLayer::insideCard(const QPoint& position) const {
    // geometry() is relative to the card's parent, so the card has to be a direct child of the
    // layer. With no card, or a hidden one, the whole layer counts as scrim.
    return card_ && card_->isVisible() && card_->geometry().contains(position);
}

void OverlayLayer::mousePressEvent(QMouseEvent* event) {
    // Both ends of the click must be on the scrim: a press inside the card that is dragged out and
    // released on the scrim, as when selecting text, closes nothing.
    pressedOnScrim_ = event->button() == Qt::LeftButton && !insideCard(event->position().toPoint());
    event->accept();
}

void OverlayLayer::mouseReleaseEvent(QMouseEvent* event) {
    const bool onScrim = pressedOnScrim_ && !insideCard(event->position().toPoint());
    pressedOnScrim_ = false;
    event->accept();
    if (!onScrim || !dismissible_ || closing_) return;
    QWidget* host = parentWidget();
    const QPoint at = host ? mapTo(host, event->position().toPoint()) : QPoint();
    // A listener may remove the layer during this call. Removal uses deleteLater, so the members
    // read below are still valid, and closing_ tells whether the layer really closed.
    emit dismissRequested();
    // Hidden by now: the click goes to the widget under it, a press and a
    // release as the user made them.
    if (!passesClosingClick_ || !closing_ || !host) return;
    // childAt skips hidden widgets, so it looks through the closed layer. It gives null over the
    // host's bare surface, and the click ends there.
    QWidget* target = host->childAt(at);
    if (!target || !target->isEnabled()) return;
    const QPointF local = target->mapFrom(host, at);
    const QPointF global = event->globalPosition();
    QMouseEvent press(QEvent::MouseButtonPress, local, global, event->button(), event->button(), event->modifiers());
    QApplication::sendEvent(target, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, event->button(), Qt::NoButton, event->modifiers());
    QApplication::sendEvent(target, &release);
}

// ---- OverlayHost ----

OverlayHost::OverlayHost(QWidget* hostWidget) : QObject(hostWidget), host_(hostWidget) {
    Q_ASSERT(hostWidget);
    // The layers move the focus as pages open and close; it shows only where
    // the keyboard brought it.
    FocusMarks::installOnApplication();
    // The pages scroll under a resting pointer; the hover follows them.
    HoverAfterWheel::installOnApplication();
    host_->installEventFilter(this);
    escape_ = new QShortcut(QKeySequence(Qt::Key_Escape), host_);
    escape_->setContext(Qt::WindowShortcut);
    // Off until a dismissible modal layer is on top, so that Escape otherwise reaches the focused
    // widget.
    escape_->setEnabled(false);
    connect(escape_, &QShortcut::activated, this, [this] { dismissTop(); });
    connect(qApp, &QApplication::focusChanged, this, &OverlayHost::onFocusChanged);
    // These get a reference to this host, so they are created after escape_, which updateEscape
    // dereferences whenever a layer is added.
    navigator_ = new Navigator(*this);
    snackBars_ = new SnackBarQueue(*this);
    banner_ = new TopBanner(*this);
}

OverlayHost::~OverlayHost() {
    if (host_) host_->removeEventFilter(this);
}

OverlayHost* OverlayHost::of(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        // Searching direct children at each step finds the nearest enclosing host, never one
        // nested deeper in a sibling.
        if (auto* host = w->findChild<OverlayHost*>(QString(), Qt::FindDirectChildrenOnly)) return host;
    }
    return nullptr;
}

void OverlayHost::addLayer(OverlayLayer* layer) {
    if (!layer || !host_) return;
    if (std::find(layers_.begin(), layers_.end(), layer) != layers_.end()) return;
    if (layer->isModal()) {
        // Read before the layer is shown, because focusFirst below moves the focus. Focus outside
        // the host is not remembered.
        QWidget* focus = QApplication::focusWidget();
        if (focus && (focus == host_ || host_->isAncestorOf(focus))) {
            layer->focusBefore_ = focus;
            layer->focusBeforeMarked_ = FocusMarks::shown(focus);
        }
    }
    // setParent hides the widget and resets its position, hence the geometry and show() calls
    // after it.
    layer->setParent(host_);
    layers_.emplace_back(layer);
    connect(layer, &QObject::destroyed, this, &OverlayHost::forget);
    connect(layer, &OverlayLayer::behaviourChanged, this, [this] { updateEscape(); });
    layer->setGeometry(layer->placement(host_->rect()));
    layer->show();
    restack();
    // A route opened while a modal lock layer is up is stacked beneath it and must not take the
    // focus.
    if (layer->isModal() && topModalLayer() == layer) layer->focusFirst();
}

void OverlayHost::removeLayer(OverlayLayer* layer) {
    if (!layer || layer->closing_) return;
    const auto it = std::find(layers_.begin(), layers_.end(), layer);
    if (it == layers_.end()) return;
    layer->closing_ = true;
    const QWidget* focus = QApplication::focusWidget();
    // Determined before hide(), which itself moves the focus. No focus at all counts as inside, so
    // the focus is still restored.
    const bool focusInside = !focus || layer->isAncestorOf(focus) || focus == layer;
    // Leaves the list before hide(): otherwise onFocusChanged could still see this layer as the
    // topmost modal one and pull the focus back into it.
    layers_.erase(it);
    const QPointer<QWidget> before = layer->focusBefore_;
    layer->hide();
    layer->deleteLater();
    restack();
    if (!focusInside || !host_) return;
    OverlayLayer* top = topModalLayer();
    // The remembered widget may be gone, hidden or covered. If a dialog was opened from a sheet
    // and the sheet closed first, the widget lies in a closing layer, and the topmost modal layer
    // picks a control instead.
    const bool beforeUsable = before && before->isVisible() && !OverlayLayer::isInsideClosingLayer(before) &&
                              (!top || top->isAncestorOf(before));
    if (beforeUsable) {
        before->setFocus(Qt::OtherFocusReason);
        // A click opened this dialog or sheet: whatever key closed it, the
        // control gets its focus back as the click left it (FocusMarks).
        if (!layer->isPage() && !layer->focusBeforeMarked_) FocusMarks::clear(before);
    } else if (top) {
        top->focusFirst();
    }
}

void OverlayHost::forget(QObject* layer) {
    // Called from the layer's destructor: compare addresses only, never treat
    // the object as a layer any more.
    layers_.erase(std::remove_if(layers_.begin(), layers_.end(),
                                 [layer](OverlayLayer* l) { return static_cast<QObject*>(l) == layer; }),
                  layers_.end());
    // The topmost modal layer may have changed; the remaining layers keep their relative order, so
    // no restack is needed.
    updateEscape();
}

QList<OverlayLayer*> OverlayHost::stackingOrder() const {
    QList<OverlayLayer*> routes;
    QList<OverlayLayer*> followers;
    QList<OverlayLayer*> higher[3];
    for (OverlayLayer* layer : layers_) {
        switch (layer->band()) {
            case OverlayBand::routes: (layer->followsTopPage() ? followers : routes).append(layer); break;
            case OverlayBand::feedback: higher[0].append(layer); break;
            case OverlayBand::tour: higher[1].append(layer); break;
            case OverlayBand::lock: higher[2].append(layer); break;
        }
    }
    int insertAt = 0;
    // Finds the slot just after the last page. For page A, sheet S and a follower N, insertAt is 1
    // and the order is A, N, S; without a page it is 0 and N comes first.
    for (int i = 0; i < routes.size(); ++i) {
        if (routes[i]->isPage()) insertAt = i + 1;
    }
    QList<OverlayLayer*> order = routes.mid(0, insertAt);
    order += followers;
    order += routes.mid(insertAt);
    for (const auto& band : higher) order += band;
    return order;
}

QList<OverlayLayer*> OverlayHost::layers() const { return stackingOrder(); }

OverlayLayer* OverlayHost::topModalLayer() const {
    const QList<OverlayLayer*> order = stackingOrder();
    for (auto it = order.crbegin(); it != order.crend(); ++it) {
        if ((*it)->isModal()) return *it;
    }
    return nullptr;
}

bool OverlayHost::dismissTop() {
    OverlayLayer* top = topModalLayer();
    if (!top || !top->isDismissible()) return false;
    emit top->dismissRequested();
    return true;
}

void OverlayHost::relayout() {
    if (!host_) return;
    for (OverlayLayer* layer : layers_) layer->setGeometry(layer->placement(host_->rect()));
}

void OverlayHost::restack() {
    // Cleared first, so a child added from here on can schedule another pass.
    restackScheduled_ = false;
    // Each raise() puts a layer above all its siblings, so going bottom to top leaves them in
    // exactly this order, above the plain content.
    for (OverlayLayer* layer : stackingOrder()) layer->raise();
    updateEscape();
}

void OverlayHost::scheduleRestack() {
    if (restackScheduled_) return;
    restackScheduled_ = true;
    // Queued because ChildAdded can arrive while the child is still being constructed; several
    // children added in a row share one pass.
    QMetaObject::invokeMethod(this, &OverlayHost::restack, Qt::QueuedConnection);
}

void OverlayHost::updateEscape() {
    const OverlayLayer* top = topModalLayer();
    // Only the topmost modal layer counts: if it is not dismissible, Escape does not reach through
    // to a dismissible one beneath.
    escape_->setEnabled(top && top->isDismissible());
}

bool OverlayHost::eventFilter(QObject* watched, QEvent* event) {
    if (watched == host_) {
        if (event->type() == QEvent::Resize) {
            relayout();
        } else if (event->type() == QEvent::ChildAdded) {
            // A widget added to the host after a layer would stack above it.
            scheduleRestack();
        }
    }
    return QObject::eventFilter(watched, event);
}

void OverlayHost::onFocusChanged(QWidget*, QWidget* now) {
    // A null widget means the application has lost the focus, and one outside the host belongs to
    // another part of the interface; both are left alone.
    if (!now || !host_ || !host_->isAncestorOf(now)) return;
    OverlayLayer* top = topModalLayer();
    if (!top || top == now || top->isAncestorOf(now)) return;
    // Non-modal layers above the top modal one (the banner's close button) may
    // take the focus; everything beneath it may not.
    const QList<OverlayLayer*> order = stackingOrder();
    // With the order page, dialog, banner, the dialog has index 1 and the check starts at the
    // banner.
    for (qsizetype i = order.indexOf(top) + 1; i < order.size(); ++i) {
        if (order[i] == now || order[i]->isAncestorOf(now)) return;
    }
    // This triggers focusChanged again, but the new widget is then the layer or inside it, so the
    // nested call returns early.
    top->focusFirst();
}

}  // namespace fenmor::ui
