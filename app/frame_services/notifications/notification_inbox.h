#pragma once
// The application's own list of notifications: every alert that was shown, so
// the user can read it again after the desktop dropped it, and the reminders
// planned for later ("upcoming"). It lives in one setting written with a raw
// upsert, so inbox bookkeeping neither reloads the ledger views nor starts
// another notification refresh.

#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "core/json.h"
#include "core/utc_time.h"
#include "repositories/ui_ledger.h"

namespace fenmor {

// One alert as planned or shown. `id` is the desktop notification's id and
// the inbox item's source; `at` is when it is due.
struct LocalNotification {
    int id = 0;
    UtcTime at;
    QString title;
    QString body;
    QString payload;
    bool operator==(const LocalNotification&) const = default;
};

struct InboxNotification {
    QString id;
    int sourceId = 0;
    QString title;
    QString body;
    QString payload;
    UtcTime at;
    bool upcoming = false;
    bool read = false;

    static InboxNotification shownFrom(const LocalNotification& notification);
    static InboxNotification upcomingFrom(const LocalNotification& notification);
    InboxNotification asRead() const;

    // Members in a fixed order: id, sourceId, title, body, payload, at, upcoming, read.
    Json toJson() const;
    // None unless the object has the members with the right types.
    static std::optional<InboxNotification> fromJson(const Json& value);

    bool operator==(const InboxNotification&) const = default;
};

class NotificationInbox : public QObject {
    Q_OBJECT
public:
    static constexpr int capacity = 100;

    explicit NotificationInbox(UiLedger repository, QObject* parent = nullptr);

    // Reads the stored list the first time; a failed read of the setting throws.
    std::vector<InboxNotification> load();
    // Empty until loaded.
    std::vector<InboxNotification> items() const { return items_.value_or(std::vector<InboxNotification>{}); }
    bool isLoaded() const { return items_.has_value(); }
    // Items that are neither upcoming nor read.
    int unreadCount() const;

    // Each change reads the list when it is not loaded yet, writes only when
    // the list changed and throws when the read or write fails; the list then
    // keeps its previous state.
    void recordShown(const LocalNotification& notification);
    // Withdraws the future upcoming items of `payloadPrefix` that are no longer
    // planned and adds or updates the planned ones due after `now`.
    void syncUpcoming(const QString& payloadPrefix, const std::vector<LocalNotification>& planned, UtcTime now);
    void markRead(const QString& itemId);
    void markAllRead();
    // The first item carrying this payload becomes read and no longer upcoming.
    void markTappedPayload(const QString& payload);

signals:
    void changed();
    // A change the writer thread could not store: the list was read again
    // from what is stored (changed() follows).
    void writeFailed();

private:
    using Items = std::vector<InboxNotification>;
    Items readStored() const;
    // `alwaysWrite` for changes that count even when nothing differs.
    void change(const std::function<Items(Items)>& operation, bool alwaysWrite = false);

    UiLedger repository_;
    std::optional<Items> items_;
};

}  // namespace fenmor
