/*
 * Checks the app-lock settings at three levels: the model with scripted prompts, the screen alone,
 * and the page inside a window with real prompts and message bars. An in-memory secure store is
 * shared between the test and the code under test, so a test can break it in a chosen way and then
 * look at exactly what was stored. PIN hashing runs on workers, so tests wait for a condition
 * instead of checking straight after a step. Where a time limit matters, a manual clock is moved
 * by hand. The usual order is to prepare the store, build the model or page, which reads it, then
 * break the store and run the step.
 */
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QThreadPool>
#include <deque>
#include <gtest/gtest.h>

#include "core/display_settings.h"
#include "frame_services/diagnostics/crash_reporter.h"
#include "frame_services/diagnostics/diagnostic_event_log.h"
#include "frame_services/security/pin_hasher.h"
#include "frame_services/security/timed_secure_store.h"
#include "frame_services/security/user_verification.h"
#include "services/await_future.h"
#include "support/manual_time.h"
#include "support/test_support.h"
#include "support/typing.h"
#include "ui/app_fixture.h"
#include "ui/hosted_window.h"
#include "ui/kit/overlay_host.h"
#include "ui/kit/snack_bar_queue.h"
#include "ui/kit/toggle_switch.h"
#include "ui/lock/security_settings_model.h"
#include "ui/lock/security_settings_screen.h"
#include "ui/widgets/settings_rows.h"

namespace fenmor {
namespace {

using Answer = std::optional<QString>;

const QString kPinKey = secure_store_keys::pinHash;
const QString kBiometricsKey = secure_store_keys::biometrics;
const QString kMinutesKey = secure_store_keys::autoLockMinutes;

// A computer whose biometric unlock can be used.
class BiometricDevice final : public UserVerification {
public:
    // The futures are already finished, so no wait comes from the device itself in a test that
    // uses it.
    QFuture<bool> isDeviceSupported() override { return QtFuture::makeReadyFuture(true); }
    QFuture<bool> canCheckBiometrics() override { return QtFuture::makeReadyFuture(true); }
    QFuture<bool> authenticate(const VerificationPrompt&) override { return QtFuture::makeReadyFuture(true); }
};

// The model with scripted PIN prompts: each prompt takes the next answer.
// Failures nobody handled are recorded on a log of the test's own.
class SecuritySettingsModelTest : public ::testing::Test {
protected:
    // The reporter holds a plain pointer to the log, so the log is opened first. It is also
    // declared first, and so is destroyed after the reporter.
    void SetUp() override {
        log_ = DiagnosticEventLog::open(folder_.path(), clock_);
        reporter_ = std::make_unique<CrashReporter>(log_.get());
        CrashReporter::install(reporter_.get());
    }
    // The installed reporter is reachable from the whole process, so it is taken out before the
    // fixture's members are destroyed; otherwise a later failure would be reported through a
    // dangling pointer.
    void TearDown() override { CrashReporter::uninstall(); }

    int uncaughtErrors() const {
        int count = 0;
        // At most 100 entries are read, with no filter. Callers compare the count before and after
        // a step instead of expecting zero, since failures of earlier tests can land in this log
        // too.
        for (const DiagnosticEvent& e : log_->entries(std::nullopt, std::nullopt, 100)) {
            count += e.code == DiagnosticEventCode::uncaughtAsyncError ? 1 : 0;
        }
        return count;
    }

    // Writes the hash straight into the store, past SecurityService. Call it before loadedModel(),
    // which reads the store once and would otherwise report no PIN.
    void storePin(const QString& pin) { store_->setValue(kPinKey, testing::await(PinHasher::hashAsync(pin))); }

    // Builds a model on the current store_ and verification_ and waits until its first read has
    // ended. A test that replaces either must do so before this call. The callbacks capture the
    // fixture, so the model must not outlive it.
    std::unique_ptr<SecuritySettingsModel> loadedModel() {
        auto model = std::make_unique<SecuritySettingsModel>(
            SecurityService(store_, verification_, store_->pinMarker()),
            [this](const QString& title, std::function<void(Answer)> answer) {
                asked_ << title;
                // With no scripted answer left, the prompt counts as cancelled, so a flow that
                // asks more often than expected ends, and the extra title shows up in asked_.
                if (answers_.empty()) {
                    answer(std::nullopt);
                    return;
                }
                Answer next = answers_.front();
                // The answer is taken off the queue before it is given, because giving it may open
                // the next prompt at once. With 2468, 97531, 97531 queued, the second prompt must
                // already find 97531 in front.
                answers_.pop_front();
                answer(next);
            },
            [this](const QString& message) { told_ << message; });
        model->load();
        EXPECT_TRUE(testing::waitUntil([&] { return !model->isLoading(); }));
        return model;
    }

