/*
 * Tests the two widgets that stand between the start of the application and its main content: the
 * PIN lock and the first-run welcome. The lock tests share one in-memory key store with the gate,
 * make it refuse, lock or fall silent, and then look at the gate's phase and at how many children
 * its builder has made. The auto-lock tests extend that fixture with timers and a clock they move
 * by hand. The welcome tests run over a ledger in a folder and read back its settings, the event
 * log and the tour's request count. Much of the work ends later than the call that starts it, so a
 * test waits for a condition or settles before it looks; where ManualTime is used, it exists
 * before the gate.
 */
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include "database/sql.h"
#include "frame_services/diagnostics/crash_reporter.h"
#include "frame_services/diagnostics/diagnostic_event_log.h"
#include "frame_services/security/pin_hasher.h"
#include "frame_services/security/timed_secure_store.h"
#include "frame_services/security/user_verification.h"
#include "services/await_future.h"
#include "support/held_write_lock.h"
#include "support/manual_time.h"
#include "support/painted_ink.h"
#include "support/refused_setting_writes.h"
#include "support/shown_text.h"
#include "support/typing.h"
#include "ui/app_fixture.h"
#include "ui/kit/navigator.h"
#include "ui/kit/overlay_host.h"
#include "ui/kit/top_banner.h"
#include "ui/lock/app_lock_gate.h"
#include "ui/onboarding/onboarding_gate.h"
#include "ui/tour/tutorial_controller.h"

namespace fenmor {
namespace {

using testing::settle;

// ---- the lock gate ----------------------------------------------------------

class AppLockGateTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = std::make_unique<QWidget>();
        // The layout installs itself on the window it is given. makeGate() fetches it again
        // through root_->layout(), which would be null without this line.
        new QVBoxLayout(root_.get());
        host_ = new ui::OverlayHost(root_.get());
        root_->resize(600, 400);
    }

    // Writes the hash straight into the store, past SecurityService::setPin(), so nothing notes on
    // the side that a PIN is set. The timeout test relies on that: its page cannot say whether
    // there is a PIN. Tests that expect the "PIN set" texts go through
    // securityOver(store_).setPin() instead.
    void setStoredPin(const QString& pin) {
        store_->setValue(secure_store_keys::pinHash, testing::await(PinHasher::hashAsync(pin)));
    }

    // Builds the gate over whatever store_ is at that moment, so a test replaces the store or
    // makes it fail before calling this. The gate is a child of root_, which deletes it; a test
    // that loops over one window deletes it itself, so that the next gate stands alone.
    AppLockGate* makeGate() {
        auto* gate = new AppLockGate(
            testing::securityOver(store_),
            [this](QWidget* parent) {
                // Counting the calls lets a test tell content that was never made from content
                // that was made and then hidden or removed.
                ++childrenBuilt_;
                return new QWidget(parent);
            },
            root_.get());
        root_->layout()->addWidget(gate);
        // Qt reports a widget as visible only when its ancestors are shown too, so the isVisible()
        // checks need the window on show.
        root_->show();
        return gate;
    }

    // Returns false when the phase is not reached, so callers assert on it rather than go on with
    // a gate in another phase. It is of use only when the phase has to change: if the gate is
    // already in the wanted phase, it returns at once and proves nothing.
    static bool waitFor(AppLockGate* gate, AppLockGate::Phase phase) {
        // Reading the store and hashing a PIN run on workers.
        return testing::waitUntil([&] { return gate->phase() == phase; });
    }

    // Replaces the whole content of the field, then presses Unlock. The click only starts the
    // check; the caller still has to wait, for a new phase after a right PIN or for isChecking()
    // to end otherwise.
    void typePin(AppLockGate* gate, const QString& pin) {
        gate->pinField()->setText(pin);
        QTest::mouseClick(gate->unlockButton(), Qt::LeftButton);
    }

    // Declared first, so it is destroyed last among this fixture's members, after the window and
    // its widgets are gone.
    testing::ProcessLookGuard guard_;
    // Shared between the gate and any further service a test makes over it, so what one of them
    // writes reaches the other.
    std::shared_ptr<InMemorySecureStore> store_ = std::make_shared<InMemorySecureStore>();
    std::unique_ptr<QWidget> root_;
    // Belongs to the window in root_. A test that replaces root_ has to make a new host as well,
    // or this pointer is left dangling.
    ui::OverlayHost* host_ = nullptr;
    int childrenBuilt_ = 0;
};

// An empty store means that no PIN is set, so the gate goes from loading to unlocked without
// showing the lock. The answer still comes later than the constructor, hence the wait.
TEST_F(AppLockGateTest, WithoutAPinTheChildShowsAtOnce) {
    AppLockGate* gate = makeGate();
    ASSERT_TRUE(waitFor(gate, AppLockGate::Phase::unlocked));
    EXPECT_NE(gate->child(), nullptr);
    EXPECT_EQ(childrenBuilt_, 1);
}

TEST_F(AppLockGateTest, APinLocksUntilTheRightOneIsTyped) {
    setStoredPin(QStringLiteral("482916"));
    AppLockGate* gate = makeGate();
    ASSERT_TRUE(waitFor(gate, AppLockGate::Phase::locked));
    EXPECT_EQ(gate->child(), nullptr);
    EXPECT_EQ(childrenBuilt_, 0) << "nothing behind the lock is built while locked";
    auto* label = gate->findChild<QLabel*>(QStringLiteral("lock-pin-label"));
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), QStringLiteral("PIN")) << "a label that stays while typing";
    EXPECT_EQ(label->buddy(), gate->pinField());

    // An empty field, text without digits, and a PIN that differs from the right one in its last
    // digit only: each is answered as a wrong PIN.
    for (const QString& wrong : {QStringLiteral(""), QStringLiteral("abcd"), QStringLiteral("482915")}) {
        typePin(gate, wrong);
        // The phase is locked both before and after a wrong PIN, so waiting for it would return
        // before the answer. The end of the check is what tells that the answer is in.
        ASSERT_TRUE(testing::waitUntil([&] { return !gate->isChecking(); })) << wrong.toStdString();
        EXPECT_TRUE(gate->wrongPin()) << wrong.toStdString();
        EXPECT_EQ(gate->phase(), AppLockGate::Phase::locked);
        EXPECT_TRUE(gate->pinField()->text().isEmpty()) << "a retry is not appended to the wrong digits";
        EXPECT_EQ(root_->focusWidget(), gate->pinField()) << "the field keeps the focus";
    }

    // Retyped at once, on an Arabic keyboard: the same PIN.
    testing::typeText(gate->pinField(), QStringLiteral("٤٨٢٩١٦"));
    // Return submits as the button does. The stored hash was made from Latin digits, so this
    // unlocks only if the Arabic-Indic digits are brought to the same form before they are
    // checked.
    QTest::keyClick(gate->pinField(), Qt::Key_Return);
    ASSERT_TRUE(waitFor(gate, AppLockGate::Phase::unlocked));
    EXPECT_NE(gate->child(), nullptr);
    EXPECT_TRUE(gate->pinField()->text().isEmpty());
    EXPECT_FALSE(gate->wrongPin());
}

