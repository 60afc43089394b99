#pragma once
// The native plug-ins the application needs, registered by the host before
// the application's entry point runs, always in this order: connectivity
// events, the file selector, secure storage, user verification, sharing, the
// SQLite library, URL launching.

#include <span>

#include "host_api.h"

namespace fenmor::host {

struct NativePlugin {
    const char* registrarName;
    void (*registerWith)(PluginRegistrar& registrar);
};

// The plug-ins of the system the program runs on, in registration order.
std::span<const NativePlugin> nativePlugins();

// Registers every plug-in in order, each through the registrar of its name.
void registerNativePlugins(PluginRegistry& registry);

}  // namespace fenmor::host
