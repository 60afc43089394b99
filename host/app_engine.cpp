/*
 * Turns a library path into a callable entry point in stages: the file exists, opens, passes a
 * look at its head, loads and exports the symbol. A stage that fails returns null with `failure`
 * describing it; success clears it.
 */
#include "app_engine.h"

#include <QFile>
#include <QFileInfo>

#include "library_image.h"

namespace fenmor::host {

std::unique_ptr<AppEngine> AppEngine::load(const QString& path, StartFailure& failure) {
    failure = StartFailure{StartFailure::Kind::missing, path, {}};
    if (!QFileInfo::exists(path)) return nullptr;

    // The file exists from here on, so later failures share this kind and differ only in detail.
    failure.kind = StartFailure::Kind::broken;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        failure.detail = file.errorString();
        return nullptr;
    }
    if (const std::optional<QString> problem = elfImageProblem(file.read(kLibraryHeadBytes), file.size())) {
        failure.detail = *problem;
        return nullptr;
    }
    file.close();

    // Destroying this local QLibrary does not unload the library, so the entry pointer outlives
    // it.
    QLibrary library(path);
    // Every symbol now: a library that needs something missing fails here, not mid-run.
    library.setLoadHints(QLibrary::ResolveAllSymbolsHint);
    if (!library.load()) {
        failure.detail = library.errorString();
        return nullptr;
    }
    auto entry = reinterpret_cast<EntryPoint>(library.resolve(kFenmorAppEntryPoint));
    if (!entry) {
        failure.detail = QStringLiteral("the library has no entry point %1").arg(QLatin1String(kFenmorAppEntryPoint));
        return nullptr;
    }
    failure = {};
    return std::unique_ptr<AppEngine>(new AppEngine(entry));
}

}  // namespace fenmor::host
