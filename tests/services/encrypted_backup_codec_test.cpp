/*
 * Checks a codec that seals a backup file with a password and opens it again, working on real
 * files in a temporary folder. Sealed output is compared with an independent reader built straight
 * on OpenSSL, so an error that encrypt and decrypt share would still show. The layout under test
 * is a 41-byte header (13 bytes of magic, 16 of salt, 12 of nonce), then the ciphertext, then a
 * 16-byte tag. The failure tests compare the exact exception text and then look for a target file
 * that should not be there.
 */
#include "services/encrypted_backup_codec.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "core/errors.h"
#include "support/backup_fixture.h"
#include "support/test_support.h"

namespace fenmor {
namespace {

using testing::failureOf;
using testing::fileNames;
using testing::readBytes;
using testing::TempFolder;
using testing::writeBytes;

const QString kCodecPassword = QStringLiteral("correct horse battery");
// Eight UTF-16 code units, sixteen UTF-8 bytes: the key comes from the UTF-8 bytes.
const QString arabicPassword = QStringLiteral("كلمةالسر");

// The fixed seed makes each call yield the same sequence, so a failing run repeats with identical
// input.
QByteArray randomBytes(qsizetype size) {
    QByteArray bytes(size, '\0');
    QRandomGenerator generator(7);
    for (char& byte : bytes) {
        byte = static_cast<char>(generator.bounded(256));
    }
    return bytes;
}

// Decrypts the file by the published layout with OpenSSL directly, not the codec.
std::optional<QByteArray> openWithOpenSsl(const QByteArray& file, const QString& secret) {
    // 57 is header plus tag (41 + 16); a file of that size or less has no ciphertext, and the
    // slices below rely on at least one byte of it.
    if (file.size() <= 57 || !file.startsWith("FENMOR-ENC-1\n")) {
        return std::nullopt;
    }
    const QByteArray header = file.left(41);
    const QByteArray salt = file.mid(13, 16);
    const QByteArray nonce = file.mid(29, 12);
    const QByteArray sealed = file.mid(41, file.size() - 57);
    // Not const, because the OpenSSL control call that sets the tag takes a non-const pointer.
    QByteArray tag = file.right(16);
    const QByteArray utf8 = secret.toUtf8();
    unsigned char key[32];
    // An EXPECT rather than an ASSERT, since a fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_EQ(
        PKCS5_PBKDF2_HMAC(utf8.constData(), static_cast<int>(utf8.size()),
                          reinterpret_cast<const unsigned char*>(salt.constData()), 16, 210000, EVP_sha256(), 32, key),
        1);
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    QByteArray plain(sealed.size() + 16, '\0');
    int length = 0;
    int total = 0;
    // The order matters: cipher first, then the nonce length, then key and nonce. The header goes
    // in with a null output, which makes it authenticated data that yields no plaintext, and it
    // must come before the ciphertext. The chain stops at the first call that fails.
    bool ok = EVP_DecryptInit_ex(context, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) == 1 &&
              EVP_DecryptInit_ex(context, nullptr, nullptr, key,
                                 reinterpret_cast<const unsigned char*>(nonce.constData())) == 1 &&
              EVP_DecryptUpdate(context, nullptr, &length, reinterpret_cast<const unsigned char*>(header.constData()),
                                41) == 1 &&
              EVP_DecryptUpdate(context, reinterpret_cast<unsigned char*>(plain.data()), &length,
                                reinterpret_cast<const unsigned char*>(sealed.constData()),
                                static_cast<int>(sealed.size())) == 1;
    // Saved now because the final call writes its own count into length.
    total = length;
    // GCM compares the tag in the final call, so it has to be set before that; until it succeeds,
    // the bytes in plain are unverified and must not be returned.
    ok = ok && EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_SET_TAG, 16, tag.data()) == 1 &&
         EVP_DecryptFinal_ex(context, reinterpret_cast<unsigned char*>(plain.data()) + total, &length) == 1;
    // Freed ahead of the early return so that both outcomes release the context.
    EVP_CIPHER_CTX_free(context);
    if (!ok) {
        return std::nullopt;
    }
    plain.resize(total + length);
    return plain;
}

// GoogleTest builds a new fixture object for each test, so files written by one test don't appear
// in another's folder listing.
class EncryptedBackupCodecTest : public ::testing::Test {
protected:
    QString file(const QString& name) const { return folder_.file(name); }
    TempFolder folder_;
};

TEST_F(EncryptedBackupCodecTest, WritesTheLayoutThatPlainOpenSslOpens) {
    // Larger than one streaming chunk, and not a multiple of it.
    const QByteArray zip = randomBytes((1 << 20) * 2 + 12345);
    writeBytes(file("backup.zip"), zip);

    EncryptedBackupCodec::encrypt(file("backup.zip"), file("first.enc"), arabicPassword);
    EncryptedBackupCodec::encrypt(file("backup.zip"), file("second.enc"), arabicPassword);

    const QByteArray first = readBytes(file("first.enc"));
    const QByteArray second = readBytes(file("second.enc"));
    // GCM adds no padding: 2109497 bytes of input give 2109554 bytes, the extra 57 being header
    // and tag.
    EXPECT_EQ(first.size(), zip.size() + 57);
    EXPECT_EQ(first.left(13), QByteArray("FENMOR-ENC-1\n"));
    EXPECT_EQ(openWithOpenSsl(first, arabicPassword), zip);
    // A fresh salt and nonce every time: the same ZIP never gives the same file.
    EXPECT_NE(first.mid(13, 16), second.mid(13, 16));
    EXPECT_NE(first.mid(29, 12), second.mid(29, 12));
    EXPECT_NE(first.mid(41), second.mid(41));

    EncryptedBackupCodec::decrypt(file("second.enc"), file("restored.zip"), arabicPassword);
    EXPECT_EQ(readBytes(file("restored.zip")), zip);
    // Sealing must leave its source as it was.
    EXPECT_EQ(readBytes(file("backup.zip")), zip);
}

