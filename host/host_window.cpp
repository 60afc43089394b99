/*
 * Starts the application inside the window as a chain that can stop at each step: load the
 * library, register plug-ins and the branding channel, call the entry point, then find the view it
 * left in the layout. The context handed over points at this window's own members, so they must
 * stay in place while the application runs. A stop after the entry point has run takes the channel
 * handler and child widgets away before creation is refused.
 */
#include "host_window.h"

#include <QDir>
#include <QLayout>
#include <QTimer>

#include "app_engine.h"
#include "native_plugins.h"
#include "product_names.h"

namespace fenmor::host {

EngineProject EngineProject::inDataFolder(const QString& programFolder, QStringList arguments) {
    return {QDir(programFolder).filePath(QStringLiteral("data/app.so")), std::move(arguments)};
}

HostWindow::HostWindow(EngineProject project, HostPlatform platform)
    : TopLevelWindow(std::move(platform)), project_(std::move(project)) {}

// This body runs before the members and the QWidget base are destroyed, so the application's
// widgets go while channels_ and plugins_ still exist.
HostWindow::~HostWindow() { onDestroying(); }

bool HostWindow::refuse(StartFailure failure) {
    failure_ = std::move(failure);
    return false;
}

bool HostWindow::onCreated() {
    if (!TopLevelWindow::onCreated()) return false;

    StartFailure failure;
    engine_ = AppEngine::load(project_.appLibraryPath, failure);
    if (!engine_) return refuse(std::move(failure));

    // The plug-ins and the channel exist before the application's code runs.
    registerNativePlugins(plugins_);
    channels_.setHandler(
        QString::fromLatin1(kBrandingChannel),
        [this](const QString& method, const QVariant& arguments) { return handleBrandingCall(method, arguments); });

    context_.window = this;
    context_.channels = &channels_;
    context_.arguments = project_.entryArguments;
    context_.plugins = &plugins_;
    const QString library = project_.appLibraryPath;
    const int status = engine_->run(context_);
    // Does not go through refuse, so failure_ stays empty and alreadyOpen_ alone marks this
    // outcome.
    if (status == kFenmorAppAlreadyOpen) {
        onDestroying();
        alreadyOpen_ = true;
        return false;
    }
    if (status != 0) {
        onDestroying();
        return refuse(
            {StartFailure::Kind::notStarted, library, QStringLiteral("its entry point answered %1").arg(status)});
    }

    // The application puts its view into the window's layout.
    QWidget* view = nullptr;
    // widget() is null for spacers and nested layouts, so the loop passes over them and stops at
    // the first real widget.
    for (int i = 0; i < layout()->count() && !view; ++i) view = layout()->itemAt(i)->widget();
    if (!view) {
        onDestroying();
        return refuse({StartFailure::Kind::notStarted, library, QStringLiteral("it made no view")});
    }
    attachChildView(view);

    // Shown at the first turn of the event loop, once the application's
    // start-up has been handed to it; a loop that never runs shows nothing.
    QTimer::singleShot(0, this, &QWidget::showNormal);
    return true;
}

// Runs again from the destructor after a refused start, and also when loading failed before the
// handler was set, so it must cope with nothing being left to remove.
void HostWindow::onDestroying() {
    channels_.removeHandler(QString::fromLatin1(kBrandingChannel));
    // The application's widgets run code of its library: they go while it is loaded.
    const QList<QWidget*> views = findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    // Only direct children are listed because each deletes its own descendants; a recursive list
    // would delete those twice.
    qDeleteAll(views);
}

MethodResult HostWindow::handleBrandingCall(const QString& method, const QVariant& arguments) {
    if (method != QLatin1String("setWindowTitle")) return MethodResult::notImplemented();
    const auto refused = [] {
        return MethodResult::error(QStringLiteral("invalid_title"), QStringLiteral("Unsupported app title"));
    };
    // toString would also convert a number to text, so the type is tested before the value.
    if (arguments.metaType() != QMetaType::fromType<QString>()) return refused();
    const QByteArray requested = arguments.toString().toUtf8();
    if (requested == QByteArrayView(kEnglishProductNameUtf8)) {
        setWindowTitle(englishProductName());
    } else if (requested == QByteArrayView(kArabicProductNameUtf8)) {
        setWindowTitle(arabicProductName());
    } else {
        return refused();
    }
    return MethodResult::ok();
}

}  // namespace fenmor::host
