// Pictures of the lock screen and the app-lock settings page for a person to
// look at, in English and Arabic. Written only when FENMOR_SCREENSHOT_DIR
// names a folder:
//   FENMOR_SCREENSHOT_DIR=/tmp QT_QPA_PLATFORM=xcb xvfb-run ./tests/test_ui --gtest_filter='LockScreenshot*'

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include "frame_services/security/pin_hasher.h"
#include "services/await_future.h"
#include "support/manual_time.h"
#include "support/picture_support.h"
#include "ui/app_fixture.h"
#include "ui/hosted_window.h"
#include "ui/kit/icon_font.h"
#include "ui/lock/app_lock_gate.h"
#include "ui/lock/security_settings_screen.h"

namespace fenmor {
namespace {

// One gate goes through the whole story in each language: unlocked with the right PIN, locked
// again by time, refused a wrong PIN for the first picture, then unlocked once more so the
// settings page can be opened for the second.
TEST(LockScreenshotTest, TheLockScreenAndTheSettingsPageInBothLanguages) {
    FENMOR_PICTURE_FOLDER(folder);
    testing::ProcessLookGuard guard;
    testing::ManualTime time;
    ui::installUiFont();
    for (const char* language : {"en", "ar"}) {
        const bool arabic = QString::fromLatin1(language) == QStringLiteral("ar");
        AppLocalizations::setActive(QLocale(QString::fromLatin1(language)));
        QApplication::setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);

        auto store = std::make_shared<InMemorySecureStore>();
        // The store holds a hash, not the PIN. Hashing is asynchronous, so the test waits for it
        // before the gate reads the store.
        store->setValue(secure_store_keys::pinHash, testing::await(PinHasher::hashAsync(QStringLiteral("2468"))));
        // This object owns the window for one pass. The gate is a child of its central widget and
        // goes with it at the end of the pass.
        const testing::HostedWindow made = testing::hostedWindow(900, 620);
        QMainWindow& root = *made.window;
        // The gate takes a builder for what lies behind the lock; a bare widget is enough, since
        // the pictures need only the lock and the page opened over it.
        auto* gate = new AppLockGate(
            testing::securityOver(store), [](QWidget* parent) { return new QWidget(parent); }, made.central);
        made.central->layout()->addWidget(gate);
        root.show();
        // The gate reads the store asynchronously, so the PIN field is used only once the phase
        // says locked.
        ASSERT_TRUE(testing::waitUntil([&] { return gate->phase() == AppLockGate::Phase::locked; }));
        gate->pinField()->setText(QStringLiteral("2468"));
        gate->unlockButton()->click();
        ASSERT_TRUE(testing::waitUntil([&] { return gate->phase() == AppLockGate::Phase::unlocked; }));
        // No auto-lock choice is stored, so the default of five minutes applies, and moving the
        // clock by that much brings the lock screen back.
        time.advance(std::chrono::minutes(5));
        gate->pinField()->setText(QStringLiteral("1111"));
        gate->unlockButton()->click();
        ASSERT_TRUE(testing::waitUntil([&] { return gate->wrongPin(); }));
        time.advance(std::chrono::milliseconds(50));
        EXPECT_TRUE(
            root.grab().save(QDir(folder).filePath(QStringLiteral("lock-%1.png").arg(QString::fromLatin1(language)))));

        // The settings page is opened from the gate's child, so the gate has to be unlocked again
        // first.
        gate->pinField()->setText(QStringLiteral("2468"));
        gate->unlockButton()->click();
        ASSERT_TRUE(testing::waitUntil([&] { return gate->phase() == AppLockGate::Phase::unlocked; }));
        SecuritySettingsScreen::open(gate->child(), testing::securityOver(store));
        testing::settle();
        // Manual time stands still until it is moved, so half a second is passed by hand between
        // the two rounds of event handling before the picture is taken.
        time.advance(std::chrono::milliseconds(500));
        testing::settle();
        EXPECT_TRUE(root.grab().save(
            QDir(folder).filePath(QStringLiteral("security-settings-%1.png").arg(QString::fromLatin1(language)))));
    }
    // Language and direction belong to the whole process, and the last pass leaves them Arabic and
    // right to left.
    AppLocalizations::setActive(QLocale(QStringLiteral("en")));
    QApplication::setLayoutDirection(Qt::LeftToRight);
}

}  // namespace
}  // namespace fenmor
