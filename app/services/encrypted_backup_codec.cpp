/*
 * Seals a backup with AES-256-GCM under a key derived from the password, and opens it again, one
 * piece at a time. The path form of encrypt wraps the source file in a read callback for the
 * streaming form, and decrypt wraps its output file in a write callback for decryptInto.
 * Encryption writes header, ciphertext and tag in that order, while decryption fetches header and
 * tag before the ciphertext. Output files are committed as the last step, so an exception on the
 * way leaves the target alone. Cryptographic failures surface as FormatError, file failures as
 * file errors with the path.
 */
#include "services/encrypted_backup_codec.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <functional>
#include <memory>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "core/errors.h"
#include "core/errors/file_system_error.h"

namespace fenmor {
namespace {

// 1,048,576 bytes, so a source of 2.5 MiB read from a file takes two full pieces and a half one.
constexpr qint64 chunkSize = 1 << 20;

// Overwrites the bytes it guards when it goes out of scope.
class Wipe {
public:
    // Holds a reference, so declare the guard after its array: locals are destroyed in reverse
    // order, and the bytes must still exist when the guard runs.
    explicit Wipe(QByteArray& bytes) : bytes_(bytes) {}
    ~Wipe() {
        if (!bytes_.isEmpty()) {
            // OPENSSL_cleanse is not optimized away as a plain memset of dying memory may be. The
            // non-const data() detaches a shared array, so a copy of a guarded array would keep
            // its bytes.
            OPENSSL_cleanse(bytes_.data(), static_cast<size_t>(bytes_.size()));
        }
    }
    Wipe(const Wipe&) = delete;
    Wipe& operator=(const Wipe&) = delete;

private:
    QByteArray& bytes_;
};

// Lets the unique_ptr free the context on each throw between its creation and the end of the
// function.
struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

CipherContext newCipherContext(const char* failure) {
    CipherContext context(EVP_CIPHER_CTX_new());
    if (!context) {
        throw FormatError(QString::fromLatin1(failure));
    }
    return context;
}

const unsigned char* bytesOf(const QByteArray& bytes) {
    return reinterpret_cast<const unsigned char*>(bytes.constData());
}

// Loses nothing for the pieces and the header, which are at most chunkSize long.
int intLength(qint64 length) { return static_cast<int>(length); }

// Takes errno as an argument because building the strings here could overwrite it; callers save it
// right after the failed call.
[[noreturn]] void cannotWrite(const QFileDevice& file, int captured) {
    throw FileWriteError(QStringLiteral("Cannot write file"), file.fileName(),
                         FileWriteError::errnoOf(captured, file.fileName()));
}

void writeAll(QSaveFile& target, const char* data, qint64 length) {
    // A short write counts as a failure too, since a gap in the output would make the file
    // undecryptable.
    if (target.write(data, length) != length) {
        const int captured = errno;
        cannotWrite(target, captured);
    }
}

void openForReading(QFile& file) {
    if (!file.open(QIODevice::ReadOnly)) {
        throw FileSystemError::of(QStringLiteral("Cannot open file"), file);
    }
}

void openForWriting(QSaveFile& file) {
    if (!file.open(QIODevice::WriteOnly)) {
        const int captured = errno;
        cannotWrite(file, captured);
    }
}

void commit(QSaveFile& file) {
    // The rename to the target happens here, and QSaveFile also reports earlier write errors at
    // this point.
    if (!file.commit()) {
        const int captured = errno;
        cannotWrite(file, captured);
    }
}

}  // namespace

// Twelve visible characters and the newline make 13 bytes, which must equal magicLength because
// the salt and nonce offsets are computed from it.
const QByteArray& EncryptedBackupCodec::magic() {
    static const QByteArray bytes = QStringLiteral("FENMOR-ENC-1\n").toUtf8();
    return bytes;
}

bool EncryptedBackupCodec::equal(const QByteArray& a, const QByteArray& b) {
    // CRYPTO_memcmp reads a.size() bytes from both arrays, so unequal lengths must be turned away
    // first.
    if (a.size() != b.size()) {
        return false;
    }
    return CRYPTO_memcmp(a.constData(), b.constData(), static_cast<size_t>(a.size())) == 0;
}

QByteArray EncryptedBackupCodec::key(const QString& password, const QByteArray& salt) {
    if (password.size() < minimumPasswordLength) {
        throw FormatError(QStringLiteral("Backup password must have at least 8 characters"));
    }
    // The minimum was counted in UTF-16 units, but the derivation uses UTF-8: eight "é" pass as 8
    // and enter it as 16 bytes.
    QByteArray secret = password.toUtf8();
    Wipe wipeSecret(secret);
    QByteArray derived(keyLength, '\0');
    if (PKCS5_PBKDF2_HMAC(secret.constData(), intLength(secret.size()), bytesOf(salt), intLength(salt.size()),
                          iterations, EVP_sha256(), keyLength, reinterpret_cast<unsigned char*>(derived.data())) != 1) {
        // Cleared by hand because a Wipe on derived would also run on success and could clear the
        // key being returned. Callers guard the result themselves.
        OPENSSL_cleanse(derived.data(), static_cast<size_t>(derived.size()));
        throw FormatError(QStringLiteral("Backup encryption failed"));
    }
    return derived;
}

void EncryptedBackupCodec::encrypt(const QString& source, const QString& target, const QString& password) {
    QFile input(source);
    openForReading(input);
    encrypt(
        [&input](char* data, qint64 length) {
            const qint64 read = input.read(data, length);
            // QFile::read returns -1 on an error and 0 at the end, and only the latter may end the
            // encryption loop.
            if (read < 0) {
                throw FileSystemError::of(QStringLiteral("Cannot read file"), input);
            }
            return read;
        },
        target, password);
}

void EncryptedBackupCodec::encrypt(const std::function<qint64(char*, qint64)>& read, const QString& target,
                                   const QString& password) {
    QByteArray salt(saltLength, '\0');
    QByteArray nonce(nonceLength, '\0');
    // GCM loses its protection if a nonce repeats under one key. The fresh salt also gives the
    // same password a different key for each file.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), saltLength) != 1 ||
        RAND_bytes(reinterpret_cast<unsigned char*>(nonce.data()), nonceLength) != 1) {
        throw FormatError(QStringLiteral("Backup encryption failed"));
    }
    // Derived before the output is opened, so a password that is too short fails without creating
    // a temporary file.
    QByteArray derivedKey = key(password, salt);
    Wipe wipeKey(derivedKey);
    const QByteArray header = magic() + salt + nonce;

