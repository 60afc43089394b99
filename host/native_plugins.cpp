/*
 * Walks the system's plug-in table in order, handing each entry's function a registrar made for
 * its name.
 */
#include "native_plugins.h"

namespace fenmor::host {

void registerNativePlugins(PluginRegistry& registry) {
    for (const NativePlugin& plugin : nativePlugins()) {
        PluginRegistrar registrar(registry, QString::fromLatin1(plugin.registrarName));
        plugin.registerWith(registrar);
    }
}

}  // namespace fenmor::host
