/*
 * Turns provider changes and page events into calls of one build function. A request through
 * schedule() is queued or, while the page holds, marked to wait for its next Show event. Both
 * paths end in now().
 */
#include "ui/widgets/page_rebuilds.h"

#include <QEvent>
#include <QWidget>

#include "ui/providers/provider.h"

namespace fenmor {

PageRebuilds::PageRebuilds(QWidget* page, std::function<void()> build, Also also)
    : page_(page), build_(std::move(build)), also_(also), queued_(page, [this] { now(); }) {
    page_->installEventFilter(this);
}

void PageRebuilds::follow(const QList<ProviderBase*>& providers) {
    for (ProviderBase* provider : providers) {
        connect(provider, &ProviderBase::valueChanged, page_, [this] { schedule(); });
    }
}

bool PageRebuilds::holds() const {
    if (!page_->isHidden()) return false;
    if (holdWhileHidden_) return holdWhileHidden_();
    // Qt sets this attribute once show() or hide() is called, so a page merely not shown yet is
    // hidden but does not hold.
    return page_->testAttribute(Qt::WA_WState_ExplicitShowHide);
}

void PageRebuilds::schedule() {
    if (holds()) {
        waitsForShow_ = true;
        return;
    }
    queued_.schedule();
}

void PageRebuilds::now() {
    queued_.cancel();
    // Both requests are cleared before build_() runs, so one made during the build is kept for
    // another.
    waitsForShow_ = false;
    build_();
}

bool PageRebuilds::eventFilter(QObject* watched, QEvent* event) {
    if (watched != page_) return false;
    switch (event->type()) {
        case QEvent::LanguageChange:
            if (also_ != Also::nothing) schedule();
            break;
        case QEvent::LayoutDirectionChange:
            if (also_ == Also::languageAndDirection) schedule();
            break;
        case QEvent::Show: {
            // Runs even when no build waits; on true, waitsForShow_ stays set until now() is
            // called.
            const bool buildsLater = onShow_ && onShow_();
            if (waitsForShow_ && !buildsLater) now();
            break;
        }
        default: break;
    }
    return false;
}

}  // namespace fenmor
