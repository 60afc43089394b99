#include "database/storage_failure.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <SQLiteCpp/Exception.h>
#include <cerrno>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "database/app_database.h"
#include "support/file_size_limit.h"
#include "support/ordinary_user.h"
#include "support/posix_locks.h"
#include "support/test_support.h"

namespace fenmor {
namespace {

TEST(StorageFailureTest, OnlyANonDatabaseOrADamagedOneIsCalledDamaged) {
    struct Case {
        const char* name;
        int code;
        int systemErrno;
        StorageFailure expected;
    };
    const Case cases[] = {
        {"not a database", SQLITE_NOTADB, 0, StorageFailure::damaged},
        {"damaged index", SQLITE_CORRUPT_INDEX, 0, StorageFailure::damaged},
        {"full", SQLITE_FULL, ENOSPC, StorageFailure::diskFull},
        {"write without room", SQLITE_IOERR_WRITE, ENOSPC, StorageFailure::diskFull},
        {"write past a quota", SQLITE_IOERR_WRITE, EDQUOT, StorageFailure::diskFull},
        {"write past the file size limit", SQLITE_IOERR_WRITE, EFBIG, StorageFailure::diskFull},
        {"read-only file", SQLITE_READONLY, 0, StorageFailure::readOnly},
        {"read-only folder for the log", SQLITE_READONLY_CANTINIT, 0, StorageFailure::readOnly},
        {"read-only disk", SQLITE_CANTOPEN, EROFS, StorageFailure::readOnly},
        {"forbidden file", SQLITE_CANTOPEN, EACCES, StorageFailure::noPermission},
        {"forbidden operation", SQLITE_CANTOPEN, EPERM, StorageFailure::noPermission},
        {"refused by SQLite", SQLITE_PERM, 0, StorageFailure::noPermission},
        {"read error", SQLITE_IOERR_READ, EIO, StorageFailure::ioError},
        {"sync error without errno", SQLITE_IOERR_FSYNC, 0, StorageFailure::ioError},
        {"folder missing", SQLITE_CANTOPEN, ENOENT, StorageFailure::folderMissing},
        {"a file where the folder should be", SQLITE_CANTOPEN, ENOTDIR, StorageFailure::folderMissing},
        {"cannot open for another reason", SQLITE_CANTOPEN, EISDIR, StorageFailure::other},
        {"busy", SQLITE_BUSY, 0, StorageFailure::other},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(classifyStorageFailure(c.code, c.systemErrno), c.expected);
    }
}

TEST(StorageFailureTest, EachOpenFailureNamesTheFileAndWhatToDo) {
    const QString path = QStringLiteral("/data/Documents/fenmor.sqlite");
    for (const StorageFailure failure :
         {StorageFailure::diskFull, StorageFailure::readOnly, StorageFailure::noPermission, StorageFailure::ioError,
          StorageFailure::folderMissing}) {
        const LedgerOpenError error(failure, path, QStringLiteral("detail"));
        SCOPED_TRACE(error.text().toStdString());
        EXPECT_TRUE(error.text().startsWith(QStringLiteral("Bad state: ")));
        EXPECT_TRUE(error.text().contains(path));
        EXPECT_TRUE(error.text().contains(QStringLiteral("start Fenmor again")));
        EXPECT_FALSE(error.text().contains(QStringLiteral("damaged")));
        EXPECT_EQ(error.failure(), failure);
        EXPECT_EQ(error.path(), path);
    }
    EXPECT_EQ(LedgerOpenError(StorageFailure::damaged, path, QStringLiteral("file is not a database")).text(),
              QStringLiteral("Bad state: Ledger database file is damaged or not a database: file is not a database"));
}

// A file size limit stands in for a full disk: the kernel refuses the write
// past it as a full disk refuses any write.
TEST(StorageFailureTest, ANewLedgerOnADiskWithoutRoomIsReportedAsAFullDiskAndLeavesNoFile) {
    testing::TempFolder folder;
    const QString path = folder.file(QStringLiteral("fenmor.sqlite"));
    std::optional<LedgerOpenError> failure;
    bool opened = false;
    {
        const testing::FileSizeLimit limit(16384);
        try {
            AppDatabase::open(folder.path());
            opened = true;
        } catch (const LedgerOpenError& error) {
            failure = error;
        } catch (...) {
        }
    }

    EXPECT_FALSE(opened);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->failure(), StorageFailure::diskFull) << failure->text().toStdString();
    EXPECT_EQ(failure->path(), path);
    EXPECT_FALSE(QFile::exists(path));
    // With room again the same folder opens.
    EXPECT_TRUE(AppDatabase::open(folder.path())->wasCreated());
}

// The places a user meets where the ledger cannot be opened or written: each
// is named for what it is, with the ledger's path, at the open, and leaves
// nothing behind; before, SQLite's own words came out, or the open succeeded
// on a file that then refused the first save.
TEST(StorageFailureTest, AReadOnlyFileADanglingDocumentsLinkAndAnUnwritableHomeAreNamedAtTheOpen) {
    struct Case {
        const char* name;
        testing::UnusablePlace place;
        StorageFailure expected;
    };
    const Case cases[] = {
        {"read-only ledger file", testing::UnusablePlace::readOnlyFile, StorageFailure::readOnly},
        {"documents link that points nowhere", testing::UnusablePlace::danglingLink, StorageFailure::folderMissing},
        {"home folder that cannot be written", testing::UnusablePlace::unwritableHome, StorageFailure::noPermission},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempFolder root;
        const QString documents = testing::makeUnusablePlace(c.place, root.path());
        const QString path = QDir(documents).filePath(QStringLiteral("fenmor.sqlite"));
        std::optional<LedgerOpenError> failure;
        {
            testing::AsOrdinaryUser user;
            try {
                AppDatabase::open(documents);
            } catch (const LedgerOpenError& error) {
                failure = error;
            } catch (const std::exception& error) {
                ADD_FAILURE() << "unnamed: " << error.what();
            }
        }
        ASSERT_TRUE(failure.has_value()) << "opened";
        EXPECT_EQ(failure->failure(), c.expected) << failure->text().toStdString();
        EXPECT_EQ(failure->path(), path);
        EXPECT_TRUE(failure->text().contains(path)) << failure->text().toStdString();
        EXPECT_TRUE(failure->text().contains(QStringLiteral("start Fenmor again"))) << failure->text().toStdString();
    }
}

// A second connection that cannot open the ledger (a worker's, while the
// window's holds the file) is told why from what the file and folder allow,
// without opening the file: closing any descriptor of it would drop every
// lock the window's connection holds on it.
TEST(StorageFailureTest, TheReasonForAFailedOpenKeepsTheLocksOfTheConnectionThatHoldsTheLedger) {
    testing::TempFolder documents;
    auto database = AppDatabase::open(documents.path());
    const QString ledger = database->path();
    const std::set<testing::HeldLock> held = testing::locksHeldOn(testing::ledgerFilesOf(ledger));
    ASSERT_FALSE(held.empty());
    for (const QString& file : testing::ledgerFilesOf(ledger)) {
        SCOPED_TRACE(file.toStdString());
        // SQLite's own CANTOPEN, whose errno the reason then has to find.
        sqlite3* failed = nullptr;
        sqlite3_open_v2(QFile::encodeName(documents.file(QStringLiteral("none/x.sqlite"))).constData(), &failed,
                        SQLITE_OPEN_READWRITE, nullptr);
        const SQLite::Exception cannotOpen(failed, sqlite3_errcode(failed));
        sqlite3_close(failed);
        ASSERT_EQ(cannotOpen.getExtendedErrorCode() & 0xff, SQLITE_CANTOPEN);
        EXPECT_EQ(storageFailureOf(cannotOpen, nullptr, file), StorageFailure::other);
        EXPECT_EQ(testing::locksHeldOn(testing::ledgerFilesOf(ledger)), held);
    }
}

}  // namespace
}  // namespace fenmor
