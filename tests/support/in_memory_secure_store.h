#pragma once
// A secure store that keeps its values in memory, for tests. It can be told to
// fail, like a keyring that refuses, or to hold every call without an answer,
// like a keyring that the session bus starts but that never comes up.

#include <QHash>
#include <QPromise>
#include <functional>
#include <memory>
#include <vector>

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

    // While set, every call is held unanswered (and changes nothing) until
    // answerHeld(); held calls that are never answered stay unanswered.
    void setSilent(bool silent) { silent_ = silent; }
    // Answers the held calls in their order, as the store would answer them now.
    void answerHeld();
    int heldCount() const { return int(held_.size()); }

    const QHash<QString, QString>& values() const { return values_; }
    void setValue(const QString& key, const QString& value) { values_.insert(key, value); }

private:
    QHash<QString, QString> values_;
    bool failing_ = false;
    bool writesFailing_ = false;
    bool silent_ = false;
    // Each held call answers itself when run; the promises it holds stay
    // alive, so a call is never cancelled for want of an answer.
    std::vector<std::function<void()>> held_;
};

}  // namespace fenmor
