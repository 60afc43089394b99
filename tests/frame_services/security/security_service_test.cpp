#include "frame_services/security/security_service.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QSignalSpy>

#include "core/errors.h"
#include "frame_services/security/keychain_secure_store.h"
#include "frame_services/security/pin_hasher.h"
#include "frame_services/security/pin_marker.h"
#include "frame_services/security/secure_store.h"
#include "frame_services/security/timed_secure_store.h"
#include "frame_services/security/user_verification.h"
#include "services/await_future.h"
#include "support/in_memory_secure_store.h"
#include "support/manual_time.h"
#include "support/test_support.h"

namespace fenmor {
namespace {

using testing::await;
using testing::failureOf;

// A device whose verification answers as the test says and remembers the calls.
class FakeUserVerification final : public UserVerification {
public:
    bool supported = true;
    bool biometrics = true;
    bool verified = true;
    bool failing = false;
    QStringList calls;
    std::optional<VerificationPrompt> lastPrompt;

    QFuture<bool> isDeviceSupported() override { return answer(QStringLiteral("supported"), supported); }
    QFuture<bool> canCheckBiometrics() override { return answer(QStringLiteral("biometrics"), biometrics); }
    QFuture<bool> authenticate(const VerificationPrompt& prompt) override {
        lastPrompt = prompt;
        return answer(QStringLiteral("prompt"), verified);
    }

private:
    QFuture<bool> answer(const QString& call, bool value) {
        calls.append(call);
        if (failing) {
            return QtFuture::makeExceptionalFuture<bool>(
                std::make_exception_ptr(StateError(QStringLiteral("verification failed"))));
        }
        return QtFuture::makeReadyFuture(value);
    }
};

class SecurityServiceTest : public ::testing::Test {
protected:
    int changes() const { return SecurityService::changes().value(); }
    QString stored(const QString& key) const { return store->values().value(key); }
    bool has(const QString& key) const { return store->values().contains(key); }

    std::shared_ptr<InMemorySecureStore> store = std::make_shared<InMemorySecureStore>();
    std::shared_ptr<FakeUserVerification> device = std::make_shared<FakeUserVerification>();
    SecurityService service{store, device, store->pinMarker()};
};

TEST_F(SecurityServiceTest, SetPinStoresAVerifiableRecordAndCountsTheChange) {
    EXPECT_FALSE(await(service.isEnabled()));
    EXPECT_FALSE(await(service.verifyPin(QStringLiteral("1234")))) << "no PIN stored";

    const int before = changes();
    QSignalSpy spy(&SecurityService::changes(), &SecurityChanges::changed);
    await(service.setPin(QStringLiteral("482916")));
    EXPECT_EQ(changes(), before + 1);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toInt(), before + 1);

    EXPECT_TRUE(await(service.isEnabled()));
    EXPECT_TRUE(PinHasher::verify(QStringLiteral("482916"), stored(secure_store_keys::pinHash)));
    EXPECT_TRUE(await(service.verifyPin(QStringLiteral("482916"))));
    EXPECT_FALSE(await(service.verifyPin(QStringLiteral("482917"))));

