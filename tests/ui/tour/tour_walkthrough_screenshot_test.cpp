// A first start as a new user sees it, for a person to look at: the whole
// application over a fresh ledger, through the onboarding (choosing the
// language on its second page) into the guided tour, with pictures of the
// onboarding pages, spotlighted steps on the pages and in the entry sheet,
// and the help page, in English and Arabic. Written only when
// FENMOR_SCREENSHOT_DIR names a folder:
//   FENMOR_SCREENSHOT_DIR=/tmp QT_QPA_PLATFORM=xcb xvfb-run -a ./tests/test_ui --gtest_filter='TourWalkthrough*'

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <gtest/gtest.h>

#include "frame_services/notifications/notification_service.h"
#include "frame_services/sync/sync_controller.h"
#include "support/manual_time.h"
#include "support/picture_support.h"
#include "sync/sync_service.h"
#include "ui/app_fixture.h"
#include "ui/app_shell.h"
#include "ui/bootstrap.h"
#include "ui/fenmor_app.h"
#include "ui/kit/icon_font.h"
#include "ui/kit/navigator.h"
#include "ui/kit/overlay_host.h"
#include "ui/lock/app_lock_gate.h"
#include "ui/onboarding/onboarding_gate.h"
#include "ui/report_wait.h"
#include "ui/tour/tour_engine.h"
#include "ui/tour/tour_positioning.h"
#include "ui/tour/tutorial_help_screen.h"