TEST_F(AppLockGateTest, SettingAPinElsewhereLocksAtOnceClosesEverythingAndUnlockBuildsAnew) {
    AppLockGate* gate = makeGate();
    ASSERT_TRUE(waitFor(gate, AppLockGate::Phase::unlocked));
    // A QPointer turns null when its widget is deleted, so the test can ask later whether the
    // child is gone without touching freed memory.
    QPointer<QWidget> firstChild = gate->child();
    // Stands for any page open above the main content at the moment of locking; the gate has to
    // close it, since the navigator is not part of the gate's own child.
    host_->navigator().pushPage<int>(new QWidget, {});
    ASSERT_EQ(host_->navigator().depth(), 1);

    // The settings page has its own service over the same store.
    testing::await(testing::securityOver(store_).setPin(QStringLiteral("1357")));
    ASSERT_TRUE(waitFor(gate, AppLockGate::Phase::locked));
    EXPECT_EQ(host_->navigator().depth(), 0) << "no page stays above the lock";
    // A widget given to deleteLater() goes only when its deferred delete event is handled. Sending
    // those events now makes the check below independent of when the event loop would get to them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(firstChild.isNull()) << "the main frame is removed while locked";

    typePin(gate, QStringLiteral("1357"));
    ASSERT_TRUE(waitFor(gate, AppLockGate::Phase::unlocked));
    // One child from before the PIN was set and one from after the unlock: the first is not kept
    // and shown again.
    EXPECT_EQ(childrenBuilt_, 2);

    // Removing the PIN reloads and opens.
    testing::await(testing::securityOver(store_).disable());
    // The gate is unlocked already, so waiting for that phase would return at once. Settling gives
    // the reload time to run and, if it were wrong, to lock.
    settle();
    EXPECT_EQ(gate->phase(), AppLockGate::Phase::unlocked);
}

