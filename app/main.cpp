// The application's entry point, called by the host once its window exists.
#include <QWidget>

#include "host_api.h"

extern "C" __attribute__((visibility("default"))) int fenmorAppMain(fenmor::HostContext* context) {
    if (!context || !context->window) return 1;
    context->window->setWindowTitle(QStringLiteral("Fenmor"));
    return 0;
}
