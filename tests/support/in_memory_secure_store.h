#pragma once
// A secure store that keeps its values in memory, for tests, with the note
// beside it that a PIN is set (pinMarker()): together they stand for this
// computer's keyring and the application's data folder. The store can be told
// to behave as the keyrings a desktop may have:
//   locked    a collection that stays locked: a read asks the keyring to
//             unlock (unlockPrompts() counts the prompts); when the user
//             closes the prompt the keyring reports the entry as not found,
//             and writes are refused; setUnlockedAtPrompt makes the user
//             unlock it at the next prompt
//   refusing  every call refused (QtKeychain's AccessDenied)
//   absent    no keyring on the session (QtKeychain's NoBackendAvailable)
//   silent    every call taken and held without an answer
//   failing   every call fails (QtKeychain's unknown error)
//   prompting a locked collection whose unlock prompt is open: every call
//             held until the user answers it (answerHeld()), and
//             awaitsUnlock() says so
//   session lost  a keyring daemon took the place of the one the store
//             reached, and the session the store opened there is gone:
//             reading a stored entry, writing and removing fail (QtKeychain's
//             unknown error) until reconnect(); a missing entry still reads
//             as not found

#include <QHash>
#include <QPromise>
#include <functional>
#include <memory>
#include <vector>

#include "frame_services/security/pin_marker.h"
#include "frame_services/security/secure_store.h"

namespace fenmor {

class InMemoryPinMarker final : public PinMarker {
public:
    bool isSet() const override { return set_; }
    bool set() override {
        set_ = true;
        return true;
    }
    bool clear() override {
        set_ = false;
        return true;
    }

private:
    bool set_ = false;
};

class InMemorySecureStore final : public SecureStore {
public:
    QFuture<std::optional<QString>> read(const QString& key) override;
    QFuture<void> write(const QString& key, const QString& value) override;
    QFuture<void> remove(const QString& key) override;
    QFuture<bool> awaitsUnlock() override { return QtFuture::makeReadyFuture(prompting_); }
    void reconnect() override {
        ++reconnects_;
        sessionLost_ = false;
    }

    // While set, every call fails with a state error and nothing changes.
    void setFailing(bool failing) { failing_ = failing; }
    // While set, writes and removals fail and reads still answer, as a
    // keyring that lets nothing be written.
    void setWritesFailing(bool failing) { writesFailing_ = failing; }
    // While set, every call is refused (access denied) and nothing changes.
    void setRefusing(bool refusing) { refusing_ = refusing; }
    // While set, every call fails as on a session without any keyring.
    void setAbsent(bool absent) { absent_ = absent; }
    // While set, the collection is locked (see above).
    void setLocked(bool locked) { locked_ = locked; }
    // The user unlocks the collection at the next unlock prompt.
    void setUnlockedAtPrompt(bool unlocks) { unlockedAtPrompt_ = unlocks; }
    bool isLocked() const { return locked_; }
    int unlockPrompts() const { return unlockPrompts_; }

    // While set, every call is held unanswered (and changes nothing) until
    // answerHeld(); held calls that are never answered stay unanswered.
    void setSilent(bool silent) { silent_ = silent; }
    // Answers the held calls in their order, as the store would answer them now.
    void answerHeld();
    int heldCount() const { return int(held_.size()); }

    // While set, the unlock prompt is open (see above).
    void setPrompting(bool prompting) { prompting_ = prompting; }
    // The keyring is replaced by one that holds `values`, unlocked; the
    // store's session with the old one is lost (see above).
    void replaceKeyring(const QHash<QString, QString>& values) {
        values_ = values;
        locked_ = refusing_ = failing_ = absent_ = silent_ = prompting_ = false;
        sessionLost_ = true;
    }
    int reconnects() const { return reconnects_; }

    const QHash<QString, QString>& values() const { return values_; }
    void setValue(const QString& key, const QString& value) { values_.insert(key, value); }
    // Forgets `key`, as a keyring that was reset.
    void forget(const QString& key) { values_.remove(key); }

    // The note on this computer that a PIN is set, shared by every security
    // service the test makes over this store.
    const std::shared_ptr<InMemoryPinMarker>& pinMarker() const { return marker_; }

private:
    // The failure of the mode in force for a call; none when it answers.
    std::exception_ptr refusal(bool writing);

    QHash<QString, QString> values_;
    bool failing_ = false;
    bool writesFailing_ = false;
    bool refusing_ = false;
    bool absent_ = false;
    bool locked_ = false;
    bool unlockedAtPrompt_ = false;
    int unlockPrompts_ = 0;
    bool silent_ = false;
    bool prompting_ = false;
    bool sessionLost_ = false;
    int reconnects_ = 0;
    std::shared_ptr<InMemoryPinMarker> marker_ = std::make_shared<InMemoryPinMarker>();
    // Each held call answers itself when run; the promises it holds stay
    // alive, so a call is never cancelled for want of an answer.
    std::vector<std::function<void()>> held_;
};

}  // namespace fenmor
