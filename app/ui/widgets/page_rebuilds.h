#pragma once
// When a page that keeps no state of its own is built again: on the next
// turn of the event loop after a provider it follows has a new value or the
// language changes (the values of one refresh pass arrive one after another,
// and they want one build for all), or at once when the page asks. What the
// build makes anew is the page's own affair, often a RebuiltSection
// (page_components.h).

#include <QList>
#include <QObject>
#include <functional>

#include "ui/kit/queued_call.h"

class QWidget;

namespace fenmor {

class ProviderBase;

class PageRebuilds : public QObject {
public:
    // What builds the page again besides the providers it follows.
    enum class Also { nothing, language, languageAndDirection };

    // `build` builds `page`'s changing part from the providers' current
    // values; it never runs after `page` is gone. Kept as a member of `page`.
    PageRebuilds(QWidget* page, std::function<void()> build, Also also = Also::language);

    // Builds again after any of `providers` has a new value.
    void follow(const QList<ProviderBase*>& providers);
    // A build on the next turn, unless one is queued already.
    void schedule();
    // A build now; a queued one is dropped, since it would read the same values.
    void now();
    // Whether a build is queued, or waits for the page to be shown.
    bool isPending() const { return queued_.isQueued() || waitsForShow_; }
    bool isQueued() const { return queued_.isQueued(); }

    // A build asked for while the page is hidden is made once the page is
    // shown instead, when the page was hidden on purpose (the frame's pages
    // other than the current one, a page under another): a page nobody sees
    // need not hold the UI thread for a build, and after a save the frame
    // keeps every page it built. A page that was never shown builds as asked.
    // While `hold` is set, it says instead whether a hidden page holds.
    void holdWhileHidden(std::function<bool()> hold) { holdWhileHidden_ = std::move(hold); }
    // Whether a build asked for now would wait for the page to be shown.
    bool holds() const;
    // Runs each time the page is shown, before the build that waited for
    // it; when it returns true the page builds later itself (now()).
    void onShow(std::function<bool()> buildsLater) { onShow_ = std::move(buildsLater); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* page_;
    std::function<void()> build_;
    Also also_;
    std::function<bool()> holdWhileHidden_;
    std::function<bool()> onShow_;
    bool waitsForShow_ = false;
    ui::QueuedCall queued_;
};

}  // namespace fenmor
