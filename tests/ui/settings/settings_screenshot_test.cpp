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

#include "support/event_loop.h"
#include "support/manual_time.h"
#include "support/picture_support.h"
#include "ui/home_fixture.h"
#include "ui/kit/dialog_frame.h"
#include "ui/kit/icon_font.h"
#include "ui/kit/kit_theme.h"
#include "ui/settings/settings_screen.h"
#include "ui/theme.h"

namespace fenmor::testing {
namespace {

using SettingsScreenshotTest = PictureTest<HomeTest>;

TEST_F(SettingsScreenshotTest, PageAndExportResultInBothLanguages) {
    repository->setSetting(settings_keys::accentColor, QStringLiteral("0xFF8C5CB2"));
    for (const char* language : {"en", "ar"}) {
        const QString lang = QString::fromLatin1(language);
        AppLocalizations::setActive(QLocale(lang));
        QApplication::setLayoutDirection(lang == QStringLiteral("ar") ? Qt::RightToLeft : Qt::LeftToRight);
        QWidget* root = openForPicture(900, 900);
        auto* page = new SettingsScreen(services(), root);
        root->layout()->addWidget(page);
        save(QStringLiteral("settings-%1-top").arg(lang));
        auto* scroll = page->findChild<QScrollArea*>(QStringLiteral("settings-scroll"));
        for (int part = 1; scroll && part <= 3; ++part) {
            scroll->verticalScrollBar()->setValue(part * (scroll->viewport()->height() - 60));
            save(QStringLiteral("settings-%1-part%2").arg(lang).arg(part));
            if (scroll->verticalScrollBar()->value() >= scroll->verticalScrollBar()->maximum()) break;
        }
        SettingsScreen::exportBackup(page);
        settle();
        save(QStringLiteral("settings-%1-export").arg(lang));
        if (auto* ask = window_->findChild<ui::DialogFrame*>(QStringLiteral("export-backup-dialog"))) {
            ask->actionButton()->click();
            waitUntil([&] { return window_->findChild<ui::DialogFrame*>(QStringLiteral("backup-saved-dialog")); });
            save(QStringLiteral("settings-%1-export-result").arg(lang));
            navigator().pop();
        }
        window_.reset();
        settle();
    }
}

}  // namespace
}  // namespace fenmor::testing