    // Another instance sees the same store and shares the counter.
    SecurityService other(store, device, store->pinMarker());
    EXPECT_TRUE(await(other.verifyPin(QStringLiteral("482916"))));
    await(other.setAutoLockMinutes(15));
    EXPECT_EQ(changes(), before + 2);
}

TEST_F(SecurityServiceTest, RefusedPinsWriteNothingAndCountNothing) {
    const int before = changes();
    for (const QString& pin : {QStringLiteral("123"), QStringLiteral("1234567890123"), QStringLiteral("1234\n"),
                               QStringLiteral("\u0661\u0662\u0663\u0664"), QStringLiteral(" 1234")}) {
        EXPECT_EQ(failureOf(service.setPin(pin)), "FormatException: PIN must contain 4 to 12 digits");
    }
    EXPECT_FALSE(has(secure_store_keys::pinHash));
    EXPECT_EQ(changes(), before);
}

TEST_F(SecurityServiceTest, AnUnreachableStoreFailsTheCallAndCountsNothing) {
    await(service.setPin(QStringLiteral("1234")));
    const int before = changes();
    store->setFailing(true);
    EXPECT_EQ(failureOf(service.setPin(QStringLiteral("5678"))), "Bad state: Secure storage is unavailable");
    EXPECT_EQ(failureOf(service.verifyPin(QStringLiteral("1234"))), "Bad state: Secure storage is unavailable");
    EXPECT_EQ(failureOf(service.disable()), "Bad state: Secure storage is unavailable");
    EXPECT_EQ(failureOf(service.autoLockMinutes()), "Bad state: Secure storage is unavailable");
    EXPECT_EQ(changes(), before);
    store->setFailing(false);
    EXPECT_TRUE(await(service.verifyPin(QStringLiteral("1234"))));
}

TEST_F(SecurityServiceTest, DisableRemovesPinAndBiometricsButKeepsTheLockMinutes) {
    await(service.setPin(QStringLiteral("1234")));
    await(service.setBiometrics(true));
    await(service.setAutoLockMinutes(30));
    const int before = changes();

    await(service.disable());
    EXPECT_EQ(changes(), before + 1);
    EXPECT_FALSE(await(service.isEnabled()));
    EXPECT_FALSE(await(service.biometricsEnabled()));
    EXPECT_EQ(await(service.autoLockMinutes()), 30);
    EXPECT_FALSE(await(service.verifyPin(QStringLiteral("1234"))));
}

TEST_F(SecurityServiceTest, AutoLockMinutesReadTolerantlyAndOnlyThreeDurationsAreWritten) {
    struct Case {
        std::optional<QString> stored;
        int minutes;
    };
    const Case cases[] = {
        {std::nullopt, 5},          {QStringLiteral("5"), 5},   {QStringLiteral("15"), 15},
        {QStringLiteral("3"), 5},   {QStringLiteral("-30"), 5}, {QStringLiteral("45"), 45},
        {QStringLiteral("abc"), 5}, {QStringLiteral("1.5"), 5}, {QString(), 5},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SecurityService::autoLockMinutesFrom(c.stored), c.minutes)
            << c.stored.value_or("absent").toStdString();
    }
    store->setValue(secure_store_keys::autoLockMinutes, QStringLiteral("3"));
    EXPECT_EQ(await(service.autoLockMinutes()), 5);

    for (const int minutes : {5, 15, 30}) {
        await(service.setAutoLockMinutes(minutes));
        EXPECT_EQ(stored(secure_store_keys::autoLockMinutes), QString::number(minutes));
    }
    const int before = changes();
    for (const int minutes : {0, 3, 10, 45, -5}) {
        EXPECT_EQ(failureOf(service.setAutoLockMinutes(minutes)), "Invalid argument(s): Unsupported lock duration");
    }
    EXPECT_EQ(stored(secure_store_keys::autoLockMinutes), "30");
    EXPECT_EQ(changes(), before);
}

TEST_F(SecurityServiceTest, BiometricsNeedBothAnswersOfTheDevice) {
    EXPECT_TRUE(await(service.biometricAvailable()));
    EXPECT_EQ(device->calls, (QStringList{QStringLiteral("supported"), QStringLiteral("biometrics")}));

    device->biometrics = false;
    EXPECT_FALSE(await(service.biometricAvailable()));
    device->biometrics = true;
    device->supported = false;
    EXPECT_FALSE(await(service.biometricAvailable()));
    device->supported = true;
    device->failing = true;
    EXPECT_FALSE(await(service.biometricAvailable())) << "a failure reads as unavailable";
}