    QSaveFile output(target);
    openForWriting(output);
    writeAll(output, header.constData(), header.size());

    CipherContext context = newCipherContext("Backup encryption failed");
    int produced = 0;
    // The null output buffer makes this update take the header as associated data: it enters the
    // tag but yields no ciphertext. It must come before the first plaintext.
    if (EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, bytesOf(derivedKey), bytesOf(nonce)) != 1 ||
        EVP_EncryptUpdate(context.get(), nullptr, &produced, bytesOf(header), intLength(header.size())) != 1) {
        throw FormatError(QStringLiteral("Backup encryption failed"));
    }
    QByteArray plain(chunkSize, '\0');
    Wipe wipePlain(plain);
    QByteArray sealed(chunkSize + 16, '\0');
    for (;;) {
        const qint64 got = read(plain.data(), chunkSize);
        if (got == 0) {
            break;
        }
        if (EVP_EncryptUpdate(context.get(), reinterpret_cast<unsigned char*>(sealed.data()), &produced, bytesOf(plain),
                              intLength(got)) != 1) {
            throw FormatError(QStringLiteral("Backup encryption failed"));
        }
        writeAll(output, sealed.constData(), produced);
    }
    QByteArray tag(tagLength, '\0');
    // The tag exists only after the final call, which is why it is written behind the ciphertext.
    // GCM does not pad, so the final call itself produces no bytes.
    if (EVP_EncryptFinal_ex(context.get(), reinterpret_cast<unsigned char*>(sealed.data()), &produced) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, tagLength, tag.data()) != 1) {
        throw FormatError(QStringLiteral("Backup encryption failed"));
    }
    writeAll(output, sealed.constData(), produced);
    writeAll(output, tag.constData(), tag.size());
    commit(output);
}

