// The host's system services on Linux: the desktop portal's colour scheme
// over D-Bus, the X11 title-bar hint, and the process and its arguments as
// the desktop hands them over (no console to attach, no COM).
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QLocale>
#include <QTimer>
#include <QWidget>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "dark_mode.h"
#include "host_platform.h"
#include "product_names.h"

namespace fenmor::host {

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kColorScheme = QStringLiteral("color-scheme");

// The desktop portal's "color-scheme": asked once without waiting for the
// answer, then followed through the portal's SettingChanged signal.
class PortalSystemTheme final : public SystemTheme {
    Q_OBJECT
public:
    PortalSystemTheme() {
        // Asked on the first turn of the event loop, when the window is about
        // to show: a host whose application fails to start never runs the
        // loop, so it never starts the bus's thread only to leave it behind
        // half made at exit.
        QTimer::singleShot(0, this, [this] { follow(); });
    }

    std::optional<bool> prefersDark() const override { return dark_; }

private:
    void follow() {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) return;
        // The whole message: a slot with a QDBusVariant parameter is refused
        // unless that type happens to be registered by name already.
        bus.connect(kPortalService, kPortalPath, kSettingsInterface, QStringLiteral("SettingChanged"), this,
                    SLOT(onSettingChanged(QDBusMessage)));
        QDBusMessage read =
            QDBusMessage::createMethodCall(kPortalService, kPortalPath, kSettingsInterface, QStringLiteral("Read"));
        read << kAppearance << kColorScheme;
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(read), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
            call->deleteLater();
            // A later signal already told the current value.
            if (answered_) return;
            const QDBusMessage reply = call->reply();
            if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return;
            update(darkModeFromColorScheme(reply.arguments().constFirst()));
        });
    }

private slots:
    void onSettingChanged(const QDBusMessage& message) {
        const QList<QVariant> arguments = message.arguments();
        if (arguments.size() != 3 || arguments[0].toString() != kAppearance ||
            arguments[1].toString() != kColorScheme) {
            return;
        }
        update(darkModeFromColorScheme(arguments[2]));
    }

private:
    void update(std::optional<bool> dark) {
        answered_ = true;
        if (dark == dark_) return;
        dark_ = dark;
        emit preferenceChanged();
    }

    bool answered_ = false;
    std::optional<bool> dark_;
};

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name) {
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    if (!reply) return XCB_ATOM_NONE;
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
}

// Under X11 the window manager draws the title bar; "_GTK_THEME_VARIANT" is
// the hint by which a window asks for the dark or the light variant. Other
// platforms (Wayland, offscreen) give a program no say, so nothing is done.
class X11TitleBarTheme final : public TitleBarTheme {
public:
    void apply(QWidget& window, bool dark) override {
        auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        if (!x11 || !x11->connection()) return;
        xcb_connection_t* connection = x11->connection();
        const xcb_atom_t variant = internAtom(connection, "_GTK_THEME_VARIANT");
        const xcb_atom_t utf8 = internAtom(connection, "UTF8_STRING");
        if (variant == XCB_ATOM_NONE || utf8 == XCB_ATOM_NONE) return;
        const char* value = dark ? "dark" : "light";
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, xcb_window_t(window.winId()), variant, utf8, 8,
                            uint32_t(std::strlen(value)), value);
        xcb_flush(connection);
    }
};

}  // namespace

HostPlatform nativeHostPlatform() {
    return {std::make_unique<PortalSystemTheme>(), std::make_unique<X11TitleBarTheme>()};
}

void prepareProcess() {
#if defined(__GLIBC__)
    // glibc gives a thread that finds the heap busy an arena of its own (up
    // to eight per core) and keeps at the top of each arena what its jobs
    // freed there. The pool's threads come and go and each save's reads run
    // on whichever is free: after some fifty saves two dozen arenas held a
    // megabyte or two each, and the window had grown by some 30 MiB. Four are
    // enough for the few jobs that run at once, and a job reuses what the
    // last one freed. Set before the first thread starts, which fixes the
    // limit for the run.
    mallopt(M_ARENA_MAX, 4);
#endif
}
void releaseProcess() {}

QStringList collectLaunchArguments() { return QCoreApplication::arguments().mid(1); }

QString initialWindowTitle() { return initialWindowTitle(QLocale::system().uiLanguages()); }

}  // namespace fenmor::host

#include "linux_platform.moc"
