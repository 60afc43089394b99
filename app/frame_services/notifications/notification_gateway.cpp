#include "frame_services/notifications/notification_gateway.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QLocale>
#include <QVariantMap>

#include "l10n/app_localizations.h"

namespace fenmor {

namespace {
const QString serviceName = QStringLiteral("org.freedesktop.Notifications");
const QString objectPath = QStringLiteral("/org/freedesktop/Notifications");
const QString interfaceName = QStringLiteral("org.freedesktop.Notifications");
// A server that does not answer within this time counts as gone; the alert
// still reaches the inbox.
constexpr int callTimeoutMs = 2000;
}  // namespace

SystemNotificationGateway::SystemNotificationGateway(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {}

QString SystemNotificationGateway::displayName() {
    static const AppLocalizationsEn english;
    static const AppLocalizationsAr arabic;
    // QLocale maps deprecated language codes ("iw", "in", ...) to current ones.
    return QLocale::system().language() == QLocale::Arabic ? arabic.appTitle() : english.appTitle();
}

void SystemNotificationGateway::initialize(TapHandler onTap) {
    onTap_ = std::move(onTap);
    available_ = false;
    if (!bus_.isConnected()) return;
    if (QDBusConnectionInterface* names = bus_.interface()) {
        const bool running = names->isServiceRegistered(serviceName).value();
        const bool activatable = names->activatableServiceNames().value().contains(serviceName);
        available_ = running || activatable;
    }
    if (!connected_) {
        // Qt delivers these only when their sender owns the notification service name.
        connected_ = bus_.connect(serviceName, objectPath, interfaceName, QStringLiteral("ActionInvoked"), this,
                                  SLOT(onActionInvoked(uint, QString))) &&
                     bus_.connect(serviceName, objectPath, interfaceName, QStringLiteral("NotificationClosed"), this,
                                  SLOT(onNotificationClosed(uint, uint)));
    }
}

void SystemNotificationGateway::show(const LocalNotification& notification) {
    if (!available_) return;
    QDBusMessage call =
        QDBusMessage::createMethodCall(serviceName, objectPath, interfaceName, QStringLiteral("Notify"));
    const uint replaces = serverIdOf_.value(notification.id, 0);
    // The "default" action is how a server reports a click on the alert itself.
    call << displayName() << replaces << QString() << notification.title << notification.body
         << QStringList{QStringLiteral("default"), QString()} << QVariantMap{} << -1;
    // Never blocks the UI thread: the server's id is kept when its answer comes.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, callTimeoutMs), this);
    const int id = notification.id;
    const QString payload = notification.payload;
    const quint64 generation = ++generation_[id];
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, id, payload, generation] {
        watcher->deleteLater();
        const QDBusPendingReply<uint> reply = *watcher;
        if (reply.isError()) {
            if (reply.error().type() == QDBusError::ServiceUnknown) available_ = false;
            return;
        }
        const uint serverId = reply.value();
        // A later show or a close of the same alert has overtaken this answer.
        if (generation_.value(id) != generation) {
            if (!serverIdOf_.contains(id) || serverIdOf_.value(id) != serverId) closeOnServer(serverId);
            return;
        }
        if (const auto old = serverIdOf_.constFind(id); old != serverIdOf_.constEnd()) issued_.remove(*old);
        issued_.insert(serverId, Issued{id, payload});
        serverIdOf_.insert(id, serverId);
    });
}

void SystemNotificationGateway::close(int notificationId) {
    ++generation_[notificationId];  // an answer still on its way is closed when it comes
    const auto found = serverIdOf_.constFind(notificationId);
    if (found == serverIdOf_.constEnd()) return;
    const uint serverId = *found;
    serverIdOf_.erase(found);
    issued_.remove(serverId);
    closeOnServer(serverId);
}

void SystemNotificationGateway::closeOnServer(uint serverId) {
    if (!available_) return;
    QDBusMessage call =
        QDBusMessage::createMethodCall(serviceName, objectPath, interfaceName, QStringLiteral("CloseNotification"));
    call << serverId;
    bus_.asyncCall(call, callTimeoutMs);
}

void SystemNotificationGateway::onActionInvoked(uint serverId, const QString& actionKey) {
    if (actionKey != QStringLiteral("default")) return;
    const auto found = issued_.constFind(serverId);
    if (found == issued_.constEnd()) return;  // not an alert of ours
    const QString payload = found->payload;
    if (onTap_ && !payload.isEmpty()) onTap_(payload);
}

void SystemNotificationGateway::onNotificationClosed(uint serverId, uint) {
    const auto found = issued_.constFind(serverId);
    if (found == issued_.constEnd()) return;
    // A closed alert can no longer be tapped; forget it so a late signal is ignored.
    serverIdOf_.remove(found->notificationId);
    issued_.erase(found);
}

}  // namespace fenmor
