// The host program: creates the application object and the window, loads the
// application library from data/app.so beside the executable and starts it.
#include <dlfcn.h>

#include <QApplication>
#include <QDir>
#include <cstdio>

#include "core/version.h"
#include "host_window.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Fenmor"));
    QApplication::setApplicationName(QStringLiteral("Fenmor"));
    QApplication::setApplicationVersion(QString::fromLatin1(fenmor::kAppVersion));

    fenmor::host::HostWindow window;
    fenmor::MethodChannels channels;
    channels.setHandler(QString::fromLatin1(fenmor::host::kBrandingChannel),
                        [&window](const QString& method, const QVariant& arguments) {
                            return window.handleBranding(method, arguments);
                        });

    const QString libraryPath =
        QDir(QApplication::applicationDirPath()).filePath(QStringLiteral("data/app.so"));
    void* library = dlopen(QFile::encodeName(libraryPath).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "fenmor: cannot load %s: %s\n", qPrintable(libraryPath), dlerror());
        return 1;
    }
    using EntryPoint = int (*)(fenmor::HostContext*);
    auto entry = reinterpret_cast<EntryPoint>(dlsym(library, kFenmorAppEntryPoint));
    if (!entry) {
        std::fprintf(stderr, "fenmor: %s has no entry point\n", qPrintable(libraryPath));
        return 1;
    }

    fenmor::HostContext context;
    context.window = &window;
    context.channels = &channels;
    context.arguments = QApplication::arguments();
    if (const int status = entry(&context); status != 0) return status;

    window.show();
    const int status = QApplication::exec();
    // The library's objects live in the window's child tree; drop them before unloading.
    qDeleteAll(window.findChildren<QObject*>(QString(), Qt::FindDirectChildrenOnly));
    return status;
}
