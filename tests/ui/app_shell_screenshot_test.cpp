// Pictures of the main frame for a person to look at, in English and Arabic,
// wide and compact, in the application's theme. Written only when
// FENMOR_SCREENSHOT_DIR names a folder, so the ordinary test run leaves no
// files behind. Run under a real display
// server (Xvfb) to see the fonts as users do:
//   FENMOR_SCREENSHOT_DIR=/tmp QT_QPA_PLATFORM=xcb xvfb-run ./tests/test_ui --gtest_filter='ShellScreenshot*'

#include <QDir>
#include <QPixmap>

#include "shell_fixture.h"
#include "support/manual_time.h"
#include "support/picture_support.h"

namespace fenmor::testing {
namespace {

using ShellScreenshotTest = ShellTest;

TEST_F(ShellScreenshotTest, TheFrameInBothLanguages) {
    FENMOR_PICTURE_FOLDER(folder);
    ManualTime time;  // the animations land when the time moves, not by waiting
    requireActive_ = false;
    // The application's theme, as users see the frame: without its style
    // sheet the pictures would show Qt's own scroll bars and buttons.
    const PictureTheme theme;
    setUnreadNotifications(3);
    for (const char* language : {"en", "ar"}) {
        const bool arabic = QString::fromLatin1(language) == QStringLiteral("ar");
        AppLocalizations::setActive(QLocale(QString::fromLatin1(language)));
        QApplication::setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
        for (const int width : {1100, 600}) {
            AppShell& shell = show(width);
            for (const ShellPage page : {ShellPage::home, ShellPage::transactions, ShellPage::settings}) {
                shell.selectPage(page);
                settle();
                time.advance(std::chrono::milliseconds(50));
                const QString file = QDir(folder).filePath(QStringLiteral("fenmor-shell-%1-%2-page%3.png")
                                                               .arg(QString::fromLatin1(language))
                                                               .arg(width)
                                                               .arg(shellPageIndex(page)));
                EXPECT_TRUE(window_->grab().save(file)) << file.toStdString();
            }
        }
    }
}

}  // namespace
}  // namespace fenmor::testing
