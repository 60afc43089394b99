#include "sync/sync_request_fields.h"

#include <cstdint>
#include <limits>

#include "core/errors.h"
#include "sync/sync_protocol.h"
#include "sync/sync_refusal.h"

namespace fenmor::syncrequest {

Json readJson(const QByteArray& body) {
    Json value = Json::parse(body.cbegin(), body.cend(), nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded() || !value.is_object()) throw FormatError(QStringLiteral("Invalid sync request"));
    return value;
}

QString textField(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) throw FormatError(QStringLiteral("Invalid sync request"));
    return fromStd(it->get<std::string>());
}

qint64 integerField(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number_integer()) throw FormatError(QStringLiteral("Invalid sync request"));
    if (it->is_number_unsigned() &&
        it->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())) {
        throw FormatError(QStringLiteral("Invalid sync request"));
    }
    return it->get<qint64>();
}

bool boolField(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_boolean()) throw FormatError(QStringLiteral("Invalid sync request"));
    return it->get<bool>();
}

void requireCompatible(const Json& inner) {
    const auto protocol = inner.find("protocol");
    const auto schema = inner.find("schema");
    if (protocol == inner.end() || schema == inner.end() || !protocol->is_number_integer() ||
        !schema->is_number_integer() || protocol->get<qint64>() != syncprotocol::kProtocolVersion ||
        schema->get<qint64>() != syncprotocol::kSchemaVersion) {
        throw SyncRefused<StateError>(SyncRefusal::updateRequired,
                                      QStringLiteral("Sync update required: incompatible schema"));
    }
}

SyncAttachmentDescriptor descriptorField(const Json& inner) {
    const auto parsed = SyncAttachmentDescriptor::parse(textField(inner, "descriptor"));
    if (!parsed) throw FormatError(QStringLiteral("Invalid attachment"));
    return *parsed;
}

}  // namespace fenmor::syncrequest
