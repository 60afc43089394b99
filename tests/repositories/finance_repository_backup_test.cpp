/*
 * Exports a filled ledger to plain, password-sealed and recovery backups, damages the live data,
 * imports a backup and compares the tables with a copy taken at the start. The fixture ledger is
 * written straight into the database, so the revision is still 0 when record() subscribes. From
 * there `seen` tells the two kinds of work apart: exports and failed imports add nothing, and a
 * completed import adds one revision.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include "database/sync_bookkeeping.h"
#include "repositories/repository_test.h"
#include "services/await_future.h"
#include "support/backup_fixture.h"

namespace fenmor {
namespace {

using testing::RepositoryTest;

class BackupRestoreTest : public RepositoryTest {
protected:
    BackupRestoreTest() { fixture = testing::writeFixtureLedger(db()); }

    // Rows of the ledger tables other than audit_log, keyed by table name, for comparison before
    // and after a restore. The attachment_path column is left out; the receipt is compared by its
    // bytes instead.
    std::map<QString, QStringList> ledgerWithoutPaths() {
        std::map<QString, QStringList> tables;
        for (const QString& table : testing::ledgerTableNames()) {
            if (table != QLatin1String("audit_log")) {
                tables[table] = testing::tableRows(db(), table, {QStringLiteral("attachment_path")});
            }
        }
        return tables;
    }

    // Moves a written backup out of the documents folder and lets time pass,
    // so that the next file gets a name of its own.
    QString keep(const BackupResult& result) {
        // QFile::rename does not overwrite, so the expectation in the next line also fails if two
        // backups were given the same file name.
        const QString moved = scratch.file(QFileInfo(result.path).fileName());
        EXPECT_TRUE(QFile::rename(result.path, moved));
        clock.advanceMillis(1000);
        return moved;
    }

    // Renames every wallet, since there is no WHERE, and goes past the repository, so no revision
    // is raised. Without this damage an import that did nothing would pass the comparison.
    void renameCash() { repository->database().connection().exec("UPDATE wallets SET name = 'Renamed'"); }

    testing::TempFolder scratch;
    testing::FixtureLedger fixture;
};

TEST_F(BackupRestoreTest, ExportsWithoutAChangeAndRestoresWithOne) {
    const std::map<QString, QStringList> original = ledgerWithoutPaths();
    record();

    const BackupResult plain = repository->exportBackup();
    // The number is the fixture clock in epoch milliseconds: 2024-03-15T10:00:00Z is
    // 1710496800000.
    EXPECT_EQ(plain.path, QDir(folder.path()).filePath(QStringLiteral("FenmorBackup-1710496800000.zip")));
    const QString plainCopy = keep(plain);
    const QString sealedCopy = keep(repository->exportBackup(QStringLiteral("family secret")));
    EXPECT_TRUE(sealedCopy.endsWith(QLatin1String(".fenmor.enc")));
    const BackupResult recovery = repository->createSyncRecoveryPoint();
    EXPECT_EQ(QFileInfo(recovery.path).absolutePath(), QDir(folder.path()).filePath(QStringLiteral("recovery")));
    EXPECT_TRUE(recovery.path.endsWith(QLatin1String(".zip")));
    EXPECT_EQ(testing::readBackupArchive(recovery.path).manifest["recovery"], true);
    EXPECT_EQ(seen, std::vector<int>{0});

    renameCash();
    // The password-free import of an absent file must fail before any signal, so `seen` still ends
    // at 0 below.
    EXPECT_EQ(testing::failureOf([&] { repository->importBackup(scratch.file(QStringLiteral("none.zip"))); }),
              "FormatException: Backup not found");
    EXPECT_EQ(seen, std::vector<int>{0});

    repository->importBackup(plainCopy);
    EXPECT_EQ(ledgerWithoutPaths(), original);
    EXPECT_EQ(seen, (std::vector<int>{0, 1}));

    renameCash();
    const BackupResult beforeSealed = repository->importBackup(sealedCopy, QStringLiteral("family secret"));
    EXPECT_EQ(ledgerWithoutPaths(), original);
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(beforeSealed.path.endsWith(QLatin1String(".fenmor.enc")));
    // A restore leaves the sync journal empty and the ledger marked for reconciliation.
    EXPECT_TRUE(needsReconciliation(db()));
    EXPECT_EQ(count("sync_changes"), 0);
    EXPECT_EQ(testing::readBytes(
                  sql::scalarText(db(), "SELECT attachment_path FROM entries WHERE id = 'e-receipt'").value_or("")),
              fixture.receiptBytes);
}

TEST_F(BackupRestoreTest, AsynchronousFormsRaiseTheChangeAfterTheReplacement) {
    const std::map<QString, QStringList> original = ledgerWithoutPaths();
    // The export is awaited before record() and the damage, so the only signal left to observe is
    // the restore's.
    const QString backup = keep(testing::await(repository->exportBackupAsync()));
    renameCash();
    record();

    QFuture<BackupResult> restore = repository->importBackupAsync(backup);
    EXPECT_EQ(seen, std::vector<int>{0});  // nothing before the worker has run and the transaction committed
    const BackupResult result = testing::await(restore);

    EXPECT_TRUE(QFile::exists(result.path));
    EXPECT_EQ(ledgerWithoutPaths(), original);
    EXPECT_EQ(seen, (std::vector<int>{0, 1}));

    EXPECT_EQ(testing::failureOf(repository->importBackupAsync(backup + QStringLiteral(".missing"))),
              "FormatException: Backup not found");
    EXPECT_EQ(seen, (std::vector<int>{0, 1}));
}

}  // namespace
}  // namespace fenmor
