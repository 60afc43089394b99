// Pictures of the entry row, the details and the editor for a person to look
// at, in English and Arabic. Written only when FENMOR_SCREENSHOT_DIR names a
// folder, so the ordinary test run leaves no files behind:
//   FENMOR_SCREENSHOT_DIR=/tmp ./tests/test_ui --gtest_filter='ViewsScreenshot*'

#include <QDir>
#include <QFile>
#include <QPixmap>

#include "services/attachment_service.h"
#include "support/manual_time.h"
#include "support/picture_support.h"
#include "ui/kit/icon_font.h"
#include "ui/widgets/entity_editor_dialog.h"
#include "ui/widgets/transaction_details.h"
#include "ui/widgets/transaction_list_tile.h"
#include "views_fixture.h"

namespace fenmor::testing {
namespace {

using ViewsScreenshotTest = ViewsTest;

TEST_F(ViewsScreenshotTest, RowDetailsAndEditorInBothLanguages) {
    // Declares `folder`, which each picture path below is built on, and stands first so that
    // nothing is set up or saved ahead of it.
    FENMOR_PICTURE_FOLDER(folder);
    ManualTime time;  // the animations land when the time moves, not by waiting
    ui::installUiFont();

    const QList<Category> categories = repository_->categories();
    // `first()` needs a non-empty list, so this relies on the first-run seed that `initialize()`
    // put into the new ledger having a wallet.
    const QString wallet = repository_->wallets().first().id;
    const QString sara = repository_->saveOwner({.name = QStringLiteral("Sara"), .kind = OwnerKind::person});
    const QString attachments = AttachmentService::attachmentsFolder(repository_->database().documentsDir());
    // `QImage::save` does not create missing folders, so the attachments folder has to exist
    // before the receipt is written.
    QDir().mkpath(attachments);
    const QString receipt = QDir(attachments).filePath(QStringLiteral("3f2a9c1e-receipt.png"));
    QImage(20, 20, QImage::Format_RGB32).save(receipt, "PNG");
    QFile::setPermissions(receipt, QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    EntryDraft income;
    income.kind = EntryKind::income;
    income.amount = 500000;
    income.walletId = wallet;
    repository_->saveEntry(income);
    EntryDraft expense;
    expense.kind = EntryKind::expense;
    expense.amount = 12550;
    expense.walletId = wallet;
    expense.ownerId = sara;
    // Index 1 exists only from two categories on; with none or one the entry is saved without a
    // category. The explicit `std::optional<QString>` is needed because a `QString` and
    // `std::nullopt` share no common type in a conditional.
    expense.categoryId = categories.size() > 1 ? std::optional<QString>(categories[1].id) : std::nullopt;
    expense.description = QStringLiteral("Groceries for the week");
    expense.notes = QStringLiteral("Paid for Sara");
    expense.tags = QStringLiteral("family, food");
    expense.location = QStringLiteral("Cairo");
    expense.attachmentPath = receipt;
    const QString expenseId = repository_->saveEntry(expense);
    // Same entry kind as the expense but with the lend role and no category, notes or attachment,
    // so the rows show a sparse entry beside a full one.
    EntryDraft lend;
    lend.kind = EntryKind::expense;
    lend.financialRole = FinancialRole::lend;
    lend.amount = 100000;
    lend.walletId = wallet;
    lend.ownerId = sara;
    repository_->saveEntry(lend);

    // The ledger is filled once and serves both passes, while `show()` replaces the window and its
    // content each time. The language is set before `show()` so that the widgets are built in it;
    // the tag keeps the files apart, as in `fenmor-views-ar-rows.png`.
    for (const char* language : {"en", "ar"}) {
        useLanguage(language);
        const QString tag = QString::fromLatin1(language);
        show(1000, 760);
        for (const FinanceEntry& e : repository_->entries()) {
            content_->layout()->addWidget(new TransactionListTile(e, QStringLiteral("EGP"), {}, content_));
        }
        // `addStretch` belongs to box layouts, not to `QLayout`, hence the cast. The stretch comes
        // after the last row and takes the spare height, which keeps the rows together at the top.
        qobject_cast<QVBoxLayout*>(content_->layout())->addStretch(1);
        settle();
        EXPECT_TRUE(window_->grab().save(QDir(folder).filePath("fenmor-views-" + tag + "-rows.png")));

        showTransactionDetails(content_, *repository_->entryById(expenseId));
        settle();
        // `settle()` alone does not move the manual clock, so the time is advanced by hand before
        // the grab to let animations land.
        time.advance(std::chrono::milliseconds(50));
        EXPECT_TRUE(window_->grab().save(QDir(folder).filePath("fenmor-views-" + tag + "-details.png")));
        // Closed before the editor opens, or the details would still lie beneath it in the next
        // picture.
        navigator().closeAll();
        settle();

        showEntityEditorDialog(content_,
                               {.kind = EntityEditorKind::category,
                                .name = QStringLiteral("Snacks"),
                                .color = QStringLiteral("0xFF597888"),
                                .icon = QStringLiteral("category"),
                                .categories = categories,
                                .editing = true},
                               {});
        settle();
        time.advance(std::chrono::milliseconds(50));
        EXPECT_TRUE(window_->grab().save(QDir(folder).filePath("fenmor-views-" + tag + "-editor.png")));
        navigator().closeAll();
        // The second editor has no name and does not set `editing`, in contrast to the filled
        // category editor above.
        showEntityEditorDialog(
            content_,
            {.kind = EntityEditorKind::owner, .color = QStringLiteral("0xFFB07744"), .icon = QStringLiteral("person")},
            {});
        settle();
        time.advance(std::chrono::milliseconds(50));
        EXPECT_TRUE(window_->grab().save(QDir(folder).filePath("fenmor-views-" + tag + "-editor-owner.png")));
        navigator().closeAll();
        settle();
    }
}

}  // namespace
}  // namespace fenmor::testing
