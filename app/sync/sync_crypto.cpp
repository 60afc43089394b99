/*
 * Encrypts JSON messages into base64 text and back, and derives the key two devices share while
 * pairing. A sealed message is nonce, ciphertext and tag in one buffer, and the context text is
 * authenticated with it but not sent, so both sides must supply the same one. For pairing, each
 * side makes a key pair, exchanges the public halves and feeds the agreed secret through HKDF.
 * OpenSSL objects are held by owning pointers, so a throw halfway still frees them, and the
 * buffers that held key material are wiped on success and on failure.
 */
#include "sync/sync_crypto.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/errors.h"
#include "core/errors/sync_refused.h"
#include "sync/sync_protocol.h"

namespace fenmor {

namespace {

// These deleters let unique_ptr free OpenSSL's C objects on every way out of a function,
// exceptions included.
struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct KeyContextFree {
    void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};
struct KdfFree {
    void operator()(EVP_KDF* kdf) const { EVP_KDF_free(kdf); }
};
struct KdfContextFree {
    void operator()(EVP_KDF_CTX* context) const { EVP_KDF_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using KeyContext = std::unique_ptr<EVP_PKEY_CTX, KeyContextFree>;

const unsigned char* bytesOf(const QByteArray& bytes) {
    return reinterpret_cast<const unsigned char*>(bytes.constData());
}
// The non-const data() first detaches a shared array, so what OpenSSL writes through this pointer
// can't reach another holder's bytes.
unsigned char* bytesOf(QByteArray& bytes) { return reinterpret_cast<unsigned char*>(bytes.data()); }
int intLength(qsizetype length) { return static_cast<int>(length); }

// The cipher and key-agreement algorithms are fetched once and shared.
const EVP_CIPHER* aesGcm() {
    static const EVP_CIPHER* const cipher = EVP_aes_256_gcm();
    return cipher;
}

// Strict base64 as QByteArray::fromBase64Encoding with
// AbortOnBase64DecodingErrors reads it (the standard alphabet only; padding,
// when there is any, only as the last one or two characters of a text whose
// length is a multiple of four; unpadded text is read too), four characters
// at a time by table: Qt's decoder takes each character through a chain of
// tests, which for a sealed sync page of some hundred kilobytes cost
// milliseconds on each side of every exchange.
std::optional<QByteArray> decodeBase64(const QByteArray& text) {
    // Indexed by the raw byte, so each of the 256 possible inputs has an entry. Characters outside
    // the alphabet give -1, and so does '=', which is how padding in the middle of the text is
    // refused.
    static const std::array<signed char, 256> values = [] {
        std::array<signed char, 256> table{};
        table.fill(-1);
        const char* const alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
        return table;
    }();
    const auto* in = reinterpret_cast<const unsigned char*>(text.constData());
    qsizetype end = text.size();
    // Strips one or two padding characters. "QQ==" leaves "QQ"; "QQ=" has length 3 and is refused;
    // in "A===" the third '=' stays in the text and fails at the table.
    if (end > 0 && in[end - 1] == '=') {
        if (end % 4 != 0) return std::nullopt;
        --end;
        if (end > 0 && in[end - 1] == '=') --end;
    }
    // Three bytes for each full group, plus at most two from the tail, since three characters
    // carry only 18 bits. The array is cut to the bytes written at the end.
    QByteArray out((end / 4) * 3 + 2, Qt::Uninitialized);
    auto* to = reinterpret_cast<unsigned char*>(out.data());
    qsizetype written = 0;
    qsizetype i = 0;
    for (; i + 4 <= end; i += 4) {
        const int a = values[in[i]], b = values[in[i + 1]], c = values[in[i + 2]], d = values[in[i + 3]];
        // A -1 has its sign bit set, so one bad character makes the whole OR negative and a single
        // test covers all four.
        if ((a | b | c | d) < 0) return std::nullopt;
        // Four 6-bit values make 24 bits, taken out as three bytes from the top: "TWFu" gives 19,
        // 22, 5 and 46, which join to 0x4D616E, the text "Man".
        const std::uint32_t group = (std::uint32_t(a) << 18) | (std::uint32_t(b) << 12) | (std::uint32_t(c) << 6) | d;
        to[written++] = static_cast<unsigned char>(group >> 16);
        to[written++] = static_cast<unsigned char>(group >> 8);
        to[written++] = static_cast<unsigned char>(group);
    }
    // The last one to three characters give the whole bytes their bits fill.
    std::uint32_t bits = 0;
    // `count` is the number of bits waiting in `bits`. For "QQ" the second character makes 12 bits
    // with the value 1040; shifting out the lowest 4 gives the byte 65, "A", and those 4 bits give
    // no byte. A lone last character has 6 bits and adds nothing.
    int count = 0;
    for (; i < end; ++i) {
        const int value = values[in[i]];
        if (value < 0) return std::nullopt;
        bits = (bits << 6) | std::uint32_t(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            to[written++] = static_cast<unsigned char>(bits >> count);
            bits &= (1u << count) - 1;
        }
    }
    out.truncate(written);
    return out;
}

// Fetched on first use and kept for the life of the process. It is null when the fetch failed, so
// pairKey() tests it before making a context.
EVP_KDF* hkdf() {
    static const std::unique_ptr<EVP_KDF, KdfFree> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr));
    return kdf.get();
}

// The one exit for each failure in open() after the key and length tests. Use it for a new test
// there too, so that a peer sees no difference between a wrong key, a damaged text and bad JSON.
[[noreturn]] void authenticationFailed() {
    throw SyncRefused<FormatError>(SyncRefusal::authRejected, QStringLiteral("Sync authentication failed"));
}
[[noreturn]] void invalidPairingKey() { throw FormatError(QStringLiteral("Invalid pairing key")); }

// OPENSSL_cleanse is used because a compiler may drop a plain memset on memory that is not read
// again. data() would copy a shared array and wipe the copy, so pass an array that has no other
// holder.
void wipe(QByteArray& bytes) {
    if (!bytes.isEmpty()) OPENSSL_cleanse(bytes.data(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace

X25519KeyPair::X25519KeyPair(QByteArray privateKey, QByteArray publicKey)
    : privateKey_(std::move(privateKey)), publicKey_(std::move(publicKey)) {}

X25519KeyPair::~X25519KeyPair() {
    // Only the last holder of the shared buffer wipes it; a detach would wipe a copy.
    if (privateKey_.isDetached()) wipe(privateKey_);
}

// A count of zero gives an empty array without asking the generator. A generator failure throws,
// so callers do not go on with the zero bytes the array was filled with.
QByteArray SyncCrypto::randomBytes(int count) {
    QByteArray bytes(count, '\0');
    if (count > 0 && RAND_bytes(bytesOf(bytes), count) != 1) {
        throw StateError(QStringLiteral("Secure random source failed"));
    }
    return bytes;
}

QString SyncCrypto::seal(const Json& message, const QByteArray& key, const QString& context) {
    if (key.size() != kKeyLength) throw FormatError(QStringLiteral("Invalid sync key"));
    if (!message.is_object()) throw ArgumentError::value(QStringLiteral("message"), QStringLiteral("not an object"));
    const std::string plain = message.dump();
    const QByteArray associated = context.toUtf8();
    // A fresh nonce for each message: AES-GCM loses both secrecy and authenticity when one key
    // meets the same nonce twice.
    const QByteArray nonce = randomBytes(kNonceLength);

    // Laid out as 12 bytes of nonce, the ciphertext, which is as long as the plain text, and 16
    // bytes of tag. The message {} takes 2 bytes, so it seals to 30 bytes, or 40 base64
    // characters.
    QByteArray sealed(kNonceLength + static_cast<qsizetype>(plain.size()) + kTagLength, '\0');
    std::copy(nonce.cbegin(), nonce.cend(), sealed.begin());
    unsigned char* out = bytesOf(sealed) + kNonceLength;

    CipherContext cipher(EVP_CIPHER_CTX_new());
    int produced = 0;
    // The update with a null output feeds in the context as associated data and has to come before
    // the plain text. EVP_EncryptFinal_ex overwrites `produced` with its own count, which is why
    // the tag's place is worked out from plain.size() and not from `produced`.
    if (!cipher || EVP_EncryptInit_ex(cipher.get(), aesGcm(), nullptr, bytesOf(key), bytesOf(nonce)) != 1 ||
        EVP_EncryptUpdate(cipher.get(), nullptr, &produced, bytesOf(associated), intLength(associated.size())) != 1 ||
        EVP_EncryptUpdate(cipher.get(), out, &produced, reinterpret_cast<const unsigned char*>(plain.data()),
                          intLength(static_cast<qsizetype>(plain.size()))) != 1 ||
        EVP_EncryptFinal_ex(cipher.get(), out + produced, &produced) != 1 ||
        EVP_CIPHER_CTX_ctrl(cipher.get(), EVP_CTRL_GCM_GET_TAG, kTagLength,
                            out + static_cast<qsizetype>(plain.size())) != 1) {
        throw StateError(QStringLiteral("Sync encryption failed"));
    }
    return QString::fromLatin1(sealed.toBase64());
}

Json SyncCrypto::open(const QString& sealed, const QByteArray& key, const QString& context) {
    if (key.size() != kKeyLength || sealed.size() > kMaxSealedLength) {
        throw FormatError(QStringLiteral("Invalid encrypted sync message"));
    }
    // Anything outside Latin-1 becomes '?', which the strict decoder refuses.
    const std::optional<QByteArray> decoded = decodeBase64(sealed.toLatin1());
    if (!decoded) authenticationFailed();
    const QByteArray& bytes = *decoded;
    // The shortest text that can hold a nonce and a tag is 28 bytes. Without this test
    // cipherLength below could turn negative.
    if (bytes.size() < kNonceLength + kTagLength) authenticationFailed();

    const QByteArray associated = context.toUtf8();
    const qsizetype cipherLength = bytes.size() - kNonceLength - kTagLength;
    const unsigned char* nonce = bytesOf(bytes);
    const unsigned char* cipherText = nonce + kNonceLength;
    // A copy, because EVP_CIPHER_CTX_ctrl takes a non-const pointer and `bytes` is const.
    QByteArray tag = bytes.right(kTagLength);
    QByteArray plain(cipherLength, '\0');

    CipherContext cipher(EVP_CIPHER_CTX_new());
    int produced = 0;
    int finalLength = 0;
    // The order matters: the tag must be set before EVP_DecryptFinal_ex, which succeeds only if
    // key, nonce, context and ciphertext all match it. Until then `plain` holds unverified bytes,
    // so nothing may read it before this whole chain has passed.
    if (!cipher || EVP_DecryptInit_ex(cipher.get(), aesGcm(), nullptr, bytesOf(key), nonce) != 1 ||
        EVP_DecryptUpdate(cipher.get(), nullptr, &produced, bytesOf(associated), intLength(associated.size())) != 1 ||
        EVP_DecryptUpdate(cipher.get(), bytesOf(plain), &produced, cipherText, intLength(cipherLength)) != 1 ||
        EVP_CIPHER_CTX_ctrl(cipher.get(), EVP_CTRL_GCM_SET_TAG, kTagLength, tag.data()) != 1 ||
        EVP_DecryptFinal_ex(cipher.get(), bytesOf(plain) + produced, &finalLength) != 1) {
        authenticationFailed();
    }

    // The parser refuses text that is not UTF-8, inside strings and out.
    Json message = Json::parse(plain.cbegin(), plain.cend(), nullptr, /*allow_exceptions=*/false);
    if (message.is_discarded() || !message.is_object()) authenticationFailed();
    return message;
}

X25519KeyPair SyncCrypto::ephemeralKeyPair() {
    KeyContext context(EVP_PKEY_CTX_new_id(EVP_PKEY_X25519, nullptr));
    EVP_PKEY* raw = nullptr;
    if (!context || EVP_PKEY_keygen_init(context.get()) != 1 || EVP_PKEY_keygen(context.get(), &raw) != 1) {
        throw StateError(QStringLiteral("Key pair generation failed"));
    }
    // Takes ownership at once, so the key is freed on the throw below as well.
    const Key key(raw);
    QByteArray privateKey(kKeyLength, '\0');
    QByteArray publicKey(kKeyLength, '\0');
    // Each length goes in as the room in the buffer and comes back as the bytes written, hence the
    // second comparison with kKeyLength.
    std::size_t privateLength = kKeyLength;
    std::size_t publicLength = kKeyLength;
    if (EVP_PKEY_get_raw_private_key(key.get(), bytesOf(privateKey), &privateLength) != 1 ||
        EVP_PKEY_get_raw_public_key(key.get(), bytesOf(publicKey), &publicLength) != 1 || privateLength != kKeyLength ||
        publicLength != kKeyLength) {
        wipe(privateKey);
        throw StateError(QStringLiteral("Key pair generation failed"));
    }
    return X25519KeyPair(std::move(privateKey), std::move(publicKey));
}

// Both devices reach the same key when they hold the same secret and session id and each has the
// other's public key, since X25519 gives one shared secret from either side. That secret is HKDF's
// input key, the pairing secret its salt; a different pairing secret or session id gives a
// different key and no error here.
QByteArray SyncCrypto::pairKey(const QString& secret, const X25519KeyPair& keyPair, const QByteArray& peerPublicKey,
                               const QString& sessionId) {
    if (secret.isEmpty() || peerPublicKey.size() != kKeyLength || keyPair.privateKey().size() != kKeyLength) {
        invalidPairingKey();
    }
    const Key own(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, bytesOf(keyPair.privateKey()), kKeyLength));
    const Key peer(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, bytesOf(peerPublicKey), kKeyLength));
    if (!own || !peer) invalidPairingKey();

    // OpenSSL refuses a peer key of small order (an all-zero shared secret) here.
    KeyContext derive(EVP_PKEY_CTX_new(own.get(), nullptr));
    QByteArray shared(kKeyLength, '\0');
    std::size_t sharedLength = kKeyLength;
    if (!derive || EVP_PKEY_derive_init(derive.get()) != 1 || EVP_PKEY_derive_set_peer(derive.get(), peer.get()) != 1 ||
        EVP_PKEY_derive(derive.get(), bytesOf(shared), &sharedLength) != 1 || sharedLength != kKeyLength) {
        wipe(shared);
        invalidPairingKey();
    }

    QByteArray salt = secret.toUtf8();
    QByteArray info = syncprotocol::pairKeyInfo(sessionId).toUtf8();
    QByteArray output(kKeyLength, '\0');
    char digest[] = "SHA256";
    // The parameters hold pointers, not copies, so digest, shared, salt and info must stay alive
    // and unchanged until EVP_KDF_derive returns. A length of 0 for the digest name tells OpenSSL
    // to measure the string itself.
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, shared.data(), static_cast<std::size_t>(shared.size())),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, salt.data(), static_cast<std::size_t>(salt.size())),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, info.data(), static_cast<std::size_t>(info.size())),
        OSSL_PARAM_construct_end()};
    const std::unique_ptr<EVP_KDF_CTX, KdfContextFree> kdf(hkdf() ? EVP_KDF_CTX_new(hkdf()) : nullptr);
    const bool derived =
        kdf && EVP_KDF_derive(kdf.get(), bytesOf(output), static_cast<std::size_t>(output.size()), params) == 1;
    // Wiped before the result is looked at, so the failure path clears them too.
    wipe(shared);
    wipe(salt);
    if (!derived) {
        wipe(output);
        throw StateError(QStringLiteral("Pairing key derivation failed"));
    }
    return output;
}

}  // namespace fenmor