    // Runs a flow until it ends in a message or a reload; a flow that ends
    // quietly (a cancelled prompt) stops before any PIN check starts.
    void run(SecuritySettingsModel& model, const std::function<void()>& flow, bool endsQuietly = false) {
        // The slot below counts into this local variable, which is why the connection is cut
        // before the function returns.
        int reloads = 0;
        auto connection = QObject::connect(&model, &SecuritySettingsModel::changed, [&] { ++reloads; });
        // Cleared before the flow starts, so afterwards both lists hold only what this flow asked
        // and said.
        asked_.clear();
        told_.clear();
        flow();
        // Checking and hashing a PIN run on workers.
        if (endsQuietly) {
            // A cancelled prompt gives neither a message nor a reload; waiting for one would run
            // into the time-out.
            testing::settle();
        } else {
            EXPECT_TRUE(testing::waitUntil([&] { return reloads > 0 || !told_.isEmpty(); }));
        }
        QObject::disconnect(connection);
    }

    // Asks through a service of its own, so the answer comes from what is stored and not from
    // anything the model remembers.
    bool verifies(const QString& pin) { return testing::await(testing::securityOver(store_).verifyPin(pin)); }

    testing::TempFolder folder_;
    FixedClock clock_{testing::utc("2024-03-01T10:00:00Z")};
    std::unique_ptr<DiagnosticEventLog> log_;
    std::unique_ptr<CrashReporter> reporter_;
    std::shared_ptr<InMemorySecureStore> store_ = std::make_shared<InMemorySecureStore>();
    // The default device offers no biometrics; a case that needs them puts a BiometricDevice here
    // before it builds its model.
    std::shared_ptr<UserVerification> verification_ = std::make_shared<LinuxUserVerification>();
    std::deque<Answer> answers_;
    QStringList asked_;
    QStringList told_;
};

// Without a PIN the model shows the default of 5 minutes, the first choice in the list. Choosing
// 15 minutes or turning biometrics on is ignored, which an empty store proves after pending work
// has run.
TEST_F(SecuritySettingsModelTest, WithoutAPinOnlyEnablingIsOfferedAndNothingElseWrites) {
    auto model = loadedModel();
    EXPECT_FALSE(model->pinEnabled());
    EXPECT_FALSE(model->biometricsShownOn());
    EXPECT_FALSE(model->biometricsToggleable());
    EXPECT_EQ(model->autoLockMinutes(), 5);
    EXPECT_EQ(model->minutesChoiceIndex(), 0);
    model->chooseMinutes(15);
    model->setBiometrics(true);
    testing::settle();
    EXPECT_TRUE(store_->values().isEmpty());
}

// Each case starts from an empty store and feeds its answers to the prompts in order. The digits
// are checked before the length: "12a" breaks both rules and gets the message about digits.
// Cancelling the first prompt is silent, but cancelling the confirmation counts as a mismatch.
TEST_F(SecuritySettingsModelTest, SettingAPinNeedsAValidNewPinAndTheSameConfirmation) {
    const QString rule = QStringLiteral("Use 4 to 12 digits.");
    const QString digitsOnly = QStringLiteral("Use digits only, without letters, spaces or symbols.");
    const QString mismatch = QStringLiteral("PINs do not match");
    struct Case {
        const char* name;
        std::deque<Answer> answers;
        QString message;  // empty: none
        bool stored;
    };
    const std::vector<Case> cases = {
        {"cancelled", {std::nullopt}, QString(), false},
        {"three digits", {QStringLiteral("123")}, rule, false},
        {"thirteen digits", {QStringLiteral("1234567890123")}, rule, false},
        {"a letter", {QStringLiteral("12a4")}, digitsOnly, false},
        {"a leading blank", {QStringLiteral(" 1234")}, digitsOnly, false},
        {"three characters, one a letter", {QStringLiteral("12a")}, digitsOnly, false},
        // Only the PIN fields turn these into 0-9 as they are typed; a text
        // that still holds them is not made of the digits the rule takes.
        {"Arabic-Indic digits", {QStringLiteral("١٢٣٤")}, digitsOnly, false},
        {"different confirmation", {QStringLiteral("1234"), QStringLiteral("1235")}, mismatch, false},
        {"cancelled confirmation", {QStringLiteral("1234"), std::nullopt}, mismatch, false},
        {"four digits", {QStringLiteral("1234"), QStringLiteral("1234")}, QString(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new store for each case, since a PIN left by an earlier one would turn enabling into
        // changing and add a prompt for the current PIN.
        store_ = std::make_shared<InMemorySecureStore>();
        auto model = loadedModel();
        answers_ = c.answers;
        // Only the cancelled case has neither a message nor a stored PIN, so it alone is run as
        // ending quietly. "Four digits" has no message either, but it stores a PIN and so ends in
        // a reload.
        run(
            *model, [&] { model->setOrChangePin(); }, c.message.isEmpty() && !c.stored);
        EXPECT_EQ(told_, c.message.isEmpty() ? QStringList() : QStringList{c.message});
        EXPECT_EQ(store_->values().contains(kPinKey), c.stored);
        // value(0) gives an empty string when nothing was asked, so the check fails cleanly
        // instead of reading past the list.
        EXPECT_EQ(asked_.value(0), QStringLiteral("New PIN")) << "enabling asks for no current PIN";
        if (c.stored) {
            EXPECT_TRUE(model->pinEnabled());
            EXPECT_TRUE(verifies(QStringLiteral("1234")));
        }
    }
}

// Three attempts on one model: a wrong current PIN, a cancelled prompt, and a full change. The
// refused ones must leave 2468 in force, or the last attempt could not get past its first prompt.
TEST_F(SecuritySettingsModelTest, ChangingAPinAsksForTheCurrentOneFirst) {
    storePin(QStringLiteral("2468"));
    auto model = loadedModel();
    ASSERT_TRUE(model->pinEnabled());

    // Only one answer is queued, and the list of titles proves that the flow stopped there: a
    // wrong current PIN must not lead on to "New PIN".
    answers_ = {QStringLiteral("1111")};
    run(*model, [&] { model->setOrChangePin(); });
    EXPECT_EQ(asked_, QStringList{QStringLiteral("Current PIN")});
    EXPECT_EQ(told_, QStringList{QStringLiteral("Incorrect PIN")});

    answers_ = {std::nullopt};
    run(
        *model, [&] { model->setOrChangePin(); }, true);
    EXPECT_TRUE(told_.isEmpty()) << "a cancelled prompt says nothing";

    answers_ = {QStringLiteral("2468"), QStringLiteral("97531"), QStringLiteral("97531")};
    run(*model, [&] { model->setOrChangePin(); });
    EXPECT_EQ(asked_,
              (QStringList{QStringLiteral("Current PIN"), QStringLiteral("New PIN"), QStringLiteral("Confirm PIN")}));
    EXPECT_TRUE(verifies(QStringLiteral("97531")));
    EXPECT_FALSE(verifies(QStringLiteral("2468")));
}

// Disabling removes the PIN and the biometrics setting but leaves the 30 minutes, both in the
// store and in the model. A wrong PIN before that must leave the PIN stored.
TEST_F(SecuritySettingsModelTest, DisablingNeedsTheCurrentPinAndKeepsTheAutoLockChoice) {
    storePin(QStringLiteral("2468"));
    // The setting is stored as on although this computer has no biometrics; the stored value alone
    // must not make the switch usable.
    store_->setValue(kBiometricsKey, QStringLiteral("true"));
    store_->setValue(kMinutesKey, QStringLiteral("30"));
    auto model = loadedModel();
    EXPECT_FALSE(model->biometricsToggleable()) << "no biometrics on this computer";

    answers_ = {QStringLiteral("0000")};
    run(*model, [&] { model->disablePin(); });
    EXPECT_TRUE(store_->values().contains(kPinKey));

    answers_ = {QStringLiteral("2468")};
    run(*model, [&] { model->disablePin(); });
    EXPECT_FALSE(store_->values().contains(kPinKey));
    EXPECT_FALSE(store_->values().contains(kBiometricsKey));
    EXPECT_EQ(store_->values().value(kMinutesKey), QStringLiteral("30"));
    EXPECT_FALSE(model->pinEnabled());
    EXPECT_FALSE(model->biometricsShownOn());
    EXPECT_EQ(model->autoLockMinutes(), 30);
}

TEST_F(SecuritySettingsModelTest, DisablingSaysItWasDone) {
    storePin(QStringLiteral("2468"));
    auto model = loadedModel();
    answers_ = {QStringLiteral("2468")};
    run(*model, [&] { model->disablePin(); });
    EXPECT_EQ(told_, QStringList{QStringLiteral("PIN disabled. Fenmor no longer locks.")});
}

// A keyring that does not answer: every write says what could not be done and
// what to do, stores nothing, records no unhandled failure, and the same step
// works once the keyring answers again.
TEST_F(SecuritySettingsModelTest, AnUnreachableSecureStoreIsToldForEveryWriteAndTheRetryWorks) {
    const QString pinNotSaved = AppLocalizations::active().secureStorePinNotSaved();
    const QString settingNotSaved = AppLocalizations::active().secureStoreSettingNotSaved();
    // One row for each kind of write. The same step runs twice on the same model, first against a
    // store that refuses writes and then against one that works.
    struct Case {
        const char* name;
        bool pinSet;
        bool biometricDevice;
        std::deque<Answer> answers;
        std::function<void(SecuritySettingsModel&)> step;
        QString refusal;
        QString success;  // what a working store says afterwards; empty: nothing
        // Looks at the store after the retry. A PIN is checked by verifying it against the stored
        // hash, the other settings by their text.
        std::function<bool(const QHash<QString, QString>&)> written;
    };
    const QString oldPin = QStringLiteral("2468");
    const QString newPin = QStringLiteral("97531");
    // clang-format off
    const std::vector<Case> cases = {
        {"enable", false, false, {newPin, newPin}, [](SecuritySettingsModel& m) { m.setOrChangePin(); }, pinNotSaved,
         QString(), [&](const QHash<QString, QString>& v) { return PinHasher::verify(newPin, v.value(kPinKey)); }},
        {"change", true, false, {oldPin, newPin, newPin}, [](SecuritySettingsModel& m) { m.setOrChangePin(); },
         pinNotSaved, QString(),
         [&](const QHash<QString, QString>& v) { return PinHasher::verify(newPin, v.value(kPinKey)); }},
        {"disable", true, false, {oldPin}, [](SecuritySettingsModel& m) { m.disablePin(); },
         AppLocalizations::active().secureStorePinNotRemoved(), QStringLiteral("PIN disabled. Fenmor no longer locks."),
         [](const QHash<QString, QString>& v) { return !v.contains(kPinKey); }},
        {"auto-lock", true, false, {}, [](SecuritySettingsModel& m) { m.chooseMinutes(15); }, settingNotSaved,
         QString(), [](const QHash<QString, QString>& v) { return v.value(kMinutesKey) == QStringLiteral("15"); }},
        {"biometrics", true, true, {}, [](SecuritySettingsModel& m) { m.setBiometrics(true); }, settingNotSaved,
         QString(), [](const QHash<QString, QString>& v) { return v.value(kBiometricsKey) == QStringLiteral("true"); }},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store_ = std::make_shared<InMemorySecureStore>();
        // Chosen before the model is built, because loadedModel() hands the device over at that
        // moment. Only the biometrics case needs one that works; elsewhere the switch could not be
        // turned on.
        verification_ = c.biometricDevice ? std::shared_ptr<UserVerification>(std::make_shared<BiometricDevice>())
                                          : std::make_shared<LinuxUserVerification>();
        if (c.pinSet) storePin(oldPin);
        auto model = loadedModel();
        // A copy of the whole store, so that a refused write is caught even if it touched a key
        // the case is not about.
        const QHash<QString, QString> before = store_->values();
        const int errorsBefore = uncaughtErrors();

        // Only writes fail. Reads still work, so "change" and "disable" get past the check of the
        // current PIN and reach the write that is being tested.
        store_->setWritesFailing(true);
        answers_ = c.answers;
        run(*model, [&] { c.step(*model); });
        EXPECT_EQ(told_, QStringList{c.refusal});
        EXPECT_EQ(store_->values(), before);
        EXPECT_EQ(model->pinEnabled(), c.pinSet) << "the rows show what is stored";
        // In the auto-lock case this shows that the refused 15 did not stay in the model, which
        // still says 5.
        EXPECT_EQ(model->autoLockMinutes(), 5);
        EXPECT_EQ(uncaughtErrors(), errorsBefore);

        store_->setWritesFailing(false);
        // The first run used the answers up, so the retry needs them queued again; otherwise its
        // first prompt would count as cancelled.
        answers_ = c.answers;
        run(*model, [&] { c.step(*model); });
        // Disabling is the one step that also reports success; the others only reload, so told_
        // stays empty.
        EXPECT_EQ(told_, c.success.isEmpty() ? QStringList() : QStringList{c.success});
        EXPECT_TRUE(c.written(store_->values()));
    }
}

// A keyring that takes the write and never answers: after the limit the user
// is told the PIN was not saved, instead of a page that waits for good. When
// the write lands after all, the change is counted, so every reader of the
// lock settings reads again what is stored.
TEST_F(SecuritySettingsModelTest, APinWriteTheStoreNeverAnswersIsToldAfterTheLimit) {
    testing::ManualTime time;
    auto model = loadedModel();
    // Work that earlier tests of the program left on the pool reports to the
    // process-wide crash reporter, which this fixture installed: let it land
    // before counting.
    QThreadPool::globalInstance()->waitForDone();
    testing::settle();
    const int errorsBefore = uncaughtErrors();
    // Silenced only after the model has loaded, so that the PIN write is the one request left
    // waiting.
    store_->setSilent(true);
    // The counter is shared by the whole process, so only its difference means anything here.
    const int changesBefore = SecurityService::changes().value();
    answers_ = {QStringLiteral("97531"), QStringLiteral("97531")};
    asked_.clear();
    told_.clear();
    // Called directly and not through run(), which would wait for a message that cannot come until
    // the manual clock is moved below.
    model->setOrChangePin();
    // The new PIN is hashed on a worker before the write reaches the store.
    ASSERT_TRUE(testing::waitUntil([&] { return store_->heldCount() == 1; }));
    // One millisecond before the limit nothing may be said yet; the next millisecond reaches it
    // and brings the message. Together the two steps pin the limit exactly.
    time.advance(TimedSecureStore::kAnswerLimit - std::chrono::milliseconds(1));
    EXPECT_TRUE(told_.isEmpty());
    time.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(told_, QStringList{AppLocalizations::active().secureStorePinNotSaved()});
    EXPECT_FALSE(model->pinEnabled());
    EXPECT_EQ(uncaughtErrors(), errorsBefore);

    // The write held back is carried out now, after the user was told it was not saved. The new
    // PIN is then really stored, and the change counter goes up by exactly one.
    store_->answerHeld();
    testing::settle();
    EXPECT_TRUE(PinHasher::verify(QStringLiteral("97531"), store_->values().value(kPinKey)));
    EXPECT_EQ(SecurityService::changes().value(), changesBefore + 1);
}

// The page's reads of a keyring that never answers: after the limit the page
// says the keyring did not answer (instead of loading for good), offers no PIN
// flow, and nothing counts as unhandled.
TEST_F(SecuritySettingsModelTest, SettingsTheStoreNeverAnswersAreSaidAfterTheLimit) {
    testing::ManualTime time;
    // A failure an earlier test left without a reporter comes to this log
    // when its reporter is installed: only this test's own are counted.
    const int errorsBefore = uncaughtErrors();
    store_->setSilent(true);
    // Built by hand because loadedModel() waits for loading to end, and with a silent store that
    // happens only when the clock is moved.
    SecuritySettingsModel model(
        SecurityService(store_, verification_, store_->pinMarker()),
        [this](const QString& title, std::function<void(Answer)> answer) {
            asked_ << title;
            // An empty answer is a cancelled prompt. It should not be reached here; if it is, the
            // title in asked_ gives it away.
            answer({});
        },
        [this](const QString& message) { told_ << message; });
    model.load();
    testing::settle();
    EXPECT_TRUE(model.isLoading());
    time.advance(TimedSecureStore::kAnswerLimit);
    EXPECT_FALSE(model.isLoading());
    EXPECT_EQ(model.storeProblem(), SecureStoreProblem::noAnswer);
    // Both flows must stop before the first prompt: as long as the store cannot tell, it is
    // unknown whether there is a current PIN to ask for.
    model.setOrChangePin();
    model.disablePin();
    EXPECT_TRUE(asked_.isEmpty()) << "no PIN is asked for while the store cannot tell";
    EXPECT_EQ(uncaughtErrors(), errorsBefore);
}

// Here reading fails as well, after the model has loaded. The current PIN is asked for but cannot
// be compared, so the message is that it was not checked, not that it was wrong, and the stored
// PIN stays.
TEST_F(SecuritySettingsModelTest, AnUnreadableStoreWhenCheckingTheCurrentPinSaysSoAndChangesNothing) {
    storePin(QStringLiteral("2468"));
    auto model = loadedModel();
    store_->setFailing(true);
    answers_ = {QStringLiteral("2468")};
    run(*model, [&] { model->disablePin(); });
    EXPECT_EQ(told_, QStringList{AppLocalizations::active().secureStorePinNotChecked()});
    EXPECT_EQ(asked_, QStringList{QStringLiteral("Current PIN")}) << "no new PIN is asked for";
    store_->setFailing(false);
    EXPECT_TRUE(store_->values().contains(kPinKey));
}

// A stored number that is not in the list is kept as it is and shown as no choice, not as the
// nearest one. Choosing 45, which is not offered either, changes nothing; 15 is offered and
// becomes index 1, after 5 at index 0.
TEST_F(SecuritySettingsModelTest, MinutesOutsideTheListShowNoChoiceAndStayUntilTheUserChooses) {
    storePin(QStringLiteral("2468"));
    store_->setValue(kMinutesKey, QStringLiteral("100000000"));
    auto model = loadedModel();
    EXPECT_EQ(model->minutesChoiceIndex(), std::nullopt);
    model->chooseMinutes(45);
    // settle() and not run(), since an ignored choice is expected to give neither a message nor a
    // reload to wait for.
    testing::settle();
    EXPECT_EQ(store_->values().value(kMinutesKey), QStringLiteral("100000000"));

    run(*model, [&] { model->chooseMinutes(15); });
    EXPECT_EQ(store_->values().value(kMinutesKey), QStringLiteral("15"));
    EXPECT_EQ(model->minutesChoiceIndex(), 1);
}

TEST(SecuritySettingsScreenTest, TheRowsFollowTheStoredState) {
    testing::ProcessLookGuard guard;
    auto store = std::make_shared<InMemorySecureStore>();
    SecuritySettingsScreen screen(testing::securityOver(store));
    ASSERT_TRUE(testing::waitUntil([&] { return !screen.model().isLoading(); }));
    EXPECT_EQ(screen.pinRow()->text(), QStringLiteral("Enable PIN"));
    // The screen is not shown in this test, so isVisible() would be false for each of its widgets.
    // isHidden() tells whether the row itself was hidden.
    EXPECT_TRUE(screen.disableRow()->isHidden());
    EXPECT_FALSE(screen.biometricsSwitch()->isEnabled());
    EXPECT_FALSE(screen.biometricsSwitch()->isChecked());
    EXPECT_EQ(screen.biometricsSubtitle()->text(),
              QStringLiteral("Biometric authentication is unavailable on this device"));
    EXPECT_FALSE(screen.minutesBox()->isEnabled());
    EXPECT_EQ(screen.minutesBox()->currentText(), QStringLiteral("5 minutes"));
}

// With a PIN set and a keyring that cannot say so, the page never offers
// "Enable PIN" (nor any other row): it says what happened and what to do,
// what is left when the keyring is gone for good, in the language shown, and
// Try again reads once more.
TEST(SecuritySettingsScreenTest, WhileTheKeyringCannotTellNoPinRowIsOfferedAndThePageSaysWhy) {
    using Text = QString (AppLocalizations::*)() const;
    struct Case {
        const char* name;
        // Puts the store into its bad state after the PIN was set and before the screen reads it.
        std::function<void(InMemorySecureStore&)> put;
        SecureStoreProblem problem;
        // A pointer to the text's method and not the text itself, so that one table serves both
        // languages; it is called on the active texts further down.
        Text message;
    };
    // A locked keyring and one that has lost its PIN entry give the same problem and the same
    // message: in both, a PIN is known to have been set but cannot be found.
    const std::vector<Case> cases = {
        {"locked", [](InMemorySecureStore& s) { s.setLocked(true); }, SecureStoreProblem::pinMissing,
         &AppLocalizations::securityStorePinMissing},
        {"refused", [](InMemorySecureStore& s) { s.setRefusing(true); }, SecureStoreProblem::refused,
         &AppLocalizations::securityStoreRefused},
        {"absent", [](InMemorySecureStore& s) { s.setAbsent(true); }, SecureStoreProblem::absent,
         &AppLocalizations::securityStoreAbsent},
        {"no answer", [](InMemorySecureStore& s) { s.setSilent(true); }, SecureStoreProblem::noAnswer,
         &AppLocalizations::securityStoreNoAnswer},
        {"asking for its password", [](InMemorySecureStore& s) { s.setPrompting(true); },
         SecureStoreProblem::awaitingUnlock, &AppLocalizations::securityStoreAwaitingUnlock},
        {"reset", [](InMemorySecureStore& s) { s.forget(kPinKey); }, SecureStoreProblem::pinMissing,
         &AppLocalizations::securityStorePinMissing},
    };
    testing::ProcessLookGuard guard;
    for (const char* language : {"en", "ar"}) {
        const AppLocalizations& texts = AppLocalizations::setActive(QLocale(QString::fromLatin1(language)));
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(language) + ", " + c.name);
            testing::ManualTime time;
            auto store = std::make_shared<InMemorySecureStore>();
            // Set through the service and not written into the store by hand, because the page
            // must still know of a PIN when the store no longer shows it. With only an empty store
            // to go by, it would offer "Enable PIN".
            testing::await(testing::securityOver(store).setPin(QStringLiteral("2468")));
            // Kept so the entry can be put back later, as the "reset" case removes it from the
            // store.
            const QString record = store->values().value(kPinKey);
            c.put(*store);
            SecuritySettingsScreen screen(testing::securityOver(store));
            screen.resize(600, 700);
            screen.show();
            testing::settle();
            // The silent and the prompting store give an answer only through the limit; for the
            // other cases this step merely lets time pass.
            time.advance(TimedSecureStore::kAnswerLimit);
            testing::settle();
            EXPECT_EQ(screen.model().storeProblem(), c.problem);
            EXPECT_FALSE(screen.showsRows());
            EXPECT_TRUE(screen.storePage()->isVisible());
            EXPECT_FALSE(screen.pinRow()->isVisible());
            EXPECT_FALSE(screen.disableRow()->isVisible());
            // Goes through all visible widgets and not just the known row, so that "Enable PIN" is
            // found wherever it might appear. A widget that is neither a label nor a button gives
            // an empty text, which cannot match.
            for (const QWidget* shown : screen.findChildren<QWidget*>()) {
                if (!shown->isVisible()) continue;
                const auto* label = qobject_cast<const QLabel*>(shown);
                const auto* button = qobject_cast<const QAbstractButton*>(shown);
                const QString text = label ? label->text() : button ? button->text() : QString();
                EXPECT_NE(text, texts.securityEnablePin()) << shown->objectName().toStdString();
            }
            EXPECT_EQ(screen.storeTitle()->text(), texts.securityStoreUnknownTitle());
            EXPECT_EQ(screen.storeMessage()->text(), (texts.*c.message)());
            EXPECT_EQ(screen.storeLost()->text(), texts.securityStoreLostForGood());
            EXPECT_TRUE(screen.storeLost()->isVisible());
            EXPECT_EQ(screen.retryButton()->text(), texts.lockStoreRetry());

            // The keyring is back: Try again shows the PIN as set.
            store->setLocked(false);
            store->setRefusing(false);
            store->setAbsent(false);
            store->setSilent(false);
            store->setPrompting(false);
            // Needed by the "reset" case, whose entry is gone; for the others it writes the same
            // hash again.
            store->setValue(kPinKey, record);
            QTest::mouseClick(screen.retryButton(), Qt::LeftButton);
            ASSERT_TRUE(testing::waitUntil([&] { return screen.showsRows(); }));
            EXPECT_EQ(screen.model().storeProblem(), std::nullopt);
            EXPECT_EQ(screen.pinRow()->titleLabel()->text(), texts.securityChangePin());
            EXPECT_TRUE(screen.disableRow()->isVisible());
        }
    }
}

// The keyring that refused is replaced by a new, unlocked one that holds the
// PIN (a new keyring daemon): Try again reaches the new one and shows the PIN.
TEST(SecuritySettingsScreenTest, TryAgainReachesAKeyringThatReplacedTheOneThatFailed) {
    testing::ProcessLookGuard guard;
    auto store = std::make_shared<InMemorySecureStore>();
    testing::await(testing::securityOver(store).setPin(QStringLiteral("2468")));
    // A copy of the working contents, taken before the fault, for the new keyring to hold.
    const QHash<QString, QString> held = store->values();
    // Refusing starts before the screen is built, so its first read already fails.
    store->setRefusing(true);
    SecuritySettingsScreen screen(testing::securityOver(store));
    screen.show();
    ASSERT_TRUE(testing::waitUntil([&] { return screen.model().storeProblem().has_value(); }));
    EXPECT_EQ(screen.model().storeProblem(), SecureStoreProblem::refused);

    store->replaceKeyring(held);
    QTest::mouseClick(screen.retryButton(), Qt::LeftButton);
    ASSERT_TRUE(testing::waitUntil([&] { return screen.showsRows() || screen.model().storeProblem(); }));
    EXPECT_TRUE(screen.showsRows());
    // Exactly one new connection, made by Try again; the failed first read must not have made one
    // of its own.
    EXPECT_EQ(store->reconnects(), 1);
    EXPECT_TRUE(screen.disableRow()->isVisible());
}

// The page in a window, as the settings page opens it.
class SecuritySettingsPageTest : public ::testing::Test {
protected:
    // Opens the page in a new window and returns it once it has loaded. The window moves into
    // root_, so it outlives this function; the page and host_ point into it and are valid only
    // until root_ is reset. The page is checked for null in the wait as well, because EXPECT_TRUE
    // does not stop the function.
    SecuritySettingsScreen* openPage(int width = 600) {
        testing::HostedWindow made = testing::hostedWindow(width, 500);
        root_ = std::move(made.window);
        host_ = made.host;
        root_->show();
        SecuritySettingsScreen::open(made.central, testing::securityOver(store_));
        auto* page = root_->findChild<SecuritySettingsScreen*>(QStringLiteral("security-settings"));
        EXPECT_TRUE(page);
        EXPECT_TRUE(testing::waitUntil([&] { return page && !page->model().isLoading(); }));
        testing::settle();
        return page;
    }

