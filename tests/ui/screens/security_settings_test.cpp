/*
 * Runs the security settings model and its screen against an in-memory store, with the PIN prompts
 * answered from a script. A model test prepares the store, loads a model over it, queues answers
 * and starts a flow through the fixture, then checks the prompts asked, the messages told and the
 * values left in the store. The order matters: the store must be filled before the model is
 * loaded, and the answers queued before the flow starts. The screen test builds the real widgets
 * over an empty store and checks what each row shows.
 */
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <deque>
#include <gtest/gtest.h>

#include "frame_services/security/pin_hasher.h"
#include "services/await_future.h"
#include "ui/app_fixture.h"
#include "ui/kit/toggle_switch.h"
#include "ui/screens/security_settings_model.h"
#include "ui/screens/security_settings_screen.h"

namespace fenmor {
namespace {

using Answer = std::optional<QString>;

const QString kPinKey = QString::fromLatin1(SecurityService::kPinHashKey);
const QString kBiometricsKey = QString::fromLatin1(SecurityService::kBiometricsKey);
const QString kMinutesKey = QString::fromLatin1(SecurityService::kAutoLockMinutesKey);

// The model with scripted PIN prompts: each prompt takes the next answer.
class SecuritySettingsModelTest : public ::testing::Test {
protected:
    // Stores the hash rather than the digits, and blocks until the asynchronous hashing has
    // delivered it. It writes straight to the store, so call it before loadedModel(), which reads
    // the state once through load().
    void storePin(const QString& pin) { store_->setValue(kPinKey, testing::await(PinHasher::hashAsync(pin))); }