// A keyring that refuses: the gate shows what did not answer and stays shut,
// whatever may be stored; Try again reads once more.
TEST_F(AppLockGateTest, AnUnreadableStoreShowsTheKeyringPageAndNeverTheApplication) {
    CrashReporter::uninstall();
    store_->setFailing(true);
    AppLockGate* gate = makeGate();
    // The in-memory store answers at once: what it posted has run after settle().
    settle();
    // The store holds no PIN here, yet a failed read must not be taken for "no PIN set": the gate
    // cannot tell the two apart and has to stay shut.
    EXPECT_EQ(gate->phase(), AppLockGate::Phase::storeUnavailable);
    EXPECT_EQ(gate->child(), nullptr);
    EXPECT_EQ(childrenBuilt_, 0);
    EXPECT_EQ(gate->storeTitle()->text(), QStringLiteral("The system keyring cannot be used"));
    EXPECT_TRUE(gate->storeMessage()->text().contains(QStringLiteral("Start or unlock the keyring")));
    EXPECT_TRUE(gate->retryButton()->isVisible());

    QTest::mouseClick(gate->retryButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(gate->phase(), AppLockGate::Phase::storeUnavailable) << "a store that still refuses";

    store_->setFailing(false);
    QTest::mouseClick(gate->retryButton(), Qt::LeftButton);
    // Now the read succeeds and finds no PIN, so the gate opens without the lock screen. The count
    // of one shows that the two failed reads built nothing.
    ASSERT_TRUE(waitFor(gate, AppLockGate::Phase::unlocked));
    EXPECT_EQ(childrenBuilt_, 1);
}

// A keyring that takes the call and never answers (the session bus starts it
// and it never comes up): the start gives up after the limit and shows the
// page with its retry; a retry that is answered opens, locked when a PIN is
// set. The first call's late answer changes nothing.
TEST_F(AppLockGateTest, AStoreThatNeverAnswersTimesOutToTheKeyringPageAndARetryProceeds) {
    using namespace std::chrono_literals;
    // While the store is silent both passes look the same, because the gate cannot know whether a
    // PIN is set. They part only once a retry is answered: locked with a PIN, open without.
    for (const bool pinSet : {false, true}) {
        SCOPED_TRACE(pinSet);
        testing::ManualTime time;
        // A new store for each pass, so neither the PIN nor calls still held from the pass before
        // carry over.
        store_ = std::make_shared<InMemorySecureStore>();
        // The PIN goes in before the store falls silent; from then on the store holds calls
        // instead of answering them.
        if (pinSet) setStoredPin(QStringLiteral("482916"));
        store_->setSilent(true);
        AppLockGate* gate = makeGate();
        settle();
        EXPECT_EQ(store_->heldCount(), 1);
        // The limit is tested on both sides: one millisecond short of it the gate still loads, and
        // at exactly the limit it gives up.
        time.advance(TimedSecureStore::kAnswerLimit - 1ms);
        EXPECT_EQ(gate->phase(), AppLockGate::Phase::loading);
        time.advance(1ms);
        ASSERT_EQ(gate->phase(), AppLockGate::Phase::storeUnavailable);
        EXPECT_EQ(gate->child(), nullptr) << "never open because the store did not answer";
        EXPECT_EQ(gate->storeTitle()->text(), QStringLiteral("The system keyring does not answer"));
        // Nothing on this computer notes a PIN (one set by an older build):
        // the page cannot say whether one is set.
        EXPECT_EQ(gate->storeMessage()->text(), AppLocalizations::active().lockStoreNoAnswerBody());
        EXPECT_TRUE(gate->storeMessage()->text().contains(QStringLiteral("no answer within a few seconds")));
        EXPECT_EQ(gate->retryButton()->text(), QStringLiteral("Try again"));

        // Asked again while it still does not answer: the same page, after the limit again.
        QTest::mouseClick(gate->retryButton(), Qt::LeftButton);
        EXPECT_EQ(gate->phase(), AppLockGate::Phase::loading);
        time.advance(TimedSecureStore::kAnswerLimit);
        EXPECT_EQ(gate->phase(), AppLockGate::Phase::storeUnavailable);

        store_->setSilent(false);
        // The page has to work from the keyboard as well: Space presses the button that has just
        // been clicked with the mouse.
        QTest::keyClick(gate->retryButton(), Qt::Key_Space);
        ASSERT_TRUE(waitFor(gate, pinSet ? AppLockGate::Phase::locked : AppLockGate::Phase::unlocked));
        EXPECT_EQ(childrenBuilt_, pinSet ? 0 : 1);

        // Releases the calls held since the reads that timed out. The gate has by now been decided
        // by a newer read, and an old answer must not lock it again or open it.
        store_->answerHeld();
        settle();
        EXPECT_EQ(gate->phase(), pinSet ? AppLockGate::Phase::locked : AppLockGate::Phase::unlocked);
        // The gate is deleted while this pass's ManualTime still exists. Left to root_, it would
        // outlive the time that drives its timers and share the window with the next gate.
        delete gate;
        childrenBuilt_ = 0;
    }
}

// With a PIN set, every keyring that cannot give it keeps the gate shut: a
// locked one (its unlock prompt closed), one that refuses, none on the
// session, one that does not answer, one that asks for its password, and one
// that was reset. The keyring
// page says what happened and what to do, in the language shown, with what
// is left when the keyring is gone for good and Try again; nothing behind the
// lock (the ledger's pages) is built.
TEST_F(AppLockGateTest, WithAPinSetAKeyringThatCannotGiveItShowsItsPageAndNoLedger) {
    using Text = QString (AppLocalizations::*)() const;
    // One way to break the store, with the problem and the texts the gate must then show. The
    // texts are pointers to member functions rather than strings because the table is built once,
    // before the loop picks a language; they are called on that language's object at the check.
    struct Case {
        const char* name;
        std::function<void(InMemorySecureStore&)> put;
        SecureStoreProblem problem;
        Text title;
        Text message;
    };
    // "locked" and "reset" lead to the same problem: in both the PIN is noted as set while the
    // store does not give it. A new kind of failure gets a row here and is then run in both
    // languages.
    const std::vector<Case> cases = {
        {"locked", [](InMemorySecureStore& s) { s.setLocked(true); }, SecureStoreProblem::pinMissing,
         &AppLocalizations::lockStorePinMissingTitle, &AppLocalizations::lockStorePinMissingBody},
        // With the PIN noted, the page says that one is set rather than that
        // Fenmor cannot tell.
        {"refused", [](InMemorySecureStore& s) { s.setRefusing(true); }, SecureStoreProblem::refused,
         &AppLocalizations::lockStoreRefusedTitle, &AppLocalizations::lockStoreRefusedPinSetBody},
        {"absent", [](InMemorySecureStore& s) { s.setAbsent(true); }, SecureStoreProblem::absent,
         &AppLocalizations::lockStoreAbsentTitle, &AppLocalizations::lockStoreAbsentBody},
        {"no answer", [](InMemorySecureStore& s) { s.setSilent(true); }, SecureStoreProblem::noAnswer,
         &AppLocalizations::lockStoreNoAnswerTitle, &AppLocalizations::lockStoreNoAnswerPinSetBody},
        // No answer because the keyring's own window asks for its password.
        {"asking for its password", [](InMemorySecureStore& s) { s.setPrompting(true); },
         SecureStoreProblem::awaitingUnlock, &AppLocalizations::lockStoreAwaitingUnlockTitle,
         &AppLocalizations::lockStoreAwaitingUnlockBody},
        {"reset", [](InMemorySecureStore& s) { s.forget(secure_store_keys::pinHash); }, SecureStoreProblem::pinMissing,
         &AppLocalizations::lockStorePinMissingTitle, &AppLocalizations::lockStorePinMissingBody},
    };
    CrashReporter::uninstall();
    // The six cases run once in each language, twelve gates in all, with the expected texts taken
    // from the language just made active.
    for (const char* language : {"en", "ar"}) {
        const AppLocalizations& texts = AppLocalizations::setActive(QLocale(QString::fromLatin1(language)));
        QGuiApplication::setLayoutDirection(texts.direction());
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(language) + ", " + c.name);
            testing::ManualTime time;
            store_ = std::make_shared<InMemorySecureStore>();
            // Set through the service, not with setStoredPin(), so that the marker is written too.
            // The next line checks this precondition: without the marker a reset store would look
            // like one that never had a PIN.
            testing::await(testing::securityOver(store_).setPin(QStringLiteral("482916")));
            ASSERT_TRUE(store_->pinMarker()->isSet());
            // Broken after the PIN is stored and before the gate is made, so the gate's first read
            // already meets the failure.
            c.put(*store_);
            AppLockGate* gate = makeGate();
            settle();
            // The rows whose store gives no answer reach their page only when the limit has
            // passed. For the others the page is there already, and the wait must not change it.
            time.advance(TimedSecureStore::kAnswerLimit);
            settle();
            ASSERT_EQ(gate->phase(), AppLockGate::Phase::storeUnavailable);
            EXPECT_EQ(gate->storeProblem(), c.problem);
            EXPECT_EQ(gate->child(), nullptr);
            EXPECT_EQ(childrenBuilt_, 0) << "nothing of the ledger is built";
            EXPECT_FALSE(gate->pinField()->isVisible()) << "not even the PIN field: the PIN cannot be checked";
            // The outer parentheses are needed: a call binds more tightly than .*, so without them
            // the member pointer itself would be called. c.title is resolved first and then
            // applied to texts.
            EXPECT_EQ(gate->storeTitle()->text(), (texts.*c.title)());
            EXPECT_EQ(gate->storeMessage()->text(), (texts.*c.message)());
            EXPECT_EQ(gate->storeLost()->text(), texts.lockStoreLostForGood());
            EXPECT_TRUE(gate->storeLost()->isVisible());
            EXPECT_TRUE(gate->retryButton()->isVisible());
            EXPECT_EQ(gate->retryButton()->text(), texts.lockStoreRetry());

            // Asked again, still the same: still shut.
            QTest::mouseClick(gate->retryButton(), Qt::LeftButton);
            settle();
            time.advance(TimedSecureStore::kAnswerLimit);
            settle();
            EXPECT_EQ(gate->phase(), AppLockGate::Phase::storeUnavailable);
            EXPECT_EQ(childrenBuilt_, 0);
            // Deleted before this pass's ManualTime goes and before the next gate enters the same
            // window.
            delete gate;
        }
    }
}

// A locked keyring is asked to unlock (its own prompt) at each read: the page
// while it stays locked, the lock screen once the user unlocked it and chose
// Try again, and only the right PIN opens.
TEST_F(AppLockGateTest, ALockedKeyringUnlockedAtItsPromptLeadsToThePinAndNotPast) {
    testing::await(testing::securityOver(store_).setPin(QStringLiteral("482916")));
    store_->setLocked(true);
    AppLockGate* gate = makeGate();
    settle();
    ASSERT_EQ(gate->phase(), AppLockGate::Phase::storeUnavailable);
    // One read, one prompt: the count shows that the gate did not ask over and over while the
    // keyring stayed locked.
    EXPECT_EQ(store_->unlockPrompts(), 1);

    // Changes the outcome of the next prompt, not the keyring itself, which stays locked until Try
    // again causes a read.
    store_->setUnlockedAtPrompt(true);
    QTest::mouseClick(gate->retryButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor(gate, AppLockGate::Phase::locked));
    // The second prompt is the one the retry caused. Unlocking the keyring only lets the gate
    // learn that there is a PIN; nothing is built until that PIN is typed.
    EXPECT_EQ(store_->unlockPrompts(), 2);
    EXPECT_EQ(childrenBuilt_, 0);
    typePin(gate, QStringLiteral("482916"));
    ASSERT_TRUE(waitFor(gate, AppLockGate::Phase::unlocked));
    EXPECT_EQ(childrenBuilt_, 1);
}

