#pragma once
// The service objects the start-up opens and hands to every screen. The
// start-up owns them; screens only use them and never close them.

namespace fenmor {

class FinanceRepository;
class SyncController;
class DiagnosticEventLog;
class NotificationService;
class TutorialController;

struct AppServices {
    FinanceRepository* repository = nullptr;
    SyncController* syncController = nullptr;
    DiagnosticEventLog* eventLog = nullptr;        // none when the log could not be opened
    NotificationService* notifications = nullptr;  // none unless the start-up created one
    TutorialController* tutorial = nullptr;
};

}  // namespace fenmor
