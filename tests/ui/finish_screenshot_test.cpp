// Pictures of the dialogs, sheets and cards whose layout and colours went
// wrong when the app was first tried, with the application's own theme, in
// English and Arabic, compact and wide, light and dark: the entity editor,
// the entry sheet with its details open, the saved snack bar with "Undo",
// the home page's money cards, the transactions filter sheet and an entry's
// action sheet. Written only when FENMOR_SCREENSHOT_DIR names a folder, so
// the ordinary test run leaves no files behind. Under Xvfb:
//   FENMOR_SCREENSHOT_DIR=/tmp QT_QPA_PLATFORM=xcb xvfb-run -a ./tests/test_ui --gtest_filter='FinishScreenshot*'

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>

#include "services/attachment_service.h"
#include "support/manual_time.h"
#include "support/picture_support.h"
#include "ui/app_shell.h"
#include "ui/entries/entry_sheet.h"
#include "ui/entries/transactions_screen.h"
#include "ui/home_fixture.h"
#include "ui/kit/icon_font.h"
#include "ui/widgets/entity_editor_dialog.h"

namespace fenmor::testing {
namespace {

class FinishScreenshotTest : public HomeTest {
protected:
    ManualTime time;  // the animations land when the time moves, not by waiting

    void TearDown() override {
        dropPictureTheme();
        HomeTest::TearDown();
    }

    void shoot(const QString& name) {
        settle();
        time.advance(std::chrono::milliseconds(60));
        settle();
        const QString file = QDir(folder_).filePath(QStringLiteral("fenmor-finish-") + name + QStringLiteral(".png"));
        EXPECT_TRUE(window_->grab().save(file)) << file.toStdString();
    }

    // Every scroll view of the window at its end.
    void scrollToEnd() const {
        for (QScrollArea* scroll : window_->findChildren<QScrollArea*>()) {
            scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        }
    }

    QString folder_;
};

TEST_F(FinishScreenshotTest, DialogsSheetsAndCards) {
    FENMOR_PICTURE_FOLDER(folder);
    folder_ = folder;
    ui::installUiFont();
    expense(8550, "2025-03-12T06:00:00Z", std::nullopt, "Groceries for the week");
    income(1250000, "2025-03-01T08:00:00Z", std::nullopt, "Salary");
    lend(25000, amal, "2025-03-06T08:00:00Z");
    const QString attachments = AttachmentService::attachmentsFolder(repository->database().documentsDir());
    QDir().mkpath(attachments);
    const QString receipt = QDir(attachments).filePath(QStringLiteral("receipt.png"));
    QImage(20, 20, QImage::Format_RGB32).save(receipt, "PNG");
    EntryDraft withFile =
        draft(EntryKind::expense, FinancialRole::standard, 12000, std::nullopt, "2025-03-10T06:00:00Z");
    withFile.description = QStringLiteral("groceries");
    withFile.tags = QStringLiteral("groceries, family");
    withFile.attachmentPath = receipt;
    const QString withFileId = repository->saveEntry(withFile);

    for (const ui::Brightness brightness : {ui::Brightness::light, ui::Brightness::dark}) {
        usePictureTheme(brightness);
        const QString mode = brightness == ui::Brightness::light ? QStringLiteral("light") : QStringLiteral("dark");
        for (const char* language : {"en", "ar"}) {
            const bool arabic = QString::fromLatin1(language) == QStringLiteral("ar");
            const QString lang = QString::fromLatin1(language);
            AppLocalizations::setActive(QLocale(lang));
            QApplication::setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
            for (const int width : {600, 1360}) {
                const QString tag = QStringLiteral("%1-%2-%3").arg(mode, lang).arg(width);
                QWidget* root = open(width, 800);
                AppShellDependencies fakes;
                fakes.showEntrySheet = [](QWidget*, EntryKind, const EntrySheetOptions&, EntrySheetResult) {};
                auto* shell = new AppShell(services(), fakes, root);
                root->layout()->addWidget(shell);
                settle();
                shoot(tag + QStringLiteral("-home"));

                if (brightness == ui::Brightness::light) {
                    // The editor of each kind.
                    showEntityEditorDialog(shell,
                                           {.kind = EntityEditorKind::category,
                                            .color = QStringLiteral("0xFF597888"),
                                            .icon = QStringLiteral("category"),
                                            .categories = repository->categories()},
                                           {});
                    shoot(tag + QStringLiteral("-editor-category"));
                    navigator().closeAll();
                    showEntityEditorDialog(shell,
                                           {.kind = EntityEditorKind::wallet,
                                            .color = QStringLiteral("0xFF177E71"),
                                            .icon = QStringLiteral("wallet")},
                                           {});
                    shoot(tag + QStringLiteral("-editor-wallet"));
                    navigator().closeAll();
                }

                // The entry sheet of a loan, details open, with one-line texts.
                EntrySheetDependencies sheetFakes;
                sheetFakes.clock = &clock;
                showEntrySheet(shell, services(), EntryKind::expense,
                               {.initialFinancialRole = FinancialRole::lend, .initialOwnerId = amal}, {}, sheetFakes);
                settle();
                for (const char* key : {"entry-quick-note", "entry-tags", "entry-location"}) {
                    if (auto* field = find<QLineEdit>(QString::fromLatin1(key)))
                        field->setText(QStringLiteral("groceries"));
                }
                shoot(tag + QStringLiteral("-entry-lend"));
                scrollToEnd();
                shoot(tag + QStringLiteral("-entry-lend-end"));
                navigator().closeAll();
                settle();

                // An entry with an attachment, its share action shown.
                showEntrySheet(shell, services(), EntryKind::expense, {.entry = repository->entryById(withFileId)}, {},
                               sheetFakes);
                settle();
                auto* more = find<QPushButton>(QStringLiteral("entry-more-details"));
                if (more && !find(QStringLiteral("entry-details"))->isVisible()) {
                    QTest::mouseClick(more, Qt::LeftButton);
                }
                settle();
                scrollToEnd();
                shoot(tag + QStringLiteral("-entry-edit-details"));
                navigator().closeAll();
                settle();

                // The saved snack bar with its action.
                snacks().show({.message = AppLocalizations::active().savedMessage(),
                               .actionLabel = AppLocalizations::active().undoAction()});
                shoot(tag + QStringLiteral("-snack"));
                snacks().hideCurrent();
                settle();

                // The transactions page's filter sheet and an entry's actions.
                shell->selectPage(ShellPage::transactions);
                settle();
                if (auto* transactions = qobject_cast<TransactionsScreen*>(shell->builtPage(ShellPage::transactions))) {
                    transactions->filters();
                    shoot(tag + QStringLiteral("-filters"));
                    scrollToEnd();
                    shoot(tag + QStringLiteral("-filters-end"));
                    navigator().closeAll();
                    settle();
                    transactions->entryActions(*repository->entryById(withFileId));
                    shoot(tag + QStringLiteral("-actions"));
                    navigator().closeAll();
                    settle();
                }
                window_.reset();
                settle();
            }
        }
    }
}

}  // namespace
}  // namespace fenmor::testing
