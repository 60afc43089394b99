#pragma once
// The password-protected form of a backup ZIP:
//
//   offset 0       13 bytes  "FENMOR-ENC-1\n"
//   offset 13      16 bytes  salt (random, new for every file)
//   offset 29      12 bytes  nonce (random, new for every file)
//   offset 41      N bytes   AES-256-GCM ciphertext of the whole ZIP
//   offset 41 + N  16 bytes  GCM tag
//
// The 41-byte header is the associated data, so a changed byte anywhere, a
// truncated file or a wrong password all fail the tag check. The key is
// PBKDF2-HMAC-SHA256 of the password's UTF-8 bytes with the salt, 210000
// iterations, 32 bytes. Both directions stream the file; the key derivation
// is the one long computation, so callers run these on a worker thread.

#include <QByteArray>
#include <QString>
#include <functional>

namespace fenmor {

class EncryptedBackupCodec {
public:
    static constexpr int magicLength = 13;
    static constexpr int saltLength = 16;
    static constexpr int nonceLength = 12;
    static constexpr int headerLength = magicLength + saltLength + nonceLength;  // 41
    static constexpr int tagLength = 16;
    static constexpr int keyLength = 32;
    static constexpr int iterations = 210000;
    static constexpr int minimumPasswordLength = 8;  // UTF-16 code units

    // Writes the encrypted form of the ZIP at `source` to `target`. The
    // target appears only complete (written under a temporary name in its
    // folder and renamed); a failure leaves whatever was there before.
    static void encrypt(const QString& source, const QString& target, const QString& password);
    // The same for a ZIP read from `read`: up to `length` bytes into `data`,
    // how many (0 at the end); its failures pass through.
    static void encrypt(const std::function<qint64(char* data, qint64 length)>& read, const QString& target,
                        const QString& password);

    // Writes the ZIP sealed in `source` to `target`. Nothing appears at the
    // target unless the tag verified; on every failure the target is left
    // absent (or as it was).
    static void decrypt(const QString& source, const QString& target, const QString& password);

    // Streams the ZIP sealed in `source` to `write`, piece by piece; the
    // bytes are trusted only once this returns (the tag is checked after the
    // last of them), so the caller keeps them where nothing reads them
    // before. Fails as decrypt() does.
    static void decryptInto(const QString& source, const QString& password,
                            const std::function<void(const char* data, qint64 length)>& write);

private:
    // PBKDF2 key of `password` and `salt`; checks the password length first.
    static QByteArray key(const QString& password, const QByteArray& salt);
    static const QByteArray& magic();
    // Constant-time comparison: equal lengths, then every byte pair.
    static bool equal(const QByteArray& a, const QByteArray& b);
};

}  // namespace fenmor
