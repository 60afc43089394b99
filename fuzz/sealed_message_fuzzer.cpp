// Opening a sealed message as the hub opens a device's request:
// SyncCrypto::open of the envelope's "ciphertext" text under the device's
// secret and the request's context. What comes out is an object or one of
// the system's own failures; nothing else opens.
//
// Random text almost never carries a valid tag, so the first byte of an input
// chooses what the rest is:
// - even: the sealed text as a device sends it (the seeds are real sealed
//   requests), opened under the fixed secret and context;
// - odd: the plaintext a paired device could seal (it holds the key): this
//   target seals the bytes themselves under the same secret and context, so
//   that the opener's decoding, parsing and object checks see any bytes.
// An opened message must seal and open again to the same object, and must
// not open under a context that differs in its last character.

#include <openssl/evp.h>

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz_support.h"
#include "sync/sync_crypto.h"

namespace fuzz = fenmor::fuzz;
using fenmor::Json;
using fenmor::SyncCrypto;

namespace {

[[noreturn]] void fault(const char* what) {
    std::fprintf(stderr, "sealed_message: %s\n", what);
    std::abort();
}

// AES-256-GCM of any bytes as SyncCrypto lays out a sealed text (nonce,
// ciphertext, tag, base64), with a fixed nonce: only this target seals
// raw bytes.
QString sealBytes(const QByteArray& plain, const QByteArray& key, const QString& context) {
    const QByteArray associated = context.toUtf8();
    const QByteArray nonce(SyncCrypto::kNonceLength, '\x5a');
    QByteArray sealed = nonce + QByteArray(plain.size() + SyncCrypto::kTagLength, '\0');
    auto* out = reinterpret_cast<unsigned char*>(sealed.data()) + SyncCrypto::kNonceLength;
    EVP_CIPHER_CTX* cipher = EVP_CIPHER_CTX_new();
    int produced = 0;
    const bool ok =
        cipher &&
        EVP_EncryptInit_ex(cipher, EVP_aes_256_gcm(), nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
                           reinterpret_cast<const unsigned char*>(nonce.constData())) == 1 &&
        EVP_EncryptUpdate(cipher, nullptr, &produced, reinterpret_cast<const unsigned char*>(associated.constData()),
                          static_cast<int>(associated.size())) == 1 &&
        EVP_EncryptUpdate(cipher, out, &produced, reinterpret_cast<const unsigned char*>(plain.constData()),
                          static_cast<int>(plain.size())) == 1 &&
        EVP_EncryptFinal_ex(cipher, out + produced, &produced) == 1 &&
        EVP_CIPHER_CTX_ctrl(cipher, EVP_CTRL_GCM_GET_TAG, SyncCrypto::kTagLength, out + plain.size()) == 1;
    EVP_CIPHER_CTX_free(cipher);
    if (!ok) fault("the target's own sealing failed");
    return QString::fromLatin1(sealed.toBase64());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::initializeProcess(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const QByteArray key = fuzz::sealedMessageKey();
    const QString context = fuzz::sealedMessageContext();
    const QByteArray rest = fuzz::bytesOf(data + 1, size - 1);
    // The envelope's text reaches the opener through the JSON reader, as UTF-8.
    const QString sealed = (data[0] % 2 == 0) ? QString::fromUtf8(rest) : sealBytes(rest, key, context);

    Json opened;
    bool open = false;
    fuzz::expectHandledFailures([&] {
        opened = SyncCrypto::open(sealed, key, context);
        open = true;
    });
    if (!open) return 0;
    if (!opened.is_object()) fault("opened to something other than an object");

    QString otherContext = context;
    otherContext[otherContext.size() - 1] = QLatin1Char('9');
    bool openedElsewhere = false;
    fuzz::expectHandledFailures([&] {
        SyncCrypto::open(sealed, key, otherContext);
        openedElsewhere = true;
    });
    if (openedElsewhere) fault("opened under another context");

    if (SyncCrypto::open(SyncCrypto::seal(opened, key, context), key, context) != opened) {
        fault("sealing the opened message again did not give it back");
    }
    return 0;
}
