// The application's entry point, called by the host once its window exists.
// It claims the ledger for this process first: when another Fenmor has it
// open, that one is asked to show its window (or the user is told that it is
// open) and this start ends without touching the ledger. Otherwise it
// installs the hooks that turn unhandled failures into diagnostic events and
// shows the start-up view, which opens the services and then the
// application. The host's command-line arguments are not used.
#include <QDir>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QTranslator>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>

#include "database/app_database.h"
#include "frame_services/diagnostics/crash_reporter.h"
#include "frame_services/instance/ledger_instance_guard.h"
#include "host_api.h"
#include "l10n/app_localizations.h"
#include "ui/app_shell.h"
#include "ui/bootstrap.h"
#include "ui/kit/icon_font.h"

namespace {

// Another Fenmor holds the ledger and did not answer: said on standard error
// and, where a user can see a window, in a box in the system's language (the
// ledger's own setting is not read: the ledger is not this start's to open).
void tellAlreadyOpen(const QString& documentsFolder) {
    const QString ledger = QDir(documentsFolder).filePath(QString::fromLatin1(fenmor::AppDatabase::fileName));
    std::fprintf(stderr, "fenmor: Fenmor is already open on %s, and its window did not answer\n",
                 QDir::toNativeSeparators(ledger).toLocal8Bit().constData());
    std::fflush(stderr);
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) return;

    const fenmor::AppLocalizations& texts = fenmor::AppLocalizations::setActive(QLocale::system());
    // Qt's own button text in Arabic too.
    QTranslator qtTexts;
    if (texts.isArabic() &&
        qtTexts.load(QStringLiteral("qtbase_ar"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(&qtTexts);
    }
    QMessageBox box(QMessageBox::Information, texts.appTitle(), texts.startupAlreadyOpen(), QMessageBox::Ok);
    box.setLayoutDirection(texts.direction());
    box.exec();
    QCoreApplication::removeTranslator(&qtTexts);
}

void bringForward(QWidget* window) {
    if (window->isMinimized()) {
        window->showNormal();
    } else {
        window->show();
    }
    window->raise();
    window->activateWindow();
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int fenmorAppMain(fenmor::HostContext* context) {
    if (!context || !context->window) return 1;
    QWidget* window = context->window;

    fenmor::BootstrapOptions options;
    options.folders = fenmor::AppFolders::standard();
    // One Fenmor per ledger, decided before anything reads or writes it. Its
    // lock lives in the ledger's folder, which a first start has yet to make.
    QDir().mkpath(options.folders.documents);
    auto* instance = new fenmor::LedgerInstanceGuard(
        fenmor::LedgerInstanceGuard::Places::forLedgerIn(options.folders.documents), window);
    switch (instance->claim()) {
        case fenmor::LedgerInstanceGuard::Claim::shownElsewhere: return kFenmorAppAlreadyOpen;
        case fenmor::LedgerInstanceGuard::Claim::openElsewhere:
            tellAlreadyOpen(options.folders.documents);
            return kFenmorAppAlreadyOpen;
        case fenmor::LedgerInstanceGuard::Claim::held:
            options.ledgerHeldAlone = true;
            QObject::connect(instance, &fenmor::LedgerInstanceGuard::showRequested, window,
                             [window] { bringForward(window); });
            break;
        case fenmor::LedgerInstanceGuard::Claim::unguarded: break;
    }

    fenmor::installErrorHooks();
    fenmor::ui::installUiFont();
    fenmor::ui::IconFont::ensureLoaded();

    options.window = window;
    options.app.channels = context->channels;
    options.app.mainFrame = [](const fenmor::AppServices& services, QWidget* parent) -> QWidget* {
        return new fenmor::AppShell(services, parent);
    };

    auto* layout = window->layout() ? window->layout() : new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new fenmor::FenmorBootstrap(std::move(options), window));
    return 0;
}
