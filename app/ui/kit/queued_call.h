#pragma once
// One call on the next turn of the event loop, however often it is asked for
// before then. The values of one refresh pass arrive one after another, and a
// page that follows several of them wants one rebuild for all.
//
// A page the frame keeps behind the one shown can hold its redraw until it is
// shown again (WhenHidden::waitsForShow): asked for while the page is hidden,
// the call runs when the page is next shown, before it paints, so the page
// the user turns to is as exact as one that redrew at every change, and a
// commit costs the UI thread only the redraw of what is on screen. "Hidden"
// is the page or one of its parents hidden explicitly (a page of a stack that
// is not current, a frame under a pushed page); a page whose window is not
// shown yet redraws as before.

#include <functional>

class QObject;
class QWidget;

namespace fenmor::ui {

enum class WhenHidden { runs, waitsForShow };

class QueuedCall {
public:
    // `call` runs on `context`'s thread and never after `context` is gone;
    // the queued call is kept as a member of `context`.
    QueuedCall(QObject* context, std::function<void()> call);
    // The same for a page: with WhenHidden::waitsForShow, a call asked for
    // while `page` is hidden waits for its next show.
    QueuedCall(QWidget* page, std::function<void()> call, WhenHidden hidden);
    ~QueuedCall();
    QueuedCall(const QueuedCall&) = delete;
    QueuedCall& operator=(const QueuedCall&) = delete;

    // Queues the call, unless it is queued already (or waiting for the show).
    void schedule();
    // Drops the queued call: what it would do has just been done.
    void cancel() {
        queued_ = false;
        waiting_ = false;
    }
    bool isQueued() const { return queued_ || waiting_; }

private:
    class ShowWatch;
    void shown();

    QObject* context_;
    std::function<void()> call_;
    QWidget* page_ = nullptr;
    ShowWatch* watch_ = nullptr;
    bool queued_ = false;
    // Asked for while the page was hidden: runs when it is shown.
    bool waiting_ = false;
};

}  // namespace fenmor::ui
