/*
 * Checks PinHasher, which turns a PIN into a JSON record of version, salt and hash, and later
 * verifies a PIN against such a record. The digest is compared with one computed directly by
 * libargon2, so a change of cost, length or encoding shows up as a mismatch. With a fixed salt the
 * whole record is predictable; without one, only verification can confirm it. An invalid PIN makes
 * hashing throw, while verification answers false for an invalid PIN or a malformed record.
 */
#include "frame_services/security/pin_hasher.h"

#include <argon2.h>
#include <gtest/gtest.h>

#include "core/errors.h"
#include "services/await_future.h"

namespace fenmor {
namespace {

const QByteArray kSalt = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");

// The expected digest straight from libargon2 with the documented parameters.
QByteArray referenceDigest(const QByteArray& pin, const QByteArray& salt) {
    // Sized before the call because libargon2 writes the raw digest straight into this buffer and
    // takes its length from it.
    QByteArray digest(32, '\0');
    // Two passes over 19456 KiB (19 MiB) with one lane. Changing any of these gives another
    // digest, so records already stored under version 1 would no longer match.
    const int status = argon2id_hash_raw(2, 19456, 1, pin.constData(), static_cast<std::size_t>(pin.size()),
                                         salt.constData(), static_cast<std::size_t>(salt.size()), digest.data(),
                                         static_cast<std::size_t>(digest.size()));
    EXPECT_EQ(status, ARGON2_OK);
    return digest;
}

TEST(PinHasherTest, RecordOfAFixedSaltMatchesLibargon2ByteForByte) {
    const QString record = PinHasher::hash(QStringLiteral("2580"), kSalt);
    const QString expected =
        QStringLiteral(R"({"version":1,"salt":"%1","hash":"%2"})")
            .arg(QString::fromLatin1(kSalt.toBase64()), QString::fromLatin1(referenceDigest("2580", kSalt).toBase64()));
    EXPECT_EQ(record, expected);
    // A literal prefix, so the field order and the padded Base64 of the salt are also pinned
    // without relying on toBase64.
    EXPECT_TRUE(record.startsWith(QStringLiteral(R"({"version":1,"salt":"AAECAwQFBgcICQoLDA0ODw==","hash":")")));
}

TEST(PinHasherTest, FreshSaltsGiveDifferentRecordsThatBothVerify) {
    const QString first = PinHasher::hash(QStringLiteral("123456"));
    const QString second = PinHasher::hash(QStringLiteral("123456"));
    EXPECT_NE(first, second);
    EXPECT_TRUE(PinHasher::verify(QStringLiteral("123456"), first));
    EXPECT_TRUE(PinHasher::verify(QStringLiteral("123456"), second));
    // One wrong last digit, then a bare prefix of the PIN: neither may pass.
    EXPECT_FALSE(PinHasher::verify(QStringLiteral("123457"), first));
    EXPECT_FALSE(PinHasher::verify(QStringLiteral("12345"), first));
}

TEST(PinHasherTest, PinRuleIsAFullMatchOfFourToTwelveAsciiDigits) {
    struct Case {
        QString pin;
        bool valid;
    };
    // Lengths 3 and 13 sit just outside the limits of 4 and 12. The trailing newline catches a
    // pattern ending in $, which can match before it, and the non-ASCII digits catch a
    // Unicode-aware digit test.
    const Case cases[] = {
        {QStringLiteral("1234"), true},
        {QStringLiteral("123456789012"), true},
        {QStringLiteral("123"), false},
        {QStringLiteral("1234567890123"), false},
        {QStringLiteral("12a4"), false},
        {QStringLiteral(" 1234"), false},
        {QStringLiteral("1234\n"), false},
        {QStringLiteral("\u0661\u0662\u0663\u0664"), false},  // Arabic-Indic digits
        {QStringLiteral("\uff11\uff12\uff13\uff14"), false},  // full-width digits
        {QString(), false},
    };
    const QString record = PinHasher::hash(QStringLiteral("1234"), kSalt);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pin.toStdString());
        EXPECT_EQ(PinHasher::isValidPin(c.pin), c.valid);
        if (c.valid) {
            EXPECT_NO_THROW(PinHasher::hash(c.pin, kSalt));
            continue;
        }
        try {
            PinHasher::hash(c.pin, kSalt);
            ADD_FAILURE() << "PIN accepted";
        } catch (const FormatError& error) {
            EXPECT_STREQ(error.what(), "FormatException: PIN must contain 4 to 12 digits");
        }
        // The record belongs to "1234", so a verify that trimmed its input would wrongly accept "
        // 1234" and "1234\n".
        EXPECT_FALSE(PinHasher::verify(c.pin, record));
    }
}

TEST(PinHasherTest, MalformedRecordsReadAsAWrongPin) {
    const QString salt = QString::fromLatin1(kSalt.toBase64());
    const QString hash = QString::fromLatin1(referenceDigest("1234", kSalt).toBase64());
    const QString good = QStringLiteral(R"({"version":1,"salt":"%1","hash":"%2"})").arg(salt, hash);
    // Proves the template itself verifies; otherwise the cases below could be refused for some
    // reason other than their own defect.
    ASSERT_TRUE(PinHasher::verify(QStringLiteral("1234"), good));

    // Each case breaks one thing. For example, a 32-byte digest takes 44 Base64 characters, so the
    // first 40 decode cleanly but give only 30 bytes.
    const QString cases[] = {
        QStringLiteral(R"({"version":2,"salt":"%1","hash":"%2"})").arg(salt, hash),
        QStringLiteral(R"({"version":"1","salt":"%1","hash":"%2"})").arg(salt, hash),
        QStringLiteral(R"({"salt":"%1","hash":"%2"})").arg(salt, hash),
        QStringLiteral(R"({"version":1,"hash":"%1"})").arg(hash),
        QStringLiteral(R"({"version":1,"salt":"%1","hash":5})").arg(salt),
        QStringLiteral(R"({"version":1,"salt":"%1","hash":"%2"})").arg(salt, hash.left(20) + QStringLiteral("!!")),
        QStringLiteral(R"({"version":1,"salt":"%1","hash":"%2"})").arg(salt, hash.left(40)),
        QStringLiteral(R"({"version":1,"salt":"","hash":"%1"})").arg(hash),
        QStringLiteral(R"([1,"%1","%2"])").arg(salt, hash),
        QStringLiteral("not json"),
        QString(),
    };
    for (const QString& record : cases) {
        // The answer must be false rather than an exception, which would fail the test.
        EXPECT_FALSE(PinHasher::verify(QStringLiteral("1234"), record)) << record.toStdString();
    }
}

TEST(PinHasherTest, AsyncFormsRunOffTheCallerAndAgree) {
    const QString record = testing::await(PinHasher::hashAsync(QStringLiteral("9876")));
    EXPECT_TRUE(testing::await(PinHasher::verifyAsync(QStringLiteral("9876"), record)));
    EXPECT_FALSE(testing::await(PinHasher::verifyAsync(QStringLiteral("9875"), record)));
    // The refusal has to arrive through the future: a throw from hashAsync itself would escape
    // before failureOf received anything.
    EXPECT_EQ(testing::failureOf(PinHasher::hashAsync(QStringLiteral("98"))),
              "FormatException: PIN must contain 4 to 12 digits");
}

}  // namespace
}  // namespace fenmor
