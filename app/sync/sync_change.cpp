/*
 * Converts one journal record between three shapes: a row of `sync_changes`, the SyncChange struct
 * and the JSON object sent to a paired device. The database reader takes its columns by position,
 * the wire reader its values by key, and both hand a bundle to the same check before keeping it.
 * Whatever has the wrong shape ends in one FormatError. Only shapes are tested here: an unknown
 * operation, an empty id or an odd column name inside a payload passes through as it came.
 */
#include "sync/sync_change.h"

#include "core/errors.h"
#include "database/sql.h"

namespace fenmor {
namespace {

// Marked noreturn so that a reader can use an iterator or value straight after the guard that
// calls this.
[[noreturn]] void malformed() { throw FormatError(QStringLiteral("Invalid sync change")); }

// A missing key, a null and a number all fail alike; an empty string is accepted.
QString requiredText(const Json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) {
        malformed();
    }
    return fromStd(found->get<std::string>());
}

// A missing key and an explicit null both read as none, which matches the nulls toJson() writes.
// Any other type is refused rather than dropped, so a wrong value isn't mistaken for an absent
// one.
std::optional<QString> optionalText(const Json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
        return std::nullopt;
    }
    if (!found->is_string()) {
        malformed();
    }
    return fromStd(found->get<std::string>());
}

// A JSON column read straight from the bytes SQLite holds, without a copy in
// a QString and back: a reply's page reads a few hundred of them.
std::optional<Json> objectColumn(SQLite::Statement& row, int index) {
    const SQLite::Column column = row.getColumn(index);
    if (column.isNull()) {
        return std::nullopt;
    }
    // The text first: its length in bytes is only right once SQLite has made it.
    const char* text = column.getText();
    // With exceptions off, broken text parses to a discarded value, which is not an object. The
    // one test below therefore catches broken text, arrays and the literal text null alike; only
    // an SQL NULL counts as none.
    Json value = Json::parse(text, text + column.getBytes(), nullptr, false);
    if (!value.is_object()) {
        malformed();
    }
    return value;
}

Json orNull(const std::optional<QString>& text) { return text ? Json(toStd(*text)) : Json(nullptr); }

}  // namespace

// fromRow() reads these by index, from 0 (sequence) to 11 (bundle_json), so a column added or
// moved here must be renumbered there.
const char* const SyncChange::kColumns =
    "sequence, change_id, entity_type, entity_id, operation, base_change_id, payload_json, origin_device_id,"
    " created_at, resolved_against, group_id, bundle_json";

// Reads the row the statement stands on and does not step it; the caller does that.
SyncChange SyncChange::fromRow(SQLite::Statement& row) {
    SyncChange change;
    change.sequence = sql::integer(row, 0);
    change.changeId = sql::text(row, 1);
    change.entityType = sql::text(row, 2);
    change.entityId = sql::text(row, 3);
    change.operation = sql::text(row, 4);
    change.baseChangeId = sql::optionalText(row, 5);
    change.payload = objectColumn(row, 6);
    change.originDeviceId = sql::text(row, 7);
    change.createdAt = sql::text(row, 8);
    change.resolvedAgainst = sql::optionalText(row, 9);
    change.groupId = sql::optionalText(row, 10);
    if (std::optional<Json> bundle = objectColumn(row, 11)) {
        change.bundle = readBundle(*bundle);
    }
    return change;
}

SyncChange SyncChange::fromJson(const Json& object) {
    if (!object.is_object()) {
        malformed();
    }
    SyncChange change;
    const auto sequence = object.find("sequence");
    // 9223372036854775807 is accepted; 9223372036854775808 is held as an unsigned number and would
    // turn negative in a qint64, so it is refused. A number written as 3.0 is a float and fails
    // too.
    if (sequence == object.end() || !sequence->is_number_integer() ||
        (sequence->is_number_unsigned() && sequence->get<std::uint64_t>() > std::uint64_t(INT64_MAX))) {
        malformed();
    }
    change.sequence = sequence->get<qint64>();
    change.changeId = requiredText(object, "change_id");
    change.entityType = requiredText(object, "entity_type");
    change.entityId = requiredText(object, "entity_id");
    change.operation = requiredText(object, "operation");
    change.baseChangeId = optionalText(object, "base_change_id");
    const auto payload = object.find("payload");
    // Stricter than for the bundle below: a payload that is neither null nor an object fails the
    // whole change.
    if (payload != object.end() && !payload->is_null()) {
        if (!payload->is_object()) {
            malformed();
        }
        change.payload = *payload;
    }
    change.originDeviceId = requiredText(object, "origin_device_id");
    change.createdAt = requiredText(object, "created_at");
    change.resolvedAgainst = optionalText(object, "resolved_against");
    change.groupId = optionalText(object, "group_id");
    const auto bundle = object.find("bundle");
    if (bundle != object.end() && bundle->is_object()) {
        change.bundle = readBundle(*bundle);
    }
    return change;
}

Json SyncChange::toJson() const {
    Json object = Json::object();
    object["sequence"] = sequence;
    object["change_id"] = toStd(changeId);
    object["entity_type"] = toStd(entityType);
    object["entity_id"] = toStd(entityId);
    object["operation"] = toStd(operation);
    object["base_change_id"] = orNull(baseChangeId);
    object["payload"] = payload ? *payload : Json(nullptr);
    object["origin_device_id"] = toStd(originDeviceId);
    object["created_at"] = toStd(createdAt);
    object["resolved_against"] = orNull(resolvedAgainst);
    object["group_id"] = orNull(groupId);
    object["bundle"] = bundle ? *bundle : Json(nullptr);
    return object;
}

// The member names are not checked, and an empty object or empty lists pass. One member that is no
// list, or one list item that is no object, refuses the whole bundle.
Json SyncChange::readBundle(const Json& object) {
    if (!object.is_object()) {
        malformed();
    }
    for (const auto& item : object.items()) {
        if (!item.value().is_array()) {
            malformed();
        }
        for (const Json& row : item.value()) {
            if (!row.is_object()) {
                malformed();
            }
        }
    }
    return object;
}

}  // namespace fenmor