    // `widget`'s rectangle in the window's coordinates.
    QRect inWindow(const QWidget* widget) const {
        // Widgets with different parents have different coordinates; mapping them to the window
        // makes their rectangles comparable.
        return QRect(widget->mapTo(root_.get(), QPoint(0, 0)), widget->size());
    }

    // Declared first and so destroyed last, after the window and the store.
    testing::ProcessLookGuard guard_;
    std::shared_ptr<InMemorySecureStore> store_ = std::make_shared<InMemorySecureStore>();
    std::unique_ptr<QMainWindow> root_;
    ui::OverlayHost* host_ = nullptr;
};

// Measures the same page in both directions. A distance is taken from the opposite side when the
// layout is mirrored, so each check has a left-to-right and a right-to-left form.
TEST_F(SecuritySettingsPageTest, TheRowsAreListRowsWithRoomAroundTheirControlsInBothDirections) {
    store_->setValue(kPinKey, testing::await(PinHasher::hashAsync(QStringLiteral("2468"))));
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        SCOPED_TRACE(direction == Qt::LeftToRight ? "left to right" : "right to left");
        // Set before the page is opened, so the whole window is laid out in this direction from
        // the start.
        QApplication::setLayoutDirection(direction);
        SecuritySettingsScreen* page = openPage();
        const bool rtl = direction == Qt::RightToLeft;

        // The rule is the PIN row's own subtitle, under its title.
        QLabel* title = page->pinRow()->titleLabel();
        QLabel* subtitle = page->pinRow()->subtitleLabel();
        EXPECT_EQ(title->text(), QStringLiteral("Change PIN"));
        EXPECT_EQ(subtitle->text(), QStringLiteral("Use 4 to 12 digits."));
        EXPECT_TRUE(subtitle->isVisible());
        EXPECT_GE(inWindow(subtitle).top(), inWindow(title).bottom());
        EXPECT_TRUE(inWindow(page->pinRow()).contains(inWindow(subtitle)));

        // The switch keeps the row's gap from its words.
        const QRect words = inWindow(page->biometricsRow()->titleLabel());
        const QRect toggle = inWindow(page->biometricsSwitch());
        // QRect::right() is the last pixel inside, hence the extra 1. If the words end at pixel 99
        // and the switch starts at 116, the gap is 116 - 99 - 1 = 16, just enough.
        EXPECT_GE(rtl ? words.left() - toggle.right() - 1 : toggle.left() - words.right() - 1, 16);

        // The drop-down stands clear of the window's edge at its end.
        const QRect box = inWindow(page->minutesBox());
        // In a window 600 wide, a box whose last pixel is 583 leaves 600 - 583 - 1 = 16. Mirrored,
        // the row ends on the left, where left() is already the distance.
        EXPECT_GE(rtl ? box.left() : root_->width() - box.right() - 1, 16);
        EXPECT_TRUE(inWindow(page->minutesRow()).contains(box));
        root_.reset();
    }
}

TEST_F(SecuritySettingsPageTest, TheAutoLockListShowsEveryItemWithoutScrolling) {
    store_->setValue(kPinKey, testing::await(PinHasher::hashAsync(QStringLiteral("2468"))));
    for (const char* language : {"en", "ar"}) {
        SCOPED_TRACE(language);
        AppLocalizations::setActive(QLocale(QString::fromLatin1(language)));
        SecuritySettingsScreen* page = openPage();
        QComboBox* box = page->minutesBox();
        box->showPopup();
        testing::settle();
        QAbstractItemView* list = box->view();
        ASSERT_TRUE(list->isVisible());
        // A maximum of 0 means there is nothing to scroll. The loop then checks that each item
        // lies wholly inside the visible area.
        EXPECT_EQ(list->verticalScrollBar()->maximum(), 0);
        for (int row = 0; row < box->count(); ++row) {
            const QRect item = list->visualRect(list->model()->index(row, 0));
            EXPECT_TRUE(list->viewport()->rect().contains(item)) << box->itemText(row).toStdString();
        }
        // The list is closed before the window that owns the box is destroyed.
        box->hidePopup();
        root_.reset();
    }
}

// The language stays Arabic while the digits switch, which shows that the digits follow the number
// format and not the language. The rule and the drop-down must agree: ٤, ١٢ and ٥ in the first
// case, 4, 12 and 5 in the second.
TEST_F(SecuritySettingsPageTest, TheRuleAndTheMinutesShareTheDigitsOfTheNumberFormat) {
    store_->setValue(kPinKey, testing::await(PinHasher::hashAsync(QStringLiteral("2468"))));
    struct Case {
        bool arabicDigits;
        QString rule;
        QString minutes;
    };
    const std::vector<Case> cases = {
        {true, QStringLiteral("استخدم من ٤ إلى ١٢ رقمًا."), QStringLiteral("٥ دقائق")},
        {false, QStringLiteral("استخدم من 4 إلى 12 رقمًا."), QStringLiteral("5 دقائق")},
    };
    AppLocalizations::setActive(QLocale(QStringLiteral("ar")));
    QLocale::setDefault(QLocale(QStringLiteral("ar")));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arabicDigits ? "Arabic digits" : "Western digits");
        // Set before the page is opened, so its texts are made with these digits; each case gets a
        // new window for the same reason.
        DisplaySettings::setUseArabicDigits(c.arabicDigits);
        SecuritySettingsScreen* page = openPage();
        EXPECT_EQ(page->pinRow()->subtitleLabel()->text(), c.rule);
        EXPECT_EQ(page->minutesBox()->currentText(), c.minutes);
        root_.reset();
    }
}

