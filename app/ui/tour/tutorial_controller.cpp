/*
 * Shares one tour request channel per providers' scope and numbers the requests sent through it.
 */
#include "ui/tour/tutorial_controller.h"

#include "ui/providers/app_providers.h"

namespace fenmor {

TutorialController& TutorialController::of(AppProviders& providers) {
    if (TutorialController* given = providers.services().tutorial) return *given;
    if (auto* own = providers.findChild<TutorialController*>(QString(), Qt::FindDirectChildrenOnly)) return *own;
    return *new TutorialController(&providers);
}

void TutorialController::start(const QString& section) {
    // Both members are set before the emit, so slots already read this request.
    section_ = section;
    ++requestCount_;
    emit tourRequested(requestCount_, section);
}

}  // namespace fenmor
