/*
 * Runs the picker's open and save dialogs as real QFileDialog widgets and checks what their
 * futures answer. A dialog test starts a pick or a save, finds the window through shownDialog(),
 * steers it by selecting a file and accepting or rejecting, and then awaits the future. The
 * dialogs share one application, so a test closes the first before it opens a second; otherwise
 * the search could return the wrong window. The two tests at the top need no window and check the
 * filter texts that the dialogs later show. Where folders and files are needed, they lie in a
 * temporary folder.
 */
#include "ui/file_dialogs/qt_file_picker.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractProxyModel>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QMessageBox>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <memory>
#include <vector>

#include "core/display_settings.h"
#include "core/display_text.h"
#include "core/errors/data_exceptions.h"
#include "database/app_database.h"
#include "database/sql.h"
#include "l10n/app_localizations.h"
#include "services/await_future.h"
#include "support/event_loop.h"
#include "support/ledger_rows.h"
#include "support/test_support.h"

namespace fenmor {
namespace {

using testing::await;

// Goes by visibility, since a closed dialog may stay among the top-level widgets until it is
// deleted. The loop does not stop at the first match, so with several dialogs open the last one
// listed is returned; null means none is visible.
QFileDialog* visibleDialog() {
    QFileDialog* found = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible()) found = dialog;
    }
    return found;
}

// The one file dialog on screen: the picker shows it before it returns, or
// else in the posted work that follows.
QFileDialog* shownDialog() {
    if (QFileDialog* dialog = visibleDialog()) return dialog;
    testing::settle();
    return visibleDialog();
}

TEST(QtFilePickerTest, NameFiltersInQtForm) {
    // Read as a Qt wildcard, *.* would match just the names that contain a dot, so both label and
    // pattern must turn into a plain *.
    EXPECT_EQ(QtFilePicker::qtNameFilter({QStringLiteral("All Files (*.*)"), QStringLiteral("*.*")}, false),
              "All Files (*)");
    // Qt separates the patterns inside the brackets with spaces, so neither the label's commas nor
    // the filter's semicolons may survive.
    EXPECT_EQ(QtFilePicker::qtNameFilter(
                  {QStringLiteral("Files (*.zip,*.enc,*.json)"), QStringLiteral("*.zip;*.enc;*.json")}, false),
              "Files (*.zip *.enc *.json)");
    // With the second argument true the label's word is replaced by the Arabic one, while the
    // pattern stays as it is.
    EXPECT_EQ(QtFilePicker::qtNameFilter({QStringLiteral("Images (*.png)"), QStringLiteral("*.png")}, true),
              QStringLiteral("\u0627\u0644\u0635\u0648\u0631 (*.png)"));
}

// Every family's list, as the dialog shows it in each language: the label up
// to its patterns, from the catalogue.
TEST(QtFilePickerTest, EveryFileTypeListIsLabelledInBothLanguages) {
    struct Case {
        FileType type;
        QStringList english;
        QStringList arabic;
    };
    const AppLocalizationsEn en;
    const AppLocalizationsAr ar;
    // The media type gives two filters, and their order counts: videos stand before images in the
    // expected lists.
    const std::vector<Case> cases{
        {FileType::any, {en.filePickerAllFiles()}, {ar.filePickerAllFiles()}},
        {FileType::media,
         {en.filePickerVideos(), en.filePickerImages()},
         {ar.filePickerVideos(), ar.filePickerImages()}},
        {FileType::image, {en.filePickerImages()}, {ar.filePickerImages()}},
        {FileType::video, {en.filePickerVideos()}, {ar.filePickerVideos()}},
        {FileType::audio, {en.filePickerAudio()}, {ar.filePickerAudio()}},
        {FileType::custom, {en.filePickerFiles()}, {ar.filePickerFiles()}},
    };
    // Cuts each filter at the bracket, so "Files (*.zip)" leaves "Files" to compare with the
    // catalogue. The zip extension is passed for every type, though it is the custom type that
    // needs one.
    const auto labels = [](FileType type, bool arabic) {
        QStringList shown;
        for (const FileTypeFilter& filter : FilePicker::fileTypeFilterSpecs(type, {QStringLiteral("zip")})) {
            const QString text = QtFilePicker::qtNameFilter(filter, arabic);
            shown.append(text.left(text.indexOf(QStringLiteral(" ("))));
        }
        return shown;
    };
    for (const Case& c : cases) {
        EXPECT_EQ(labels(c.type, false), c.english) << static_cast<int>(c.type);
        EXPECT_EQ(labels(c.type, true), c.arabic) << static_cast<int>(c.type);
    }
}

