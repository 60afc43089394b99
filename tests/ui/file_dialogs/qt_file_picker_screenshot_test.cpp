// Pictures of the open and save dialogs over a small folder, in English and
// Arabic, light and dark, with the application's own theme, for a person to
// look at. Written only when FENMOR_SCREENSHOT_DIR names a folder, so the
// ordinary test run leaves no files behind. Under Xvfb:
//   FENMOR_SCREENSHOT_DIR=/tmp QT_QPA_PLATFORM=xcb xvfb-run -a ./tests/test_ui
//     --gtest_filter='QtFilePickerScreenshot*'

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLibraryInfo>
#include <QStyle>
#include <QTest>
#include <QTranslator>

#include "l10n/app_localizations.h"
#include "support/event_loop.h"
#include "support/picture_support.h"
#include "support/test_support.h"
#include "ui/file_dialogs/qt_file_picker.h"
#include "ui/kit/icon_font.h"

namespace fenmor {
namespace {

QFileDialog* dialogOnScreen() {
    testing::settle();
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible()) return dialog;
    }
    return nullptr;
}

TEST(QtFilePickerScreenshotTest, OpenAndSaveInBothLanguagesAndBrightnesses) {
    FENMOR_PICTURE_FOLDER(pictures);
    ui::installUiFont();
    testing::TempFolder folder;
    QDir(folder.path()).mkdir(QStringLiteral("Receipts"));
    QDir(folder.path()).mkdir(QStringLiteral("\u0641\u0648\u0627\u062A\u064A\u0631"));
    for (const QString& name : {QStringLiteral("Fenmor-backup-2026-03-01.zip"), QStringLiteral("ledger-export.csv"),
                                QStringLiteral("\u0646\u0633\u062E\u0629.enc"), QStringLiteral("notes.json")}) {
        QFile file(folder.file(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(name.size() * 700, 'x'));
    }

    for (const char* language : {"en", "ar"}) {
        const bool arabic = QString::fromLatin1(language) == QStringLiteral("ar");
        AppLocalizations::setActive(QLocale(QString::fromLatin1(language)));
        QLocale::setDefault(QLocale(QString::fromLatin1(language)));
        QApplication::setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
        // Qt's own labels in Arabic, as the application loads them.
        QTranslator qtTexts;
        if (arabic && qtTexts.load(QStringLiteral("qtbase_ar"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
            QCoreApplication::installTranslator(&qtTexts);
        }
        for (const ui::Brightness brightness : {ui::Brightness::light, ui::Brightness::dark}) {
            testing::usePictureTheme(brightness);
            const QString shade =
                brightness == ui::Brightness::light ? QStringLiteral("light") : QStringLiteral("dark");
            QtFilePicker picker(folder.path());
            auto shoot = [&](const QString& kind) {
                QFileDialog* dialog = dialogOnScreen();
                ASSERT_NE(dialog, nullptr);
                // The folder is read on Qt's gatherer thread.
                if (auto* model = dialog->findChild<QFileSystemModel*>()) {
                    EXPECT_TRUE(
                        QTest::qWaitFor([&] { return model->rowCount(model->index(folder.path())) >= 6; }, 5000));
                }
                testing::settle();
                const QString file = QDir(pictures).filePath(
                    QStringLiteral("fenmor-file-dialog-%1-%2-%3.png").arg(QString::fromLatin1(language), shade, kind));
                EXPECT_TRUE(dialog->grab().save(file)) << file.toStdString();
                dialog->reject();
                testing::settle();
            };
            auto open = picker.pickFile();
            shoot(QStringLiteral("open"));
            auto save = picker.saveFile("x", QStringLiteral("Fenmor-events.json"));
            shoot(QStringLiteral("save"));
        }
    }
    testing::dropPictureTheme();
    QLocale::setDefault(QLocale(QLocale::English));
    AppLocalizations::setActive(QLocale(QLocale::English));
    QApplication::setLayoutDirection(Qt::LeftToRight);
}

}  // namespace
}  // namespace fenmor
