// The work folders of exports and restores: a restore killed part-way leaves
// no decrypted archive behind, and the next start removes what it left while
// a folder another run is using stays.

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QObject>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "database/app_database.h"
#include "services/backup_jobs.h"
#include "services/backup_service.h"
#include "support/backup_fixture.h"

namespace fenmor {
namespace {

using testing::fileNames;
using testing::TempFolder;

const QString kWorkFolderPassword = QStringLiteral("work folder password");

// Moves a file's or folder's modification time `seconds` into the past.
void age(const QString& path, qint64 seconds) {
    const timespec when{static_cast<time_t>(QDateTime::currentSecsSinceEpoch() - seconds), 0};
    const timespec times[2] = {when, when};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

// Every file below `folder`, relative to it.
QStringList filesBelow(const QString& folder) {
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) files << QDir(folder).relativeFilePath(it.next());
    files.sort();
    return files;
}

// Bytes that show the ledger in the clear: a ZIP, data.json, the manifest or
// the text of a row.
bool showsLedgerInTheClear(const QByteArray& bytes) {
    return bytes.startsWith(QByteArray("PK\x03\x04", 4)) || bytes.contains("wallet-cash") ||
           bytes.contains("\"wallets\"") || bytes.contains("fenmor-backup");
}

// The files this process holds open below `folder` whose names are gone, as
// /proc shows them ("/proc/self/fd/N", readable from their start).
QStringList openUnlinkedFilesBelow(const QString& folder) {
    QStringList files;
    const QString below = QDir(folder).absolutePath() + QLatin1Char('/');
    const QDir descriptors(QStringLiteral("/proc/self/fd"));
    for (const QString& name :
         descriptors.entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot)) {
        const QString link = descriptors.filePath(name);
        char target[4096];
        const ssize_t length = ::readlink(QFile::encodeName(link).constData(), target, sizeof target - 1);
        if (length <= 0) continue;
        const QString path = QFile::decodeName(QByteArray(target, static_cast<qsizetype>(length)));
        if (path.startsWith(below) && path.endsWith(QLatin1String(" (deleted)"))) files << link;
    }
    return files;
}

class BackupWorkFoldersTest : public testing::BackupServiceTestBase {
protected:
    void SetUp() override { testing::writeFixtureLedger(database()); }

