// Pictures of the app lock as a user meets it, with the application's theme,
// in English and Arabic (Arabic digits): the lock screen after a wrong PIN,
// the app-lock page without and with a PIN, its auto-lock list opened, the PIN
// prompt empty and typed, the export password dialog, the settings page around
// the reset tile, what the page says when the secure store is unreachable, and
// what the start and the lock screen show when the keyring never answers,
// asks for its password, stays locked or is missing while a PIN is set, and
// the app-lock page then.
// Written only when FENMOR_SCREENSHOT_DIR names a folder. Under Xvfb:
//   FENMOR_SCREENSHOT_DIR=/tmp QT_QPA_PLATFORM=xcb xvfb-run ./tests/test_ui --gtest_filter='AppLockScreenshot*'

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "core/display_settings.h"
#include "frame_services/security/pin_hasher.h"
#include "frame_services/security/timed_secure_store.h"
#include "services/await_future.h"
#include "support/in_memory_secure_store.h"
#include "support/manual_time.h"
#include "support/picture_support.h"
#include "support/typing.h"
#include "ui/app_fixture.h"
#include "ui/home_fixture.h"
#include "ui/kit/dialog_frame.h"
#include "ui/lock/app_lock_gate.h"
#include "ui/lock/security_settings_screen.h"
#include "ui/settings/settings_screen.h"

