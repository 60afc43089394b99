// A file dialog that lists the documents folder must leave the open ledger's
// locks alone. SQLite's locks are POSIX advisory locks, which the process loses
// when any descriptor of the same file is closed: a dialog that peeks into
// "fenmor.sqlite-shm" to type it lets another process think it is the last
// one on the ledger, checkpoint it and delete the write-ahead log under us,
// and a save made after that is lost when the process dies without closing
// the ledger.

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>
#include <csignal>
#include <optional>
#include <set>

#include "database/app_database.h"
#include "database/sql.h"
#include "services/await_future.h"
#include "support/file_dialog_listing.h"
#include "support/ledger_rows.h"
#include "support/posix_locks.h"
#include "support/test_support.h"
#include "ui/file_dialogs/qt_file_picker.h"

namespace fenmor {
namespace {

using testing::await;
using testing::HeldLock;
using testing::locksHeldOn;

// What another program sees: the sqlite3 shell runs one statement on the
// ledger and ends, closing its connection as any reader does.
QString readFromAnotherProcess(const QString& ledger, const QString& statement) {
    QProcess shell;
    shell.start(QStringLiteral("sqlite3"), {ledger, statement});
    EXPECT_TRUE(shell.waitForFinished(60000)) << "the sqlite3 shell did not end";
    EXPECT_EQ(shell.exitCode(), 0) << shell.readAllStandardError().toStdString();
    return QString::fromUtf8(shell.readAllStandardOutput()).trimmed();
}

// The "Type" column comes from the name alone: a file whose first bytes are a
// PNG's but whose name says nothing is typed as plain data, so nothing read
// its content; a named type keeps its name.
TEST(FileDialogTypesTest, TheTypeColumnComesFromTheNameNeverFromTheContent) {
    testing::TempFolder folder;
    const QByteArray png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    struct Case {
        const char* name;
        QByteArray content;
        const char* mimeByName;
    };
    const Case cases[] = {
        {"fenmor.sqlite-wal", png, "application/octet-stream"},
        {"fenmor.sqlite-shm", png, "application/octet-stream"},
        {"receipt", png, "application/octet-stream"},
        {"receipt.pdf", png, "application/pdf"},
    };
    for (const Case& c : cases) {
        QFile file(folder.file(QString::fromLatin1(c.name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.content);
    }
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("receipts")));
    const QMimeDatabase types;

    QtFilePicker picker(folder.path());
    auto open = picker.pickFile();
    QFileDialog* dialog = nullptr;
    ASSERT_TRUE(testing::waitUntil([&] { return (dialog = testing::shownFileDialog()) != nullptr; }));
    auto* model = dialog->findChild<QFileSystemModel*>();
    ASSERT_NE(model, nullptr);
    const QModelIndex root = model->index(folder.path());
    ASSERT_TRUE(testing::waitUntil([&] {
        if (model->rowCount(root) < static_cast<int>(std::size(cases)) + 1) return false;
        for (int row = 0; row < model->rowCount(root); ++row) {
            if (model->index(row, 2, root).data().toString().isEmpty()) return false;
        }
        return true;
    }));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QModelIndex file = model->index(folder.file(QString::fromLatin1(c.name)), 2);
        EXPECT_EQ(file.data().toString(), types.mimeTypeForName(QString::fromLatin1(c.mimeByName)).comment());
        EXPECT_NE(file.data().toString(), types.mimeTypeForName(QStringLiteral("image/png")).comment());
    }
    EXPECT_TRUE(model->isDir(model->index(folder.file(QStringLiteral("receipts")))));
    dialog->reject();
    EXPECT_EQ(await(open), std::nullopt);
}

class FileDialogLedgerLocksTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        if (QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty()) {
            GTEST_SKIP() << "the sqlite3 shell is not installed";
        }
        database = AppDatabase::open(documents.path());
        testing::LedgerRows(*database).wallet(QStringLiteral("before"), QStringLiteral("Before"));
        ledger = database->path();
        files = testing::ledgerFilesOf(ledger);
        for (const QString& file : files) ASSERT_TRUE(QFile::exists(file)) << file.toStdString();
    }

    void showDialog() {
        QtFilePicker picker(documents.path());
        const std::string kind = GetParam();
        if (kind == "attachment") {
            pickedFile = picker.pickFile();
        } else if (kind == "restore") {
            pickedFile = picker.pickFile(FileType::custom,
                                         {QStringLiteral("zip"), QStringLiteral("enc"), QStringLiteral("json")});
        } else {
            savedFile = picker.saveFile("{}", QStringLiteral("Fenmor-events.json"));
        }
    }

    void TearDown() override {
        if (pickedFile) {
            EXPECT_EQ(await(*pickedFile), std::nullopt);
        }
        if (savedFile) {
            EXPECT_EQ(await(*savedFile), std::nullopt);
        }
    }

    testing::TempFolder documents;
    std::unique_ptr<AppDatabase> database;
    QString ledger;
    QStringList files;
    std::optional<QFuture<std::optional<PlatformFile>>> pickedFile;
    std::optional<QFuture<std::optional<QUrl>>> savedFile;
};

