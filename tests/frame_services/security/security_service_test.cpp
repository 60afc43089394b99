#include "frame_services/security/security_service.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QSignalSpy>

#include "core/errors.h"
#include "frame_services/security/keychain_secure_store.h"
#include "frame_services/security/pin_hasher.h"
#include "frame_services/security/secure_store.h"
#include "frame_services/security/timed_secure_store.h"
#include "frame_services/security/user_verification.h"
#include "services/await_future.h"
#include "support/in_memory_secure_store.h"
#include "support/manual_time.h"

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
    SecurityService service{store, device};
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
    SecurityService other(store, device);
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
    SecurityService service(store, std::make_shared<LinuxUserVerification>());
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
// Reading finds nothing: a lock is never stored anywhere but a keyring.
TEST(KeychainSecureStoreTest, WithoutAKeyringSettingAPinFails) {
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        GTEST_SKIP() << "a session bus exists; this test must not touch a real keyring";
    }
    auto store = std::make_shared<KeychainSecureStore>(QStringLiteral("Fenmor-test"));
    SecurityService service(store, std::make_shared<LinuxUserVerification>());
    const int before = SecurityService::changes().value();
    EXPECT_EQ(failureOf(service.setPin(QStringLiteral("1234"))), "Bad state: Secure storage is unavailable");
    EXPECT_EQ(SecurityService::changes().value(), before);
    // Of the kind the pages tell apart, to say what the user can do about it.
    EXPECT_THROW(await(service.setAutoLockMinutes(15)), SecureStoreUnavailable);
    // With no keyring anywhere no lock can have been set, so the application opens.
    EXPECT_FALSE(await(service.isEnabled()));
    // QtKeychain's fallback would have written the application's settings file.
    for (const QString& key : QSettings().allKeys()) EXPECT_FALSE(key.contains(QStringLiteral("fenmor_pin_hash")));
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
