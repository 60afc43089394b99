/*
 * Takes a device's request apart and throws on a malformed one. The envelope head, device id and
 * counter, is read by a streaming parser that stops as soon as it has both, so a body need not be
 * complete or fully parsed. The other readers work on a parsed JSON object: readJson() makes one
 * from a body, and the field functions then take out one typed member each. requireCompatible()
 * and descriptorField() build further checks on an inner message.
 */
#include "sync/sync_request_fields.h"

#include <cstdint>
#include <limits>

#include "core/errors.h"
#include "core/errors/sync_refused.h"
#include "sync/sync_protocol.h"

namespace fenmor::syncrequest {

Json readJson(const QByteArray& body) {
    // With exceptions off, malformed input gives a discarded value instead of a parser exception,
    // so the check below turns both cases into the same FormatError.
    Json value = Json::parse(body.cbegin(), body.cend(), nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded() || !value.is_object()) throw FormatError(QStringLiteral("Invalid sync request"));
    return value;
}

namespace {

// Reads the top-level members up to the first one of a nested value or
// "ciphertext", whichever comes first, and stops there.
class HeadReader : public nlohmann::json_sax<Json> {
public:
    std::optional<QString> deviceId;
    std::optional<qint64> counter;
    bool wrongType = false;

    bool done() const { return wrongType || (deviceId && counter); }

    bool null() override { return scalar(); }
    bool boolean(bool) override { return scalar(); }
    bool number_integer(number_integer_t value) override {
        if (depth_ == 1 && key_ == "counter") counter = value;
        return scalar();
    }
    bool number_unsigned(number_unsigned_t value) override {
        if (depth_ == 1 && key_ == "counter") {
            // The parser reports 5 here and -5 in number_integer(). 9223372036854775808 is one
            // above the signed maximum, and the cast would make it negative, so it counts as a
            // wrong type.
            if (value > static_cast<number_unsigned_t>(std::numeric_limits<qint64>::max())) {
                wrongType = true;
            } else {
                counter = static_cast<qint64>(value);
            }
        }
        return scalar();
    }
    bool number_float(number_float_t, const string_t&) override { return scalar(); }
    bool string(string_t& value) override {
        if (depth_ == 1 && key_ == "device_id") deviceId = fromStd(value);
        return scalar();
    }
    bool binary(binary_t&) override { return scalar(); }
    bool start_object(std::size_t) override {
        // Only the outermost object is entered, so depth_ is 0 or 1. An object one level further
        // down goes to nested(), which ends the parse.
        if (depth_ == 0) {
            object_ = true;
        } else if (depth_ == 1) {
            return nested();
        }
        ++depth_;
        return true;
    }
    bool end_object() override {
        --depth_;
        return true;
    }
    // Ends the parse in both cases. An outermost list leaves object_ false, so the body is refused
    // as no object.
    bool start_array(std::size_t) override { return depth_ == 1 ? nested() : false; }
    bool end_array() override { return true; }
    bool key(string_t& value) override {
        key_ = value;
        // What a device seals comes last; nothing before the seal is opened needs it.
        return !(depth_ == 1 && key_ == "ciphertext");
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
    bool isObject() const { return object_; }

private:
    // A top-level value: the head is complete once both are in.
    bool scalar() {
        // Runs after the callback has stored its value, so a field that is still empty under its
        // own key got another type: "counter": "7" arrives in string(), leaves counter empty and
        // sets wrongType.
        if (depth_ == 1 && ((key_ == "device_id" && !deviceId) || (key_ == "counter" && !counter))) wrongType = true;
        // Returning false from a callback makes the parser stop.
        return !done();
    }
    bool nested() {
        if (key_ == "device_id" || key_ == "counter") wrongType = true;
        return false;
    }

    int depth_ = 0;
    bool object_ = false;
    std::string key_;
};

}  // namespace

std::optional<EnvelopeHead> peekEnvelopeHead(const QByteArray& body) {
    HeadReader reader;
    // The result is ignored because a deliberate stop also returns false; what the reader
    // collected decides. Without strict mode, text after the JSON value is no error.
    Json::sax_parse(body.cbegin(), body.cend(), &reader, nlohmann::detail::input_format_t::json, /*strict=*/false);
    if (!reader.isObject() || reader.wrongType || !reader.deviceId || !reader.counter) return std::nullopt;
    return EnvelopeHead{*reader.deviceId, *reader.counter};
}

EnvelopeHead readEnvelopeHead(const QByteArray& body) {
    // Uses the same early stop, so even in a whole body both members must come before "ciphertext"
    // and before any nested value.
    std::optional<EnvelopeHead> head = peekEnvelopeHead(body);
    if (!head) throw FormatError(QStringLiteral("Invalid sync request"));
    return *head;
}

QString textField(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) throw FormatError(QStringLiteral("Invalid sync request"));
    return fromStd(it->get<std::string>());
}

qint64 integerField(const Json& object, const char* key) {
    const auto it = object.find(key);
    // True for signed and unsigned integers alike, but not for 1.0, which is parsed as a float.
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
    // The tests for a missing member come first because the later ones dereference the iterators.
    // A message without version numbers is answered like one of another version, not as a
    // malformed request.
    if (protocol == inner.end() || schema == inner.end() || !protocol->is_number_integer() ||
        !schema->is_number_integer() || protocol->get<qint64>() != syncprotocol::kProtocolVersion ||
        schema->get<qint64>() != syncprotocol::kSchemaVersion) {
        throw SyncRefused<StateError>(SyncRefusal::updateRequired,
                                      QStringLiteral("Sync update required: incompatible schema"));
    }
}

SyncAttachmentDescriptor descriptorField(const Json& inner) {
    // A missing descriptor, or one that is no text, already fails in textField() with "Invalid
    // sync request".
    const auto parsed = SyncAttachmentDescriptor::parse(textField(inner, "descriptor"));
    if (!parsed) throw FormatError(QStringLiteral("Invalid attachment"));
    return *parsed;
}

}  // namespace fenmor::syncrequest
