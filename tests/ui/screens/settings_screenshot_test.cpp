// Pictures of the settings page (top, middle and end of its list) and of the
// export result dialog, in English and Arabic, with the application's theme,
// for a person to look at. Written only when FENMOR_SCREENSHOT_DIR names a
// folder. Under Xvfb:
//   FENMOR_SCREENSHOT_DIR=/tmp QT_QPA_PLATFORM=xcb xvfb-run ./tests/test_ui --gtest_filter='SettingsScreenshot*'

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>

#include "home_fixture.h"
#include "support/event_loop.h"
#include "support/manual_time.h"
#include "ui/kit/dialog_frame.h"
#include "ui/kit/icon_font.h"
#include "ui/kit/kit_theme.h"
#include "ui/screens/settings_screen.h"
#include "ui/theme.h"

namespace fenmor::testing {
namespace {

// Adds a real top-level window to the home fixture, and puts the application's look back after the
// test.
class SettingsScreenshotTest : public HomeTest {
protected:
    // Builds the window around the provider scope and an overlay host, and returns the host
    // widget. Its layout is made here because the test adds the page through root->layout().
    QWidget* openForPicture(int width, int height) {
        window_ = std::make_unique<QMainWindow>();
        auto* scope = new ProviderScope(std::make_unique<AppProviders>(services()));
        providers_ = &scope->providers();
        hostWidget_ = new QWidget;
        auto* column = new QVBoxLayout(hostWidget_);
        column->setContentsMargins(0, 0, 0, 0);
        scope->setContent(hostWidget_);
        host_ = new ui::OverlayHost(hostWidget_);
        window_->setCentralWidget(scope);
        window_->resize(width, height);
        window_->show();
        // A window system may map a window some time after show(), and the handle is null until
        // the native window exists, so both are awaited before a picture is taken.
        EXPECT_TRUE(waitUntil([this] { return window_->windowHandle() && window_->windowHandle()->isExposed(); }));
        return hostWidget_;
    }

    void TearDown() override {
        // Style sheet, palette and kit theme belong to the whole process and would otherwise carry
        // over into later tests.
        qApp->setStyleSheet(QString());
        QApplication::setPalette(QApplication::style()->standardPalette());
        ui::KitTheme::setCurrent(ui::KitTheme::lightDefault());
        HomeTest::TearDown();
    }
};

TEST_F(SettingsScreenshotTest, PageAndExportResultInBothLanguages) {
    const QString folder = qEnvironmentVariable("FENMOR_SCREENSHOT_DIR");
    // Skips before the look is touched or a window is opened.
    if (folder.isEmpty()) GTEST_SKIP() << "FENMOR_SCREENSHOT_DIR is not set";
    ManualTime time;
    ui::installUiFont();
    const ui::FenmorTheme theme = ui::buildFenmorTheme(QColor(0xFF177E71), ui::Brightness::light);
    ui::KitTheme::setCurrent(theme.kitTheme());
    qApp->setPalette(theme.palette());
    qApp->setStyleSheet(theme.styleSheet());
    // Queued work runs first, then the manual clock moves 400 ms, and the second settle handles
    // whatever that set off before the window is grabbed.
    const auto save = [&](const QString& name) {
        settle();
        time.advance(std::chrono::milliseconds(400));
        settle();
        EXPECT_TRUE(window_->grab().save(QDir(folder).filePath(name + QStringLiteral(".png")))) << name.toStdString();
    };
    repository->setSetting(QStringLiteral("accent_color"), QStringLiteral("0xFF8C5CB2"));
    for (const char* language : {"en", "ar"}) {
        const QString lang = QString::fromLatin1(language);
        // Language and direction are set before the window is built, so the page is created with
        // them.
        AppLocalizations::setActive(QLocale(lang));
        QApplication::setLayoutDirection(lang == QStringLiteral("ar") ? Qt::RightToLeft : Qt::LeftToRight);
        QWidget* root = openForPicture(900, 900);
        auto* page = new SettingsScreen(services(), root);
        root->layout()->addWidget(page);
        save(QStringLiteral("settings-%1-top").arg(lang));
        auto* scroll = page->findChild<QScrollArea*>(QStringLiteral("settings-scroll"));
        for (int part = 1; scroll && part <= 3; ++part) {
            // Each step is 60 pixels short of a full viewport, so neighbouring pictures overlap:
            // with a viewport of 800 the parts start at 740, 1480 and 2220. The scroll bar clamps
            // a value past its end.
            scroll->verticalScrollBar()->setValue(part * (scroll->viewport()->height() - 60));
            save(QStringLiteral("settings-%1-part%2").arg(lang).arg(part));
            // Checked after saving, so the end of the list is pictured once and not repeated.
            if (scroll->verticalScrollBar()->value() >= scroll->verticalScrollBar()->maximum()) break;
        }
        SettingsScreen::exportBackup(page);
        settle();
        save(QStringLiteral("settings-%1-export").arg(lang));
        if (auto* ask = window_->findChild<ui::DialogFrame*>(QStringLiteral("export-backup-dialog"))) {
            ask->actionButton()->click();
            waitUntil([&] { return window_->findChild<ui::DialogFrame*>(QStringLiteral("backup-saved-dialog")); });
            save(QStringLiteral("settings-%1-export-result").arg(lang));
            // Closes the result dialog while its window still exists.
            navigator().pop();
        }
        // Destroys this language's window and lets pending events finish before the next one is
        // built.
        window_.reset();
        settle();
    }
}

}  // namespace
}  // namespace fenmor::testing