namespace fenmor {
namespace {

// The real ledger and log; sync and notifications stay off the network and
// the desktop.
class QuietServices : public StartupServices {
public:
    // The sync service is built over the repository's own database, so both work on the ledger the
    // application has just opened. The controller takes ownership of the service; the repository
    // is passed as a plain pointer.
    std::unique_ptr<SyncController> createSyncController(FinanceRepository& repository, DiagnosticEventLog*) override {
        return std::make_unique<SyncController>(
            &repository, std::make_unique<SyncService>(repository.database(), repository), nullptr);
    }
    std::unique_ptr<NotificationService> createNotificationService(FinanceRepository& repository,
                                                                   DiagnosticEventLog*) override {
        return std::make_unique<NotificationService>(&repository, nullptr);
    }
};

TEST(TourWalkthroughScreenshotTest, AFirstStartThroughTheOnboardingIntoTheTourInBothLanguages) {
    FENMOR_PICTURE_FOLDER(folder);
    // Declared ahead of the loop so that it outlives each bootstrap built inside it; locals are
    // destroyed in reverse order.
    testing::ProcessLookGuard guard;
    testing::ManualTime time;
    ui::installUiFont();
    // Each language gets its own folders, secure store and bootstrap, so the Arabic pass starts at
    // the onboarding again instead of opening the ledger that the English pass has already set up.
    // Only the guard, the clock and the font are shared.
    for (const char* language : {"en", "ar"}) {
        const QString lang = QString::fromLatin1(language);
        testing::TempFolder documents;
        testing::TempFolder support;
        BootstrapOptions options;
        options.folders = {documents.path(), support.path()};
        options.services = std::make_shared<QuietServices>();
        // The platform reports English in both passes, so Arabic can only come from the choice
        // made on the second onboarding page.
        options.app.platformLocale = [] { return QLocale(QLocale::English); };
        options.app.platformPrefersDark = [] { return false; };
        // The factory below captures this pointer by value, so each call to it works over the same
        // store and keeps the store alive.
        auto store = std::make_shared<InMemorySecureStore>();
        options.app.security = [store] { return testing::securityOver(store); };
        options.app.mainFrame = [](const AppServices& services, QWidget* parent) -> QWidget* {
            return new AppShell(services, parent);
        };
        // Built after the folders, so it is destroyed before they are. The options are moved from
        // and must not be read after this.
        FenmorBootstrap bootstrap(std::move(options));
        bootstrap.resize(1000, 700);
        bootstrap.show();
        bootstrap.openNow();
        // Opening finishes later than openNow() returns, and app() is null until then. The lock
        // gate has a loading phase of its own, so its child is looked up only after both waits.
        ASSERT_TRUE(testing::waitUntil([&] { return bootstrap.app() != nullptr; }));
        FenmorApp* app = bootstrap.app();
        ASSERT_TRUE(testing::waitUntil([&] { return app->lockGate()->phase() != AppLockGate::Phase::loading; }));
        auto* gate = qobject_cast<OnboardingGate*>(app->lockGate()->child());
        ASSERT_NE(gate, nullptr);
        ASSERT_TRUE(gate->isShowingOnboarding());

        // Moves the application on by a number of frames: reports settle first, then the manual
        // clock jumps by that many frame lengths, and the last settle handles what the jump set
        // off. Without the jump, anything timed by this clock would stay where it was.
        auto pass = [&](int frames = 30) {
            EXPECT_TRUE(testing::settleReports(&bootstrap));
            time.advance(TourPositioning::kFrame * frames);
            testing::settle();
        };
        // Lets the screen come to rest before grabbing it. The language ends the file name, so the
        // second pass does not overwrite the first: onboarding-1-welcome-en.png and
        // onboarding-1-welcome-ar.png.
        auto shoot = [&](const QString& name) {
            pass();
            const QString file = QDir(folder).filePath(name + QStringLiteral("-") + lang + QStringLiteral(".png"));
            EXPECT_TRUE(bootstrap.grab().save(file)) << file.toStdString();
        };
        // Several buttons may carry the same key, so hidden ones are passed over and the last
        // visible one is clicked. The assertion returns from this lambda only, not from the test.
        auto click = [&](QWidget* within, const QString& key) {
            QAbstractButton* button = nullptr;
            for (QAbstractButton* candidate : within->findChildren<QAbstractButton*>(key)) {
                if (candidate->isVisible()) button = candidate;
            }
            ASSERT_NE(button, nullptr) << key.toStdString();
            button->click();
            pass();
        };

        shoot(QStringLiteral("onboarding-1-welcome"));
        click(gate, QStringLiteral("onboarding-next"));
        // The key is built from the loop's language, for example onboarding-choice-ar. The choice
        // comes before the picture of this page, so that the picture shows it made.
        click(gate, QStringLiteral("onboarding-choice-") + lang);
        shoot(QStringLiteral("onboarding-2-language"));
        click(gate, QStringLiteral("onboarding-next"));
        shoot(QStringLiteral("onboarding-3-look"));
        click(gate, QStringLiteral("onboarding-next"));
        shoot(QStringLiteral("onboarding-4-money"));
        click(gate, QStringLiteral("onboarding-next"));
        shoot(QStringLiteral("onboarding-5-ready"));
        click(gate, QStringLiteral("onboarding-start-tour"));

        auto* shell = qobject_cast<AppShell*>(gate->mainFrame());
        ASSERT_NE(shell, nullptr);
        TourEngine* tour = shell->tour();
        ASSERT_TRUE(tour->isRunning());
        shoot(QStringLiteral("tour-01-home-total"));
        // Moves the page tour through its engine rather than by a click. The entry sheet's own
        // walk is moved by the buttons of its layer instead.
        auto next = [&] {
            tour->moveTour(+1);
            pass();
        };
        // The step index counts from zero, and at() checks it against the list of steps.
        auto stepId = [&] { return tour->steps().at(std::size_t(tour->stepIndex())).id; };
        next();
        next();
        // Two moves from home.total pass home.ownership and reach home.expense, the third step.
        // The numbers in the picture names are places in the full tour.
        shoot(QStringLiteral("tour-03-home-expense"));
        while (stepId() != QStringLiteral("transactions.search")) next();
        shoot(QStringLiteral("tour-10-transactions-search"));
        while (stepId() != QStringLiteral("wallets.list")) next();
        shoot(QStringLiteral("tour-12-wallets-list"));
        while (stepId() != QStringLiteral("reports.summary")) next();
        shoot(QStringLiteral("tour-14-reports"));
        next();  // the entry sheet opens with its own walk
        QWidget* layer = app->findChild<QWidget*>(QStringLiteral("entry-tutorial-layer"));
        ASSERT_NE(layer, nullptr);
        // Twice the usual number of frames, to let the sheet finish opening before its first
        // picture.
        pass(60);
        shoot(QStringLiteral("tour-15-entry-sheet-type"));
        click(layer, QStringLiteral("tutorial-next"));
        // Two clicks lead from the type past the amount to the owner, the third of the seven field
        // steps.
        click(layer, QStringLiteral("tutorial-next"));
        shoot(QStringLiteral("tour-15-entry-sheet-owner"));
        // Four clicks lead from the owner over wallet, category and details to the save step.
        for (int i = 0; i < 4; ++i) click(layer, QStringLiteral("tutorial-next"));
        shoot(QStringLiteral("tour-15-entry-sheet-save"));
        // One more click on the last field step ends the sheet's walk, and the page tour goes on
        // with step 16.
        click(layer, QStringLiteral("tutorial-next"));
        pass(60);
        shoot(QStringLiteral("tour-16-sync"));
        next();
        shoot(QStringLiteral("tour-17-backup"));
        // Step 17 is the last of the full tour, so moving past it ends the tour.
        next();
        EXPECT_FALSE(tour->isRunning());
        shoot(QStringLiteral("tour-end"));

        // The help page, from the settings page.
        shell->selectPage(ShellPage::settings);
        pass();
        click(shell, QStringLiteral("settings-help"));
        shoot(QStringLiteral("help-page"));
        // The backup and security section from the help page, step by step.
        QWidget* help = app->findChild<QWidget*>(QStringLiteral("tutorial-help"));
        ASSERT_NE(help, nullptr);
        click(help, QStringLiteral("tutorial-section-backup_security"));
        pass(60);
        ASSERT_TRUE(tour->isRunning());
        // The section has three steps: backup.security, settings.security and settings.reset. The
        // loop also stops if the tour ends sooner, so no picture is taken without a running tour.
        for (int step = 1; tour->isRunning() && step <= 3; ++step) {
            shoot(QStringLiteral("help-backup-%1").arg(step));
            next();
        }
        app->overlayHost().navigator().closeAll();
        pass();
    }
}

}  // namespace
}  // namespace fenmor
