#pragma once
// The notification service's only access to the desktop: show an alert now,
// take it away, and hear when the user taps one.

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QString>
#include <functional>

#include "frame_services/notifications/notification_inbox.h"

namespace fenmor {

class NotificationGateway {
public:
    using TapHandler = std::function<void(const QString& payload)>;
    virtual ~NotificationGateway() = default;
    // Prepares the desktop service; `onTap` receives the payload of a tapped alert.
    virtual void initialize(TapHandler onTap) = 0;
    // Shows one alert now under its id; an alert shown again with the same id
    // replaces the earlier one.
    virtual void show(const LocalNotification& notification) = 0;
    virtual void close(int notificationId) = 0;
    virtual bool requestPermission() = 0;
    // False when no notification server answers; alerts still reach the inbox.
    virtual bool isAvailable() const = 0;
};

// Desktop notifications over the session bus (org.freedesktop.Notifications).
// The payload never travels over the bus: the server only learns the title
// and the body, and a tap is accepted only for an id this process was given,
// so another bus client cannot make the application open a page.
class SystemNotificationGateway : public QObject, public NotificationGateway {
    Q_OBJECT
public:
    explicit SystemNotificationGateway(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);

    void initialize(TapHandler onTap) override;
    void show(const LocalNotification& notification) override;
    void close(int notificationId) override;
    bool requestPermission() override { return true; }
    bool isAvailable() const override { return available_; }

    // The product's name (the catalogue's appTitle) in Arabic when the
    // system's language is Arabic, in English otherwise.
    static QString displayName();

private slots:
    void onActionInvoked(uint serverId, const QString& actionKey);
    void onNotificationClosed(uint serverId, uint reason);

private:
    void closeOnServer(uint serverId);

    struct Issued {
        int notificationId = 0;
        QString payload;
    };

    QDBusConnection bus_;
    TapHandler onTap_;
    bool available_ = false;
    bool connected_ = false;
    // Server ids this process received, with what a tap on each leads to.
    QHash<uint, Issued> issued_;
    QHash<int, uint> serverIdOf_;
    // Counts the shows and closes of each alert, so a late answer is recognised.
    QHash<int, quint64> generation_;
};

}  // namespace fenmor