TEST_F(EncryptedBackupCodecTest, WrongPasswordOrAnyChangedByteFailsAndLeavesNoTarget) {
    writeBytes(file("backup.zip"), randomBytes(4000));
    EncryptedBackupCodec::encrypt(file("backup.zip"), file("sealed.enc"), kCodecPassword);
    const QByteArray sealed = readBytes(file("sealed.enc"));

    struct Case {
        const char* name;
        qsizetype flipAt;  // -1: keep every byte
        QString password;
        bool truncate;
    };
    // The sealed file is 4057 bytes: offset 13 is the first salt byte, 40 the last nonce byte,
    // 2040 lies inside the ciphertext and 4056 ends the tag. The magic is left out because damage
    // there gives a different message, tested below.
    const Case cases[] = {
        {"wrong password", -1, QStringLiteral("another secret"), false},
        {"salt", 13, kCodecPassword, false},
        {"nonce", 40, kCodecPassword, false},
        {"ciphertext", 41 + 1999, kCodecPassword, false},
        {"tag", sealed.size() - 1, kCodecPassword, false},
        {"truncated", -1, kCodecPassword, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray changed = sealed;
        if (c.flipAt >= 0) {
            // Flipping one bit guarantees the byte differs, whatever random value it had.
            changed[c.flipAt] = static_cast<char>(changed[c.flipAt] ^ 0x01);
        }
        if (c.truncate) {
            // At 4056 bytes the file still passes the length check, but the last 16 bytes now
            // start one byte early, inside the ciphertext, so authentication fails.
            changed.chop(1);
        }
        writeBytes(file("changed.enc"), changed);
        // All cases expect the same text, so the message doesn't reveal whether the password or
        // the file was at fault.
        EXPECT_EQ(failureOf([&] { EncryptedBackupCodec::decrypt(file("changed.enc"), file("out.zip"), c.password); }),
                  "FormatException: Wrong password or corrupted backup");
        EXPECT_FALSE(QFile::exists(file("out.zip")));
    }
    // Nothing half-written stays beside the target either.
    EXPECT_EQ(fileNames(folder_.path()), (QStringList{"backup.zip", "changed.enc", "sealed.enc"}));
}

TEST_F(EncryptedBackupCodecTest, RejectsIncompleteAndForeignFilesBeforeDerivingAKey) {
    const QByteArray magic("FENMOR-ENC-1\n");
    // 28 filler bytes stand in for salt and nonce, completing the 41-byte header.
    const QByteArray header = magic + QByteArray(28, '\x11');

    writeBytes(file("short.enc"), header + QByteArray(16, '\x22'));  // exactly 57 bytes
    EXPECT_EQ(failureOf([&] { EncryptedBackupCodec::decrypt(file("short.enc"), file("out.zip"), kCodecPassword); }),
              "FormatException: Encrypted backup is incomplete");

    // 141 bytes, long enough that the length check can't be what rejects it; index 5 turns the R
    // of FENMOR into X.
    QByteArray foreign = header + QByteArray(100, '\x33');
    foreign[5] = 'X';
    writeBytes(file("foreign.enc"), foreign);
    EXPECT_EQ(failureOf([&] { EncryptedBackupCodec::decrypt(file("foreign.enc"), file("out.zip"), kCodecPassword); }),
              "FormatException: Unsupported encrypted backup");

    // 58 bytes: one byte of ciphertext, so the tag check decides.
    writeBytes(file("tiny.enc"), header + QByteArray(1, '\x44') + QByteArray(16, '\x55'));
    EXPECT_EQ(failureOf([&] { EncryptedBackupCodec::decrypt(file("tiny.enc"), file("out.zip"), kCodecPassword); }),
              "FormatException: Wrong password or corrupted backup");
    EXPECT_FALSE(QFile::exists(file("out.zip")));
}

TEST_F(EncryptedBackupCodecTest, ShortPasswordFailsBeforeTheTargetIsOpened) {
    writeBytes(file("backup.zip"), randomBytes(100));
    // Seven UTF-16 code units, though fourteen UTF-8 bytes.
    const QString shortPassword = QStringLiteral("ééééééé");
    // The limit counts UTF-16 code units, not bytes; the eight-unit Arabic password above is just
    // long enough. Both directions must report it with the same text.
    const std::string message = "FormatException: Backup password must have at least 8 characters";

    EXPECT_EQ(failureOf([&] { EncryptedBackupCodec::encrypt(file("backup.zip"), file("out.enc"), shortPassword); }),
              message);
    EXPECT_FALSE(QFile::exists(file("out.enc")));

    // 113 bytes with the right magic, so neither the length nor the format message applies and the
    // password is what gets refused.
    writeBytes(file("sealed.enc"), QByteArray("FENMOR-ENC-1\n") + QByteArray(100, '\x01'));
    EXPECT_EQ(failureOf([&] { EncryptedBackupCodec::decrypt(file("sealed.enc"), file("out.zip"), shortPassword); }),
              message);
    EXPECT_FALSE(QFile::exists(file("out.zip")));
}

}  // namespace
}  // namespace fenmor