// Types the PIN in Arabic-Indic digits and its confirmation in Eastern ones. The field turns both
// into 1234 as they are typed, so the two match, and the stored PIN opens with plain 1234.
TEST_F(SecuritySettingsPageTest, ThePinPromptIsLabelledAndTakesArabicDigitsAsTyped) {
    SecuritySettingsScreen* page = openPage();
    page->pinRow()->click();
    testing::settle();
    auto* label = root_->findChild<QLabel*>(QStringLiteral("pin-prompt-label"));
    auto* field = root_->findChild<QLineEdit*>(QStringLiteral("pin-prompt-field"));
    ASSERT_TRUE(label && field);
    EXPECT_EQ(label->text(), QStringLiteral("PIN"));
    // The buddy ties the label to its field, which is also how assistive tools learn the field's
    // name.
    EXPECT_EQ(label->buddy(), field);
    EXPECT_LE(inWindow(label).bottom(), inWindow(field).top());

    testing::typeText(field, QStringLiteral("١٢٣٤"));
    EXPECT_EQ(field->text(), QStringLiteral("1234"));
    QTest::keyClick(field, Qt::Key_Return);
    testing::settle();
    // The confirmation is a prompt of its own whose field has the same object name, so it is
    // looked up again instead of reusing the earlier pointer.
    field = root_->findChild<QLineEdit*>(QStringLiteral("pin-prompt-field"));
    ASSERT_TRUE(field) << "the confirmation";
    testing::typeText(field, QStringLiteral("۱۲۳۴"));  // Eastern Arabic-Indic
    QTest::keyClick(field, Qt::Key_Return);
    // The PIN is hashed on a worker and then written, so the page shows it as set only some time
    // after Return.
    ASSERT_TRUE(testing::waitUntil([&] { return page->model().pinEnabled(); }));
    EXPECT_TRUE(testing::await(testing::securityOver(store_).verifyPin(QStringLiteral("1234"))));
}