TEST_F(SecurityServiceTest, EnablingBiometricsNeedsADeviceThatCanVerify) {
    device->biometrics = false;
    const int before = changes();
    EXPECT_EQ(failureOf(service.setBiometrics(true)), "Bad state: Biometric authentication is not available");
    EXPECT_FALSE(has(secure_store_keys::biometrics));
    EXPECT_EQ(changes(), before);

    await(service.setBiometrics(false));
    EXPECT_EQ(stored(secure_store_keys::biometrics), "false");
    device->biometrics = true;
    await(service.setBiometrics(true));
    EXPECT_EQ(stored(secure_store_keys::biometrics), "true");
    EXPECT_TRUE(await(service.biometricsEnabled()));
    EXPECT_EQ(changes(), before + 2);

    store->setValue(secure_store_keys::biometrics, QStringLiteral("TRUE"));
    EXPECT_FALSE(await(service.biometricsEnabled())) << "only the exact text \"true\" counts";
}

TEST_F(SecurityServiceTest, BiometricPromptOnlyWhenSwitchedOnAndFailuresAnswerFalse) {
    EXPECT_FALSE(await(service.authenticateBiometrically(QStringLiteral("Unlock Fenmor"))));
    EXPECT_FALSE(device->lastPrompt.has_value()) << "no prompt while the switch is off";

    await(service.setBiometrics(true));
    EXPECT_TRUE(await(service.authenticateBiometrically(QStringLiteral("Unlock Fenmor"))));
    ASSERT_TRUE(device->lastPrompt.has_value());
    EXPECT_EQ(device->lastPrompt->reason, "Unlock Fenmor");
    EXPECT_TRUE(device->lastPrompt->biometricOnly);
    EXPECT_TRUE(device->lastPrompt->stickyAuth);
    EXPECT_TRUE(device->lastPrompt->sensitiveTransaction);
    EXPECT_FALSE(device->lastPrompt->useErrorDialogs);

    device->verified = false;
    EXPECT_FALSE(await(service.authenticateBiometrically(QStringLiteral("Unlock Fenmor"))));
    device->failing = true;
    EXPECT_FALSE(await(service.authenticateBiometrically(QStringLiteral("Unlock Fenmor"))));
    device->failing = false;
    store->setFailing(true);
    EXPECT_FALSE(await(service.authenticateBiometrically(QStringLiteral("Unlock Fenmor"))));
}

TEST(LinuxUserVerificationTest, ReportsNoDeviceSupport) {
    auto store = std::make_shared<InMemorySecureStore>();
    SecurityService service(store, std::make_shared<LinuxUserVerification>(), store->pinMarker());
    EXPECT_FALSE(await(service.biometricAvailable()));
    EXPECT_EQ(failureOf(service.setBiometrics(true)), "Bad state: Biometric authentication is not available");
}

TEST(InMemorySecureStoreTest, ReadsWritesAndRemoves) {
    InMemorySecureStore store;
    EXPECT_EQ(await(store.read(QStringLiteral("k"))), std::nullopt);
    await(store.write(QStringLiteral("k"), QStringLiteral("v1")));
    await(store.write(QStringLiteral("k"), QStringLiteral("v2")));
    EXPECT_EQ(await(store.read(QStringLiteral("k"))), QStringLiteral("v2"));
    await(store.remove(QStringLiteral("k")));
    await(store.remove(QStringLiteral("k")));
    EXPECT_EQ(await(store.read(QStringLiteral("k"))), std::nullopt);
}