namespace fenmor::testing {
namespace {

using AppLockScreenshotTest = HomeTest;

TEST_F(AppLockScreenshotTest, TheLockThePageItsDialogsAndTheResetTileInBothLanguages) {
    FENMOR_PICTURE_FOLDER(folder);
    ProcessLookGuard look;
    ManualTime time;
    const PictureTheme theme;
    const QString pinKey = secure_store_keys::pinHash;
    for (const char* language : {"en", "ar"}) {
        const QString lang = QString::fromLatin1(language);
        const bool arabic = lang == QStringLiteral("ar");
        AppLocalizations::setActive(QLocale(lang));
        QLocale::setDefault(QLocale(lang));
        DisplaySettings::setUseArabicDigits(arabic);
        QApplication::setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
        const auto save = [&](const QString& name) {
            EXPECT_TRUE(savePicture(*window_, time, folder, QStringLiteral("applock-%1-%2").arg(lang, name)))
                << name.toStdString();
        };
        // Popups are windows of their own: the whole screen shows them.
        const auto saveScreen = [&](const QString& name) {
            settle();
            time.advance(std::chrono::milliseconds(400));
            settle();
            const QRect frame = window_->frameGeometry();
            QPixmap shot =
                QGuiApplication::primaryScreen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
            EXPECT_TRUE(shot.save(QDir(folder).filePath(QStringLiteral("applock-%1-%2.png").arg(lang, name))));
        };

        // The lock screen after a wrong PIN.
        {
            auto store = std::make_shared<InMemorySecureStore>();
            store->setValue(pinKey, await(PinHasher::hashAsync(QStringLiteral("2468"))));
            QWidget* root = openForPicture(900, 640);
            auto* gate = new AppLockGate(
                securityOver(store), [](QWidget* parent) { return new QWidget(parent); }, root);
            root->layout()->addWidget(gate);
            ASSERT_TRUE(waitUntil([&] { return gate->phase() == AppLockGate::Phase::locked; }));
            save(QStringLiteral("lock-empty"));
            QTest::keyClicks(gate->pinField(), QStringLiteral("1111"));
            QTest::keyClick(gate->pinField(), Qt::Key_Return);
            ASSERT_TRUE(waitUntil([&] { return gate->wrongPin(); }));
            save(QStringLiteral("lock-wrong"));
            window_.reset();
            settle();
        }

        // A keyring that never answers: the page the start shows after the
        // limit; then, once locked, a PIN the keyring did not check in time.
        {
            auto store = std::make_shared<InMemorySecureStore>();
            store->setValue(pinKey, await(PinHasher::hashAsync(QStringLiteral("2468"))));
            store->setSilent(true);
            QWidget* root = openForPicture(900, 640);
            auto* gate = new AppLockGate(
                securityOver(store), [](QWidget* parent) { return new QWidget(parent); }, root);
            root->layout()->addWidget(gate);
            settle();
            time.advance(TimedSecureStore::kAnswerLimit);
            ASSERT_EQ(gate->phase(), AppLockGate::Phase::storeUnavailable);
            save(QStringLiteral("gate-no-answer"));
            store->setSilent(false);
            gate->retryButton()->click();
            ASSERT_TRUE(waitUntil([&] { return gate->phase() == AppLockGate::Phase::locked; }));
            store->setSilent(true);
            QTest::keyClicks(gate->pinField(), QStringLiteral("2468"));
            QTest::keyClick(gate->pinField(), Qt::Key_Return);
            settle();
            time.advance(TimedSecureStore::kAnswerLimit);
            ASSERT_TRUE(gate->pinNotChecked());
            save(QStringLiteral("lock-not-checked"));
            window_.reset();
            settle();
        }

        // A locked keyring whose own window asks for its password: the page
        // once the limit has passed.
        {
            auto store = std::make_shared<InMemorySecureStore>();
            await(securityOver(store).setPin(QStringLiteral("2468")));
            store->setPrompting(true);
            QWidget* root = openForPicture(900, 640);
            auto* gate = new AppLockGate(
                securityOver(store), [](QWidget* parent) { return new QWidget(parent); }, root);
            root->layout()->addWidget(gate);
            settle();
            time.advance(TimedSecureStore::kAnswerLimit);
            ASSERT_EQ(gate->phase(), AppLockGate::Phase::storeUnavailable);
            save(QStringLiteral("gate-asking-password"));
            window_.reset();
            settle();
        }

        // A PIN set and a keyring that stays locked, or none on the session:
        // the keyring page; then the app-lock page while it cannot tell.
        for (const bool absent : {false, true}) {
            auto store = std::make_shared<InMemorySecureStore>();
            await(securityOver(store).setPin(QStringLiteral("2468")));
            if (absent) {
                store->setAbsent(true);
            } else {
                store->setLocked(true);
            }
            QWidget* root = openForPicture(900, 640);
            auto* gate = new AppLockGate(
                securityOver(store), [](QWidget* parent) { return new QWidget(parent); }, root);
            root->layout()->addWidget(gate);
            settle();
            ASSERT_EQ(gate->phase(), AppLockGate::Phase::storeUnavailable);
            save(absent ? QStringLiteral("gate-absent") : QStringLiteral("gate-locked"));
            window_.reset();
            settle();
        }
        {
            auto store = std::make_shared<InMemorySecureStore>();
            await(securityOver(store).setPin(QStringLiteral("2468")));
            store->setLocked(true);
            openForPicture(900, 640);
            SecuritySettingsScreen::open(hostWidget(), securityOver(store));
            auto* page = find<SecuritySettingsScreen>(QStringLiteral("security-settings"));
            ASSERT_TRUE(page);
            ASSERT_TRUE(waitUntil([&] { return page->model().storeProblem().has_value(); }));
            save(QStringLiteral("page-cannot-tell"));
            window_.reset();
            settle();
        }

        // The app-lock page without a PIN, then with one; the list, the prompt.
        {
            auto store = std::make_shared<InMemorySecureStore>();
            QWidget* root = openForPicture(900, 640);
            (void)root;
            SecuritySettingsScreen::open(hostWidget(), securityOver(store));
            auto* page = find<SecuritySettingsScreen>(QStringLiteral("security-settings"));
            ASSERT_TRUE(page);
            ASSERT_TRUE(waitUntil([&] { return !page->model().isLoading(); }));
            save(QStringLiteral("page-no-pin"));

            auto* pinRow = find<QAbstractButton>(QStringLiteral("security-pin"));
            ASSERT_TRUE(pinRow);
            pinRow->click();
            settle();
            save(QStringLiteral("prompt-empty"));
            if (auto* field = find<QLineEdit>(QStringLiteral("pin-prompt-field"))) {
                typeText(field, QStringLiteral("١٢٣٤"));
                save(QStringLiteral("prompt-typed"));
            }
            navigator().pop();  // the prompt, cancelled
            settle();

            store->setValue(pinKey, await(PinHasher::hashAsync(QStringLiteral("2468"))));
            page->model().load();
            ASSERT_TRUE(waitUntil([&] { return page->model().pinEnabled(); }));
            save(QStringLiteral("page-pin"));
            if (auto* box = find<QComboBox>(QStringLiteral("security-auto-lock"))) {
                box->showPopup();
                saveScreen(QStringLiteral("page-auto-lock-list"));
                box->hidePopup();
            }

            // A keyring that does not answer.
            store->setFailing(true);
            page->model().chooseMinutes(15);
            settle();
            save(QStringLiteral("page-store-unavailable"));
            window_.reset();
            settle();
        }

        // The settings page: the export password dialog and the reset tile.
        {
            QWidget* root = openForPicture(900, 900);
            auto* page = new SettingsScreen(services(), root);
            root->layout()->addWidget(page);
            settle();
            if (auto* scroll = page->findChild<QScrollArea*>(QStringLiteral("settings-scroll"))) {
                scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
            }
            save(QStringLiteral("settings-reset-tile"));
            SettingsScreen::exportBackup(page);
            settle();
            save(QStringLiteral("export-password"));
            window_.reset();
            settle();
        }
    }
}

}  // namespace
}  // namespace fenmor::testing