// A keyring replaced by a new, unlocked one that holds the PIN (a new keyring
// daemon took the place of the one that failed): Try again reaches it anew and
// leads to the PIN; so does Unlock after a check the old one could not answer.
TEST_F(AppLockGateTest, AskedAgainTheGateReachesAKeyringThatReplacedTheOneThatFailed) {
    testing::await(testing::securityOver(store_).setPin(QStringLiteral("482916")));
    // Copied while the store still works, so that the replacement can hold the same hash and the
    // same PIN opens it.
    const QHash<QString, QString> held = store_->values();
    store_->setRefusing(true);
    AppLockGate* gate = makeGate();
    ASSERT_TRUE(waitFor(gate, AppLockGate::Phase::storeUnavailable));
    EXPECT_EQ(gate->storeProblem(), SecureStoreProblem::refused);

    store_->replaceKeyring(held);
    QTest::mouseClick(gate->retryButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor(gate, AppLockGate::Phase::locked)) << "not the page of the keyring that is gone";
    // The retry has to connect anew, and does so once; asking over the old connection would meet
    // the same refusal.
    EXPECT_EQ(store_->reconnects(), 1);
    EXPECT_EQ(childrenBuilt_, 0);

    // Replaced again while the lock screen shows: the first check fails, the
    // next one reaches the new keyring.
    store_->replaceKeyring(held);
    typePin(gate, QStringLiteral("482916"));
    ASSERT_TRUE(testing::waitUntil([&] { return !gate->isChecking(); }));
    EXPECT_TRUE(gate->pinNotChecked());
    // A click without typing again is enough, because a check that could not be made leaves the
    // PIN in the field. Had the field been emptied, this click would check an empty PIN and fail
    // as a wrong one.
    QTest::mouseClick(gate->unlockButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor(gate, AppLockGate::Phase::unlocked));
    EXPECT_EQ(childrenBuilt_, 1);
}

// On the lock screen, a keyring that lost the PIN since: the PIN cannot be
// checked, which is not a wrong PIN, and the gate stays locked.
TEST_F(AppLockGateTest, APinTheKeyringNoLongerGivesIsNotCheckedRatherThanWrong) {
    testing::await(testing::securityOver(store_).setPin(QStringLiteral("482916")));
    AppLockGate* gate = makeGate();
    ASSERT_TRUE(waitFor(gate, AppLockGate::Phase::locked));
    // Locked only after the gate has read the store and shown the lock screen, so it is the check
    // of the typed PIN that meets the failure, not the first read.
    store_->setLocked(true);
    typePin(gate, QStringLiteral("482916"));
    ASSERT_TRUE(testing::waitUntil([&] { return !gate->isChecking(); }));
    // The two flags keep apart a check that had no hash to compare with and one whose hash did not
    // match.
    EXPECT_TRUE(gate->pinNotChecked());
    EXPECT_FALSE(gate->wrongPin());
    EXPECT_EQ(gate->phase(), AppLockGate::Phase::locked);
    EXPECT_EQ(childrenBuilt_, 0);
}

// Locked, then the keyring stops answering: Unlock says the PIN could not be
// checked (not that it is wrong), keeps what was typed and stays locked.
TEST_F(AppLockGateTest, APinThatCannotBeCheckedInTimeSaysSoAndStaysLocked) {
    testing::ManualTime time;
    setStoredPin(QStringLiteral("482916"));
    AppLockGate* gate = makeGate();
    ASSERT_TRUE(waitFor(gate, AppLockGate::Phase::locked));
    // The store falls silent only now: the gate's first read has to be answered, or it would end
    // on the keyring page instead of the lock screen.
    store_->setSilent(true);
    typePin(gate, QStringLiteral("482916"));
    settle();
    time.advance(TimedSecureStore::kAnswerLimit);
    EXPECT_FALSE(gate->isChecking());
    EXPECT_EQ(gate->phase(), AppLockGate::Phase::locked);
    EXPECT_TRUE(gate->pinNotChecked());
    EXPECT_FALSE(gate->wrongPin());
    EXPECT_TRUE(gate->pinError()->isVisible());
    EXPECT_EQ(gate->pinError()->text(), AppLocalizations::active().secureStorePinNotChecked());
    // After a wrong PIN the field is emptied; here it is kept, since nothing says that the digits
    // were wrong and the user only has to press Unlock again.
    EXPECT_EQ(gate->pinField()->text(), QStringLiteral("482916"));

    store_->setSilent(false);
    QTest::mouseClick(gate->unlockButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor(gate, AppLockGate::Phase::unlocked));
    EXPECT_FALSE(gate->pinNotChecked());
}

// A device that supports biometrics and answers the prompt as told.
class AnsweringVerification final : public UserVerification {
public:
    explicit AnsweringVerification(bool verified) : verified_(verified) {}
    QFuture<bool> isDeviceSupported() override { return QtFuture::makeReadyFuture(true); }
    QFuture<bool> canCheckBiometrics() override { return QtFuture::makeReadyFuture(true); }
    // Notes the prompt's text before it answers, so a test can both wait for the prompt and read
    // what it said. The future is ready when it is returned, so no real device is involved.
    QFuture<bool> authenticate(const VerificationPrompt& prompt) override {
        reasons << prompt.reason;
        return QtFuture::makeReadyFuture(verified_);
    }
    QStringList reasons;

private:
    bool verified_;
};

TEST_F(AppLockGateTest, WithBiometricsOnThePromptShowsAtOnceAndOnlyAYesUnlocks) {
    for (const bool verified : {false, true}) {
        SCOPED_TRACE(verified);
        setStoredPin(QStringLiteral("2468"));
        store_->setValue(secure_store_keys::biometrics, QStringLiteral("true"));
        auto verification = std::make_shared<AnsweringVerification>(verified);
        // Made by hand because makeGate() has no way to pass in the verification. This builder
        // does not count, so childrenBuilt_ says nothing in this test.
        auto* gate = new AppLockGate(
            SecurityService(store_, verification, store_->pinMarker()),
            [](QWidget* parent) { return new QWidget(parent); }, root_.get());
        root_->layout()->addWidget(gate);
        root_->show();
        // The prompt is the event to wait for. With a "no" the gate is locked before and after the
        // answer, so the phase could not show that the prompt had been answered at all.
        ASSERT_TRUE(testing::waitUntil([&] { return !verification->reasons.isEmpty(); }));
        settle();
        // Comparing the whole list checks the text and also that the prompt came exactly once.
        EXPECT_EQ(verification->reasons, QStringList{QStringLiteral("Unlock Fenmor to view your financial data")});
        EXPECT_EQ(gate->phase(), verified ? AppLockGate::Phase::unlocked : AppLockGate::Phase::locked);
        // After a "no" the button stays, so the user can ask for the prompt again instead of
        // typing the PIN.
        if (!verified) {
            EXPECT_FALSE(gate->biometricsButton()->isHidden());
        }
        delete gate;
    }
}

// ---- auto-lock ---------------------------------------------------------------

using namespace std::chrono_literals;