TEST(QtFilePickerTest, OpenDialogIsNonModalAndAnswersThePickedFile) {
    testing::TempFolder folder;
    const QString path = folder.file(QStringLiteral("backup.zip"));
    // The file must exist before the dialog is accepted, because ExistingFile mode refuses a name
    // that is not on disk. The temporary QFile closes at the end of the statement and leaves an
    // empty file.
    QFile(path).open(QIODevice::WriteOnly);

    QtFilePicker picker;
    auto future =
        picker.pickFile(FileType::custom, {QStringLiteral("zip"), QStringLiteral("enc"), QStringLiteral("json")});
    EXPECT_FALSE(future.isFinished()) << "the call returns while the dialog is open";
    QFileDialog* dialog = shownDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Select File");
    EXPECT_EQ(dialog->windowModality(), Qt::NonModal);
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
    EXPECT_EQ(dialog->nameFilters(), QStringList{QStringLiteral("Files (*.zip *.enc *.json)")});

    // This picker was given no start folder, so the dialog is moved to the temporary folder before
    // the file is selected.
    dialog->setDirectory(folder.path());
    dialog->selectFile(path);
    // QFileDialog::accept is a protected slot, so it is called by name through the meta-object
    // system.
    QMetaObject::invokeMethod(dialog, "accept");
    const auto file = await(future);
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->path(), path);
    EXPECT_EQ(file->name, "backup.zip");
}

TEST(QtFilePickerTest, BothDialogsOpenInTheStartFolderNotTheWorkingFolder) {
    testing::TempFolder folder;
    QtFilePicker picker(folder.path());
    auto open = picker.pickFile();
    QFileDialog* dialog = shownDialog();
    ASSERT_NE(dialog, nullptr);
    // Canonical paths on both sides keep the comparison true when the temporary folder is reached
    // through a symbolic link.
    EXPECT_EQ(dialog->directory().canonicalPath(), QDir(folder.path()).canonicalPath());
    dialog->reject();
    EXPECT_EQ(await(open), std::nullopt);

    auto save = picker.saveFile("x", QStringLiteral("copy.json"));
    dialog = shownDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->directory().canonicalPath(), QDir(folder.path()).canonicalPath());
    dialog->reject();
    EXPECT_EQ(await(save), std::nullopt);

    // Without a folder the dialogs start in the documents folder.
    EXPECT_EQ(QtFilePicker().startFolder(), QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
}

TEST(QtFilePickerTest, CancellingEitherDialogAnswersNothing) {
    QtFilePicker picker;
    auto open = picker.pickFile();
    QFileDialog* dialog = shownDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->reject();
    EXPECT_EQ(await(open), std::nullopt);

    auto save = picker.saveFile("x", QStringLiteral("never.json"));
    dialog = shownDialog();
    ASSERT_NE(dialog, nullptr);
    // The path is worked out while the dialog is still on screen, since its directory is needed
    // and the dialog may not outlive the rejection.
    const QString target = QDir(dialog->directory()).filePath(QStringLiteral("never.json"));
    dialog->reject();
    EXPECT_EQ(await(save), std::nullopt);
    EXPECT_FALSE(QFile::exists(target));
}

TEST(QtFilePickerTest, SaveDialogSuggestsTheNameAndTheFileIsWritten) {
    testing::TempFolder folder;
    QtFilePicker picker;
    auto future = picker.saveFile("[]", QStringLiteral("Fenmor-events-5.json"));
    QFileDialog* dialog = shownDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Save File");
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    // The suffix comes from the suggested name: Fenmor-events-5.json gives json, which Qt appends
    // when a name is typed without one.
    EXPECT_EQ(dialog->defaultSuffix(), "json");
    EXPECT_FALSE(dialog->testOption(QFileDialog::DontConfirmOverwrite));
    EXPECT_EQ(dialog->nameFilters(), QStringList{QStringLiteral("All Files (*)")});

    const QString target = folder.file(QStringLiteral("Fenmor-events-5.json"));
    dialog->setDirectory(folder.path());
    dialog->selectFile(target);
    QMetaObject::invokeMethod(dialog, "accept");
    EXPECT_EQ(await(future), QUrl::fromLocalFile(target));
    QFile written(target);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), "[]");
}

