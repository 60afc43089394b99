#pragma once
// The guided tour inside the main frame: it takes up the tutorial
// controller's requests, shows each step's page, finds the step's control,
// lays the spotlight over the frame and moves with Back, Next and Skip. The
// step "quick_entry.amount" opens the entry sheet in its tour mode instead and
// goes on when the sheet closes. At the end it returns to the page the user
// was on, and records the section as finished or the tour as skipped.
//
// Every asynchronous piece of work (a positioning, the entry sheet's return)
// carries the generation it started with; the generation moves on each time a
// step is shown and when the tour ends, and work of an older one changes
// nothing.

#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QRect>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "ui/app_services.h"
#include "ui/tour/tutorial_spotlight.h"
#include "ui/tour/tutorial_step.h"

class QScrollBar;
class QWidget;

namespace fenmor {

class TourPositioner;

namespace ui {
class UiTimer;
}

// What the engine needs of the frame it runs in.
struct TourFrame {
    QWidget* frame = nullptr;  // searched for the targets (the spotlight excluded)
    QWidget* stack = nullptr;  // covered by the spotlight; targets are measured in it
    std::function<ShellPage()> currentPage;
    // Switches pages the way the user does (snack bar hidden, focus taken back).
    std::function<void(ShellPage page)> selectPage;
    // Puts a page back directly, at the end of the tour.
    std::function<void(ShellPage page)> restorePage;
    // Opens the entry sheet for a new expense in tour mode; `closed` runs once
    // when it closes, by any means.
    std::function<void(std::function<void()> closed)> openEntrySheetTour;
    // Runs `ready` once the page shows what a step points at: at once for a
    // page that has its content, after the result for one that computes it
    // on a worker (the reports page on a large ledger). `context` ends the
    // wait when it goes. Absent: every page is ready at once.
    std::function<void(ShellPage page, QObject* context, std::function<void()> ready)> whenPageReady;
};

class TourEngine : public QObject {
    Q_OBJECT
public:
    TourEngine(const AppServices& services, TourFrame frame, QObject* parent = nullptr);
    ~TourEngine() override;

    // Takes up the controller's latest request once: a request already taken
    // up (by this frame or an earlier one), or no section, does nothing.
    void onTutorialRequest();
    // The window's size or scale changed: measure the target again.
    void metricsChanged();

    void moveTour(int delta);
    void endTour(bool completed);

    bool isRunning() const { return !steps_.empty(); }
    const std::vector<TutorialStep>& steps() const { return steps_; }
    const std::optional<QString>& section() const { return section_; }
    int stepIndex() const { return stepIndex_; }
    const std::optional<QRect>& targetRect() const { return targetRect_; }
    bool entrySheetStep() const { return entrySheetStep_; }
    int generation() const { return generation_; }
    // The overlay, once a tour has run; hidden while none runs.
    TutorialSpotlight* spotlight() const { return spotlight_; }

signals:
    // The tour started, moved, measured or ended.
    void changed();

private:
    void showTourStep();
    void positionTour(std::optional<int> generation);
    void openQuickEntryTour(int generation);
    void saveCompletedTour(const QString& section);
    // Runs `work` after the next frame, unless the generation has moved on.
    void afterNextFrame(int generation, std::function<void()> work);
    void render();

    AppServices services_;
    TourFrame frame_;
    std::vector<TutorialStep> steps_;
    std::optional<QString> section_;
    int stepIndex_ = 0;
    std::optional<QRect> targetRect_;
    bool entrySheetStep_ = false;
    int generation_ = 0;
    ShellPage pageBeforeTour_ = ShellPage::home;
    QPointer<TutorialSpotlight> spotlight_;
    QPointer<TourPositioner> positioner_;
    // Each scroll bar the tour moved, with where it stood before the tour
    // first moved it: the end puts them back, so the pages look as they did.
    QList<QPair<QPointer<QScrollBar>, int>> scrolledFrom_;
};

}  // namespace fenmor
