// The application's entry point, called by the host once its window exists.
// It installs the hooks that turn unhandled failures into diagnostic events
// and shows the start-up view, which opens the services and then the
// application. The host's command-line arguments are not used.
#include <QEvent>
#include <QFont>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include "host_api.h"
#include "l10n/app_localizations.h"
#include "services/diagnostics/crash_reporter.h"
#include "ui/bootstrap.h"
#include "ui/kit/icon_font.h"

namespace {

// Stands in for the main frame until it is wired here: the product name in
// the language of the moment.
class MainFramePlaceholder : public QLabel {
public:
    explicit MainFramePlaceholder(QWidget* parent) : QLabel(parent) {
        setObjectName(QStringLiteral("main-frame"));
        setAlignment(Qt::AlignCenter);
        QFont big = font();
        big.setPointSizeF(big.pointSizeF() * 2.5);
        setFont(big);
        setText(fenmor::AppLocalizations::active().appTitle());
    }

protected:
    void changeEvent(QEvent* event) override {
        if (event->type() == QEvent::LanguageChange) setText(fenmor::AppLocalizations::active().appTitle());
        QLabel::changeEvent(event);
    }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) int fenmorAppMain(fenmor::HostContext* context) {
    if (!context || !context->window) return 1;
    fenmor::installErrorHooks();
    fenmor::ui::installUiFont();
    fenmor::ui::IconFont::ensureLoaded();

    fenmor::BootstrapOptions options;
    options.folders = fenmor::AppFolders::standard();
    options.window = context->window;
    options.app.channels = context->channels;
    options.app.mainFrame = [](const fenmor::AppServices&, QWidget* parent) -> QWidget* {
        return new MainFramePlaceholder(parent);
    };

    QWidget* window = context->window;
    auto* layout = window->layout() ? window->layout() : new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new fenmor::FenmorBootstrap(std::move(options), window));
    return 0;
}