// Works with two separate sources of time: time_ fires the timers of the inactivity countdown, and
// clock_ is read to tell how long the application was away. Moving one leaves the other where it
// is, so a test can see which of the two caused a lock.
class AutoLockTest : public AppLockGateTest {
protected:
    // Starts with a PIN and the given stored minutes, then unlocks.
    AppLockGate* unlockedGate(const QString& storedMinutes) {
        // The PIN and the minutes are stored before the gate is made, so its first read finds
        // both.
        setStoredPin(QStringLiteral("2468"));
        store_->setValue(secure_store_keys::autoLockMinutes, storedMinutes);
        AppLockGate* gate = makeGate();
        gate->setClock(&clock_);
        // EXPECT rather than ASSERT, because GoogleTest's ASSERT macros return without a value and
        // cannot stand in a function that returns a pointer.
        EXPECT_TRUE(waitFor(gate, AppLockGate::Phase::locked));
        typePin(gate, QStringLiteral("2468"));
        EXPECT_TRUE(waitFor(gate, AppLockGate::Phase::unlocked));
        return gate;
    }

    testing::ManualTime time_;
    FixedClock clock_{UtcTime::fromMicros(0)};
};

TEST_F(AutoLockTest, InactivityLocksAfterTheChosenMinutesAndInputRestartsTheCountdown) {
    AppLockGate* gate = unlockedGate(QStringLiteral("15"));
    ASSERT_TRUE(gate->isCountingDown());
    EXPECT_FALSE(gate->timeoutNotice()->isVisible());

    // Three steps of 14 min 59 s follow, 44 min 57 s in all, with input between them. Any two of
    // them without a restart would pass the 15 minutes, so staying unlocked shows that the input
    // counted.
    time_.advance(15min - 1s);
    ASSERT_EQ(gate->phase(), AppLockGate::Phase::unlocked);
    QTest::keyClick(gate->child(), Qt::Key_A);
    time_.advance(15min - 1s);
    ASSERT_EQ(gate->phase(), AppLockGate::Phase::unlocked) << "a key press restarts the countdown";
    // The events go to the child, not to the gate: input that lands on a widget inside the gate
    // has to count as activity too.
    QTest::mouseMove(gate->child(), QPoint(5, 5));
    QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), {}, QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                      false);
    QCoreApplication::sendEvent(gate->child(), &wheel);
    time_.advance(15min - 1s);
    ASSERT_EQ(gate->phase(), AppLockGate::Phase::unlocked) << "pointer input restarts the countdown";

    // The last second completes exactly 15 minutes since the pointer input, and reaching the limit
    // is enough to lock.
    time_.advance(1s);
    EXPECT_EQ(gate->phase(), AppLockGate::Phase::locked);
    EXPECT_TRUE(gate->lockedByTimeout());
    EXPECT_TRUE(gate->timeoutNotice()->isVisible());
    EXPECT_EQ(gate->timeoutNotice()->text(),
              QStringLiteral("The app was locked automatically after 15 minutes of inactivity."));
    EXPECT_FALSE(gate->isCountingDown()) << "no countdown runs while locked";

    typePin(gate, QStringLiteral("2468"));
    ASSERT_TRUE(waitFor(gate, AppLockGate::Phase::unlocked));
    // Unlocking clears the note about the timeout and starts a new countdown, so the next lock is
    // judged afresh.
    EXPECT_FALSE(gate->lockedByTimeout());
    EXPECT_TRUE(gate->isCountingDown());
}

TEST_F(AutoLockTest, TimeAwayLocksOnReturnOnlyOnceItReachesTheMinutesCountingFromTheFirstDeparture) {
    struct Case {
        std::int64_t awayMillis;
        bool locks;
    };
    // With a limit of 5 minutes, or 300,000 ms, being away 299,999 ms keeps the gate open and
    // 300,000 ms locks it. The other two rows lie well to either side.
    for (const Case& c :
         {Case{4 * 60'000, false}, Case{5 * 60'000 - 1, false}, Case{5 * 60'000, true}, Case{60 * 60'000, true}}) {
        SCOPED_TRACE(c.awayMillis);
        // A new window for each pass takes the previous gate down with the old one. The host went
        // with it, so it is made again below.
        root_ = std::make_unique<QWidget>();
        new QVBoxLayout(root_.get());
        host_ = new ui::OverlayHost(root_.get());
        AppLockGate* gate = unlockedGate(QStringLiteral("5"));
        // Several departures in a row count from the first one.
        gate->didChangeAppLifecycleState(ui::AppLifecycleState::inactive);
        EXPECT_FALSE(gate->isCountingDown()) << "no countdown runs in the background";
        clock_.advanceMillis(c.awayMillis / 2);
        gate->didChangeAppLifecycleState(ui::AppLifecycleState::hidden);
        // The remainder rather than a second half, so odd times add up: 299,999 is split into
        // 149,999 and 150,000. If a later departure restarted the count, the 300,000 ms row would
        // see only its last 150,000 ms and stay open.
        clock_.advanceMillis(c.awayMillis - c.awayMillis / 2);
        gate->didChangeAppLifecycleState(ui::AppLifecycleState::paused);
        gate->didChangeAppLifecycleState(ui::AppLifecycleState::resumed);
        // Either outcome ends the wait, a running countdown or a lock, so the rows that must lock
        // and those that must not are waited for alike, and a wrong result shows in the checks
        // below.
        ASSERT_TRUE(
            testing::waitUntil([&] { return gate->isCountingDown() || gate->phase() == AppLockGate::Phase::locked; }));
        EXPECT_EQ(gate->phase() == AppLockGate::Phase::locked, c.locks);
        EXPECT_EQ(gate->lockedByTimeout(), c.locks);
        EXPECT_EQ(gate->isCountingDown(), !c.locks);
    }
}

