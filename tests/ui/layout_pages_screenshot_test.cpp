// Pictures of the layout page (both tabs and the colour chooser), the home
// page after the layout changed, the category manager and the event log with
// its clear question, in English and Arabic, with the application's theme,
// for a person to look at. Written only when FENMOR_SCREENSHOT_DIR names a
// folder. Under Xvfb:
//   FENMOR_SCREENSHOT_DIR=/tmp QT_QPA_PLATFORM=xcb xvfb-run ./tests/test_ui --gtest_filter='LayoutPagesScreenshot*'

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QStyle>

#include "frame_services/diagnostics/diagnostic_event_log.h"
#include "support/manual_time.h"
#include "support/picture_support.h"
#include "ui/accounts/category_manager.h"
#include "ui/home/dashboard_screen.h"
#include "ui/home_fixture.h"
#include "ui/kit/icon_font.h"
#include "ui/kit/kit_theme.h"
#include "ui/settings/display_settings_screen.h"
#include "ui/settings/event_log_screen.h"
#include "ui/theme.h"

namespace fenmor::testing {
namespace {

using LayoutPagesScreenshotTest = PictureTest<HomeTest>;

// The data is written once, before the loop, so both languages picture the same records. Each pass
// then walks one window through home, layout page, home again, category manager and event log.
// Routes are pushed over the home page and popped again, so the order of the steps decides what
// each picture shows.
TEST_F(LayoutPagesScreenshotTest, EveryPageInBothLanguages) {
    // The folder and the clock are declared before the log and so are destroyed after it.
    TempFolder logFolder;
    FixedClock logClock{utc("2026-03-01T12:00:00.000Z")};
    std::unique_ptr<DiagnosticEventLog> log = DiagnosticEventLog::open(logFolder.path(), logClock);
    // The fixture only borrows the log through this plain pointer; the local unique_ptr keeps
    // owning it.
    eventLog = log.get();
    for (DiagnosticEventCode code : {DiagnosticEventCode::appStarted, DiagnosticEventCode::databaseOpened,
                                     DiagnosticEventCode::devicePaired, DiagnosticEventCode::syncFailed,
                                     DiagnosticEventCode::backupCreated, DiagnosticEventCode::notificationFailed}) {
        // A step of 61.5 seconds gives each event a time of its own: the first is recorded at
        // 12:01:01.500, the sixth at 12:06:09.000.
        logClock.advanceMillis(61500);
        // Only the pairing and the failed sync concern another device, so only they carry a device
        // name; the others pass none.
        const bool device = code == DiagnosticEventCode::devicePaired || code == DiagnosticEventCode::syncFailed;
        log->record(code, std::nullopt, device ? std::optional<QString>(QStringLiteral("pixel-8")) : std::nullopt);
    }
    expense(2500, "2025-03-12T06:00:00Z");
    income(90000, "2025-03-11T06:00:00Z");
    const QString food = category(QStringLiteral("category.food"));
    // The returned id becomes the parent of "Sweets" below, which makes a tree three levels deep
    // (food, Snacks, Sweets) for the category manager to show.
    const QString snacks = repository->saveCategory({.name = QStringLiteral("Snacks"),
                                                     .parentId = food,
                                                     .color = QStringLiteral("0xFFB07744"),
                                                     .icon = QStringLiteral("category")});
    repository->saveCategory({.name = QStringLiteral("Sweets"),
                              .parentId = snacks,
                              .color = QStringLiteral("0xFFC35A63"),
                              .icon = QStringLiteral("category")});
    // The setting is a JSON list of ids, so the id is put between quotes and brackets.
    repository->setSetting(settings_keys::favoriteCategoryIds, QStringLiteral(R"(["%1"])").arg(food));

    for (const char* language : {"en", "ar"}) {
        const QString lang = QString::fromLatin1(language);
        AppLocalizations::setActive(QLocale(lang));
        // The direction is set apart from the language, and both are set before the window is
        // built.
        QApplication::setLayoutDirection(lang == QStringLiteral("ar") ? Qt::RightToLeft : Qt::LeftToRight);
        // Each language starts from the default layout.
        repository->setSetting(layout_keys::cardOrder, QStringLiteral("[]"));
        // The repository outlives a pass, so the cards hidden and coloured in English would
        // otherwise still be so when the Arabic pass begins.
        repository->setSetting(layout_keys::hiddenCards, QStringLiteral("[]"));
        repository->setSetting(layout_keys::cardColors, QStringLiteral("{}"));
        QWidget* root = openForPicture(900, 900);
        // The window's root is the parent and deletes the page; nothing here may use it after the
        // window is reset.
        auto* home = new DashboardScreen(services(), {}, root);
        home->setClock(clock);
        root->layout()->addWidget(home);
        save(QStringLiteral("home-%1-before").arg(lang));

        auto* layout = new DisplaySettingsScreen(services(), root);
        // The layout page lies over the home page, which stays alive underneath. The "before" and
        // "after" pictures therefore show the same home page object, which has to pick up the
        // changes by itself.
        navigator().pushPage<bool>(layout, {.title = DisplaySettingsScreen::pageTitle(AppLocalizations::active()),
                                            .backTooltip = AppLocalizations::active().pageBackTooltip(),
                                            .objectName = QStringLiteral("display-settings-page")});
        save(QStringLiteral("layout-%1-cards").arg(lang));
        // As a user would: "Spent today" up to the top, two cards hidden, a colour.
        layout->moveCard(6, 0);
        settle();
        layout->switchCard(QStringLiteral("held"), false);
        settle();
        layout->switchCard(QStringLiteral("advanced"), false);
        settle();
        // This leaves the chooser open on top, so the next picture shows it and topRoute() below
        // is the chooser, not the layout page.
        layout->chooseCardColor(QStringLiteral("today"));
        save(QStringLiteral("layout-%1-color-chooser").arg(lang));
        // Searching in the top route finds the chooser's swatches alone. The click is made only
        // when there are exactly eight; index 4 is the fifth.
        if (const auto swatches = topRoute()->findChildren<QAbstractButton*>(QStringLiteral("card-color-swatch"));
            swatches.size() == 8) {
            swatches.at(4)->click();
        }
        save(QStringLiteral("layout-%1-cards-changed").arg(lang));
        layout->setCurrentTab(1);
        layout->switchChart(QStringLiteral("person"), false);
        save(QStringLiteral("layout-%1-charts").arg(lang));
        // Taking the layout page away uncovers the home page for its second picture.
        navigator().pop();
        save(QStringLiteral("home-%1-after").arg(lang));

        CategoryManager::open(root, services());
        save(QStringLiteral("categories-%1").arg(lang));
        navigator().pop();

        EventLogScreen::open(root, services());
        save(QStringLiteral("event-log-%1").arg(lang));
        // The page is fetched before clearLogs() puts its question on top, because topRoute()
        // would then give the question instead.
        if (auto* page = qobject_cast<EventLogScreen*>(topRoute())) {
            page->clearLogs();
            save(QStringLiteral("event-log-%1-clear").arg(lang));
            // Only the question is popped, unanswered; the page stays open and is used again for
            // the filtered picture.
            navigator().pop();
            page->setFilter(EventFilter::sync);
            save(QStringLiteral("event-log-%1-sync").arg(lang));
        }
        // The routes are closed while their window still exists; only then is the window itself
        // dropped, so the next language builds a new one.
        navigator().closeAll();
        window_.reset();
        settle();
    }
    // The log is destroyed when this test body ends, so the fixture must not keep pointing at it.
    eventLog = nullptr;
}

}  // namespace
}  // namespace fenmor::testing
