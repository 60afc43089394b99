// The host's system services on Windows: the debugging console, COM, the
// shell's command line, string resource 201, the registry's light-theme value
// and the desktop window manager's dark title bar. Built only on Windows.
#include <QtGlobal>

#ifdef Q_OS_WIN

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QWidget>
#include <array>
#include <cstdio>
#include <iostream>

// clang-format off
#include <windows.h>
#include <dwmapi.h>
#include <io.h>
#include <objbase.h>
#include <shellapi.h>
// clang-format on

#include "dark_mode.h"
#include "host_platform.h"
#include "native_plugins.h"
#include "wide_text.h"

namespace fenmor::host {

namespace {

constexpr UINT kTitleStringResource = 201;
constexpr DWORD kImmersiveDarkModeAttribute = 20;

// For a program started by double-click under a debugger: a console of its
// own, with standard output and error written there.
void openDebugConsole() {
    if (!::AllocConsole()) return;
    FILE* stream = nullptr;
    if (freopen_s(&stream, "CONOUT$", "w", stdout) != 0) _dup2(_fileno(stdout), 1);
    if (freopen_s(&stream, "CONOUT$", "w", stderr) != 0) _dup2(_fileno(stdout), 2);
    std::ios::sync_with_stdio();
}

std::optional<quint32> readAppsUseLightTheme() {
    DWORD value = 0;
    DWORD size = sizeof(value);
    const LSTATUS status =
        ::RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                       L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size);
    if (status != ERROR_SUCCESS) return std::nullopt;
    return quint32(value);
}

// "AppsUseLightTheme", read again whenever Windows announces a colour change.
class RegistrySystemTheme final : public SystemTheme, public QAbstractNativeEventFilter {
public:
    RegistrySystemTheme() : dark_(darkModeFromAppsUseLightTheme(readAppsUseLightTheme())) {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~RegistrySystemTheme() override {
        if (QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
    }

    std::optional<bool> prefersDark() const override { return dark_; }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "windows_generic_MSG") return false;
        if (static_cast<MSG*>(message)->message == WM_DWMCOLORIZATIONCOLORCHANGED) {
            dark_ = darkModeFromAppsUseLightTheme(readAppsUseLightTheme());
            emit preferenceChanged();
        }
        return false;
    }

private:
    std::optional<bool> dark_;
};

class DwmTitleBarTheme final : public TitleBarTheme {
public:
    void apply(QWidget& window, bool dark) override {
        const BOOL value = dark ? TRUE : FALSE;
        ::DwmSetWindowAttribute(reinterpret_cast<HWND>(window.winId()), kImmersiveDarkModeAttribute, &value,
                                sizeof(value));
    }
};

// The Windows plug-ins are the same libraries the application links on
// every system; registering one records what serves it.
void registerConnectivity(PluginRegistrar& r) { r.registerPlugin(QStringLiteral("QNetworkInformation")); }
void registerFileSelector(PluginRegistrar& r) { r.registerPlugin(QStringLiteral("QFileDialog")); }
void registerSecureStorage(PluginRegistrar& r) { r.registerPlugin(QStringLiteral("QtKeychain (Credential Manager)")); }
void registerUserVerification(PluginRegistrar& r) { r.registerPlugin(QStringLiteral("none (no device support)")); }
void registerShare(PluginRegistrar& r) { r.registerPlugin(QStringLiteral("Explorer and clipboard")); }
void registerSqlite(PluginRegistrar& r) {
    r.registerPlugin(QStringLiteral("the SQLite library linked with the application"));
}
void registerUrlLauncher(PluginRegistrar& r) { r.registerPlugin(QStringLiteral("QDesktopServices")); }

constexpr std::array<NativePlugin, 7> kPlugins{{
    {"fenmor.connectivity", registerConnectivity},
    {"fenmor.file_selector", registerFileSelector},
    {"fenmor.secure_storage", registerSecureStorage},
    {"fenmor.user_verification", registerUserVerification},
    {"fenmor.share", registerShare},
    {"fenmor.sqlite", registerSqlite},
    {"fenmor.url_launcher", registerUrlLauncher},
}};

}  // namespace

std::span<const NativePlugin> nativePlugins() { return kPlugins; }

HostPlatform nativeHostPlatform() {
    return {std::make_unique<RegistrySystemTheme>(), std::make_unique<DwmTitleBarTheme>()};
}

void prepareProcess() {
    // Started from a console, write there; under a debugger, open one.
    if (!::AttachConsole(ATTACH_PARENT_PROCESS) && ::IsDebuggerPresent()) openDebugConsole();
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
}

void releaseProcess() { ::CoUninitialize(); }

// Windows ends a session with window messages rather than signals; nothing
// to follow here.
void closeOnTerminationRequest(QWidget&) {}

QStringList collectLaunchArguments() {
    int count = 0;
    LPWSTR* arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!arguments) return {};
    QStringList result;
    for (int i = 1; i < count; ++i) {
        static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wide text is UTF-16");
        result.append(QString::fromStdString(wideToUtf8(reinterpret_cast<const char16_t*>(arguments[i]))));
    }
    ::LocalFree(arguments);
    return result;
}

QString initialWindowTitle() {
    // The English name unless the resource loader finds the title in the user's language.
    wchar_t title[32] = L"Fenmor";
    ::LoadStringW(::GetModuleHandleW(nullptr), kTitleStringResource, title, 32);
    return QString::fromWCharArray(title);
}

}  // namespace fenmor::host

#endif  // Q_OS_WIN
