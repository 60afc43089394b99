// The Linux plug-ins. Each is a library the application links itself, so
// registering one records what serves it; nothing has to be supplied beside
// the program, and the host starts no service the application has not asked for.
#include <array>

#include "native_plugins.h"

namespace fenmor::host {

namespace {

void registerConnectivity(PluginRegistrar& r) { r.registerPlugin(QStringLiteral("QNetworkInformation")); }
void registerFileSelector(PluginRegistrar& r) { r.registerPlugin(QStringLiteral("QFileDialog")); }
void registerSecureStorage(PluginRegistrar& r) {
    r.registerPlugin(QStringLiteral("QtKeychain (Secret Service or KWallet)"));
}
// Linux offers no verification the application can use; it answers "no support".
void registerUserVerification(PluginRegistrar& r) { r.registerPlugin(QStringLiteral("none (no device support)")); }
void registerShare(PluginRegistrar& r) { r.registerPlugin(QStringLiteral("file manager and clipboard")); }
void registerSqlite(PluginRegistrar& r) { r.registerPlugin(QStringLiteral("the system libsqlite3")); }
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

}  // namespace fenmor::host
