#pragma once
// The secure store of the desktop: QtKeychain over the Secret Service or
// KWallet (the credential store on Windows). Its plain-file fallback stays
// off, so when no keyring answers every call fails and nothing is written.
// A read answers none only when the keyring says the entry is not found; a
// session without any keyring fails every call with SecureStoreAbsent.

#include "frame_services/security/secure_store.h"

namespace fenmor {

class KeychainSecureStore final : public SecureStore {
public:
    static constexpr const char* kDefaultService = "Fenmor";

    explicit KeychainSecureStore(QString service = QString::fromLatin1(kDefaultService));

    QFuture<std::optional<QString>> read(const QString& key) override;
    QFuture<void> write(const QString& key, const QString& value) override;
    QFuture<void> remove(const QString& key) override;
    QFuture<bool> awaitsUnlock() override;
    void reconnect() override;

private:
    QString service_;
};

}  // namespace fenmor