// Qt's own question before a file is replaced comes only for a file that may
// be replaced: one of the open ledger's files is refused at once, in the
// save's own words, and stays as it was; any other file is asked about.
TEST(QtFilePickerTest, SavingOverTheLedgersFilesIsRefusedWithoutAskingToReplaceThem) {
    // Declared before the database, so that the database is closed before the folder is removed
    // when the test ends.
    testing::TempFolder folder;
    std::unique_ptr<AppDatabase> database = AppDatabase::open(folder.path());
    testing::LedgerRows(*database).wallet(QStringLiteral("kept"), QStringLiteral("Kept"));
    const QString ledger = database->path();
    const QString other = folder.file(QStringLiteral("notes.json"));
    {
        QFile file(other);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("old");
    }
    struct Case {
        QString target;
        bool refused;
    };
    // SQLite keeps its write-ahead log and shared memory beside the open database under these two
    // suffixes, so replacing either would harm the ledger as much as replacing the main file.
    const Case cases[] = {{ledger, true},
                          {ledger + QStringLiteral("-wal"), true},
                          {ledger + QStringLiteral("-shm"), true},
                          {other, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target.toStdString());
        // Without an existing target Qt would have nothing to ask about, and a count of zero
        // questions would prove nothing.
        ASSERT_TRUE(QFile::exists(c.target));
        QtFilePicker picker(folder.path());
        auto saved = picker.saveFile("new", QStringLiteral("copy.json"));
        QFileDialog* dialog = shownDialog();
        ASSERT_NE(dialog, nullptr);
        dialog->selectFile(c.target);
        // Qt asks in a box of its own, in an event loop of its own: answered Yes.
        QStringList asked;
        QTimer answer;
        // The question blocks inside accept() until it is answered, so the answer has to come from
        // a timer that fires in the box's own loop. The file dialog is not modal and is therefore
        // not taken for the box; until a box appears, each tick does nothing.
        QObject::connect(&answer, &QTimer::timeout, &answer, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            asked << box->text();
            box->button(QMessageBox::Yes)->click();
        });
        answer.start(10);
        QMetaObject::invokeMethod(dialog, "accept");
        if (c.refused) {
            EXPECT_THROW(await(saved), LedgerFileRefusedException);
        } else {
            EXPECT_EQ(await(saved), QUrl::fromLocalFile(c.target));
        }
        answer.stop();
        // Zero questions shows that the refusal came before Qt could ask; the ordinary file must
        // be asked about exactly once.
        EXPECT_EQ(asked.size(), c.refused ? 0 : 1) << asked.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(visibleDialog(), nullptr);
    }
    // The ledger is whole and still open here.
    EXPECT_EQ(sql::scalarText(*database, "SELECT name FROM wallets WHERE id = ?", "kept"), QStringLiteral("Kept"));
    QFile written(other);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), "new");
}

TEST(QtFilePickerTest, TheColumnsShowTheAppsDateStyleAndTheSizeAsOnePiece) {
    testing::TempFolder folder;
    const QString path = folder.file(QStringLiteral("ledger-export.csv"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(2048, 'x'));
        // Flushed before the time is set, because a later write of buffered bytes would move the
        // modification time again.
        file.flush();
        ASSERT_TRUE(file.setFileTime(QDateTime(QDate(2026, 3, 5), QTime(14, 7)), QFileDevice::FileModificationTime));
    }
    DisplaySettings::setDateStyle(DateStyle::dmy);

    QtFilePicker picker(folder.path());
    auto open = picker.pickFile();
    QFileDialog* dialog = shownDialog();
    ASSERT_NE(dialog, nullptr);
    auto* files = dialog->findChild<QFileSystemModel*>();
    ASSERT_NE(files, nullptr);
    // Qt reads the folder on a thread of its own.
    ASSERT_TRUE(QTest::qWaitFor([&] { return files->rowCount(files->index(folder.path())) == 1; }, 10000));
    // The dialog shows its rows through this proxy, so the source indexes are mapped to it to read
    // the text a user sees. In QFileSystemModel column 3 is the modification date and column 1 the
    // size.
    QAbstractProxyModel* shown = dialog->proxyModel();
    ASSERT_NE(shown, nullptr);
    const QString modified = shown->mapFromSource(files->index(path).siblingAtColumn(3)).data().toString();
    const QString size = shown->mapFromSource(files->index(path).siblingAtColumn(1)).data().toString();
    // Built while the day-first style is still active; after the reset below it would come out in
    // the other style.
    const QString expected = DisplayText::date(QDateTime(QDate(2026, 3, 5), QTime(14, 7)), true);
    dialog->reject();
    EXPECT_EQ(await(open), std::nullopt);
    DisplaySettings::setDateStyle(DateStyle::iso);

    EXPECT_EQ(modified, expected);
    EXPECT_TRUE(modified.contains(QStringLiteral("05/03/2026 14:07"))) << modified.toStdString();
    // The file's 2048 bytes are 2 × 1024, hence 2.00 KiB.
    EXPECT_EQ(size, DisplayText::leftToRight(QStringLiteral("2.00 KiB")));
}

}  // namespace
}  // namespace fenmor
