#pragma once
// Reading the fields of a device's request to the hub: the outer JSON body
// and the opened inner message. Every reader refuses what a device got wrong
// with the error whose text the hub maps to a wire code (a field missing or
// of another type: "Invalid sync request"); none of them trusts the bytes
// they are given, which come from anyone on the local network.

#include <QByteArray>
#include <QString>
#include <optional>

#include "core/json.h"
#include "sync/sync_attachment_store.h"

namespace fenmor::syncrequest {

// The body as a JSON object; anything else (not JSON, not UTF-8, a list) is
// FormatError "Invalid sync request".
Json readJson(const QByteArray& body);

// What a "/sync" or "/attachment" body says of its sender before its seal is
// opened: the members "device_id" (text) and "counter" (integer) of the
// top-level object.
struct EnvelopeHead {
    QString deviceId;
    qint64 counter = 0;
};

// Both members, read from the body's start and no further than needed: when
// they come before "ciphertext", as a device sends them, the rest of the body
// is not read. Empty when `body` (which may be only the start of a body)
// holds neither in that part, or holds one of another type, or is no JSON object.
std::optional<EnvelopeHead> peekEnvelopeHead(const QByteArray& body);
// The same for a whole body; FormatError "Invalid sync request" when either is missing.
EnvelopeHead readEnvelopeHead(const QByteArray& body);

// The member `key` of `object` of the named type; FormatError "Invalid sync
// request" when it is missing or of another type. An integer must fit in 64
// signed bits.
QString textField(const Json& object, const char* key);
qint64 integerField(const Json& object, const char* key);
bool boolField(const Json& object, const char* key);

// StateError "Sync update required: incompatible schema" unless the inner
// message names this protocol and schema version.
void requireCompatible(const Json& inner);

// The member "descriptor" as an attachment descriptor; FormatError "Invalid
// attachment" for a text that is none, the parser's own error for a
// malformed one.
SyncAttachmentDescriptor descriptorField(const Json& inner);

}  // namespace fenmor::syncrequest
