#pragma once
// Salted Argon2id hashing of the app-lock PIN. The record is compact JSON,
// {"version":1,"salt":<16 bytes base64>,"hash":<32 bytes base64>}; any
// implementation of RFC 9106 Argon2id with these parameters reads it.

#include <QByteArray>
#include <QFuture>
#include <QString>
#include <cstdint>
#include <optional>

namespace fenmor {

class PinHasher {
public:
    static constexpr std::uint32_t kIterations = 2;
    static constexpr std::uint32_t kMemoryKiB = 19456;
    static constexpr std::uint32_t kParallelism = 1;
    static constexpr int kHashLength = 32;
    static constexpr int kSaltLength = 16;

    // 4 to 12 ASCII digits and nothing else.
    static bool isValidPin(const QString& pin);

    // The record for `pin`, with `salt` or 16 fresh random bytes. Fails with the
    // format error "PIN must contain 4 to 12 digits" for a PIN that breaks the rule.
    static QString hash(const QString& pin, const std::optional<QByteArray>& salt = std::nullopt);

    // True when `pin` matches the record. A malformed record or PIN reads as a
    // wrong PIN; never fails. The hashes are compared in constant time.
    static bool verify(const QString& pin, const QString& record) noexcept;

    // The same on a worker thread: one Argon2id run takes 19 MiB and long
    // enough that the UI thread must not wait for it.
    static QFuture<QString> hashAsync(const QString& pin);
    static QFuture<bool> verifyAsync(const QString& pin, const QString& record);
};

}  // namespace fenmor
