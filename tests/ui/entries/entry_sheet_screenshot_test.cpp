// Pictures of the entry sheet for a person to look at: an expense and a
// transfer, in English and Arabic. Written only when FENMOR_SCREENSHOT_DIR
// names a folder, so the ordinary test run leaves no files behind. Run under a
// real display server to see the fonts as users do:
//   FENMOR_SCREENSHOT_DIR=/tmp QT_QPA_PLATFORM=xcb xvfb-run -a ./tests/test_ui --gtest_filter='EntrySheetScreenshot*'

#include <QDir>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>

#include "support/manual_time.h"
#include "support/picture_support.h"
#include "ui/entries/entry_sheet_fixture.h"
#include "ui/kit/icon_font.h"

namespace fenmor::testing {
namespace {

using EntrySheetScreenshotTest = EntrySheetWidgetTest;

TEST_F(EntrySheetScreenshotTest, ExpenseAndTransferInBothLanguages) {
    FENMOR_PICTURE_FOLDER(folder);
    ManualTime time;  // the animations land when the time moves, not by waiting
    ui::installUiFont();
    repository_->setSetting(settings_keys::savedTags, QStringLiteral("[\"work\",\"food\"]"));
    for (const char* language : {"en", "ar"}) {
        const bool arabic = QString::fromLatin1(language) == QStringLiteral("ar");
        AppLocalizations::setActive(QLocale(QString::fromLatin1(language)));
        QApplication::setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
        struct Shot {
            const char* name;
            EntryKind kind;
            int width;
            bool details;
        };
        for (const Shot& shot :
             {Shot{"expense", EntryKind::expense, 1100, false}, Shot{"expense-details", EntryKind::expense, 1100, true},
              Shot{"transfer", EntryKind::transfer, 1100, false},
              Shot{"transfer-narrow", EntryKind::transfer, 600, false}}) {
            show(shot.width, 900);
            open(shot.kind);
            QTest::keyClicks(find<QLineEdit>(QStringLiteral("entry-amount")), QStringLiteral("1250.5"));
            // Typed key by key the test library knows only ASCII; Arabic is set as a whole.
            auto* note = find<QLineEdit>(QStringLiteral("entry-quick-note"));
            note->setText(arabic ? QStringLiteral("غداء مع الفريق") : QStringLiteral("Lunch with the team"));
            emit note->textEdited(note->text());
            if (shot.details)
                QTest::mouseClick(find<QPushButton>(QStringLiteral("entry-more-details")), Qt::LeftButton);
            if (shot.kind == EntryKind::expense && !shot.details) {
                // The empty-wallet state is not reachable here; show an error instead.
                find<QLineEdit>(QStringLiteral("entry-amount"))->clear();
                emit find<QLineEdit>(QStringLiteral("entry-amount"))->textEdited(QString());
                QTest::mouseClick(find<QPushButton>(QStringLiteral("save-entry")), Qt::LeftButton);
            }
            settle();
            time.advance(std::chrono::milliseconds(80));
            const QString file =
                QDir(folder).filePath(QStringLiteral("fenmor-entry-sheet-%1-%2.png")
                                          .arg(QString::fromLatin1(language), QString::fromLatin1(shot.name)));
            EXPECT_TRUE(window_->grab().save(file)) << file.toStdString();
            navigator().closeAll();
            settle();
        }
    }
}

}  // namespace
}  // namespace fenmor::testing
