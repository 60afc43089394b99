#pragma once
// A notification gateway that records what the service asks of the desktop.
// `tap` plays the user tapping a shown alert; `failShows` makes every show throw;
// `onShow` runs after each recorded show, while the service is still inside
// the pass that showed it.

#include <QString>
#include <functional>
#include <vector>

#include "core/errors.h"
#include "frame_services/notifications/notification_gateway.h"

namespace fenmor::testing {

class RecordingNotificationGateway final : public NotificationGateway {
public:
    void initialize(TapHandler onTap) override {
        ++initializeCalls;
        if (failInitialize) throw StateError(QStringLiteral("No notification service"));
        onTap_ = std::move(onTap);
    }
    void show(const LocalNotification& notification) override {
        if (failShows) throw StateError(QStringLiteral("Show failed"));
        shown.push_back(notification);
        if (onShow) onShow(notification);
    }
    void close(int notificationId) override { closed.push_back(notificationId); }
    bool requestPermission() override { return grantPermission; }
    bool isAvailable() const override { return true; }

    void tap(const QString& payload) const {
        if (onTap_) onTap_(payload);
    }
    std::vector<int> shownIds() const {
        std::vector<int> ids;
        for (const LocalNotification& n : shown) ids.push_back(n.id);
        return ids;
    }

    std::vector<LocalNotification> shown;
    std::vector<int> closed;
    int initializeCalls = 0;
    bool failInitialize = false;
    bool failShows = false;
    bool grantPermission = true;
    std::function<void(const LocalNotification&)> onShow;

private:
    TapHandler onTap_;
};

}  // namespace fenmor::testing
