#pragma once
// The device-sync controller as the frame drives it. This build keeps only its
// life cycle and change notifications; the hub itself arrives with device sync.

#include <QObject>

namespace fenmor {

class FinanceRepository;
class DiagnosticEventLog;

class SyncController : public QObject {
    Q_OBJECT
public:
    SyncController(FinanceRepository* repository, DiagnosticEventLog* eventLog, QObject* parent = nullptr);

    // Reads the sync state and starts what is enabled; fails on a database error.
    virtual void initialize();
    // Stops everything; the controller is unusable afterwards.
    virtual void close();
    virtual void onAppResumed();
    virtual void onAppPaused();
    // Completes at once: the desktop is always the hub and never pulls from a peer.
    virtual void syncTrustedOnForeground(bool force = false);

    bool isForeground() const { return foreground_; }
    bool isClosed() const { return closed_; }

signals:
    // Any status change; listeners re-read what they show.
    void changed();

protected:
    FinanceRepository* repository_;
    DiagnosticEventLog* eventLog_;
    bool foreground_ = true;
    bool closed_ = false;
};

}  // namespace fenmor
