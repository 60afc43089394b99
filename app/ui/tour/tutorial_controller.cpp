#include "ui/tour/tutorial_controller.h"

namespace fenmor {

void TutorialController::start(const QString& section) {
    section_ = section;
    ++requestCount_;
    emit tourRequested(requestCount_, section);
}

}  // namespace fenmor
