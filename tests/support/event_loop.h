#pragma once
// Running the posted work of the event loop in widget tests.

#include <QCoreApplication>
#include <QEvent>

namespace fenmor::testing {

// Lets posted work run: queued refreshes, continuations and first-frame
// callbacks, then the deletions they deferred; a few rounds, so that work
// posted by that work runs too.
inline void settle() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

}  // namespace fenmor::testing