// Without any keyring on the machine (as on CI: no session bus) the keychain
// store fails instead of falling back to a plain file, so no PIN is set.
// Reading fails as a store that is absent: where this computer never noted a
// PIN there is none, and the application opens; where it noted one, the
// missing keyring never reads as "no PIN".
TEST(KeychainSecureStoreTest, WithoutAKeyringSettingAPinFails) {
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        GTEST_SKIP() << "a session bus exists; this test must not touch a real keyring";
    }
    auto store = std::make_shared<KeychainSecureStore>(QStringLiteral("Fenmor-test"));
    auto marker = std::make_shared<InMemoryPinMarker>();
    SecurityService service(store, std::make_shared<LinuxUserVerification>(), marker);
    const int before = SecurityService::changes().value();
    EXPECT_EQ(failureOf(service.setPin(QStringLiteral("1234"))), "Bad state: Secure storage is unavailable");
    EXPECT_EQ(SecurityService::changes().value(), before);
    EXPECT_FALSE(marker->isSet()) << "no PIN, no marker";
    // Of the kind the pages tell apart, to say what the user can do about it.
    EXPECT_THROW(await(service.setAutoLockMinutes(15)), SecureStoreAbsent);
    EXPECT_THROW(await(store->read(secure_store_keys::pinHash)), SecureStoreAbsent);
    // With no keyring anywhere and none noted no lock can have been set, so the application opens.
    EXPECT_FALSE(await(service.isEnabled()));
    marker->set();
    EXPECT_THROW(await(service.isEnabled()), SecureStoreAbsent);
    EXPECT_THROW(await(service.verifyPin(QStringLiteral("1234"))), SecureStoreAbsent);
    // QtKeychain's fallback would have written the application's settings file.
    for (const QString& key : QSettings().allKeys()) EXPECT_FALSE(key.contains(QStringLiteral("fenmor_pin_hash")));
}

// The marker is written with the PIN and removed with it; a PIN stored
// without one (by an older build) is trusted and noted at the next read.
TEST_F(SecurityServiceTest, TheMarkerFollowsThePinAndAPinWithoutOneIsNotedAgain) {
    const InMemoryPinMarker& marker = *store->pinMarker();
    EXPECT_FALSE(await(service.isEnabled()));
    EXPECT_FALSE(marker.isSet());
    await(service.setPin(QStringLiteral("1234")));
    EXPECT_TRUE(marker.isSet());
    await(service.disable());
    EXPECT_FALSE(marker.isSet());

    store->setValue(secure_store_keys::pinHash, PinHasher::hash(QStringLiteral("2468")));
    EXPECT_TRUE(await(service.isEnabled()));
    EXPECT_TRUE(marker.isSet());
}

// With a PIN set, every keyring that cannot say so keeps the PIN unknown:
// isEnabled and verifyPin fail with what happened, never answer "no PIN".
// Without the marker, a keyring that says nothing is stored (also a locked
// one whose prompt was closed) and a session without any keyring mean no PIN;
// one that refuses, does not answer or waits for its password still cannot
// tell.
TEST_F(SecurityServiceTest, WithAPinSetAKeyringThatCannotTellNeverReadsAsNoPin) {
    struct Case {
        const char* name;
        std::function<void(InMemorySecureStore&)> put;
        std::optional<SecureStoreProblem> withMarker;  // none: answers
        std::optional<SecureStoreProblem> withoutMarker;
    };
    const std::vector<Case> cases = {
        {"locked, prompt closed", [](InMemorySecureStore& s) { s.setLocked(true); }, SecureStoreProblem::pinMissing,
         std::nullopt},
        {"refused", [](InMemorySecureStore& s) { s.setRefusing(true); }, SecureStoreProblem::refused,
         SecureStoreProblem::refused},
        {"absent", [](InMemorySecureStore& s) { s.setAbsent(true); }, SecureStoreProblem::absent, std::nullopt},
        {"no answer", [](InMemorySecureStore& s) { s.setSilent(true); }, SecureStoreProblem::noAnswer,
         SecureStoreProblem::noAnswer},
        // No answer either, but the keyring says it waits for its password.
        {"asking for its password", [](InMemorySecureStore& s) { s.setPrompting(true); },
         SecureStoreProblem::awaitingUnlock, SecureStoreProblem::awaitingUnlock},
        {"reset", [](InMemorySecureStore& s) { s.forget(secure_store_keys::pinHash); }, SecureStoreProblem::pinMissing,
         std::nullopt},
    };
    const auto problemOf = [](QFuture<bool> future) -> std::optional<SecureStoreProblem> {
        try {
            future.waitForFinished();
        } catch (const SecureStoreUnavailable& error) {
            return secureStoreProblemOf(error);
        }
        return std::nullopt;
    };
    for (const Case& c : cases) {
        for (const bool marked : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (marked ? ", PIN noted" : ", nothing noted"));
            testing::ManualTime time;
            store = std::make_shared<InMemorySecureStore>();
            SecurityService over(store, device, store->pinMarker());
            await(over.setPin(QStringLiteral("1234")));
            if (!marked) store->pinMarker()->clear();
            c.put(*store);
            QFuture<bool> enabled = over.isEnabled();
            QFuture<bool> verified = over.verifyPin(QStringLiteral("1234"));
            testing::settle();
            time.advance(TimedSecureStore::kAnswerLimit);
            const std::optional<SecureStoreProblem> expected = marked ? c.withMarker : c.withoutMarker;
            EXPECT_EQ(problemOf(enabled), expected);
            EXPECT_EQ(problemOf(verified), expected);
            if (!expected) {
                EXPECT_FALSE(enabled.result()) << "no PIN to be had and none noted";
            }
            EXPECT_EQ(store->pinMarker()->isSet(), marked) << "reading never changes the marker";
        }
    }
}

