#include "ui/tour/tour_positioning.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QVariantAnimation>
#include <QWidget>
#include <utility>

#include "frame_services/ui_thread/ui_timer.h"
#include "ui/design.h"

namespace fenmor {

namespace {

bool matches(const QString& name, const QString& key, TourKeyMatch match) {
    if (name == key) return true;
    return match == TourKeyMatch::keyOrDashed && name.size() > key.size() + 1 && name.startsWith(key) &&
           name.at(key.size()) == u'-';
}

QWidget* search(QWidget* widget, const QString& key, TourKeyMatch match, const QWidget* skip) {
    if (widget == skip || !widget->isVisible()) return nullptr;
    if (matches(widget->objectName(), key, match)) return widget;
    for (QObject* child : widget->children()) {
        auto* childWidget = qobject_cast<QWidget*>(child);
        // Windows of their own (menus, tooltips) are not part of the page.
        if (!childWidget || childWidget->isWindow()) continue;
        if (QWidget* found = search(childWidget, key, match, skip)) return found;
    }
    return nullptr;
}

}  // namespace

QWidget* findTourTarget(QWidget* root, const QString& key, TourKeyMatch match, const QWidget* skip) {
    if (!root || key.isEmpty()) return nullptr;
    return search(root, key, match, skip);
}

std::optional<QRect> measureTourTarget(const QWidget* target, const QWidget* frame) {
    if (!target || !frame || !target->isVisible() || frame->width() <= 0 || frame->height() <= 0) return std::nullopt;
    const QRect rect(frame->mapFromGlobal(target->mapToGlobal(QPoint(0, 0))), target->size());
    if (rect.width() <= 0 || rect.height() <= 0) return std::nullopt;
    return rect;
}

TourPositioner::TourPositioner(TourPositioning positioning, std::function<void(std::optional<QRect>)> done,
                               QObject* parent)
    : QObject(parent), positioning_(std::move(positioning)), done_(std::move(done)), frameWait_(new ui::UiTimer(this)) {
    frameWait_->setInterval(TourPositioning::kFrame);
    connect(frameWait_, &ui::UiTimer::timeout, this, [this] { attempt(); });
}

TourPositioner::~TourPositioner() = default;

void TourPositioner::start() { attempt(); }

void TourPositioner::attempt() {
    ++attempts_;
    target_ = findTourTarget(positioning_.root, positioning_.key, positioning_.match, positioning_.skip);
    if (!target_ && attempts_ < TourPositioning::kAttempts) {
        // Not laid out yet (a page just switched, a list still loading):
        // look again after the next frame.
        frameWait_->start();
        return;
    }
    if (!target_) {
        finish();
        return;
    }
    scrollAreas_.clear();
    for (QWidget* up = target_->parentWidget(); up && up != positioning_.frame->parentWidget();
         up = up->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(up)) scrollAreas_.append(area);
    }
    scrollFrom(0);
}

// Innermost first. A scroll area moves when the target's far edge lies
// beyond the end of what it shows, just far enough to bring that edge to the
// end, but never so far that the target's top leaves the start (a target
// taller than the view keeps its top in sight); a target above the start is
// brought back to the start, so a tour that walks back up a page still shows
// its control. Start and end keep kClearance inside the view's edges: the
// lit outline around the target and its ring are drawn whole, not cut by
// the window's edge.
void TourPositioner::scrollFrom(int depth) {
    for (; depth < scrollAreas_.size(); ++depth) {
        QScrollArea* area = scrollAreas_.at(depth);
        if (!area || !target_) continue;
        QWidget* viewport = area->viewport();
        const int top = viewport->mapFromGlobal(target_->mapToGlobal(QPoint(0, 0))).y();
        const int bottom = top + target_->height();
        const int end = visibleEnd(viewport);
        const int start = qMin(TourPositioning::kClearance, end);
        int delta = 0;
        if (top < start) {
            delta = top - start;
        } else if (bottom > end) {
            delta = qMin(bottom - end, top - start);
        }
        QScrollBar* bar = area->verticalScrollBar();
        const int to = qBound(bar->minimum(), bar->value() + delta, bar->maximum());
        if (to == bar->value()) continue;
        if (positioning_.beforeScroll) positioning_.beforeScroll(bar);
        const int duration = ui::FenmorMotion::of(int(TourPositioning::kScroll.count()));
        if (duration <= 0) {
            bar->setValue(to);
            continue;
        }
        auto* scroll = new QVariantAnimation(this);
        scroll->setStartValue(bar->value());
        scroll->setEndValue(to);
        scroll->setDuration(duration);
        scroll->setEasingCurve(QEasingCurve::InOutCubic);
        QPointer<QScrollBar> barGuard(bar);
        connect(scroll, &QVariantAnimation::valueChanged, this, [barGuard](const QVariant& value) {
            if (barGuard) barGuard->setValue(value.toInt());
        });
        connect(scroll, &QVariantAnimation::finished, this, [this, depth] { scrollFrom(depth + 1); });
        scroll->start(QAbstractAnimation::DeleteWhenStopped);
        return;
    }
    finish();
}

int TourPositioner::visibleEnd(const QWidget* viewport) const {
    const QWidget* floating = positioning_.floating.data();
    const int edge = qMax(viewport->height() - TourPositioning::kClearance, 0);
    if (!floating || !floating->isVisible() || floating->isAncestorOf(viewport) || viewport->isAncestorOf(floating)) {
        return edge;
    }
    const QRect over(viewport->mapFromGlobal(floating->mapToGlobal(QPoint(0, 0))), floating->size());
    // Only a control that lies over the lower part of this view shortens it.
    if (!over.intersects(viewport->rect()) || over.top() <= viewport->height() / 2) return edge;
    return qMax(over.top() - TourPositioning::kClearance, 0);
}

void TourPositioner::finish() {
    const std::optional<QRect> rect = target_ ? measureTourTarget(target_, positioning_.frame) : std::nullopt;
    // Done once; the run goes with the next turn of the event loop.
    deleteLater();
    if (auto done = std::exchange(done_, nullptr)) done(rect);
}

}  // namespace fenmor
