#include "ui/kit/queued_call.h"

#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>
#include <utility>

namespace fenmor::ui {

namespace {

// The page, or a parent of it inside its window, hidden explicitly. A page
// that is a window of its own is never held.
bool hiddenInItsWindow(const QWidget* page) { return !page->isWindow() && !page->isVisibleTo(page->window()); }

}  // namespace

// Watches the page's show events for the call waiting for one. A child of
// the page, so it goes with it; the call deletes it first when it goes
// before the page (as a member of the page does).
class QueuedCall::ShowWatch : public QObject {
public:
    ShowWatch(QWidget* page, QueuedCall* call) : QObject(page), call_(call) { page->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The show event reaches the page after its own children are shown
        // and before anything of it is painted.
        if (event->type() == QEvent::Show && watched == parent()) call_->shown();
        return false;
    }

private:
    QueuedCall* call_;
};

QueuedCall::QueuedCall(QObject* context, std::function<void()> call) : context_(context), call_(std::move(call)) {}

QueuedCall::QueuedCall(QWidget* page, std::function<void()> call, WhenHidden hidden)
    : context_(page), call_(std::move(call)) {
    if (hidden == WhenHidden::waitsForShow) {
        page_ = page;
        watch_ = new ShowWatch(page, this);
    }
}

QueuedCall::~QueuedCall() { delete watch_; }

void QueuedCall::schedule() {
    if (page_ && hiddenInItsWindow(page_)) {
        // Whatever was queued waits with it: the page is not on screen.
        queued_ = false;
        waiting_ = true;
        return;
    }
    if (queued_) return;
    queued_ = true;
    QTimer::singleShot(0, context_, [this] {
        if (!queued_) return;
        queued_ = false;
        if (page_ && hiddenInItsWindow(page_)) {
            // Hidden since it was asked for.
            waiting_ = true;
            return;
        }
        call_();
    });
}

void QueuedCall::shown() {
    if (!waiting_) return;
    waiting_ = false;
    queued_ = false;
    call_();
}

}  // namespace fenmor::ui
