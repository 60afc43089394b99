#pragma once
#include <QWidget>

#include "host_api.h"

namespace fenmor::host {

// The one top-level window of the program. The application fills it; the host
// only sizes it and answers the branding channel.
class HostWindow : public QWidget {
    Q_OBJECT
public:
    explicit HostWindow(QWidget* parent = nullptr);

    // Answers "fenmor/branding": "setWindowTitle" accepts exactly the two product names.
    MethodResult handleBranding(const QString& method, const QVariant& arguments);
};

inline constexpr const char* kBrandingChannel = "fenmor/branding";

}  // namespace fenmor::host
