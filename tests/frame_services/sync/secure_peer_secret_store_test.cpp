/*
 * Checks how a peer secret passes between its caller and a key-value store: 32 raw bytes outside,
 * Base64 text inside, under one key per device id. Each test lays a SecurePeerSecretStore over an
 * in-memory store given by pointer, so the store is declared first and outlives it. The calls
 * return futures; await takes out a result, and failureOf gives a failure as text to compare.
 */
#include "frame_services/sync/secure_peer_secret_store.h"

#include <gtest/gtest.h>

#include "services/await_future.h"
#include "support/in_memory_secure_store.h"

namespace fenmor {
namespace {

using testing::await;
using testing::failureOf;

const QByteArray kSecret = QByteArray::fromHex("ffeeddccbbaa99887766554433221100ffeeddccbbaa99887766554433221100");

TEST(SecurePeerSecretStoreTest, WritesBase64UnderTheDeviceKeyAndReadsItBack) {
    InMemorySecureStore store;
    SecurePeerSecretStore secrets(&store);
    EXPECT_FALSE(await(secrets.read(QStringLiteral("phone-1"))).has_value());
    await(secrets.write(QStringLiteral("phone-1"), kSecret));
    const QString stored = store.values().value(QStringLiteral("fenmor_sync_peer_phone-1"));
    EXPECT_EQ(stored, QString::fromLatin1(kSecret.toBase64()));
    // Base64 turns each started group of 3 bytes into 4 characters: 32 bytes make 11 groups, so 44
    // characters with padding.
    EXPECT_EQ(stored.size(), 44);
    EXPECT_EQ(store.values().size(), 1);
    EXPECT_EQ(await(secrets.read(QStringLiteral("phone-1"))), kSecret);

    QByteArray next = kSecret;
    next[0] = 1;
    await(secrets.write(QStringLiteral("phone-1"), next));
    EXPECT_EQ(await(secrets.read(QStringLiteral("phone-1"))), next);

    await(secrets.remove(QStringLiteral("phone-1")));
    // Removing a secret that is already gone succeeds too.
    await(secrets.remove(QStringLiteral("phone-1")));
    EXPECT_TRUE(store.values().isEmpty());
}

TEST(SecurePeerSecretStoreTest, RefusesASecretOfTheWrongLengthAndStoresNothing) {
    InMemorySecureStore store;
    SecurePeerSecretStore secrets(&store);
    for (const int length : {0, 31, 33}) {
        EXPECT_EQ(failureOf(secrets.write(QStringLiteral("phone-1"), QByteArray(length, 's'))),
                  "FormatException: Invalid sync key");
    }
    EXPECT_TRUE(store.values().isEmpty());
}

// The length is checked on writing, not on reading: 4 stored characters come back as 3 bytes, so a
// reader cannot count on 32.
TEST(SecurePeerSecretStoreTest, AStoredValueOfTheWrongLengthIsReadAsItIs) {
    InMemorySecureStore store;
    store.setValue(QStringLiteral("fenmor_sync_peer_phone-1"), QStringLiteral("AAEC"));
    SecurePeerSecretStore secrets(&store);
    EXPECT_EQ(await(secrets.read(QStringLiteral("phone-1"))), QByteArray::fromHex("000102"));
}

TEST(SecurePeerSecretStoreTest, AnUnreachableStoreFailsEveryCall) {
    InMemorySecureStore store;
    store.setFailing(true);
    SecurePeerSecretStore secrets(&store);
    EXPECT_NE(failureOf(secrets.read(QStringLiteral("phone-1"))), "");
    EXPECT_NE(failureOf(secrets.write(QStringLiteral("phone-1"), kSecret)), "");
    EXPECT_NE(failureOf(secrets.remove(QStringLiteral("phone-1"))), "");
}

}  // namespace
}  // namespace fenmor