    // Now as the file system tells it, moved on by `seconds`.
    FixedClock clockIn(qint64 seconds) const {
        return FixedClock(UtcTime::fromMillis(QDateTime::currentMSecsSinceEpoch() + seconds * 1000));
    }
};

TEST_F(BackupWorkFoldersTest, ARestoreKilledAfterUnpackingLeavesNoPlainDataAndTheNextStartRemovesItsFolder) {
    const QString sealed = service().exportBackup(kWorkFolderPassword).path;
    ASSERT_TRUE(sealed.endsWith(QLatin1String(".fenmor.enc")));
    ASSERT_TRUE(temporaryFolders().isEmpty());
    const QStringList attachmentsBefore = fileNames(attachmentsFolder());

    // Killed once the archive's files are out (the first step it reports).
    const pid_t child = fork();
    if (child == 0) {
        // A connection of its own: the parent's is not the child's to use.
        try {
            auto ledger = AppDatabase::open(documents(), clock_);
            BackupService restoring(*ledger, ledgerValidator_, clock_, temporary_.path());
            QObject::connect(&restoring.progress(), &BackupProgress::progressed, [](int done, int) {
                if (done == 1) ::raise(SIGKILL);
            });
            restoring.importBackup(sealed, kWorkFolderPassword);
        } catch (...) {
        }
        std::_Exit(3);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

    // The ledger's data never reached the disk: neither the archive nor
    // data.json, under any name, in the temporary folder or elsewhere.
    EXPECT_TRUE(temporaryFolders().isEmpty());
    const QStringList files = filesBelow(documents()) + filesBelow(temporary_.path());
    for (const QString& file : files) {
        EXPECT_FALSE(file.endsWith(QLatin1String("data.json"))) << file.toStdString();
        EXPECT_FALSE(file.endsWith(QLatin1String("manifest.json"))) << file.toStdString();
    }
    for (const QString& file : filesBelow(documents())) {
        QFile opened(QDir(documents()).filePath(file));
        ASSERT_TRUE(opened.open(QIODevice::ReadOnly));
        // No archive: a ZIP starts with "PK".
        EXPECT_FALSE(opened.read(2) == "PK") << file.toStdString();
    }

    // The attachments wait in a work folder beside their place.
    QStringList left = fileNames(attachmentsFolder());
    for (const QString& name : attachmentsBefore) left.removeOne(name);
    ASSERT_EQ(left.size(), 1) << left.join(' ').toStdString();
    EXPECT_TRUE(left.first().startsWith(QStringLiteral("fenmor-restore-")));
    const QString folder = QDir(attachmentsFolder()).filePath(left.first());
    const QStringList staged = filesBelow(folder);
    EXPECT_EQ(staged.size(), 3) << staged.join(' ').toStdString();  // two attachments and the lock
    EXPECT_TRUE(staged.contains(QString::fromLatin1(backup::TemporaryFolder::lockFileName)));
    EXPECT_EQ(QFileInfo(folder).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);

    // Inside the first minute the folder may be one still being set up.
    EXPECT_EQ(BackupService::removeAbandonedWorkFolders(attachmentsFolder(), clockIn(0)), 0);
    EXPECT_TRUE(QDir(folder).exists());
    EXPECT_EQ(BackupService::removeAbandonedWorkFolders(attachmentsFolder(), clockIn(120)), 1);
    EXPECT_FALSE(QDir(folder).exists());
    EXPECT_EQ(fileNames(attachmentsFolder()), attachmentsBefore);
}

// At every step a sealed export reports, nothing of the ledger is readable in
// its work folder: no ZIP, no JSON, no text of a row; a plain export, whose
// result is plain anyway, shows its scratch files in the same place.
TEST_F(BackupWorkFoldersTest, ASealedExportKeepsNoPlainFileInTheTemporaryFolder) {
    for (const bool sealed : {true, false}) {
        SCOPED_TRACE(sealed);
        int steps = 0;
        bool plainSeen = false;
        const QMetaObject::Connection watching =
            QObject::connect(&service().progress(), &BackupProgress::progressed, [&](int, int) {
                ++steps;
                for (const QString& file : filesBelow(temporary_.path())) {
                    const QByteArray bytes = testing::readBytes(QDir(temporary_.path()).filePath(file));
                    const bool plain = showsLedgerInTheClear(bytes);
                    plainSeen = plainSeen || plain;
                    if (sealed) {
                        EXPECT_FALSE(plain) << "step " << steps << ": " << file.toStdString();
                    }
                }
            });
        const QString written = service().exportBackup(sealed ? std::optional(kWorkFolderPassword) : std::nullopt).path;
        QObject::disconnect(watching);
        EXPECT_GT(steps, 10);
        EXPECT_EQ(plainSeen, !sealed);
        EXPECT_TRUE(temporaryFolders().isEmpty());
        // What was written restores the ledger.
        clock_.advanceMillis(1000);
        service().importBackup(written, sealed ? std::optional(kWorkFolderPassword) : std::nullopt);
        clock_.advanceMillis(1000);
    }
}

// An encrypted restore keeps its decrypted archive in a scratch file of its
// work folder that has no name and holds it only sealed: at every step it
// reports, nothing readable of the ledger is on the disk, named or unlinked
// (the ledger's own file aside), and when the restore ends, succeeding or
// not, the scratch file is closed and its folder gone.
TEST_F(BackupWorkFoldersTest, AnEncryptedRestoreKeepsNothingOfTheLedgerReadableOnTheDisk) {
    const QString sealed = service().exportBackup(kWorkFolderPassword).path;
    clock_.advanceMillis(1000);
    const QStringList attachmentsBefore = fileNames(attachmentsFolder());
    const QString ledgerFile = QString::fromLatin1(AppDatabase::fileName);
    int steps = 0;
    int unlinkedSeen = 0;
    const QMetaObject::Connection watching =
        QObject::connect(&service().progress(), &BackupProgress::progressed, [&](int, int) {
            ++steps;
            QStringList files;
            for (const QString& root : {documents(), temporary_.path()}) {
                for (const QString& file : filesBelow(root)) {
                    if (!file.startsWith(ledgerFile)) files << QDir(root).filePath(file);
                }
            }
            const QStringList unlinked =
                openUnlinkedFilesBelow(documents()) + openUnlinkedFilesBelow(temporary_.path());
            unlinkedSeen += static_cast<int>(unlinked.size());
            for (const QString& file : files + unlinked) {
                EXPECT_FALSE(showsLedgerInTheClear(testing::readBytes(file)))
                    << "step " << steps << ": " << file.toStdString();
            }
        });

    EXPECT_EQ(testing::failureOf([&] { service().importBackup(sealed, QStringLiteral("not the password")); }),
              "FormatException: Wrong password or corrupted backup");
    EXPECT_TRUE(openUnlinkedFilesBelow(documents()).isEmpty());
    EXPECT_EQ(fileNames(attachmentsFolder()), attachmentsBefore);

    service().importBackup(sealed, kWorkFolderPassword);
    QObject::disconnect(watching);

    // The decrypted archive was there to be read, at every step before the commit.
    EXPECT_GE(steps, 18);
    EXPECT_GE(unlinkedSeen, 17);
    EXPECT_TRUE(openUnlinkedFilesBelow(documents()).isEmpty());
    EXPECT_TRUE(fileNames(attachmentsFolder()).filter(QStringLiteral("fenmor-restore-")).isEmpty());
    EXPECT_TRUE(temporaryFolders().isEmpty());
}

// A restore's work folder in the attachments folder holds decrypted
// attachments. While another Fenmor may have the ledger open, a folder of the
// last minute may be one it has just made and not locked yet; a start that
// holds the ledger alone knows no one else is making one, so every folder
// nobody locks goes at once, whatever its age.
TEST_F(BackupWorkFoldersTest, AStartThatHoldsTheLedgerAloneRemovesAFreshAbandonedRestoreFolder) {
    for (const bool heldAlone : {false, true}) {
        SCOPED_TRACE(heldAlone);
        // Killed while writing the archive's attachments: its lock file is
        // there, nobody holds it, and a decrypted attachment lies beside it.
        const QString killed = QDir(attachmentsFolder()).filePath(QStringLiteral("fenmor-restore-killed"));
        ASSERT_TRUE(QDir().mkpath(killed));
        QFile::setPermissions(killed, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        for (const QString& name :
             {QString::fromLatin1(backup::TemporaryFolder::lockFileName), QStringLiteral("a.pdf")}) {
            QFile file(QDir(killed).filePath(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("decrypted");
        }
        // Killed before it had its lock file.
        const QString unlocked = QDir(attachmentsFolder()).filePath(QStringLiteral("fenmor-restore-unlocked"));
        ASSERT_TRUE(QDir().mkpath(unlocked));
        // A restore this process is running: its lock is held.
        const backup::TemporaryFolder running(attachmentsFolder(), QStringLiteral("fenmor-restore-"));

        EXPECT_EQ(BackupService::removeAbandonedRestoreFolders(documents(), clockIn(0), heldAlone), heldAlone ? 2 : 0);
        EXPECT_EQ(QDir(killed).exists(), !heldAlone);
        EXPECT_EQ(QDir(unlocked).exists(), !heldAlone);
        EXPECT_TRUE(QDir(running.path()).exists());
        QDir(killed).removeRecursively();
        QDir(unlocked).removeRecursively();
    }
}

TEST_F(BackupWorkFoldersTest, OnlyFoldersNobodyUsesGo) {
    const QString root = temporary_.path();
    // In use by a running export or restore: its lock is held.
    const backup::TemporaryFolder inUse(root, QStringLiteral("fenmor-export-"));
    age(inUse.path(), 3 * 24 * 3600);
    // Left by a run that ended: the lock file is there, nobody holds it.
    const QString crashed = QDir(root).filePath(QStringLiteral("fenmor-restore-crashed"));
    ASSERT_TRUE(QDir().mkpath(crashed + QStringLiteral("/content")));
    QFile lock(QDir(crashed).filePath(QString::fromLatin1(backup::TemporaryFolder::lockFileName)));
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    lock.close();
    age(crashed, 300);
    // Without a lock file: only past a day.
    const QString oldUnlocked = QDir(root).filePath(QStringLiteral("fenmor-export-old"));
    const QString newUnlocked = QDir(root).filePath(QStringLiteral("fenmor-restore-new"));
    ASSERT_TRUE(QDir().mkpath(oldUnlocked));
    ASSERT_TRUE(QDir().mkpath(newUnlocked));
    age(oldUnlocked, 25 * 3600);
    age(newUnlocked, 23 * 3600);
    // Not ours.
    const QString other = QDir(root).filePath(QStringLiteral("fenmor-report-folder"));
    ASSERT_TRUE(QDir().mkpath(other));
    age(other, 30 * 24 * 3600);

    EXPECT_EQ(BackupService::removeAbandonedWorkFolders(root, clockIn(0)), 2);
    EXPECT_TRUE(QDir(inUse.path()).exists());
    EXPECT_FALSE(QDir(crashed).exists());
    EXPECT_FALSE(QDir(oldUnlocked).exists());
    EXPECT_TRUE(QDir(newUnlocked).exists());
    EXPECT_TRUE(QDir(other).exists());
}

}  // namespace
}  // namespace fenmor