TEST_P(FileDialogLedgerLocksTest, ListingTheLedgerFolderKeepsTheLedgerLocksAndTheLogOfLaterSaves) {
    const std::set<HeldLock> before = locksHeldOn(files);
    ASSERT_FALSE(before.empty()) << "an open ledger holds a lock on its shared-memory file";

    ASSERT_TRUE(testing::listFolderInFileDialog([this] { showDialog(); }, documents.path()))
        << "the dialog never listed the folder";

    EXPECT_EQ(locksHeldOn(files), before) << "the dialog dropped the ledger's locks";
    // A reader that believes it is alone checkpoints the ledger and deletes
    // its log when it closes.
    EXPECT_EQ(readFromAnotherProcess(ledger, QStringLiteral("SELECT COUNT(*) FROM wallets WHERE id = 'before'")), "1");
    EXPECT_TRUE(QFile::exists(ledger + QStringLiteral("-wal"))) << "another reader deleted the live log";
    EXPECT_TRUE(QFile::exists(ledger + QStringLiteral("-shm")));

    // A save made now goes into the log that is on the disk, where another
    // program (and this one after a crash) finds it; a log deleted under us
    // would keep it only in a file nobody can open again.
    testing::LedgerRows(*database).wallet(QStringLiteral("after"), QStringLiteral("After"));
    EXPECT_EQ(readFromAnotherProcess(ledger, QStringLiteral("SELECT name FROM wallets WHERE id = 'after'")), "After");
    EXPECT_EQ(locksHeldOn(files), before);
}

INSTANTIATE_TEST_SUITE_P(EveryDialog, FileDialogLedgerLocksTest, ::testing::Values("attachment", "restore", "save"),
                         [](const auto& info) { return std::string(info.param); });

// A line of the child's standard output, once it has come whole; empty when
// the child ended or said nothing more within `limitMs`.
QString nextLineOf(QProcess& child, int limitMs = 120000) {
    const QDeadlineTimer deadline(limitMs);
    while (!child.canReadLine()) {
        if (!child.waitForReadyRead(int(deadline.remainingTime()))) return QString();
    }
    return QString::fromUtf8(child.readLine()).trimmed();
}

// After a dialog listed the documents folder and another program read the
// open ledger, a save lands in the log that is on the disk: when the process
// then dies without closing the ledger, the restart finds the save. Had the
// dialog dropped the ledger's locks, the reader would have copied the log
// into the file and deleted it, and the save would have gone into a log
// nobody can open again.
TEST(FileDialogLedgerKillTest, ASaveAfterTheDialogAndAnotherReaderSurvivesAKillAndARestart) {
    if (QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty()) {
        GTEST_SKIP() << "the sqlite3 shell is not installed";
    }
    testing::TempFolder documents;
    const QString ledger = documents.file(QString::fromLatin1(AppDatabase::fileName));
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QString::fromUtf8(UI_FIXTURE_SAVE_AFTER_DIALOG), {documents.path()});
    ASSERT_TRUE(child.waitForStarted());

    ASSERT_EQ(nextLineOf(child), QStringLiteral("listed"));
    EXPECT_NE(readFromAnotherProcess(ledger, QStringLiteral("SELECT COUNT(*) FROM wallets")), QStringLiteral("0"))
        << "the seeded wallets";
    child.write("save\n");
    const QString saved = nextLineOf(child);
    ASSERT_TRUE(saved.startsWith(QStringLiteral("saved "))) << saved.toStdString();
    const QString entryId = saved.mid(6);

    ASSERT_EQ(::kill(pid_t(child.processId()), SIGKILL), 0);
    ASSERT_TRUE(child.waitForFinished(120000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);

    // The restart opens the ledger as the start-up does.
    const std::unique_ptr<AppDatabase> reopened = AppDatabase::open(documents.path());
    EXPECT_EQ(sql::scalarInt(*reopened, "SELECT COUNT(*) FROM entries WHERE id = ?", entryId), 1)
        << "the save was lost";
    EXPECT_EQ(
        sql::scalarInt(*reopened, "SELECT COUNT(*) FROM audit_log WHERE entity = 'entry' AND entity_id = ?", entryId),
        1);
}

}  // namespace
}  // namespace fenmor