TEST_F(SecuritySettingsPageTest, AnUnreachableKeyringIsSaidOnThePage) {
    SecuritySettingsScreen* page = openPage();
    // Set after the page has loaded, so the page offers its rows as usual and only saving the new
    // PIN fails.
    store_->setWritesFailing(true);
    page->pinRow()->click();
    // Two rounds, the new PIN and its confirmation. Each starts by letting the prompt open and
    // then looks up its field afresh.
    for (int prompt = 0; prompt < 2; ++prompt) {
        testing::settle();
        auto* field = root_->findChild<QLineEdit*>(QStringLiteral("pin-prompt-field"));
        ASSERT_TRUE(field) << prompt;
        QTest::keyClicks(field, QStringLiteral("1234"));
        QTest::keyClick(field, Qt::Key_Return);
    }
    ASSERT_TRUE(testing::waitUntil([&] { return host_->snackBars().current() != nullptr; }));
    QStringList shown;
    // The texts of all labels in the message bar are collected, so the check does not depend on
    // which label carries the message.
    for (const QLabel* label : host_->snackBars().current()->findChildren<QLabel*>()) shown << label->text();
    EXPECT_TRUE(shown.contains(AppLocalizations::active().secureStorePinNotSaved())) << shown.join('|').toStdString();
    // After the refused write the row must still offer to enable a PIN, since none was stored.
    EXPECT_EQ(page->pinRow()->text(), QStringLiteral("Enable PIN"));
}

}  // namespace
}  // namespace fenmor
