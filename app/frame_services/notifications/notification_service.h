#pragma once
// The notification service as the frame drives it: its life cycle, the payload
// of a tapped notification and the inbox count on the bell. The alert passes
// arrive with the notifications subsystem.

#include <QObject>
#include <QString>
#include <optional>

namespace fenmor {

class FinanceRepository;
class DiagnosticEventLog;
class SyncController;

class NotificationInbox : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Items that are neither upcoming nor read.
    int unreadCount() const { return unreadCount_; }
    void setUnreadCount(int count) {
        unreadCount_ = count;
        emit changed();
    }

signals:
    void changed();

private:
    int unreadCount_ = 0;
};

class NotificationService : public QObject {
    Q_OBJECT
public:
    NotificationService(FinanceRepository* repository, DiagnosticEventLog* eventLog, QObject* parent = nullptr);

    // Effective once; a failure leaves the service uninitialized and its refreshes do nothing.
    virtual void initialize();
    virtual void refreshDebtReminders();
    virtual void refreshSyncAlerts(SyncController* syncController);
    virtual void dispose();

    bool isInitialized() const { return initialized_; }
    NotificationInbox* inbox() { return &inbox_; }

    // The payload of the notification the user tapped, until the frame takes it.
    const std::optional<QString>& tappedPayload() const { return tappedPayload_; }
    void setTappedPayload(std::optional<QString> payload);

signals:
    void tappedPayloadChanged();
    void changed();

protected:
    FinanceRepository* repository_;
    DiagnosticEventLog* eventLog_;
    bool initialized_ = false;
    NotificationInbox inbox_;
    std::optional<QString> tappedPayload_;
};

}  // namespace fenmor
