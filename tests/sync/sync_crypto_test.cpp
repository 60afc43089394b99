/*
 * Checks the encryption that sync messages travel in and the key that pairing derives.
 * SyncCrypto::seal and open work with a 32-byte key and a context string, which is authenticated
 * but not sent, so both ends must build the same one. sealRaw produces the same layout directly
 * through OpenSSL, and referenceHkdf derives a key with Qt's HMAC, so results are compared with
 * something other than the code under test. failureOf turns an exception into its text, which lets
 * tables of bad input name the exact failure expected.
 */
#include "sync/sync_crypto.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <functional>

#include "core/errors.h"
#include "sync/sync_protocol.h"

namespace fenmor {
namespace {

// 32 bytes, the key length of AES-256; the tests of wrong lengths use 31 and 33.
const QByteArray kKey = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
const QString kContext = syncprotocol::syncRequestContext(QStringLiteral("phone-1"), QStringLiteral("hub-1"), 7);

// An independent AES-256-GCM sealer of raw bytes, laid out as the wire says
// (nonce, ciphertext, tag), so that the opener is checked against the format
// and can be handed plaintexts the sealer would never produce.
QString sealRaw(const QByteArray& plain, const QByteArray& key, const QString& context) {
    // A fixed nonce of 12 bytes makes the result repeatable. That suits a test only: under GCM a
    // nonce must not be used twice with the same key for real messages.
    const QByteArray nonce = QByteArray::fromHex("a0a1a2a3a4a5a6a7a8a9aaab");
    const QByteArray associated = context.toUtf8();
    // GCM adds no padding, so the ciphertext is exactly as long as the plaintext.
    QByteArray out(plain.size(), '\0');
    QByteArray tag(16, '\0');
    EVP_CIPHER_CTX* cipher = EVP_CIPHER_CTX_new();
    int length = 0;
    const auto* keyBytes = reinterpret_cast<const unsigned char*>(key.constData());
    const auto* nonceBytes = reinterpret_cast<const unsigned char*>(nonce.constData());
    // The checks are EXPECT because ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(EVP_EncryptInit_ex(cipher, EVP_aes_256_gcm(), nullptr, keyBytes, nonceBytes), 1);
    // A null output buffer tells OpenSSL that this is associated data: it goes into the tag but
    // not into the output. It has to be passed before the plaintext.
    EXPECT_EQ(
        EVP_EncryptUpdate(cipher, nullptr, &length, reinterpret_cast<const unsigned char*>(associated.constData()),
                          static_cast<int>(associated.size())),
        1);
    EXPECT_EQ(
        EVP_EncryptUpdate(cipher, reinterpret_cast<unsigned char*>(out.data()), &length,
                          reinterpret_cast<const unsigned char*>(plain.constData()), static_cast<int>(plain.size())),
        1);
    // GCM writes no further bytes here, but the call completes the tag, which can be fetched only
    // afterwards.
    EXPECT_EQ(EVP_EncryptFinal_ex(cipher, reinterpret_cast<unsigned char*>(out.data()) + length, &length), 1);
    EXPECT_EQ(EVP_CIPHER_CTX_ctrl(cipher, EVP_CTRL_GCM_GET_TAG, 16, tag.data()), 1);
    EVP_CIPHER_CTX_free(cipher);
    return QString::fromLatin1((nonce + out + tag).toBase64());
}

// Work that throws nothing gives an empty string, which equals none of the expected messages, so
// an input wrongly accepted fails the comparison.
std::string failureOf(const std::function<void()>& work) {
    try {
        work();
    } catch (const std::exception& error) {
        return error.what();
    }
    return {};
}

// Both ends authenticate these labels byte for byte, so a changed label would make every message
// fail to open on a peer that still has the old one. The counts include the closing colon:
// "sync-request-v1:" has 16 characters.
TEST(SyncCryptoTest, ContextLabelsHaveTheirFixedLengths) {
    EXPECT_EQ(syncprotocol::kPairRequestLabel.size(), 13u);
    EXPECT_EQ(syncprotocol::kPairResponseLabel.size(), 14u);
    EXPECT_EQ(syncprotocol::kSyncRequestLabel.size(), 16u);
    EXPECT_EQ(syncprotocol::kSyncResponseLabel.size(), 17u);
    EXPECT_EQ(syncprotocol::kAttachmentRequestLabel.size(), 22u);
    EXPECT_EQ(syncprotocol::kAttachmentResponseLabel.size(), 23u);
    EXPECT_EQ(syncprotocol::kPairKeyInfoLabel.size(), 15u);
    for (const auto label :
         {syncprotocol::kPairRequestLabel, syncprotocol::kPairResponseLabel, syncprotocol::kSyncRequestLabel,
          syncprotocol::kSyncResponseLabel, syncprotocol::kAttachmentRequestLabel,
          syncprotocol::kAttachmentResponseLabel, syncprotocol::kPairKeyInfoLabel}) {
        // The colon belongs to the label and separates it from the first id that follows.
        EXPECT_EQ(label.back(), ':') << label;
    }
    EXPECT_EQ(kContext, QStringLiteral("sync-request-v1:phone-1:hub-1:7"));
    EXPECT_EQ(syncprotocol::attachmentResponseContext(QStringLiteral("h"), QStringLiteral("d"), 12),
              QStringLiteral("attachment-response-v1:h:d:12"));
}

TEST(SyncCryptoTest, SealingTwiceGivesTwoTextsThatOpenToTheSameObject) {
    // 9007199254740993 is 2^53 + 1, which a double cannot hold; a detour through floating point
    // would turn it into ...992. The name covers text that takes several bytes per letter in
    // UTF-8.
    const Json message = {{"protocol", 1}, {"name", "محفظة"}, {"big", 9007199254740993LL}};
    const QString first = SyncCrypto::seal(message, kKey, kContext);
    const QString second = SyncCrypto::seal(message, kKey, kContext);
    // Equal texts would mean that the nonce was repeated under one key.
    EXPECT_NE(first, second);
    EXPECT_EQ(SyncCrypto::open(first, kKey, kContext), message);
    EXPECT_EQ(SyncCrypto::open(second, kKey, kContext).dump(), message.dump());
    // nonce ‖ ciphertext as long as the compact text ‖ tag, in padded base64 without line breaks.
    const QByteArray raw = QByteArray::fromBase64(first.toLatin1());
    // The length is counted in UTF-8 bytes of the dumped text, not in letters: 12 for the nonce,
    // the text itself, and 16 for the tag.
    EXPECT_EQ(raw.size(), 12 + static_cast<qsizetype>(message.dump().size()) + 16);
    EXPECT_FALSE(first.contains(QLatin1Char('\n')));
}

TEST(SyncCryptoTest, OpensWhatAnIndependentSealerWrote) {
    const QString sealed = sealRaw(R"({"b":1,"a":[true,null]})", kKey, kContext);
    // "b" stands before "a" on purpose: comparing the dumped text shows that the order of the keys
    // survives, which comparing sorted objects would not.
    EXPECT_EQ(SyncCrypto::open(sealed, kKey, kContext).dump(), R"({"b":1,"a":[true,null]})");
}

// The base64 of a sealed text is read strictly: padding only at its end, an
// unpadded text as it stands.
TEST(SyncCryptoTest, OpeningReadsTheBase64Strictly) {
    // 28 bytes of nonce and tag and 9 of text: the base64 ends in "==".
    const QString padded = sealRaw(R"({"a":123})", kKey, kContext);
    ASSERT_TRUE(padded.endsWith(QStringLiteral("==")));
    // 37 bytes make 52 characters of base64 with two of padding, so this leaves 50 that still
    // carry the whole message.
    const QString unpadded = padded.chopped(2);
    EXPECT_EQ(SyncCrypto::open(unpadded, kKey, kContext).dump(), R"({"a":123})");
    EXPECT_EQ(SyncCrypto::open(padded, kKey, kContext).dump(), R"({"a":123})");

    const std::string auth = "FormatException: Sync authentication failed";
    // Qt's default base64 decoding skips characters it does not know, so the text with a line
    // break would decode to the very same bytes and open. The refusals show that the opener does
    // not read it that way. Each is reported as failed authentication, like a wrong key.
    const struct {
        const char* what;
        QString sealed;
    } refused[] = {
        {"padding inside", QString(padded).replace(8, 1, QLatin1Char('='))},
        {"three padding characters", padded.chopped(3) + QStringLiteral("===")},
        {"padding before a letter", padded.chopped(1) + QStringLiteral("A")},
        {"padding on a length that is no multiple of four", padded.mid(1)},
        {"one character of another alphabet", QString(padded).replace(8, 1, QLatin1Char('-'))},
        {"a line break", padded.left(8) + QLatin1Char('\n') + padded.mid(8)},
    };
    for (const auto& c : refused) {
        EXPECT_EQ(failureOf([&] { SyncCrypto::open(c.sealed, kKey, kContext); }), auth) << c.what;
    }
}

TEST(SyncCryptoTest, FailuresOfOpening) {
    const QString good = SyncCrypto::seal(Json{{"a", 1}}, kKey, kContext);
    const std::string auth = "FormatException: Sync authentication failed";
    const std::string invalid = "FormatException: Invalid encrypted sync message";
    QByteArray otherKey = kKey;
    // Writing to the copy detaches it, so kKey keeps its value for the other cases.
    otherKey[0] = 'x';
    struct Case {
        const char* what;
        QString sealed;
        QByteArray key;
        QString context;
        std::string failure;
    };
    // A key of the wrong length or a text that is too long gives the "invalid" message; whatever
    // is wrong from decoding onwards gives "auth". That includes texts that decrypt correctly but
    // hold no JSON object. The 27 bytes are one short of a nonce and a tag (12 + 16), while the
    // empty plaintext has exactly those 28 and fails later, as JSON. The size limit counts base64
    // characters: 8388608 passes it and 8388609 does not.
    const std::vector<Case> cases = {
        {"another counter", good, kKey, syncprotocol::syncRequestContext("phone-1", "hub-1", 8), auth},
        {"swapped ids", good, kKey, syncprotocol::syncRequestContext("hub-1", "phone-1", 7), auth},
        {"another kind", good, kKey, syncprotocol::attachmentRequestContext("phone-1", "hub-1", 7), auth},
        {"one character of the context", good, kKey, QString(kContext).replace(0, 1, QLatin1Char('S')), auth},
        {"another key", good, otherKey, kContext, auth},
        {"a short key", good, kKey.left(31), kContext, invalid},
        {"a long key", good, kKey + 'x', kContext, invalid},
        {"bad base64", QStringLiteral("####"), kKey, kContext, auth},
        {"non-Latin text", QStringLiteral("ضضضض"), kKey, kContext, auth},
        {"27 bytes", QString::fromLatin1(QByteArray(27, 'z').toBase64()), kKey, kContext, auth},
        {"a JSON list", sealRaw("[1,2]", kKey, kContext), kKey, kContext, auth},
        {"not JSON", sealRaw("{\"a\":", kKey, kContext), kKey, kContext, auth},
        {"not UTF-8", sealRaw("{\"a\":\"\xff\"}", kKey, kContext), kKey, kContext, auth},
        {"empty plaintext", sealRaw("", kKey, kContext), kKey, kContext, auth},
        {"above the size limit", QString(8388609, QLatin1Char('A')), kKey, kContext, invalid},
        // At the limit the text is decoded, so it fails authentication, not the length test.
        {"at the size limit", QString(8388608, QLatin1Char('A')), kKey, kContext, auth},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(failureOf([&] { SyncCrypto::open(c.sealed, c.key, c.context); }), c.failure) << c.what;
    }
}

TEST(SyncCryptoTest, SealingRefusesAKeyOfTheWrongLength) {
    // No key at all, and one byte to either side of the required 32. The message differs from the
    // one open() gives for the same mistake.
    for (const int length : {0, 31, 33}) {
        EXPECT_EQ(failureOf([&] { SyncCrypto::seal(Json::object(), QByteArray(length, 'k'), kContext); }),
                  "FormatException: Invalid sync key");
    }
}

// RFC 7748, section 6.1.
const QByteArray kAlicePrivate =
    QByteArray::fromHex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
const QByteArray kAlicePublic = QByteArray::fromHex("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
const QByteArray kBobPrivate = QByteArray::fromHex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
const QByteArray kBobPublic = QByteArray::fromHex("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
// The secret that both sides reach, Alice's private key with Bob's public one or the other way
// round.
const QByteArray kShared = QByteArray::fromHex("4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");

// HKDF-SHA-256 written out from RFC 5869 for one block of output.
QByteArray referenceHkdf(const QByteArray& material, const QByteArray& salt, const QByteArray& info) {
    // Qt takes the message first and the key second. In the extract step the salt is the HMAC key
    // and the secret is the message, so swapping the two would give another result.
    const QByteArray prk = QMessageAuthenticationCode::hash(material, salt, QCryptographicHash::Sha256);
    // One SHA-256 block is 32 bytes, as long as the key wanted, so the expand step needs just its
    // first round, marked by the byte 1 after the info.
    return QMessageAuthenticationCode::hash(info + char(1), prk, QCryptographicHash::Sha256);
}

TEST(SyncCryptoTest, PairKeyIsHkdfOfTheX25519SecretSaltedWithThePairingSecret) {
    const QString session = QStringLiteral("0b5e7c1e-2f4a-4c8e-9d6b-1a2b3c4d5e6f");
    const QString code = QStringLiteral("ABCDEFGH2345");
    // The code typed or scanned for pairing is the salt and the session goes into the info, so a
    // change in either gives another key.
    const QByteArray expected = referenceHkdf(kShared, code.toUtf8(), "fenmor-pair-v1:" + session.toUtf8());
    const X25519KeyPair alice(kAlicePrivate, kAlicePublic);
    const X25519KeyPair bob(kBobPrivate, kBobPublic);
    EXPECT_EQ(SyncCrypto::pairKey(code, alice, kBobPublic, session).toHex(), expected.toHex());
    EXPECT_EQ(SyncCrypto::pairKey(code, bob, kAlicePublic, session).toHex(), expected.toHex());
    // The codes differ in their last character alone, 5 against 6. Two sides with different codes
    // end up with different keys even though their X25519 secret is the same.
    EXPECT_NE(SyncCrypto::pairKey(QStringLiteral("ABCDEFGH2346"), alice, kBobPublic, session), expected);
}

TEST(SyncCryptoTest, FreshKeyPairsAgreeWithEachOther) {
    const X25519KeyPair hub = SyncCrypto::ephemeralKeyPair();
    const X25519KeyPair phone = SyncCrypto::ephemeralKeyPair();
    EXPECT_EQ(hub.publicKey().size(), 32);
    // Two pairs made in a row must differ, or the agreement below would hold trivially.
    EXPECT_NE(hub.publicKey(), phone.publicKey());
    const QString token = QStringLiteral("tok=");
    // Each side combines its own private key with the other's public one; token and session have
    // to be the same on both.
    EXPECT_EQ(SyncCrypto::pairKey(token, hub, phone.publicKey(), "s"),
              SyncCrypto::pairKey(token, phone, hub.publicKey(), "s"));
}

TEST(SyncCryptoTest, PairKeyRefusesBadInput) {
    const X25519KeyPair alice(kAlicePrivate, kAlicePublic);
    const std::string invalid = "FormatException: Invalid pairing key";
    // Without a code the salt would be empty and the key would depend on the exchanged public keys
    // and the session alone, so an empty code is refused.
    EXPECT_EQ(failureOf([&] { SyncCrypto::pairKey(QString(), alice, kBobPublic, "s"); }), invalid);
    // A public key is exactly 32 bytes: 33 and 31 are both refused rather than cut or filled up.
    EXPECT_EQ(failureOf([&] { SyncCrypto::pairKey("code", alice, kBobPublic + 'x', "s"); }), invalid);
    EXPECT_EQ(failureOf([&] { SyncCrypto::pairKey("code", alice, kBobPublic.left(31), "s"); }), invalid);
    // A point of small order gives an all-zero shared secret, which must never become a key.
    EXPECT_EQ(failureOf([&] { SyncCrypto::pairKey("code", alice, QByteArray(32, '\0'), "s"); }), invalid);
}

}  // namespace
}  // namespace fenmor
