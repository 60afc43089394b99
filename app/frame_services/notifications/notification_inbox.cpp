/*
 * Keeps the list of shown and upcoming notifications, stored as one JSON array in a single setting
 * and cached in items_ after the first read. The editing methods all hand an operation to change,
 * which applies it to a copy, cuts the result to the capacity, queues the write and announces the
 * new list. The cache is replaced before a queued write has ended, so the next edit builds on it
 * at once. When such a write fails later, the cache is read again from the store and writeFailed
 * is emitted.
 */
#include "frame_services/notifications/notification_inbox.h"

#include <algorithm>
#include <limits>
#include <unordered_set>

#include "frame_services/notifications/notification_vocabulary.h"
#include "frame_services/ui_thread/when_done.h"
#include "repositories/finance_repository.h"

namespace fenmor {

// The moment is part of the id, so one notification shown twice gives two entries: id 7 at
// microsecond 1000 becomes "7_1000". The entry starts as unread and not upcoming.
InboxNotification InboxNotification::shownFrom(const LocalNotification& notification) {
    return {QString::number(notification.id) + QLatin1Char('_') + QString::number(notification.at.micros()),
            notification.id,
            notification.title,
            notification.body,
            notification.payload,
            notification.at,
            false,
            false};
}

// This id holds no time, so planning the same notification for another moment yields the same item
// id. The item starts as read, since there is nothing to read before it is shown.
InboxNotification InboxNotification::upcomingFrom(const LocalNotification& notification) {
    return {QStringLiteral("upcoming_") + QString::number(notification.id),
            notification.id,
            notification.title,
            notification.body,
            notification.payload,
            notification.at,
            true,
            true};
}

InboxNotification InboxNotification::asRead() const {
    InboxNotification copy = *this;
    copy.read = true;
    return copy;
}

// The member names and value types here must match what fromJson looks for, or the stored items
// are dropped at the next read.
Json InboxNotification::toJson() const {
    Json object = Json::object();
    object["id"] = toStd(id);
    object["sourceId"] = sourceId;
    object["title"] = toStd(title);
    object["body"] = toStd(body);
    object["payload"] = toStd(payload);
    object["at"] = toStd(at.toIsoText());
    object["upcoming"] = upcoming;
    object["read"] = read;
    return object;
}

std::optional<InboxNotification> InboxNotification::fromJson(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    const auto text = [&](const char* name) -> std::optional<QString> {
        const auto found = value.find(name);
        if (found == value.end() || !found->is_string()) return std::nullopt;
        return fromStd(found->get<std::string>());
    };
    // A flag that is missing or not a boolean reads as false, whereas the members checked below
    // are required and cost the item when absent.
    const auto flag = [&](const char* name) {
        const auto found = value.find(name);
        return found != value.end() && found->is_boolean() && found->get<bool>();
    };
    const auto id = text("id");
    const auto title = text("title");
    const auto body = text("body");
    const auto payload = text("payload");
    const auto atText = text("at");
    const auto source = value.find("sourceId");
    if (!id || !title || !body || !payload || !atText || source == value.end() || !source->is_number_integer()) {
        return std::nullopt;
    }
    // Ids are positive 32-bit values; anything outside that range is not ours.
    std::int64_t sourceId = 0;
    // The JSON library keeps parsed non-negative integers as unsigned. They are compared before
    // the conversion, because a value such as 2^64 - 1 read as signed would turn into -1 and pass
    // the range check.
    if (source->is_number_unsigned()) {
        const auto unsignedValue = source->get<std::uint64_t>();
        if (unsignedValue > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) return std::nullopt;
        sourceId = static_cast<std::int64_t>(unsignedValue);
    } else {
        sourceId = source->get<std::int64_t>();
        if (sourceId < std::numeric_limits<int>::min() || sourceId > std::numeric_limits<int>::max()) {
            return std::nullopt;
        }
    }
    const auto at = UtcTime::tryParse(*atText);
    if (!at) return std::nullopt;
    return InboxNotification{*id, static_cast<int>(sourceId), *title,      *body, *payload,
                             *at, flag("upcoming"),           flag("read")};
}

NotificationInbox::NotificationInbox(UiLedger repository, QObject* parent) : QObject(parent), repository_(repository) {}

NotificationInbox::Items NotificationInbox::readStored() const {
    const std::optional<QString> stored = repository_->setting(notification_keys::inbox);
    const std::string text = toStd(stored.value_or(QStringLiteral("[]")));
    // With exceptions off, text that does not parse gives a discarded value, which is not an array
    // and so takes the same way out as other JSON.
    const Json parsed = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    Items items;
    if (!parsed.is_array()) return items;  // corrupt text or another JSON value: an empty inbox
    for (const Json& element : parsed) {
        // An element that does not read is left out alone and the others are kept; the next write
        // then stores the list without it.
        if (auto item = InboxNotification::fromJson(element)) items.push_back(std::move(*item));
    }
    return items;
}

std::vector<InboxNotification> NotificationInbox::load() {
    if (!items_) {
        // Filled before the signal goes out, so a listener that calls load from its slot gets the
        // cached list and does not set off another read.
        items_ = readStored();
        emit changed();
    }
    return *items_;
}

int NotificationInbox::unreadCount() const {
    // Counting does not trigger a read: until load or a change has filled the list, the answer is
    // 0.
    if (!items_) return 0;
    return static_cast<int>(std::count_if(items_->begin(), items_->end(),
                                          [](const InboxNotification& item) { return !item.upcoming && !item.read; }));
}

void NotificationInbox::change(const std::function<Items(Items)>& operation, bool alwaysWrite) {
    // Everything runs on the UI thread and each change completes before the
    // next call returns, so the read-modify-write cannot interleave.
    if (!items_) items_ = readStored();
    // The operation works on a copy, so if it or the write below throws, items_ still holds the
    // earlier list.
    Items result = operation(*items_);
    // Cut before comparing: a plan of more than a hundred upcoming items is
    // otherwise never equal to the stored hundred, and every refresh wrote
    // the same list again and told everyone it changed.
    if (result.size() > static_cast<std::size_t>(capacity)) result.resize(capacity);
    // An edit that changes nothing ends here, without a write or a signal, unless the caller
    // insists on both.
    if (!alwaysWrite && result == *items_) return;
    Json array = Json::array();
    for (const InboxNotification& item : result) array.push_back(item.toJson());
    // Through the repository's queue; the list here is what it wrote, and
    // every change writes the whole list again. Refused at once (the
    // repository closed), it fails here and the list stays as stored;
    // refused later, on the writer thread, the list is read again then.
    QFuture<void> written = repository_.setSettingQuietlyAsync(notification_keys::inbox, jsonText(array));
    // On a finished future this does not block; it rethrows a stored exception and so leaves
    // before items_ is replaced. An unfinished one is left to the handler below.
    if (written.isFinished()) written.waitForFinished();
    items_ = std::move(result);
    emit changed();
    // Refused on the writer thread: the list is what is stored again.
    ui::whenDone(this, std::move(written), [this](QFuture<void> done) {
        try {
            // The future has ended, so this call serves to bring out its exception: returning
            // normally means the list was stored.
            done.waitForFinished();
            return;
        } catch (...) {
        }
        try {
            items_ = readStored();
        } catch (...) {
            // When the store cannot be read either, the cache is emptied, so the next load or
            // change tries the read again.
            items_.reset();
        }
        emit writeFailed();
        emit changed();
    });
}

void NotificationInbox::recordShown(const LocalNotification& notification) {
    change([&](Items items) {
        // The upcoming entry gives way to the shown one, so the notification is not listed as
        // both. Earlier shown entries of the same source stay as history.
        std::erase_if(items,
                      [&](const InboxNotification& item) { return item.upcoming && item.sourceId == notification.id; });
        items.insert(items.begin(), InboxNotification::shownFrom(notification));
        return items;
    });
}

void NotificationInbox::syncUpcoming(const QString& payloadPrefix, const std::vector<LocalNotification>& planned,
                                     UtcTime now) {
    change([&](Items items) {
        std::unordered_set<int> plannedIds;
        for (const LocalNotification& notification : planned) plannedIds.insert(notification.id);
        // Withdraws items whose plan is gone, within the caller's prefix only, so a sync for
        // "loan:" leaves other kinds alone. Items whose time has come are kept even when
        // unplanned.
        std::erase_if(items, [&](const InboxNotification& item) {
            return item.upcoming && item.payload.startsWith(payloadPrefix) && item.at > now &&
                   !plannedIds.contains(item.sourceId);
        });
        for (const LocalNotification& notification : planned) {
            if (!(notification.at > now)) continue;  // due now or earlier: the pass shows it instead
            InboxNotification upcoming = InboxNotification::upcomingFrom(notification);
            // Matched by source id, so a reminder moved to another day updates its entry in place
            // and does not add a second one.
            const auto twin = std::find_if(items.begin(), items.end(), [&](const InboxNotification& item) {
                return item.upcoming && item.sourceId == notification.id;
            });
            if (twin == items.end()) {
                items.push_back(std::move(upcoming));
            } else if (!(*twin == upcoming)) {
                *twin = std::move(upcoming);
            }
        }
        // Latest first, which puts items still to come ahead of those already past. The cut in
        // change takes from the end, so the earliest moments are the ones that go.
        std::stable_sort(items.begin(), items.end(),
                         [](const InboxNotification& a, const InboxNotification& b) { return a.at > b.at; });
        return items;
    });
}

void NotificationInbox::markRead(const QString& itemId) {
    change([&](Items items) {
        for (InboxNotification& item : items) {
            // An unknown id leaves the list equal to the cached one, so nothing is written.
            if (item.id == itemId) item = item.asRead();
        }
        return items;
    });
}

void NotificationInbox::markAllRead() {
    change(
        [](Items items) {
            // Upcoming items are marked too. The forced write stores and announces the list even
            // when everything was read already.
            for (InboxNotification& item : items) item = item.asRead();
            return items;
        },
        /*alwaysWrite=*/true);
}

void NotificationInbox::markTappedPayload(const QString& payload) {
    change([&](Items items) {
        // Several items can share a payload, as repeated alerts for one loan do; the first in list
        // order is the one marked.
        const auto found = std::find_if(items.begin(), items.end(),
                                        [&](const InboxNotification& item) { return item.payload == payload; });
        if (found != items.end()) {
            found->read = true;
            // Once the flag is cleared, syncUpcoming no longer withdraws or updates this item.
            found->upcoming = false;
        }
        return items;
    });
}

}  // namespace fenmor