TEST_F(AutoLockTest, AHugeStoredValueNeitherOverflowsNorLocksEarly) {
    AppLockGate* gate = unlockedGate(QStringLiteral("100000000"));
    // 100,000,000 minutes are 6,000,000,000,000 ms, far beyond a 32-bit integer, so the product
    // has to be made in 64 bits here as well.
    EXPECT_EQ(gate->autoLockDuration(), std::chrono::milliseconds(std::int64_t(100000000) * 60'000));
    // Thirty days are 2,592,000,000 ms, more than the 2,147,483,647 a signed 32-bit count can
    // hold. A countdown cut down to that range would have fired by now.
    time_.advance(std::chrono::hours(24 * 30));
    EXPECT_EQ(gate->phase(), AppLockGate::Phase::unlocked);
    EXPECT_TRUE(gate->isCountingDown());
}

TEST_F(AutoLockTest, WithoutAPinNothingCountsAndNothingLocks) {
    AppLockGate* gate = makeGate();
    gate->setClock(&clock_);
    ASSERT_TRUE(waitFor(gate, AppLockGate::Phase::unlocked));
    EXPECT_FALSE(gate->isCountingDown());
    // Checks the timers themselves and not just the gate's own word: without a PIN none is left
    // running.
    EXPECT_EQ(time_.running(), 0);
    gate->didChangeAppLifecycleState(ui::AppLifecycleState::hidden);
    // Both ways to lock are tried in turn: a day away by the clock, then a day without input by
    // the timers.
    clock_.advanceMillis(24 * 3600'000);
    gate->didChangeAppLifecycleState(ui::AppLifecycleState::resumed);
    time_.advance(std::chrono::hours(24));
    settle();
    EXPECT_EQ(gate->phase(), AppLockGate::Phase::unlocked);
}

// ---- the onboarding gate -----------------------------------------------------

class OnboardingGateTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The log lives in a folder of its own, so codes() sees just the events of this test.
        eventLog_ = DiagnosticEventLog::open(logFolder_.path());
        // services_ holds plain pointers to the fixture's members. makeGate() passes them on, so a
        // gate must not outlive the fixture.
        services_.repository = ledger_.repository.get();
        services_.eventLog = eventLog_.get();
        services_.tutorial = &tutorial_;
    }

    // Language and layout direction belong to the whole process. The Arabic tests change them, and
    // the next test expects English from left to right.
    void TearDown() override {
        QApplication::setLayoutDirection(Qt::LeftToRight);
        AppLocalizations::setActive(QLocale(QStringLiteral("en")));
    }

    // Finds a widget by its object name, optionally narrowed to a type. The result is null when
    // there is no such widget or it is of another type, so callers that use it directly rely on
    // the name being there.
    template <class T = QWidget>
    static T* control(const OnboardingGate& gate, const char* key) {
        return gate.findChild<T*>(QString::fromLatin1(key));
    }
    // The assertion ends this helper only, not the test that called it: a missing button is
    // reported and the test goes on. Settling afterwards lets the click's writes and page changes
    // finish before the caller looks.
    static void click(const OnboardingGate& gate, const char* key) {
        QAbstractButton* button = control<QAbstractButton>(gate, key);
        ASSERT_NE(button, nullptr) << key;
        QTest::mouseClick(button, Qt::LeftButton);
        settle();
    }
    // Pages count from 0, so the last is kPageCount - 1. The loop relies on each click moving one
    // page forward.
    static void walkToLastPage(const OnboardingGate& gate) {
        while (gate.page() < OnboardingGate::kPageCount - 1) click(gate, "onboarding-next");
    }
    // Reads the card's "selected" property. A card that is not there counts as not selected.
    static bool selected(const OnboardingGate& gate, const char* key) {
        const QWidget* card = control(gate, key);
        return card && card->property("selected").toBool();
    }

    // The stored version has to be set before this call, since a gate reads it once. Unlike the
    // lock's makeGate(), this one hands ownership to the caller, and the gate has no parent
    // window.
    std::unique_ptr<OnboardingGate> makeGate() {
        auto gate = std::make_unique<OnboardingGate>(services_, [this](const AppServices& services, QWidget* parent) {
            ++framesBuilt_;
            // The main frame must work on the ledger the gate was given, so each build checks that
            // the same repository is handed on.
            EXPECT_EQ(services.repository, ledger_.repository.get());
            return new QWidget(parent);
        });
        gate->show();
        settle();
        return gate;
    }

    // Puts each entry in front of the ones before, which turns the log's order round: the result
    // runs from the oldest event to the newest, as the expected lists are written.
    QList<DiagnosticEventCode> codes() const {
        QList<DiagnosticEventCode> result;
        for (const DiagnosticEvent& event : eventLog_->entries()) result.prepend(event.code);
        return result;
    }

    testing::ProcessLookGuard guard_;
    testing::Ledger ledger_;
    testing::TempFolder logFolder_;
    // Declared after its folder, so the log is closed before the folder goes.
    std::unique_ptr<DiagnosticEventLog> eventLog_;
    TutorialController tutorial_;
    AppServices services_;
    int framesBuilt_ = 0;
};

// The welcome needs exactly "0". Any other value, an empty one or no row at all leads straight to
// the main frame, so a ledger without the setting is not taken for a new one.
TEST_F(OnboardingGateTest, OnlyVersionZeroShowsTheWelcome) {
    struct Row {
        std::optional<QString> stored;
        bool welcome;
    };
    for (const Row& row : {Row{QStringLiteral("0"), true}, Row{QStringLiteral("1"), false}, Row{std::nullopt, false},
                           Row{QStringLiteral("2"), false}, Row{QStringLiteral(""), false}}) {
        SCOPED_TRACE(row.stored.value_or(QStringLiteral("<absent>")).toStdString());
        if (row.stored) {
            ledger_.repository->setSetting(settings_keys::onboardingVersion, *row.stored);
        } else {
            // An absent setting is not the same as an empty one, so the row itself is deleted; the
            // last row of the table covers the empty text.
            ledger_.repository->database().connection().exec("DELETE FROM settings WHERE key = 'onboarding_version'");
        }
        framesBuilt_ = 0;
        const auto gate = makeGate();
        EXPECT_EQ(gate->isShowingOnboarding(), row.welcome);
        // Welcome and main frame exclude each other: one of them is there, and not both.
        EXPECT_EQ(gate->mainFrame() != nullptr, !row.welcome);
        EXPECT_EQ(framesBuilt_, row.welcome ? 0 : 1);
    }
}

TEST_F(OnboardingGateTest, StartingWritesVersionOneShowsTheMainFrameAndRecordsBothEvents) {
    ledger_.repository->setSetting(settings_keys::onboardingVersion, QStringLiteral("0"));
    const auto gate = makeGate();
    ASSERT_TRUE(gate->isShowingOnboarding());
    walkToLastPage(*gate);
    ASSERT_NE(gate->startButton(), nullptr);
    EXPECT_EQ(gate->startButton()->objectName(), QStringLiteral("onboarding-start-app"));

    QTest::mouseClick(gate->startButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(ledger_.repository->setting(settings_keys::onboardingVersion), QStringLiteral("1"));
    EXPECT_FALSE(gate->isShowingOnboarding());
    EXPECT_NE(gate->mainFrame(), nullptr);
    EXPECT_EQ(framesBuilt_, 1);
    // The whole list is compared, so this also checks that each event was recorded once and that
    // the start comes before the completion.
    EXPECT_EQ(codes(), (QList<DiagnosticEventCode>{DiagnosticEventCode::onboardingStarted,
                                                   DiagnosticEventCode::onboardingCompleted}));

    // The setting is read once per gate: a later change does not reach this one.
    ledger_.repository->setSetting(settings_keys::onboardingVersion, QStringLiteral("0"));
    settle();
    EXPECT_FALSE(gate->isShowingOnboarding());
}

TEST_F(OnboardingGateTest, AFailedWriteKeepsTheWelcomeReadyToTryAgain) {
    CrashReporter::uninstall();
    ledger_.repository->setSetting(settings_keys::onboardingVersion, QStringLiteral("0"));
    const auto gate = makeGate();
    ASSERT_TRUE(gate->isShowingOnboarding());
    walkToLastPage(*gate);
    // Added only now, since the write of "0" above would be refused as well. The row for the
    // version exists, so the gate's write is an update, which the trigger aborts and leaves at the
    // old value.
    ledger_.repository->database().connection().exec(
        "CREATE TRIGGER refuse_settings BEFORE UPDATE ON settings BEGIN SELECT RAISE(ABORT, 'disk full'); END");

    QTest::mouseClick(gate->startButton(), Qt::LeftButton);
    settle();
    EXPECT_TRUE(gate->isShowingOnboarding());
    EXPECT_EQ(gate->page(), OnboardingGate::kPageCount - 1);
    EXPECT_TRUE(gate->startButton()->isEnabled());
    EXPECT_TRUE(control(*gate, "onboarding-start-tour")->isEnabled());
    // The tour and the main frame both follow a stored "1". With the write refused neither may
    // start, and both buttons are ready for another press.
    EXPECT_EQ(tutorial_.requestCount(), 0);
    EXPECT_EQ(framesBuilt_, 0);
    EXPECT_EQ(ledger_.repository->setting(settings_keys::onboardingVersion), QStringLiteral("0"));
}

// Another connection holds the write lock as the user starts (device sync's
// apply): the press comes back at once, the last page stays busy, and the
// main frame follows once "1" is in the ledger.
TEST_F(OnboardingGateTest, AStartWhileAnotherConnectionWritesStaysBusyUntilItIsWritten) {
    ledger_.repository->setSetting(settings_keys::onboardingVersion, QStringLiteral("0"));
    const auto gate = makeGate();
    walkToLastPage(*gate);
    // Taken after the walk through the pages, so the lock stands in the way of the start's own
    // write and nothing earlier.
    testing::HeldWriteLock lock(ledger_.folder.path());
    QTest::mouseClick(gate->startButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(ledger_.repository->queuedWrites(), 1) << "the press did not wait for the lock";
    EXPECT_TRUE(gate->isShowingOnboarding());
    EXPECT_TRUE(gate->isBusy());
    // While the write is queued the button is off, so an impatient second press cannot queue
    // another one.
    EXPECT_FALSE(gate->startButton()->isEnabled());
    EXPECT_EQ(framesBuilt_, 0);

    lock.end();
    ASSERT_TRUE(testing::waitUntil([&] { return gate->mainFrame() != nullptr; }));
    EXPECT_FALSE(gate->isShowingOnboarding());
    EXPECT_FALSE(gate->isBusy());
    EXPECT_EQ(framesBuilt_, 1);
    // Read through the other connection, which sees only what has been committed: the "1" is
    // really in the ledger and not just in the view of the connection that wrote it.
    EXPECT_EQ(sql::scalarText(lock.connection(), "SELECT value FROM settings WHERE key = 'onboarding_version'"),
              QStringLiteral("1"));
    EXPECT_EQ(codes().count(DiagnosticEventCode::onboardingCompleted), 1);
}

TEST_F(OnboardingGateTest, AChoiceOrAStartThatCannotBeStoredSaysSoAndWhy) {
    CrashReporter::uninstall();
    ledger_.repository->setSetting(settings_keys::onboardingVersion, QStringLiteral("0"));
    // As in the application: the gate inside the window's overlay host.
    QWidget root;
    auto* host = new ui::OverlayHost(&root);
    auto* column = new QVBoxLayout(&root);
    auto* gate = new OnboardingGate(
        services_, [](const AppServices&, QWidget* parent) { return new QWidget(parent); }, &root);
    column->addWidget(gate);
    root.resize(800, 700);
    root.show();
    settle();
    // Gives the message of the banner shown at this moment, or an empty text when there is none,
    // so a missing banner fails the comparison instead of crashing the test.
    const auto banner = [host] {
        QWidget* shown = host->banner().current();
        const auto* label = shown ? shown->findChild<QLabel*>(QStringLiteral("top-banner-message")) : nullptr;
        return label ? label->text() : QString();
    };
    // A ledger that refuses every setting, as a read-only file does, on
    // every connection (the writer thread's too).
    std::optional<testing::RefusedSettingWrites> refused(std::in_place, ledger_.repository->database());
    const AppLocalizationsEn en;
    // The message has two parts with a space between them: that the setting was not saved, and
    // why.
    const QString expected = en.settingNotSaved() + QLatin1Char(' ') + en.errorLedgerReadOnly();

    click(*gate, "onboarding-next");
    click(*gate, "onboarding-choice-ar");
    settle();
    EXPECT_NE(ledger_.repository->setting(settings_keys::language), QStringLiteral("ar"));
    EXPECT_FALSE(selected(*gate, "onboarding-choice-ar"));
    EXPECT_EQ(banner(), expected);

    // The second failure shows the same text as the first. Without hiding the banner here, the
    // last check could pass on the one left over.
    host->banner().hide();
    settle();
    walkToLastPage(*gate);
    QTest::mouseClick(gate->startButton(), Qt::LeftButton);
    settle();
    EXPECT_TRUE(gate->isShowingOnboarding());
    EXPECT_EQ(banner(), expected);
    refused.reset();
}

TEST_F(OnboardingGateTest, EachPageShowsItsCounterProgressAndButtons) {
    ledger_.repository->setSetting(settings_keys::onboardingVersion, QStringLiteral("0"));
    const auto gate = makeGate();
    struct Row {
        bool back;
        const char* forward;  // the next button's label; nullptr on the last page
        const char* title;
    };
    // One row per page, in page order: the loop uses the page number as the index, so the table
    // must have as many rows as kPageCount, and the counter's text below names the same total of
    // five.
    const Row rows[] = {
        {false, "Get Started", "Welcome to Fenmor"},
        {true, "Next", "Choose your language"},
        {true, "Next", "Choose your look"},
        {true, "Next", "How Fenmor tracks money"},
        {true, nullptr, "You're ready to use Fenmor."},
    };
    for (int page = 0; page < OnboardingGate::kPageCount; ++page) {
        SCOPED_TRACE(page);
        const Row& row = rows[page];
        ASSERT_EQ(gate->page(), page);
        // The page number starts at 0 but the counter and the progress bar start at 1: page 0
        // shows "1 / 5" and a progress of 1, page 4 shows 5 in both.
        EXPECT_EQ(control<QLabel>(*gate, "onboarding-counter")->text(),
                  testing::shownText("[[%1]] / [[5]]").arg(page + 1));
        EXPECT_EQ(control<QProgressBar>(*gate, "onboarding-progress")->value(), page + 1);
        EXPECT_EQ(control(*gate, "onboarding-back")->isVisible(), row.back);
        EXPECT_TRUE(control(*gate, "onboarding-skip")->isVisible());
        EXPECT_EQ(control<QLabel>(*gate, "onboarding-title")->text(), QString::fromUtf8(row.title));
        // The next button gives way on the last page to the two start buttons, so the three checks
        // follow from one field of the row.
        EXPECT_EQ(control(*gate, "onboarding-next")->isVisible(), row.forward != nullptr);
        EXPECT_EQ(control(*gate, "onboarding-start-tour")->isVisible(), row.forward == nullptr);
        EXPECT_EQ(control(*gate, "onboarding-start-app")->isVisible(), row.forward == nullptr);
        if (row.forward) {
            EXPECT_EQ(control<QPushButton>(*gate, "onboarding-next")->text(), QString::fromLatin1(row.forward));
            click(*gate, "onboarding-next");
        }
    }
    // The loop ends on page 4, where no forward button is pressed, so one step back leads to page
    // 3.
    click(*gate, "onboarding-back");
    EXPECT_EQ(gate->page(), 3);
    EXPECT_EQ(control<QLabel>(*gate, "onboarding-counter")->layoutDirection(), Qt::LeftToRight);
}

TEST_F(OnboardingGateTest, SkipSetupOnTheFirstPageFinishesWithoutTheTourAndLeavesTheLookAsItWas) {
    ledger_.repository->setSetting(settings_keys::onboardingVersion, QStringLiteral("0"));
    // Taken before the gate runs and compared as optionals, so the test also notices a setting
    // being written where there was none.
    const std::optional<QString> language = ledger_.repository->setting(settings_keys::language);
    const std::optional<QString> theme = ledger_.repository->setting(settings_keys::theme);
    const auto gate = makeGate();
    click(*gate, "onboarding-skip");
    EXPECT_FALSE(gate->isShowingOnboarding());
    EXPECT_EQ(framesBuilt_, 1);
    EXPECT_EQ(ledger_.repository->setting(settings_keys::onboardingVersion), QStringLiteral("1"));
    EXPECT_EQ(ledger_.repository->setting(settings_keys::language), language);
    EXPECT_EQ(ledger_.repository->setting(settings_keys::theme), theme);
    EXPECT_EQ(codes().count(DiagnosticEventCode::onboardingCompleted), 1);
    EXPECT_EQ(tutorial_.requestCount(), 0);
}

TEST_F(OnboardingGateTest, TheChoiceCardsWriteAtOnceAndFollowTheStoredSettings) {
    // With both choices removed, the pages have to fall back by themselves: to the active language
    // and to the system's look.
    ledger_.repository->database().connection().exec("DELETE FROM settings WHERE key IN ('language', 'theme')");
    ledger_.repository->setSetting(settings_keys::onboardingVersion, QStringLiteral("0"));
    const auto gate = makeGate();
    click(*gate, "onboarding-next");
    // No stored language: the active one (English here) is selected.
    EXPECT_TRUE(selected(*gate, "onboarding-choice-en"));
    EXPECT_FALSE(selected(*gate, "onboarding-choice-ar"));
    click(*gate, "onboarding-choice-ar");
    // The choice is in the ledger right after the click, before the user moves on or finishes the
    // setup.
    EXPECT_EQ(ledger_.repository->setting(settings_keys::language), QStringLiteral("ar"));
    EXPECT_TRUE(selected(*gate, "onboarding-choice-ar"));
    EXPECT_FALSE(selected(*gate, "onboarding-choice-en"));

    click(*gate, "onboarding-next");
    EXPECT_TRUE(selected(*gate, "onboarding-choice-system"));
    click(*gate, "onboarding-choice-dark");
    EXPECT_EQ(ledger_.repository->setting(settings_keys::theme), QStringLiteral("dark"));
    EXPECT_TRUE(selected(*gate, "onboarding-choice-dark"));
    EXPECT_FALSE(selected(*gate, "onboarding-choice-system"));
    // A write from elsewhere moves the selection too.
    ledger_.repository->setSetting(settings_keys::theme, QStringLiteral("light"));
    settle();
    EXPECT_TRUE(selected(*gate, "onboarding-choice-light"));
    // The selection followed the outside write without moving the user to another page.
    EXPECT_EQ(gate->page(), 2);
}

// On an Arabic page both language names stand at the right, the Latin
// "English" as much as "العربية", as drawn.
TEST_F(OnboardingGateTest, TheLanguageCardsNamesStandAtTheReadingStartInArabic) {
    ledger_.repository->setSetting(settings_keys::onboardingVersion, QStringLiteral("0"));
    // Set before the gate is made, so the pages are built in Arabic and from right to left from
    // the start, without a change of language on the way.
    AppLocalizations::setActive(QLocale(QStringLiteral("ar")));
    QApplication::setLayoutDirection(Qt::RightToLeft);
    const auto gate = makeGate();
    gate->resize(800, 700);
    click(*gate, "onboarding-next");
    for (const char* key : {"onboarding-choice-en", "onboarding-choice-ar"}) {
        QWidget* card = control(*gate, key);
        ASSERT_NE(card, nullptr) << key;
        auto* name = card->findChild<QLabel*>(QStringLiteral("onboarding-choice-title"));
        ASSERT_NE(name, nullptr) << key;
        // Looks at the pixels that were drawn, because an alignment setting alone does not say on
        // which side a Latin word ends up in a right-to-left layout.
        const auto ink = testing::paintedInk(name);
        ASSERT_TRUE(ink) << key;
        // The drawing has to end in the last quarter of the label: past 150 in one 200 wide. A
        // short word standing at the left would end well before that.
        EXPECT_GT(ink->second, name->width() * 3 / 4) << key << " ends at " << ink->second << " of " << name->width();
    }
}

TEST_F(OnboardingGateTest, TheNewLanguageTurnsThePagesAtOnceAndStartedIsRecordedOnce) {
    ledger_.repository->setSetting(settings_keys::onboardingVersion, QStringLiteral("0"));
    const auto gate = makeGate();
    click(*gate, "onboarding-next");
    // What the application does when the stored language changes.
    AppLocalizations::setActive(QLocale(QStringLiteral("ar")));
    QApplication::setLayoutDirection(Qt::RightToLeft);
    // Sent straight to the gate, which handles it before sendEvent() returns.
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(gate.get(), &change);
    settle();
    EXPECT_EQ(control<QPushButton>(*gate, "onboarding-skip")->text(), QStringLiteral("تخطي الإعداد"));
    EXPECT_EQ(control<QLabel>(*gate, "onboarding-title")->text(), QStringLiteral("اختر لغتك"));
    // The texts have turned but the user stays on the page where the language was chosen.
    EXPECT_EQ(gate->page(), 1);
    // Further choices after the change of language must not count as a new start of the welcome.
    for (int i = 0; i < 3; ++i) click(*gate, "onboarding-choice-en");
    EXPECT_EQ(codes().count(DiagnosticEventCode::onboardingStarted), 1);
}

TEST_F(OnboardingGateTest, ShowMeAroundWritesOnceAndHandsOverToTheFullTourOnce) {
    ledger_.repository->setSetting(settings_keys::onboardingVersion, QStringLiteral("0"));
    const auto gate = makeGate();
    walkToLastPage(*gate);
    // Begins after the version was set to "0", so it counts just the writes that finishing makes.
    QSignalSpy writes(ledger_.repository.get(), &FinanceRepository::changed);
    QPushButton* tour = control<QPushButton>(*gate, "onboarding-start-tour");
    QTest::mouseClick(tour, Qt::LeftButton);
    gate->finish(true);  // a second press arriving before the first has settled
    // The request goes out after the main frame's first frame.
    EXPECT_EQ(tutorial_.requestCount(), 0);
    settle();
    // Both presses together made one write, one main frame and one request: the second found the
    // first under way and was dropped.
    EXPECT_EQ(writes.count(), 1);
    EXPECT_EQ(framesBuilt_, 1);
    EXPECT_EQ(tutorial_.requestCount(), 1);
    EXPECT_EQ(tutorial_.section(), QStringLiteral("full"));
    EXPECT_EQ(codes().count(DiagnosticEventCode::onboardingCompleted), 1);
}

}  // namespace
}  // namespace fenmor
