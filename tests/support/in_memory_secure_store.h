#pragma once
// A secure store that keeps its values in memory, for tests. It can be told to
// fail, like a keyring that does not answer.

#include <QHash>

#include "frame_services/security/secure_store.h"

namespace fenmor {

class InMemorySecureStore final : public SecureStore {
public:
    QFuture<std::optional<QString>> read(const QString& key) override;
    QFuture<void> write(const QString& key, const QString& value) override;
    QFuture<void> remove(const QString& key) override;

    // While set, every call fails with a state error and nothing changes.
    void setFailing(bool failing) { failing_ = failing; }
    // While set, writes and removals fail and reads still answer, as on a
    // computer without a keyring, whose store reads as empty.
    void setWritesFailing(bool failing) { writesFailing_ = failing; }

    const QHash<QString, QString>& values() const { return values_; }
    void setValue(const QString& key, const QString& value) { values_.insert(key, value); }

private:
    QHash<QString, QString> values_;
    bool failing_ = false;
    bool writesFailing_ = false;
};

}  // namespace fenmor
