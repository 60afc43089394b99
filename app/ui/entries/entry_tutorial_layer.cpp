/*
 * Lays a spotlight over the entry sheet and leads it through the steps of quickEntryFieldSteps().
 * move() changes the step, drops the old target rectangle, draws the step at once and has
 * schedulePosition() look for its control after a short wait. Each search carries a generation
 * number, and a result with an outdated number is dropped. The first search waits until the layer
 * is shown, and later resizes start a new one.
 */
#include "ui/entries/entry_tutorial_layer.h"

#include <QVBoxLayout>

#include "frame_services/ui_thread/ui_timer.h"
#include "ui/tour/tour_positioning.h"
#include "ui/tour/tutorial_spotlight.h"
#include "ui/tour/tutorial_steps.h"

namespace fenmor {

EntryTutorialLayer::EntryTutorialLayer(QWidget* sheet, std::function<void()> close, QWidget* parent)
    : QWidget(parent), sheet_(sheet), close_(std::move(close)) {
    setObjectName(QStringLiteral("entry-tutorial-layer"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(sheet_);
    spotlight_ = new TutorialSpotlight(this);
    connect(spotlight_, &TutorialSpotlight::backRequested, this, [this] { move(-1); });
    connect(spotlight_, &TutorialSpotlight::nextRequested, this, [this] { move(+1); });
    connect(spotlight_, &TutorialSpotlight::skipRequested, this, [this] {
        if (close_) close_();
    });
    render();
}

EntryTutorialLayer::~EntryTutorialLayer() = default;

QSize EntryTutorialLayer::sizeHint() const { return sheet_->sizeHint(); }
QSize EntryTutorialLayer::minimumSizeHint() const { return sheet_->minimumSizeHint(); }

void EntryTutorialLayer::move(int delta) {
    const int next = stepIndex_ + delta;
    const int count = int(quickEntryFieldSteps().size());
    if (next >= count) {
        if (close_) close_();
        return;
    }
    if (next < 0) return;
    stepIndex_ = next;
    // The old rectangle belongs to the previous step's control, so the new step is drawn without a
    // target until the search finds one.
    targetRect_.reset();
    render();
    schedulePosition();
}

void EntryTutorialLayer::render() {
    const std::vector<TutorialStep>& steps = quickEntryFieldSteps();
    spotlight_->showStep(steps.at(std::size_t(stepIndex_)), stepIndex_, int(steps.size()), targetRect_, stepIndex_ > 0);
    spotlight_->raise();
}

void EntryTutorialLayer::schedulePosition() {
    // If run 4 is waiting when a resize starts run 5, the timer of run 4 still fires, but
    // position(4) sees that 5 is current and returns.
    const int generation = ++generation_;
    // The pointer is a QPointer, so it is null when the last run is already gone, and deleting
    // null does nothing.
    delete positioner_.data();
    auto* wait = new ui::UiTimer(this);
    wait->setInterval(TourPositioning::kFrame);
    connect(wait, &ui::UiTimer::timeout, this, [this, wait, generation] {
        wait->deleteLater();
        position(generation);
    });
    wait->start();
}

void EntryTutorialLayer::position(int generation) {
    if (generation != generation_) return;
    const TutorialStep& step = quickEntryFieldSteps().at(std::size_t(stepIndex_));
    auto* run = new TourPositioner(
        {.root = this, .frame = this, .skip = spotlight_, .key = step.targetKey, .match = TourKeyMatch::keyOrDashed},
        [this, generation](std::optional<QRect> rect) {
            if (generation != generation_) return;
            targetRect_ = rect;
            spotlight_->setTarget(rect);
        },
        this);
    positioner_ = run;
    run->start();
}

void EntryTutorialLayer::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    spotlight_->setGeometry(rect());
    spotlight_->raise();
    if (!started_) {
        started_ = true;
        schedulePosition();
    }
}

void EntryTutorialLayer::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The window's size changed (or the sheet's): the control moved.
    if (started_) schedulePosition();
}

}  // namespace fenmor
