/*
 * Creates and checks PIN records, with Argon2id from libargon2 and random salts from OpenSSL. hash
 * validates the PIN, derives a digest and stores it with its salt; verify derives again from the
 * stored salt and compares. Both use derive and its fixed cost parameters, which the record does
 * not carry, so changing them stops existing records from matching. hash throws on failure, while
 * verify answers false.
 */
#include "frame_services/security/pin_hasher.h"

#include <argon2.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <QPromise>

#include "core/errors.h"
#include "core/json.h"
#include "core/worker.h"

namespace fenmor {

namespace {

QByteArray derive(const QByteArray& pinBytes, const QByteArray& salt) {
    QByteArray output(PinHasher::kHashLength, '\0');
    const int status = argon2id_hash_raw(PinHasher::kIterations, PinHasher::kMemoryKiB, PinHasher::kParallelism,
                                         pinBytes.constData(), static_cast<std::size_t>(pinBytes.size()),
                                         salt.constData(), static_cast<std::size_t>(salt.size()), output.data(),
                                         static_cast<std::size_t>(output.size()));
    // libargon2 refuses a salt under 8 bytes, for example; the exception leaves hash but becomes
    // false in verify.
    if (status != ARGON2_OK) throw StateError(QStringLiteral("PIN hashing failed"));
    return output;
}

QByteArray freshSalt() {
    QByteArray salt(PinHasher::kSaltLength, '\0');
    // Only a return of 1 means the buffer was filled; going on otherwise could hash with a
    // predictable salt.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), static_cast<int>(salt.size())) != 1) {
        throw StateError(QStringLiteral("No secure random bytes available"));
    }
    return salt;
}

std::optional<QByteArray> decodeBase64(const Json& value) {
    if (!value.is_string()) return std::nullopt;
    // Qt's default skips invalid characters, which would turn a damaged record into different
    // bytes instead of a rejected one.
    const auto result = QByteArray::fromBase64Encoding(QByteArray::fromStdString(value.get<std::string>()),
                                                       QByteArray::AbortOnBase64DecodingErrors);
    if (!result) return std::nullopt;
    return *result;
}

}  // namespace

bool PinHasher::isValidPin(const QString& pin) {
    if (pin.size() < 4 || pin.size() > 12) return false;
    for (const QChar c : pin) {
        // Compared with the ASCII range because QChar::isDigit also accepts digits of other
        // scripts.
        if (c.unicode() < u'0' || c.unicode() > u'9') return false;
    }
    return true;
}

QString PinHasher::hash(const QString& pin, const std::optional<QByteArray>& salt) {
    if (!isValidPin(pin)) throw FormatError(QStringLiteral("PIN must contain 4 to 12 digits"));
    const QByteArray saltBytes = salt ? *salt : freshSalt();
    const QByteArray digest = derive(pin.toUtf8(), saltBytes);
    Json record = Json::object();
    record["version"] = 1;
    record["salt"] = saltBytes.toBase64().toStdString();
    record["hash"] = digest.toBase64().toStdString();
    return jsonText(record);
}

bool PinHasher::verify(const QString& pin, const QString& record) noexcept {
    try {
        const Json parsed = Json::parse(record.toStdString(), nullptr, false);
        if (!parsed.is_object() || !parsed.contains("version") || parsed["version"] != 1) return false;
        // Both keys are checked first, since operator[] on a const Json must not be given a
        // missing key.
        if (!parsed.contains("salt") || !parsed.contains("hash")) return false;
        const std::optional<QByteArray> salt = decodeBase64(parsed["salt"]);
        const std::optional<QByteArray> stored = decodeBase64(parsed["hash"]);
        // Rejecting here spares a costly Argon2id run.
        if (!salt || !stored || !isValidPin(pin)) return false;
        const QByteArray typed = derive(pin.toUtf8(), *salt);
        // CRYPTO_memcmp reads the same length from both buffers, so a shorter stored hash must not
        // reach it.
        if (typed.size() != stored->size()) return false;
        return CRYPTO_memcmp(typed.constData(), stored->constData(), static_cast<std::size_t>(typed.size())) == 0;
    } catch (...) {
        return false;
    }
}

QFuture<QString> PinHasher::hashAsync(const QString& pin) {
    return runOnWorker([pin] { return hash(pin); });
}

QFuture<bool> PinHasher::verifyAsync(const QString& pin, const QString& record) {
    return runOnWorker([pin, record] { return verify(pin, record); });
}

}  // namespace fenmor