// A locked collection asks the keyring to unlock at each read; unlocked at
// the prompt, the PIN is there.
TEST_F(SecurityServiceTest, ALockedKeyringIsAskedToUnlockAndThenAnswers) {
    await(service.setPin(QStringLiteral("1234")));
    store->setLocked(true);
    EXPECT_THROW(await(service.isEnabled()), SecureStorePinMissing);
    EXPECT_EQ(store->unlockPrompts(), 1);
    store->setUnlockedAtPrompt(true);
    EXPECT_TRUE(await(service.isEnabled()));
    EXPECT_EQ(store->unlockPrompts(), 2);
    EXPECT_FALSE(store->isLocked());
    EXPECT_TRUE(await(service.verifyPin(QStringLiteral("1234"))));
}

// Disabling takes the marker off first; a keyring that refuses the removal
// keeps the PIN, and the marker is put back. One that answers after the limit
// leaves it off: the removal may still land, and a PIN that stayed is noted
// again at the next read.
TEST_F(SecurityServiceTest, ADisableTheKeyringRefusesKeepsThePinNoted) {
    await(service.setPin(QStringLiteral("1234")));
    store->setRefusing(true);
    EXPECT_THROW(await(service.disable()), SecureStoreUnavailable);
    EXPECT_TRUE(store->pinMarker()->isSet());
    store->setRefusing(false);

    testing::ManualTime time;
    store->setSilent(true);
    QFuture<void> disabled = service.disable();
    time.advance(TimedSecureStore::kAnswerLimit);
    EXPECT_THROW(disabled.waitForFinished(), SecureStoreTimedOut);
    store->answerHeld();
    testing::settle();
    EXPECT_FALSE(has(secure_store_keys::pinHash));
    EXPECT_FALSE(store->pinMarker()->isSet()) << "no marker left behind a removed PIN";
}

// A PIN whose write the keyring answers after the limit is noted once it lands.
TEST_F(SecurityServiceTest, APinThatLandsAfterTheLimitIsNoted) {
    testing::ManualTime time;
    store->setSilent(true);
    QFuture<void> set = service.setPin(QStringLiteral("1234"));
    ASSERT_TRUE(testing::waitUntil([&] { return store->heldCount() == 1; }));
    time.advance(TimedSecureStore::kAnswerLimit);
    EXPECT_THROW(set.waitForFinished(), SecureStoreTimedOut);
    EXPECT_FALSE(store->pinMarker()->isSet());
    store->answerHeld();
    testing::settle();
    EXPECT_TRUE(has(secure_store_keys::pinHash));
    EXPECT_TRUE(store->pinMarker()->isSet());
}