void EncryptedBackupCodec::decryptInto(const QString& source, const QString& password,
                                       const std::function<void(const char*, qint64)>& write) {
    const QFileInfo sourceInfo(source);
    if (!sourceInfo.isFile()) {
        throw FileSystemError(QStringLiteral("Cannot open file"), source, QStringLiteral("No such file"));
    }
    const qint64 length = sourceInfo.size();
    // 41 + 16 = 57 bytes would mean an empty ciphertext, so the shortest accepted file has 58.
    if (length <= headerLength + tagLength) {
        throw FormatError(QStringLiteral("Encrypted backup is incomplete"));
    }
    QFile input(source);
    openForReading(input);
    const QByteArray header = input.read(headerLength);
    // Checked before key(), so a file of another kind is refused without waiting for the
    // derivation.
    if (header.size() != headerLength || !equal(header.left(magicLength), magic())) {
        throw FormatError(QStringLiteral("Unsupported encrypted backup"));
    }
    QByteArray tag;
    // The tag is fetched first, then the position goes back to the ciphertext. In a file of 1057
    // bytes the tag starts at 1041 and the ciphertext at 41.
    if (input.seek(length - tagLength)) {
        tag = input.read(tagLength);
    }
    if (tag.size() != tagLength || !input.seek(headerLength)) {
        throw FileSystemError::of(QStringLiteral("Cannot read file"), input);
    }
    const QByteArray salt = header.mid(magicLength, saltLength);
    const QByteArray nonce = header.mid(magicLength + saltLength, nonceLength);
    QByteArray derivedKey = key(password, salt);
    Wipe wipeKey(derivedKey);

    CipherContext context = newCipherContext("Wrong password or corrupted backup");
    int produced = 0;
    if (EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, bytesOf(derivedKey), bytesOf(nonce)) != 1 ||
        EVP_DecryptUpdate(context.get(), nullptr, &produced, bytesOf(header), intLength(header.size())) != 1) {
        throw FormatError(QStringLiteral("Wrong password or corrupted backup"));
    }
    QByteArray sealed(chunkSize, '\0');
    QByteArray plain(chunkSize + 16, '\0');
    Wipe wipePlain(plain);
    // For those 1057 bytes, 1000 are left to decrypt. Capping each read at this count keeps the
    // tag out of the ciphertext.
    qint64 left = length - headerLength - tagLength;
    while (left > 0) {
        const qint64 read = input.read(sealed.data(), std::min(left, chunkSize));
        // Zero bytes with some still expected means the file got shorter since it was measured;
        // accepting that would loop forever.
        if (read <= 0) {
            throw FileSystemError::of(QStringLiteral("Cannot read file"), input);
        }
        left -= read;
        if (EVP_DecryptUpdate(context.get(), reinterpret_cast<unsigned char*>(plain.data()), &produced, bytesOf(sealed),
                              intLength(read)) != 1) {
            throw FormatError(QStringLiteral("Wrong password or corrupted backup"));
        }
        write(plain.constData(), produced);
    }
    input.close();
    // The expected tag must be set before the final call, which compares it and fails on a
    // mismatch. The cast only satisfies the signature, as setting the tag does not modify it.
    if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, tagLength, const_cast<char*>(tag.constData())) != 1 ||
        EVP_DecryptFinal_ex(context.get(), reinterpret_cast<unsigned char*>(plain.data()), &produced) != 1) {
        throw FormatError(QStringLiteral("Wrong password or corrupted backup"));
    }
    // Usually an empty piece with GCM, so the callback must accept a length of 0.
    write(plain.constData(), produced);
}

void EncryptedBackupCodec::decrypt(const QString& source, const QString& target, const QString& password) {
    // The plain bytes go to a temporary file beside the target, which becomes
    // the target only once the tag has verified; every failure discards it.
    QSaveFile output(target);
    openForWriting(output);
    // The lambda holds output by reference, which works because decryptInto calls it only while it
    // runs.
    decryptInto(source, password, [&output](const char* data, qint64 length) { writeAll(output, data, length); });
    commit(output);
}

}  // namespace fenmor
