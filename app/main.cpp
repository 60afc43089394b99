// The application's entry point, called by the host once its window exists.
// It installs the hooks that turn unhandled failures into diagnostic events
// and shows the start-up view, which opens the services and then the
// application. The host's command-line arguments are not used.
#include <QVBoxLayout>
#include <QWidget>

#include "frame_services/diagnostics/crash_reporter.h"
#include "host_api.h"
#include "ui/app_shell.h"
#include "ui/bootstrap.h"
#include "ui/kit/icon_font.h"

extern "C" __attribute__((visibility("default"))) int fenmorAppMain(fenmor::HostContext* context) {
    if (!context || !context->window) return 1;
    fenmor::installErrorHooks();
    fenmor::ui::installUiFont();
    fenmor::ui::IconFont::ensureLoaded();

    fenmor::BootstrapOptions options;
    options.folders = fenmor::AppFolders::standard();
    options.window = context->window;
    options.app.channels = context->channels;
    options.app.mainFrame = [](const fenmor::AppServices& services, QWidget* parent) -> QWidget* {
        return new fenmor::AppShell(services, parent);
    };

    QWidget* window = context->window;
    auto* layout = window->layout() ? window->layout() : new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new fenmor::FenmorBootstrap(std::move(options), window));
    return 0;
}
