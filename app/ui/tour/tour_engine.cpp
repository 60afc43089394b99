#include "ui/tour/tour_engine.h"

#include <QApplication>
#include <QPushButton>
#include <QScrollBar>
#include <QWidget>
#include <utility>

#include "frame_services/diagnostics/diagnostic_event_log.h"
#include "frame_services/ui_thread/ui_timer.h"
#include "repositories/finance_repository.h"
#include "ui/tour/tour_positioning.h"
#include "ui/tour/tutorial_controller.h"
#include "ui/tour/tutorial_spotlight.h"
#include "ui/tour/tutorial_steps.h"

namespace fenmor {

namespace {
const QString kQuickEntryStep = QStringLiteral("quick_entry.amount");
}

TourEngine::TourEngine(const AppServices& services, TourFrame frame, QObject* parent)
    : QObject(parent), services_(services), frame_(std::move(frame)) {}

TourEngine::~TourEngine() = default;

void TourEngine::onTutorialRequest() {
    TutorialController* controller = services_.tutorial;
    if (!controller || !frame_.frame) return;
    if (controller->requestCount() == controller->handledCount() || !controller->section()) return;
    // From here the request counts as taken up, also when it starts nothing.
    controller->markHandled(controller->requestCount());
    std::vector<TutorialStep> steps = stepsForSection(*controller->section());
    if (steps.empty()) return;
    recordDiagnosticEvent(services_.eventLog, DiagnosticEventCode::tutorialReplayed);
    pageBeforeTour_ = frame_.currentPage();
    section_ = *controller->section();
    steps_ = std::move(steps);
    stepIndex_ = 0;
    targetRect_.reset();
    entrySheetStep_ = false;
    // The step renders the frame (no overlay at all for the entry sheet's step).
    showTourStep();
}

void TourEngine::showTourStep() {
    if (!isRunning()) return;
    const int generation = ++generation_;
    const TutorialStep& step = steps_.at(std::size_t(stepIndex_));
    if (step.page && *step.page != frame_.currentPage()) frame_.selectPage(*step.page);
    if (step.id == kQuickEntryStep) {
        entrySheetStep_ = true;
        render();
        afterNextFrame(generation, [this, generation] { openQuickEntryTour(generation); });
        return;
    }
    render();
    const auto position = [this, generation] {
        if (generation != generation_) return;
        afterNextFrame(generation, [this, generation] { positionTour(generation); });
    };
    // A page still computing has no target yet: the step waits for its
    // content, then lights the target up.
    if (frame_.whenPageReady && step.page) {
        frame_.whenPageReady(*step.page, this, position);
    } else {
        position();
    }
}

void TourEngine::afterNextFrame(int generation, std::function<void()> work) {
    auto* wait = new ui::UiTimer(this);
    wait->setInterval(TourPositioning::kFrame);
    connect(wait, &ui::UiTimer::timeout, this, [this, wait, generation, work = std::move(work)] {
        wait->deleteLater();
        if (generation == generation_) work();
    });
    wait->start();
}

void TourEngine::positionTour(std::optional<int> generation) {
    if (!isRunning()) return;
    const int carried = generation.value_or(generation_);
    if (carried != generation_) return;
    // A newer run replaces an older one of the same step (a resize during a
    // positioning): only the newest may set the rectangle.
    delete positioner_.data();
    const TutorialStep& step = steps_.at(std::size_t(stepIndex_));
    // The frame's add button floats over the pages' lower end; a control
    // scrolled to is kept clear of it.
    const QWidget* addButton =
        findTourTarget(frame_.frame, QStringLiteral("quick-add-entry"), TourKeyMatch::exact, spotlight_);
    auto* run = new TourPositioner(
        {.root = frame_.frame,
         .frame = frame_.stack,
         .skip = spotlight_,
         .key = step.targetKey,
         .match = TourKeyMatch::exact,
         .floating = addButton,
         .beforeScroll =
             [this](QScrollBar* bar) {
                 for (const auto& [known, value] : scrolledFrom_) {
                     if (known == bar) return;
                 }
                 scrolledFrom_.append({QPointer<QScrollBar>(bar), bar->value()});
             }},
        [this, carried](std::optional<QRect> rect) {
            if (carried != generation_ || !isRunning()) return;
            targetRect_ = rect;
            render();
        },
        this);
    positioner_ = run;
    run->start();
}

void TourEngine::openQuickEntryTour(int generation) {
    if (generation != generation_ || !frame_.openEntrySheetTour) return;
    QPointer<TourEngine> self(this);
    frame_.openEntrySheetTour([self, generation] {
        if (!self || generation != self->generation_) return;
        self->entrySheetStep_ = false;
        self->moveTour(+1);
    });
}

void TourEngine::moveTour(int delta) {
    if (!isRunning()) return;
    const int next = stepIndex_ + delta;
    if (next >= int(steps_.size())) {
        endTour(true);
        return;
    }
    if (next < 0) return;
    stepIndex_ = next;
    targetRect_.reset();
    showTourStep();
}

void TourEngine::endTour(bool completed) {
    if (!isRunning()) return;
    const std::optional<QString> section = section_;
    ++generation_;
    delete positioner_.data();
    steps_.clear();
    targetRect_.reset();
    section_.reset();
    entrySheetStep_ = false;
    frame_.restorePage(pageBeforeTour_);
    for (const auto& [bar, value] : std::exchange(scrolledFrom_, {})) {
        if (bar) bar->setValue(value);
    }
    render();
    if (completed && section) {
        saveCompletedTour(*section);
    } else {
        recordDiagnosticEvent(services_.eventLog, DiagnosticEventCode::tutorialSkipped);
    }
}

void TourEngine::saveCompletedTour(const QString& section) {
    UiLedger repository = services_.repository;
    if (!repository) return;
    const QString& key = settings_keys::tutorialCompletedSections;
    // The tour has ended either way; a failed write is not reported. From
    // the stored list as the write finds it; through the writer thread,
    // which commits off this one.
    repository.write([key, section](FinanceRepository& ledger) {
        ledger.setSetting(key, addCompletedTutorialSection(ledger.setting(key), section));
    });
}

void TourEngine::metricsChanged() {
    if (!isRunning() || entrySheetStep_) return;
    const int generation = generation_;
    afterNextFrame(generation, [this] { positionTour(std::nullopt); });
}

void TourEngine::render() {
    const bool overlay = isRunning() && !entrySheetStep_;
    if (overlay && !spotlight_ && frame_.stack) {
        spotlight_ = new TutorialSpotlight(frame_.stack);
        connect(spotlight_, &TutorialSpotlight::backRequested, this, [this] { moveTour(-1); });
        connect(spotlight_, &TutorialSpotlight::nextRequested, this, [this] { moveTour(+1); });
        connect(spotlight_, &TutorialSpotlight::skipRequested, this, [this] { endTour(false); });
    }
    if (spotlight_) {
        if (overlay) {
            spotlight_->showStep(steps_.at(std::size_t(stepIndex_)), stepIndex_, int(steps_.size()), targetRect_,
                                 stepIndex_ > 0);
            spotlight_->show();
            spotlight_->raise();
            // A page switch takes the focus back to the frame; the card keeps it.
            QWidget* focused = QApplication::focusWidget();
            if (!focused || !spotlight_->isAncestorOf(focused))
                spotlight_->nextButton()->setFocus(Qt::OtherFocusReason);
        } else {
            spotlight_->hide();
        }
    }
    emit changed();
}

}  // namespace fenmor
