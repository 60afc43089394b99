#pragma once
// The top-level window with the application inside: it loads the application
// library, registers the native plug-ins, opens the branding channel, runs the
// application's entry point, which fills the window with its view, and shows
// the window once the event loop runs.

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "host_api.h"
#include "start_failure.h"
#include "top_level_window.h"

namespace fenmor::host {

class AppEngine;

inline constexpr const char* kBrandingChannel = "fenmor/branding";

// Where the application lies and what it is started with.
struct EngineProject {
    QString appLibraryPath;      // data/app.so beside the program
    QStringList entryArguments;  // the command line after the program path

    // The project of the `data` folder inside `programFolder`.
    static EngineProject inDataFolder(const QString& programFolder, QStringList arguments);
};

class HostWindow : public TopLevelWindow {
    Q_OBJECT
public:
    explicit HostWindow(EngineProject project, HostPlatform platform = {});
    ~HostWindow() override;

    // Answers "fenmor/branding". "setWindowTitle" with exactly "Fenmor" or
    // "فنمور" (byte for byte: no trimming, no case folding) sets that title;
    // any other argument is refused with "invalid_title" and leaves the title;
    // any other method is not implemented.
    MethodResult handleBrandingCall(const QString& method, const QVariant& arguments);

    // Why creation was refused; none while it was not, and none when the
    // application found another Fenmor open on its ledger (alreadyOpen).
    const std::optional<StartFailure>& startFailure() const { return failure_; }
    // Whether the application ended its start because another Fenmor has its
    // ledger open; creation was then refused, and there is nothing to report.
    bool alreadyOpen() const { return alreadyOpen_; }
    const PluginRegistry& plugins() const { return plugins_; }

protected:
    bool onCreated() override;

private:
    bool refuse(StartFailure failure);
    // Closes the branding channel first, so no title request reaches a window
    // whose application is gone, then removes the application's view.
    void onDestroying();

    EngineProject project_;
    std::unique_ptr<AppEngine> engine_;
    MethodChannels channels_;
    PluginRegistry plugins_;
    HostContext context_;
    std::optional<StartFailure> failure_;
    bool alreadyOpen_ = false;
};

}  // namespace fenmor::host