    // Both callbacks capture the fixture, so the model must not outlive it. Returning only after
    // loading has ended lets a test read the state at once.
    std::unique_ptr<SecuritySettingsModel> loadedModel() {
        auto model = std::make_unique<SecuritySettingsModel>(
            testing::securityOver(store_),
            [this](const QString& title, std::function<void(Answer)> answer) {
                asked_ << title;
                // An unscripted prompt gets the same answer as a cancelled one, so a flow that
                // asks more than expected ends instead of waiting forever.
                if (answers_.empty()) {
                    answer(std::nullopt);
                    return;
                }
                // Copied and removed before the callback runs, because answering may open the next
                // prompt at once, and that prompt must find the following answer at the front.
                Answer next = answers_.front();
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
        int reloads = 0;
        auto connection = QObject::connect(&model, &SecuritySettingsModel::changed, [&] { ++reloads; });
        // Each run starts with empty records, so assertions after it see this flow alone. Answers
        // left over in the queue are not cleared.
        asked_.clear();
        told_.clear();
        flow();
        // Checking and hashing a PIN run on workers.
        if (endsQuietly) {
            testing::settle();
        } else {
            EXPECT_TRUE(testing::waitUntil([&] { return reloads > 0 || !told_.isEmpty(); }));
        }
        // The slot writes to the local counter by reference, so it must be gone before this
        // function returns; a later change signal would otherwise write to a dead variable.
        QObject::disconnect(connection);
    }

    // Goes through a newly made service over the same store, so the result reflects what was saved
    // and not what the model remembers.
    bool verifies(const QString& pin) { return testing::await(testing::securityOver(store_).verifyPin(pin)); }

    std::shared_ptr<InMemorySecureStore> store_ = std::make_shared<InMemorySecureStore>();
    std::deque<Answer> answers_;
    QStringList asked_;
    QStringList told_;
};

TEST_F(SecuritySettingsModelTest, WithoutAPinOnlyEnablingIsOfferedAndNothingElseWrites) {
    auto model = loadedModel();
    EXPECT_FALSE(model->pinEnabled());
    EXPECT_FALSE(model->biometricsShownOn());
    EXPECT_FALSE(model->biometricsToggleable());
    EXPECT_EQ(model->autoLockMinutes(), 5);
    EXPECT_EQ(model->minutesChoiceIndex(), 0);
    model->chooseMinutes(15);
    model->setBiometrics(true);
    // Gives a write that was wrongly started time to land; without it the empty store would prove
    // little.
    testing::settle();
    EXPECT_TRUE(store_->values().isEmpty());
}

TEST_F(SecuritySettingsModelTest, SettingAPinNeedsAValidNewPinAndTheSameConfirmation) {
    const QString rule = QStringLiteral("Use 4 to 12 digits.");
    const QString mismatch = QStringLiteral("PINs do not match");
    struct Case {
        const char* name;
        std::deque<Answer> answers;
        QString message;  // empty: none
        bool stored;
    };
    // Three and thirteen digits sit just outside the 4 to 12 range. The Arabic-Indic row shows
    // that being a Unicode digit is not enough. Cancelling the confirmation counts as a mismatch,
    // while cancelling the first prompt gives no message.
    const std::vector<Case> cases = {
        {"cancelled", {std::nullopt}, QString(), false},
        {"three digits", {QStringLiteral("123")}, rule, false},
        {"thirteen digits", {QStringLiteral("1234567890123")}, rule, false},
        {"a letter", {QStringLiteral("12a4")}, rule, false},
        {"Arabic-Indic digits", {QStringLiteral("١٢٣٤")}, rule, false},
        {"different confirmation", {QStringLiteral("1234"), QStringLiteral("1235")}, mismatch, false},
        {"cancelled confirmation", {QStringLiteral("1234"), std::nullopt}, mismatch, false},
        {"four digits", {QStringLiteral("1234"), QStringLiteral("1234")}, QString(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new store for each case keeps a PIN saved by one from turning the next into a change
        // of PIN. It has to be replaced before the model is loaded.
        store_ = std::make_shared<InMemorySecureStore>();
        auto model = loadedModel();
        answers_ = c.answers;
        // Only the "cancelled" row ends quietly. "four digits" has no message either, but it
        // stores a PIN, so the run waits for the reload.
        run(*model, [&] { model->setOrChangePin(); }, c.message.isEmpty() && !c.stored);
        EXPECT_EQ(told_, c.message.isEmpty() ? QStringList() : QStringList{c.message});
        EXPECT_EQ(store_->values().contains(kPinKey), c.stored);
        EXPECT_EQ(asked_.value(0), QStringLiteral("New PIN")) << "enabling asks for no current PIN";
        if (c.stored) {
            EXPECT_TRUE(model->pinEnabled());
            EXPECT_TRUE(verifies(QStringLiteral("1234")));
        }
    }
}

TEST_F(SecuritySettingsModelTest, ChangingAPinAsksForTheCurrentOneFirst) {
    storePin(QStringLiteral("2468"));
    auto model = loadedModel();
    ASSERT_TRUE(model->pinEnabled());

    // A wrong current PIN must end the flow there: one prompt is recorded, and the new PIN is
    // never asked for.
    answers_ = {QStringLiteral("1111")};
    run(*model, [&] { model->setOrChangePin(); });
    EXPECT_EQ(asked_, QStringList{QStringLiteral("Current PIN")});
    EXPECT_EQ(told_, QStringList{QStringLiteral("Incorrect PIN")});

    answers_ = {std::nullopt};
    run(*model, [&] { model->setOrChangePin(); }, true);
    EXPECT_TRUE(told_.isEmpty()) << "a cancelled prompt says nothing";

    answers_ = {QStringLiteral("2468"), QStringLiteral("97531"), QStringLiteral("97531")};
    run(*model, [&] { model->setOrChangePin(); });
    EXPECT_EQ(asked_, (QStringList{QStringLiteral("Current PIN"), QStringLiteral("New PIN"), QStringLiteral("Confirm PIN")}));
    EXPECT_TRUE(verifies(QStringLiteral("97531")));
    // The old PIN must stop working, which shows that the hash was replaced.
    EXPECT_FALSE(verifies(QStringLiteral("2468")));
}

TEST_F(SecuritySettingsModelTest, DisablingNeedsTheCurrentPinAndKeepsTheAutoLockChoice) {
    storePin(QStringLiteral("2468"));
    store_->setValue(kBiometricsKey, QStringLiteral("true"));
    store_->setValue(kMinutesKey, QStringLiteral("30"));
    auto model = loadedModel();
    EXPECT_FALSE(model->biometricsToggleable()) << "no biometrics on this computer";

    // With a wrong PIN the hash stays. The right one below removes the hash and the biometrics
    // entry together, but leaves the 30 minutes in place.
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

TEST_F(SecuritySettingsModelTest, MinutesOutsideTheListShowNoChoiceAndStayUntilTheUserChooses) {
    storePin(QStringLiteral("2468"));
    store_->setValue(kMinutesKey, QStringLiteral("100000000"));
    auto model = loadedModel();
    EXPECT_EQ(model->minutesChoiceIndex(), std::nullopt);
    // 45 is not an offered choice, so nothing is written. That also means no signal or message to
    // wait for, hence settle() here and not run().
    model->chooseMinutes(45);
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
    // The screen is never shown, so isVisible() would be false for every row; isHidden() tells
    // whether this row itself was hidden.
    EXPECT_TRUE(screen.disableRow()->isHidden());
    EXPECT_FALSE(screen.biometricsSwitch()->isEnabled());
    EXPECT_FALSE(screen.biometricsSwitch()->isChecked());
    EXPECT_EQ(screen.biometricsSubtitle()->text(), QStringLiteral("Biometric authentication is unavailable on this device"));
    EXPECT_FALSE(screen.minutesBox()->isEnabled());
    EXPECT_EQ(screen.minutesBox()->currentText(), QStringLiteral("5 minutes"));
}

}  // namespace
}  // namespace fenmor
