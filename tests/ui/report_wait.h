#pragma once
// The reports page computes its report and loans summary on workers, which
// answer through the event loop: a test that reads the page waits for them.

#include <QWidget>

#include "support/event_loop.h"
#include "ui/reports/reports_screen.h"

namespace fenmor::testing {

// Settles, then waits until no reports page under `root` is computing and
// lets the rebuild its results queued run.
inline bool settleReports(const QWidget* root) {
    const bool done = waitUntil([root] {
        if (!root) return true;
        for (const ReportsScreen* page : root->findChildren<ReportsScreen*>()) {
            if (page->isComputing()) return false;
        }
        return true;
    });
    settle();
    return done;
}

}  // namespace fenmor::testing
