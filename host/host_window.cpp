#include "host_window.h"

#include <QGuiApplication>
#include <QScreen>

namespace fenmor::host {

namespace {
constexpr int kDefaultWidth = 1280;
constexpr int kDefaultHeight = 720;
}  // namespace

HostWindow::HostWindow(QWidget* parent) : QWidget(parent) {
    setWindowTitle(QStringLiteral("Fenmor"));
    QSize size(kDefaultWidth, kDefaultHeight);
    if (auto* screen = QGuiApplication::primaryScreen()) {
        size = size.boundedTo(screen->availableSize());
    }
    resize(size);
}

MethodResult HostWindow::handleBranding(const QString& method, const QVariant& arguments) {
    if (method != QLatin1String("setWindowTitle")) return MethodResult::notImplemented();
    const QString title = arguments.toString();
    if (arguments.typeId() != QMetaType::QString ||
        (title != QLatin1String("Fenmor") && title != QString::fromUtf8("فنمور"))) {
        return MethodResult::error(QStringLiteral("invalid_title"), QStringLiteral("Unsupported app title"));
    }
    setWindowTitle(title);
    return MethodResult::ok();
}

}  // namespace fenmor::host
