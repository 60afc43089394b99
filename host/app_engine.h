#pragma once
// The loaded application library (data/app.so) and its entry point.

#include <QLibrary>
#include <QString>
#include <memory>
#include <optional>

#include "host_api.h"
#include "start_failure.h"

namespace fenmor::host {

class AppEngine {
public:
    using EntryPoint = int (*)(HostContext*);

    // Loads the library at `path` and finds its entry point; on failure none,
    // and `failure` says why. The library is never unloaded: objects it made
    // may outlive the engine until the process ends.
    static std::unique_ptr<AppEngine> load(const QString& path, StartFailure& failure);

    // Runs the application's entry point; its status, 0 when it is up.
    int run(HostContext& context) const { return entry_(&context); }

private:
    explicit AppEngine(EntryPoint entry) : entry_(entry) {}
    EntryPoint entry_;
};

}  // namespace fenmor::host
