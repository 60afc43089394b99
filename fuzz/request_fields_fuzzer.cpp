// The hub's readers of a request: the body as a JSON object, then every field
// the endpoints take from an envelope or an opened inner message, each read
// as the handlers read it. The input is the body. A reader gives its value
// or one of the system's own failures; a value it gives must be what the
// body holds.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "core/json.h"
#include "fuzz_support.h"
#include "sync/sync_request_fields.h"

namespace fuzz = fenmor::fuzz;
namespace syncrequest = fenmor::syncrequest;
using fenmor::Json;

namespace {

[[noreturn]] void fault(const char* what, const char* key) {
    std::fprintf(stderr, "request_fields: %s (%s)\n", what, key);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::initializeProcess(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Json body;
    bool read = false;
    fuzz::expectHandledFailures([&] {
        body = syncrequest::readJson(fuzz::bytesOf(data, size));
        read = true;
    });
    if (!read) return 0;
    if (!body.is_object()) fault("read a body that is not an object", "");

    for (const char* key :
         {"device_id", "ciphertext", "session_id", "client_public_key", "action", "bytes", "device_name", "platform"}) {
        fuzz::expectHandledFailures([&] {
            const QString text = syncrequest::textField(body, key);
            if (fenmor::toStd(text) != body.at(key).get<std::string>()) fault("text changed on the way", key);
        });
    }
    for (const char* key : {"counter", "since", "offset"}) {
        fuzz::expectHandledFailures([&] {
            const qint64 value = syncrequest::integerField(body, key);
            const Json& member = body.at(key);
            if (member.is_number_unsigned() ? member.get<std::uint64_t>() != static_cast<std::uint64_t>(value)
                                            : member.get<std::int64_t>() != value) {
                fault("integer changed on the way", key);
            }
        });
    }
    fuzz::expectHandledFailures([&] {
        if (syncrequest::boolField(body, "last") != body.at("last").get<bool>())
            fault("bool changed on the way", "last");
    });
    fuzz::expectHandledFailures([&] { syncrequest::requireCompatible(body); });
    fuzz::expectHandledFailures([&] {
        const fenmor::SyncAttachmentDescriptor descriptor = syncrequest::descriptorField(body);
        const auto again = fenmor::SyncAttachmentDescriptor::parse(descriptor.encoded());
        if (!again || again->sha256 != descriptor.sha256 || again->size != descriptor.size ||
            again->extension != descriptor.extension) {
            fault("a descriptor does not survive its own text form", "descriptor");
        }
    });
    return 0;
}
