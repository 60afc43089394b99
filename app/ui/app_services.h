#pragma once
// The service objects the start-up opens and hands to every screen. The
// start-up owns them; screens only use them and never close them.

#include "repositories/ui_ledger.h"

namespace fenmor {

class SyncController;
class DiagnosticEventLog;
class NotificationService;
class TutorialController;

struct AppServices {
    // The UI connection's reads; its writes only through write() (ui_ledger.h).
    UiLedger repository{};
    SyncController* syncController = nullptr;
    DiagnosticEventLog* eventLog = nullptr;        // none when the log could not be opened
    NotificationService* notifications = nullptr;  // none unless the start-up created one
    TutorialController* tutorial = nullptr;
};

}  // namespace fenmor