TEST(FilePinMarkerTest, AFileInTheFolderThatHoldsNoSecret) {
    testing::TempFolder folder;
    const QString inner = QDir(folder.path()).filePath(QStringLiteral("Fenmor/Fenmor"));
    FilePinMarker marker(inner);
    EXPECT_FALSE(marker.isSet());
    EXPECT_TRUE(marker.clear()) << "removing a missing marker succeeds";
    ASSERT_TRUE(marker.set()) << "the folder is made when missing";
    EXPECT_TRUE(FilePinMarker(inner).isSet()) << "another instance over the folder sees it";
    QFile file(marker.path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_FALSE(text.contains("hash") || text.contains("salt")) << text.toStdString();
    file.close();
    EXPECT_TRUE(marker.clear());
    EXPECT_FALSE(QFileInfo::exists(marker.path()));
}

// A keyring that takes every call and gives no answer: each call of the
// service fails after the limit as a store that did not answer, and nothing is
// counted as changed until a write lands after all.
TEST_F(SecurityServiceTest, EveryCallOfAStoreThatDoesNotAnswerFailsAfterTheLimit) {
    using namespace std::chrono_literals;
    testing::ManualTime time;
    store->setValue(secure_store_keys::autoLockMinutes, QStringLiteral("15"));
    store->setSilent(true);
    const int before = changes();
    QFuture<bool> enabled = service.isEnabled();
    QFuture<int> minutes = service.autoLockMinutes();
    QFuture<void> written = service.setAutoLockMinutes(30);
    QFuture<void> disabled = service.disable();
    EXPECT_EQ(store->heldCount(), 4);
    time.advance(TimedSecureStore::kAnswerLimit - 1ms);
    EXPECT_FALSE(enabled.isFinished() || minutes.isFinished() || written.isFinished() || disabled.isFinished());
    time.advance(1ms);
    const std::string noAnswer = "Bad state: Secure storage did not answer";
    EXPECT_EQ(failureOf(enabled), noAnswer);
    EXPECT_EQ(failureOf(minutes), noAnswer);
    EXPECT_EQ(failureOf(written), noAnswer);
    EXPECT_EQ(failureOf(disabled), noAnswer);
    EXPECT_TRUE(isSecureStoreUnavailable(std::make_exception_ptr(SecureStoreTimedOut())))
        << "callers that know only the unavailable store treat it as one";
    EXPECT_EQ(changes(), before);

    // The late answers: the write and the removal landed, so they count.
    store->answerHeld();
    testing::settle();
    EXPECT_EQ(stored(secure_store_keys::autoLockMinutes), QStringLiteral("30"));
    EXPECT_EQ(changes(), before + 2);
}

// Answers that come before the limit pass through as they are, failures too.
TEST_F(SecurityServiceTest, AnAnswerWithinTheLimitPassesThrough) {
    using namespace std::chrono_literals;
    testing::ManualTime time;
    store->setValue(secure_store_keys::autoLockMinutes, QStringLiteral("15"));
    store->setSilent(true);
    QFuture<int> minutes = service.autoLockMinutes();
    QFuture<void> written = service.setAutoLockMinutes(30);
    time.advance(TimedSecureStore::kAnswerLimit - 1ms);
    store->setWritesFailing(true);
    store->answerHeld();
    testing::settle();
    EXPECT_EQ(await(minutes), 15);
    EXPECT_EQ(failureOf(written), "Bad state: Secure storage is unavailable");
    time.advance(1h);
    EXPECT_EQ(time.running(), 0) << "no limit runs on once answered";
}

}  // namespace
}  // namespace fenmor
