/*
 * Checks what a restore does to an open ledger: what comes back from a backup, what is refused,
 * and what stays untouched after a failure. Tests of the restore share one pattern: the fixture
 * ledger is exported or an archive is crafted from it, the live ledger is usually changed, a
 * snapshot is taken, and the import's result or error text is compared with that snapshot. The
 * validator hook runs inside the replacing transaction and validations_ counts its runs, so a
 * count of 0 shows that an import stopped earlier. A last group checks the counting of JSON values
 * that bounds the ledger data before it is parsed.
 */
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>
#include <algorithm>
#include <gtest/gtest.h>
#include <set>

#include "core/errors.h"
#include "core/errors/data_exceptions.h"
#include "database/settings_table.h"
#include "database/sql.h"
#include "database/sync_bookkeeping.h"
#include "services/await_future.h"
#include "services/backup_archive.h"
#include "services/backup_service.h"
#include "services/encrypted_backup_codec.h"
#include "support/backup_fixture.h"
#include "support/posix_locks.h"

namespace fenmor {
namespace {

using testing::BackupArchive;
using testing::BackupServiceTestBase;
using testing::fileNames;
using testing::readBytes;
using testing::readZip;
using testing::writeBytes;
using testing::writeZip;
using testing::ZipMember;
using testing::ZipMemberKind;

// Seals the encrypted backups below. The recovery point of an encrypted restore opens with it too,
// because the import seals that file with the password it was given.
const QString password = QStringLiteral("restore password");

// Puts the fixture ledger in place and offers the steps the tests combine: take a backup, change
// the ledger, read it back. The order matters: a backup taken after changeLedger would already
// hold the changes, and restoring it would prove nothing about undoing them.
class BackupRestoreTest : public BackupServiceTestBase {
protected:
    void SetUp() override { fixture_ = testing::writeFixtureLedger(database()); }

    // A backup of the fixture ledger, moved out of the documents folder.
    QString backupOfFixture(const std::optional<QString>& secret = std::nullopt) {
        // With no secret the export is a plain ZIP; with one, its name ends in .fenmor.enc. The
        // moved file keeps its name, which matters because the import tells sealed backups by
        // their ending and writes the file name into the audit row.
        const BackupResult result = service().exportBackup(secret);
        const QString moved = scratch_.file(QFileInfo(result.path).fileName());
        // EXPECT and not ASSERT, because ASSERT returns without a value and this helper has to
        // return a path.
        EXPECT_TRUE(QFile::rename(result.path, moved));
        // Stamps whatever follows one second later than the backup. The plain round trip relies on
        // this step when it expects the restore's audit row at 10:00:01.000Z.
        clock_.advanceMillis(1000);
        return moved;
    }

    // Changes after the backup was taken, which the restore must undo.
    void changeLedger() {
        // Touches three tables in different ways, by a delete, an update and a setting, so that a
        // restore which skips a table or only adds missing rows shows up in the comparison. The
        // name 'Renamed' also marks the state before the restore, and the tests look for it inside
        // the recovery point.
        database().transaction([&] {
            database().connection().exec("DELETE FROM budgets");
            database().connection().exec("UPDATE wallets SET name = 'Renamed' WHERE id = 'wallet-cash'");
            writeSetting(database(), settings_keys::language, QStringLiteral("en"));
        });
    }

    // Rows that must be equal before the backup and after the restore. The audit log is left out
    // because a restore adds a row to it, and attachment_path because the attachments come back as
    // new copies under new names; both are checked separately in the plain round trip.
    std::map<QString, QStringList> restorableTables() {
        std::map<QString, QStringList> tables;
        for (const QString& table : testing::ledgerTableNames()) {
            if (table != QLatin1String("audit_log")) {
                tables[table] = testing::tableRows(database(), table, {QStringLiteral("attachment_path")});
            }
        }
        return tables;
    }

    // The -1 for a missing value keeps a query without a result from passing as an empty table.
    // The name is joined into the statement because SQL cannot bind a table name as a parameter,
    // so pass literals only.
    qint64 count(const char* table) {
        return sql::scalarInt(database(), std::string("SELECT COUNT(*) FROM ") + table).value_or(-1);
    }

    // Keeps the path and bytes of the attachments as first written, so that the restored copies
    // can be compared with the originals and not with another read of the database.
    testing::FixtureLedger fixture_;
};

// Follows one plain backup through a whole successful restore: the staging folders while the
// transaction runs, then the recovery point, the rows, the audit trail, the attachment files and
// finally the sync state.
TEST_F(BackupRestoreTest, PlainRoundTripRestoresEveryRowAndAttachment) {
    // Both snapshots have to come before the backup and the changes, since they are what the
    // restored ledger is measured against.
    const std::map<QString, QStringList> before = restorableTables();
    const QStringList auditBefore = testing::tableRows(database(), QStringLiteral("audit_log"));
    const QString backup = backupOfFixture();
    changeLedger();
    // Makes sure the journal holds something, otherwise the later check that the restore emptied
    // it would pass by itself.
    ASSERT_GT(count("sync_changes"), 0);
    const QStringList attachmentsBefore = fileNames(attachmentsFolder());
    // Seen from inside the replacing transaction: nothing of the archive is
    // in the temporary folder (the recovery point, written beside the
    // replacement, may still have its export folder); its attachments were
    // unpacked into an owner-only folder of their own beside their place.
    validator = [&] {
        // The validator is the only point where a test can look at the folders half way through;
        // by the time importBackup returns they are gone again.
        EXPECT_TRUE(temporaryFolders().filter(QRegularExpression(QStringLiteral("^fenmor-restore-"))).isEmpty());
        const QStringList folders =
            fileNames(attachmentsFolder()).filter(QRegularExpression(QStringLiteral("^fenmor-restore-")));
        ASSERT_EQ(folders.size(), 1);
        const QString folder = QDir(attachmentsFolder()).filePath(folders[0]);
        // Qt reports the rights of the current user in the User flags on top of the Owner flags.
        // Masking those out leaves owner, group and others, so the equality means mode 0700:
        // everything for the owner and nothing for anyone else.
        EXPECT_EQ(QFileInfo(folder).permissions() &
                      ~QFileDevice::Permissions(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser),
                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // Walks hidden files and subfolders too. Neither manifest.json nor data.json may be
        // unpacked here, since the folder is meant for attachments alone.
        QDirIterator below(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (below.hasNext()) {
            const QString file = below.next();
            EXPECT_FALSE(file.endsWith(QLatin1String(".json"))) << file.toStdString();
        }
    };

    // The validator set above has to be in place before this call, because the import runs it from
    // within.
    const BackupResult result = service().importBackup(backup);

    // The result is the recovery point of the ledger as it was.
    EXPECT_EQ(QFileInfo(result.path).absolutePath(), recoveryFolder());
    EXPECT_TRUE(QFileInfo(result.path).fileName().startsWith(QLatin1String("FenmorRecovery-")));
    EXPECT_TRUE(result.warnings.isEmpty());
    const BackupArchive recovery = testing::readBackupArchive(result.path);
    EXPECT_EQ(recovery.manifest["recovery"], true);
    // The recovery point has to hold the changed name. Finding the archived name here would mean
    // that it was written after the rows had been replaced.
    EXPECT_EQ(recovery.data["wallets"][0]["name"], "Renamed");

    EXPECT_EQ(restorableTables(), before);
    EXPECT_EQ(validations_, 1);

    // The archived audit rows and one row of the restore.
    const QStringList auditAfter = testing::tableRows(database(), QStringLiteral("audit_log"));
    // The size check allows exactly one extra row, so audit rows written between the backup and
    // the restore, by changeLedger for instance, must not survive.
    ASSERT_EQ(auditAfter.size(), auditBefore.size() + 1);
    auto restored = sql::query(database(),
                               "SELECT at, before_json, after_json FROM audit_log WHERE action = 'restored' AND"
                               " entity = 'database' AND entity_id = 'all'");
    ASSERT_TRUE(restored.executeStep());
    EXPECT_EQ(sql::text(restored, 0), QStringLiteral("2024-05-01T10:00:01.000Z"));
    // The row has no earlier state to show, so before_json is NULL; after_json names the source by
    // file name only but the recovery point by its full path.
    EXPECT_TRUE(restored.isColumnNull(1));
    EXPECT_EQ(
        sql::text(restored, 2).toStdString(),
        (Json{{"source", QFileInfo(backup).fileName().toStdString()}, {"recovery", result.path.toStdString()}}).dump());

    // New copies of the attachments, with the archive's extensions.
    const QString receipt =
        sql::scalarText(database(), "SELECT attachment_path FROM entries WHERE id = 'e-receipt'").value_or(QString());
    const QString scan =
        sql::scalarText(database(), "SELECT attachment_path FROM entries WHERE id = 'e-deleted'").value_or(QString());
    // The name is 36 characters of lower-case hex digits and hyphens, newly made for the copy,
    // while the extension keeps its capitals from the archive. The old path must not come back,
    // because the file at that path belongs to the ledger as it was before the restore.
    EXPECT_EQ(QFileInfo(receipt).absolutePath(), attachmentsFolder());
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^[0-9a-f-]{36}\\.JPEG$")).match(QFileInfo(receipt).fileName()).hasMatch());
    EXPECT_TRUE(scan.endsWith(QLatin1String(".pdf")));
    // The path differs but the bytes are equal: the row points at a new copy and not at the file
    // it named before the backup.
    EXPECT_NE(receipt, fixture_.receiptPath);
    EXPECT_EQ(readBytes(receipt), fixture_.receiptBytes);
    EXPECT_EQ(readBytes(scan), fixture_.scanBytes);
    // The listing includes folders, as the check in the validator shows, so a size of exactly two
    // more means that both copies arrived, the earlier files stayed and the unpacking folder was
    // removed.
    EXPECT_EQ(fileNames(attachmentsFolder()).size(), attachmentsBefore.size() + 2);

    // The journal starts afresh and the device waits for reconciliation.
    for (const char* table : {"sync_changes", "sync_entity_heads", "sync_aliases", "sync_conflicts"}) {
        EXPECT_EQ(count(table), 0) << table;
    }
    // The peer's row survives the restore but its progress does not: both cursors return to 0 and
    // the last sync time to NULL, since positions in the old journal mean nothing in the new one.
    auto peer = sql::query(database(), "SELECT incoming_cursor, outgoing_cursor, last_sync_at FROM sync_peers");
    ASSERT_TRUE(peer.executeStep());
    EXPECT_EQ(sql::integer(peer, 0), 0);
    EXPECT_EQ(sql::integer(peer, 1), 0);
    EXPECT_TRUE(peer.isColumnNull(2));
    // Capture has to be on again after the bulk load, or later edits would never reach the
    // journal.
    EXPECT_TRUE(captureEnabled(database()));
    EXPECT_TRUE(needsReconciliation(database()));
    EXPECT_TRUE(temporaryFolders().isEmpty());
}

// Tries the ways of getting the password wrong first and the right one last, so that the final
// restore also shows that the refusals left the backup usable.
TEST_F(BackupRestoreTest, EncryptedRoundTripNeedsThePasswordAndKeepsItsRecoveryPointSealed) {
    const std::map<QString, QStringList> before = restorableTables();
    const QString backup = backupOfFixture(password);
    ASSERT_TRUE(backup.endsWith(QLatin1String(".fenmor.enc")));
    changeLedger();
    // A full snapshot, the audit log included, because a refused import must not even leave an
    // audit row.
    const std::map<QString, QStringList> changed = testing::ledgerSnapshot(database());

    // Upper case counts as encrypted too.
    const QString upper = scratch_.file(QStringLiteral("COPY.FENMOR.ENC"));
    // A copy and not a rename, since the loop and the final restore still need the first file.
    ASSERT_TRUE(QFile::copy(backup, upper));
    for (const QString& path : {backup, upper}) {
        // Leaving the password out and passing an empty one end with the same message. A wrong
        // password gets another, which does not tell it apart from a damaged file.
        EXPECT_EQ(testing::failureOf([&] { service().importBackup(path); }),
                  "FormatException: Backup password is required");
        EXPECT_EQ(testing::failureOf([&] { service().importBackup(path, QString()); }),
                  "FormatException: Backup password is required");
    }
    EXPECT_EQ(testing::failureOf([&] { service().importBackup(backup, QStringLiteral("not the password")); }),
              "FormatException: Wrong password or corrupted backup");
    EXPECT_EQ(testing::ledgerSnapshot(database()), changed);
    // A refusal comes before the recovery point is written, so not even its folder has been made.
    EXPECT_FALSE(QDir(recoveryFolder()).exists());
    EXPECT_TRUE(temporaryFolders().isEmpty());

    const BackupResult result = service().importBackup(backup, password);

    EXPECT_EQ(restorableTables(), before);
    EXPECT_TRUE(result.path.endsWith(QLatin1String(".fenmor.enc")));
    // Decrypting with the import's password proves that the recovery point is really sealed with
    // it and that only the ending of its name would not be enough.
    EncryptedBackupCodec::decrypt(result.path, scratch_.file(QStringLiteral("recovery.zip")), password);
    EXPECT_EQ(testing::readBackupArchive(scratch_.file(QStringLiteral("recovery.zip"))).data["wallets"][0]["name"],
              "Renamed");
    EXPECT_TRUE(temporaryFolders().isEmpty());
}

// The validator throws after the rows have been replaced but before the commit, so everything the
// transaction did has to disappear, along with the attachment files, which no database rollback
// covers.
TEST_F(BackupRestoreTest, FailingValidationRollsEverythingBack) {
    const QString backup = backupOfFixture();
    changeLedger();
    const std::map<QString, QStringList> changed = testing::ledgerSnapshot(database());
    const QStringList attachments = fileNames(attachmentsFolder());
    // The journal is counted separately because a successful restore empties it; the rollback has
    // to bring back the same number of rows.
    const qint64 journal = count("sync_changes");
    validator = [] { throw FormatError(QStringLiteral("Loan records do not match the ledger")); };

    EXPECT_EQ(testing::failureOf([&] { service().importBackup(backup); }),
              "FormatException: Loan records do not match the ledger");

    // The hook is counted even when it throws, so 1 shows that the failure came from inside the
    // transaction and not from an earlier check.
    EXPECT_EQ(validations_, 1);
    EXPECT_EQ(testing::ledgerSnapshot(database()), changed);
    EXPECT_EQ(fileNames(attachmentsFolder()), attachments);
    EXPECT_EQ(count("sync_changes"), journal);
    // The alias row comes from the fixture; a restore that commits clears this table, so its
    // presence shows that the clearing was rolled back as well.
    EXPECT_EQ(count("sync_aliases"), 1);
    EXPECT_TRUE(captureEnabled(database()));
    // The mark for reconciliation belongs to a completed restore only. Left behind by a failed
    // one, it would make the device wait although its journal is intact.
    EXPECT_FALSE(needsReconciliation(database()));
    // The recovery point written before the transaction stays.
    EXPECT_EQ(fileNames(recoveryFolder()).size(), 1);
    EXPECT_TRUE(temporaryFolders().isEmpty());
}

// The bulk load takes the ledger tables' triggers out and puts them back from
// their stored text before the commit; a failing restore rolls the drops back.
TEST_F(BackupRestoreTest, SchemaTextIsTheSameAfterARestoreAndCaptureWorksAgain) {
    // Lists every schema object with its stored SQL as one line of text, in a fixed order so that
    // two lists can be compared directly. SQLite stores no SQL for the indexes it makes itself for
    // UNIQUE and PRIMARY KEY, hence the fallback to an empty string for NULL.
    const auto schema = [&] {
        QStringList rows;
        for (auto q = sql::query(database(), "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name");
             q.executeStep();) {
            rows << sql::text(q, 0) + QLatin1Char('|') + sql::text(q, 1) + QLatin1Char('|') + sql::text(q, 2) +
                        QLatin1Char('|') + sql::optionalText(q, 3).value_or(QString());
        }
        return rows;
    };
    // This list is the reference for both later comparisons. The count that follows, 30 capture
    // triggers, 3 and 16 making 49, guards it: if a trigger were missing from the start, both
    // lists would lack it and still be equal. A new trigger in the schema changes that number.
    const QStringList before = schema();
    // The capture triggers of the ten synced tables, the journal's three count
    // triggers and the sixteen of the running totals.
    ASSERT_EQ(sql::scalarInt(database(), "SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger'"), 49);
    const QString backup = backupOfFixture();
    changeLedger();

    service().importBackup(backup);

    // Compares text, not only names, so a trigger that was rebuilt with as little as different
    // spacing fails here.
    EXPECT_EQ(schema(), before);
    // The restore ran on a connection of its own, not on this one.
    EXPECT_NE(validatedOn, &database());
    // The journal has to be empty at this point for the next count to mean anything: one update
    // then gives exactly one row, neither none from a lost trigger nor two from a doubled one.
    ASSERT_EQ(count("sync_changes"), 0);
    sql::exec(database(), "UPDATE wallets SET name = 'Again' WHERE id = 'wallet-cash'");
    EXPECT_EQ(count("sync_changes"), 1);
    // The journal's counts were emptied with it and count again.
    EXPECT_EQ(liveJournalRowsAfter(database(), 0), 1);

    // The second restore fails after the triggers were dropped. In SQLite a DROP TRIGGER is part
    // of the transaction, so the rollback brings them back without the step that recreates them.
    validator = [] { throw FormatError(QStringLiteral("Loan records do not match the ledger")); };
    EXPECT_EQ(testing::failureOf([&] { service().importBackup(backup); }),
              "FormatException: Loan records do not match the ledger");
    EXPECT_EQ(schema(), before);
}

// Puts an ordinary file where the attachments folder belongs, which makes the import fail on the
// file system and not on the content of the backup.
TEST_F(BackupRestoreTest, FileSystemFailurePartWayLeavesTheLedgerAsItWas) {
    const QString backup = backupOfFixture();
    changeLedger();
    const std::map<QString, QStringList> changed = testing::ledgerSnapshot(database());
    // The attachments folder cannot be made: a file is in its place.
    ASSERT_TRUE(QFile::rename(attachmentsFolder(), scratch_.file(QStringLiteral("moved-attachments"))));
    // The old folder has to be moved away first, because a file cannot be created under a name
    // that a folder holds.
    writeBytes(attachmentsFolder(), "not a folder");

    const std::string failure = testing::failureOf([&] { service().importBackup(backup); });

    // rfind with position 0 matches at the start only, so this is a test for the prefix; the rest
    // of the message depends on the machine and is printed if the check fails.
    EXPECT_EQ(failure.rfind("FileSystemException: Cannot create folder", 0), 0u) << failure;
    EXPECT_EQ(testing::ledgerSnapshot(database()), changed);
    // The file in the way has to survive: the import may not clear the place by deleting what it
    // finds there.
    EXPECT_EQ(readBytes(attachmentsFolder()), QByteArray("not a folder"));
    EXPECT_EQ(validations_, 0);
    EXPECT_TRUE(temporaryFolders().isEmpty());
}

// The disk fills while the attachments are written out, plain or sealed: the
// failure says so and names the attachments folder (not "Backup ZIP is
// corrupt"), and nothing changed.
TEST_F(BackupRestoreTest, AttachmentsThatCannotBeWrittenSayTheDiskIsFullAndChangeNothing) {
    // The file has 300 * 1024 = 307200 bytes and the limit set below is 256 * 1024 = 262144, so it
    // cannot be written in full. Pointing each entry with an attachment at this one file makes it
    // the attachment that the backup carries.
    const QString scan = QDir(attachmentsFolder()).filePath(QStringLiteral("scan.pdf"));
    writeBytes(scan, QByteArray(300 * 1024, 's'));
    sql::exec(database(), "UPDATE entries SET attachment_path = ? WHERE attachment_path IS NOT NULL", scan);
    // Runs once without a password and once with one, since a sealed backup is decrypted on the
    // way to the same attachment step.
    for (const std::optional<QString>& secret : {std::optional<QString>(), std::optional<QString>(password)}) {
        SCOPED_TRACE(secret.has_value());
        const QString backup = backupOfFixture(secret);
        changeLedger();
        const std::map<QString, QStringList> changed = testing::ledgerSnapshot(database());
        const QStringList attachments = fileNames(attachmentsFolder());
        // Declared outside the inner block so that it outlives the limit.
        std::optional<FileWriteError> failure;
        {
            // The limit holds only while the import runs. The export before it and the snapshots
            // after it lie outside the braces, so that they cannot fail for the same reason and
            // hide what is being tested.
            const testing::FileSizeLimit full(256 * 1024);
            failure = testing::writeFailureOf([&] { service().importBackup(backup, secret); });
        }
        ASSERT_TRUE(failure.has_value());
        // A write past a file size limit gives EFBIG, where a disk that is really full gives
        // ENOSPC; the import has to pass on whichever error the system reported.
        EXPECT_EQ(failure->systemError(), EFBIG) << failure->what();
        EXPECT_EQ(failure->path(), QDir(attachmentsFolder()).absolutePath());
        EXPECT_EQ(testing::ledgerSnapshot(database()), changed);
        EXPECT_EQ(fileNames(attachmentsFolder()), attachments);
        EXPECT_EQ(validations_, 0);
        EXPECT_TRUE(temporaryFolders().isEmpty());
    }
}

// The open ledger's own files are no backup: a restore or a legacy import of
// one is refused before it is read, so its locks stay and nothing changes.
TEST_F(BackupRestoreTest, TheOpenLedgersOwnFilesAreRefusedBeforeTheyAreRead) {
    const std::map<QString, QStringList> before = testing::ledgerSnapshot(database());
    const QString ledger = database().path();
    // An empty set would make the comparisons in the loop pass without showing anything, hence the
    // assertion that some lock is held.
    const std::set<testing::HeldLock> held = testing::locksHeldOn(testing::ledgerFilesOf(ledger));
    ASSERT_FALSE(held.empty());
    for (const QString& file : testing::ledgerFilesOf(ledger)) {
        SCOPED_TRACE(file.toStdString());
        // The three ways in each need the check. For the asynchronous one the exception travels
        // through the future and is thrown again by await.
        EXPECT_THROW(service().importBackup(file), LedgerFileRefusedException);
        EXPECT_THROW(service().importJson(file), LedgerFileRefusedException);
        EXPECT_THROW(testing::await(service().importBackupAsync(file)), LedgerFileRefusedException);
        // Compared inside the loop, so that the trace names the file and the round that lost a
        // lock.
        EXPECT_EQ(testing::locksHeldOn(testing::ledgerFilesOf(ledger)), held);
    }
    EXPECT_EQ(testing::ledgerSnapshot(database()), before);
    EXPECT_EQ(validations_, 0);
    // A refused import has no reason to save the ledger first, so there is no recovery point
    // either.
    EXPECT_TRUE(fileNames(recoveryFolder()).isEmpty());
}

TEST_F(BackupRestoreTest, MissingOrOversizedFileFailsBeforeAnythingIsWritten) {
    EXPECT_EQ(testing::failureOf([&] { service().importBackup(scratch_.file(QStringLiteral("none.zip"))); }),
              "FormatException: Backup not found");
    QFile huge(scratch_.file(QStringLiteral("huge.zip")));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    // 536871041 is 129 more than 512 MiB (536870912). Resizing sets the length without writing the
    // content, so the test stays quick; the size has to be refused before the file is read.
    ASSERT_TRUE(huge.resize(536871041));
    huge.close();
    EXPECT_EQ(testing::failureOf([&] { service().importBackup(huge.fileName()); }),
              "FormatException: Backup archive exceeds its size limit");
    EXPECT_TRUE(temporaryFolders().isEmpty());
    EXPECT_FALSE(QDir(recoveryFolder()).exists());
}

// One crafted archive per way a backup file can lie; each fails with its own
// message and leaves the ledger and the attachments folder as they were.
TEST_F(BackupRestoreTest, CraftedArchivesFailWithTheirMessageAndChangeNothing) {
    // The cases start from a real export, so each archive is valid apart from the one thing its
    // case changes, and the message can be put down to that change.
    const BackupArchive base = testing::readBackupArchive(backupOfFixture());
    const QString firstAttachment = base.attachments.at(0).first;
    const QByteArray manifestText = QByteArray::fromStdString(base.manifest.dump());
    // Builds a writer that applies one edit to a fresh copy of the base. With refresh the manifest
    // is brought into line with the edited content, so the import gets past the checksums to the
    // check under test; without it the manifest stays as edited, which the cases about the
    // manifest and the checksums need.
    const auto edited = [&](const std::function<void(BackupArchive&)>& edit, bool refresh = true) {
        // Captures by value on purpose: edit refers to a temporary that is gone once the table is
        // built, while the writer runs later in the loop. A capture by reference would dangle.
        return [=](const QString& path) {
            BackupArchive archive = base;
            edit(archive);
            testing::writeBackupArchive(path, archive, refresh);
        };
    };
    // Writes exactly the given entries, for archives that the fixture's own structure cannot
    // express.
    const auto members = [&](std::vector<ZipMember> list) {
        return [=](const QString& path) { writeZip(path, list); };
    };
    // The fixture's data.json text changed by `change`, with checksums to match.
    const auto rawData = [&](const std::function<QByteArray(QByteArray)>& change) {
        return [=](const QString& path) {
            // Works on the text because a Json value cannot hold what these cases need, such as a
            // key that appears twice or a missing last brace.
            const QByteArray text = change(QByteArray::fromStdString(base.data.dump()));
            Json manifest = base.manifest;
            // Without the new size and digest the import would stop at the checksum and never
            // reach the parser.
            manifest["files"]["data.json"] =
                Json{{"size", text.size()}, {"sha256", testing::sha256Hex(text).toStdString()}};
            std::vector<ZipMember> list{{QStringLiteral("manifest.json"), QByteArray::fromStdString(manifest.dump())},
                                        {QStringLiteral("data.json"), text}};
            // The manifest still lists the attachments, so they have to be in the archive as well.
            for (const auto& [name, bytes] : base.attachments) list.push_back({name, bytes});
            writeZip(path, list);
        };
    };
    const ZipMember manifest{QStringLiteral("manifest.json"), manifestText};
    // This does not match the checksum in the manifest above. The cases built from it still get
    // their own message, because names, counts and sizes of the entries are checked before any
    // checksum.
    const ZipMember data{QStringLiteral("data.json"), "{}"};
    const auto withExtra = [&](const ZipMember& extra) { return members({manifest, data, extra}); };
    // Adds one entry of the given name to an otherwise ordinary pair. The content does not matter,
    // as the name alone decides, and some names are refused as unexpected and not as unsafe.
    const auto unsafe = [&](const char* name) { return withExtra({QString::fromUtf8(name), "x"}); };

    // The name goes into the trace of a failing case, write creates the archive at a given path,
    // and message is the expected text without the "FormatException: " that the loop puts in
    // front.
    struct Case {
        const char* name;
        std::function<void(const QString&)> write;
        std::string message;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"not a ZIP", [](const QString& path) { writeBytes(path, "PK but not really a zip archive"); },
         "Backup ZIP is corrupt"},
        {"empty file", [](const QString& path) { writeBytes(path, ""); }, "Backup archive exceeds its size limit"},
        {"duplicate names",
         [&](const QString& path) {
             // Written under two different names and then patched. Both names have 17 characters,
             // so the lengths and offsets stored in the ZIP remain right and only the duplicate is
             // wrong.
             writeZip(path, {manifest, data, {QStringLiteral("attachments/a.pdf"), "1"},
                             {QStringLiteral("attachments/b.pdf"), "2"}});
             testing::replaceBytes(path, "attachments/b.pdf", "attachments/a.pdf");
         },
         "Backup contains duplicate file names"},
        {"parent segment", unsafe("../data.json"), "Backup contains an unsafe file path"},
        {"parent inside", unsafe("attachments/../x.pdf"), "Backup contains an unsafe file path"},
        {"absolute", unsafe("/etc/x.json"), "Backup contains an unsafe file path"},
        {"drive letter", unsafe("C:x.json"), "Backup contains an unsafe file path"},
        {"backslash", unsafe("attachments\\x.pdf"), "Backup contains an unsafe file path"},
        {"empty segment", unsafe("attachments//x.pdf"), "Backup contains an unsafe file path"},
        {"dot segment", unsafe("./data.json"), "Backup contains an unsafe file path"},
        {"directory entry", withExtra({QStringLiteral("attachments"), {}, ZipMemberKind::directory}),
         "Backup contains an unsafe file path"},
        {"symbolic link", withExtra({QStringLiteral("attachments/x.pdf"), "/etc/passwd", ZipMemberKind::symlink}),
         "Backup contains an unsafe file path"},
        {"top-level stranger", unsafe("notes.txt"), "Backup contains an unexpected file"},
        {"three segments", unsafe("attachments/deeper/x.pdf"), "Backup contains an unexpected file"},
        {"more than 502 entries",
         [&](const QString& path) {
             // 501 attachments with the manifest and the data make 503 entries, one more than the
             // 502 allowed.
             std::vector<ZipMember> list{manifest, data};
             for (int index = 0; index < 501; ++index) {
                 list.push_back({QStringLiteral("attachments/%1.pdf").arg(index), "x"});
             }
             writeZip(path, list);
         },
         "Backup contains too many files"},
        {"more than 500 attachments",
         [&](const QString& path) {
             // Without data.json the 501 attachments and the manifest come to exactly 502 entries.
             // That passes the limit on entries, so the limit on attachments has to refuse it, and
             // it does so before the missing data file is noticed.
             std::vector<ZipMember> list{manifest};
             for (int index = 0; index < 501; ++index) {
                 list.push_back({QStringLiteral("attachments/%1.pdf").arg(index), "x"});
             }
             writeZip(path, list);
         },
         "Backup contains too many attachments"},
        {"no data file", members({manifest}), "Backup manifest or data is missing"},
        {"manifest over 1 MiB", members({{QStringLiteral("manifest.json"), QByteArray(1048577, ' ')}, data}),
         "Backup manifest exceeds its size limit"},
        {"attachment over 20 MiB", withExtra({QStringLiteral("attachments/big.bin"), QByteArray(20971521, '\0')}),
         "Backup attachment exceeds its size limit"},
        {"expands beyond 512 MiB",
         [&](const QString& path) {
             // Each entry states 20 MiB, just within the limit for one attachment. 25 of them
             // would be 500 MiB and still fit; the 26th brings the sum to 520 MiB, above 512.
             std::vector<ZipMember> list{manifest, data};
             for (int index = 0; index < 26; ++index) {
                 list.push_back({QStringLiteral("attachments/%1.bin").arg(index), "x", ZipMemberKind::file, false});
             }
             writeZip(path, list);
             // Only the stated size is changed, so the test file stays small. The import has to
             // add up the stated sizes before it unpacks anything.
             for (int index = 0; index < 26; ++index) {
                 testing::patchStatedSize(path, QStringLiteral("attachments/%1.bin").arg(index), 20971520);
             }
         },
         "Backup expands beyond its safe size limit"},
        // The ledger data may be as large as the whole archive, never larger.
        {"data over 512 MiB",
         [&](const QString& path) {
             // 536870913 is 512 MiB and one byte, which breaks the limit on the data by itself.
             writeZip(path, {manifest, {QStringLiteral("data.json"), "{}", ZipMemberKind::file, false}});
             testing::patchStatedSize(path, QStringLiteral("data.json"), 536870913);
         },
         "Financial data exceeds the backup size limit"},
        {"data of 512 MiB beside its manifest",
         [&](const QString& path) {
             // One byte less than in the case before is allowed for the data alone; the bytes of
             // the manifest then push the sum over the limit, so the message is the one about the
             // whole archive.
             writeZip(path, {manifest, {QStringLiteral("data.json"), "{}", ZipMemberKind::file, false}});
             testing::patchStatedSize(path, QStringLiteral("data.json"), 536870912);
         },
         "Backup expands beyond its safe size limit"},
        {"compression ratio", members({manifest, {QStringLiteral("data.json"), QByteArray(11 * 1048576, ' ')}}),
         "Backup compression ratio is unsafe"},
        // 10 MiB is never refused for its ratio; this one fails later, on its manifest.
        {"ratio under 10 MiB",
         members({{QStringLiteral("manifest.json"), "{}"},
                  {QStringLiteral("data.json"), QByteArray(10485760 - 2, ' ')}}),
         "Unsupported backup or database version"},
        {"entry longer than its directory says",
         [&](const QString& path) {
             // The text has 14 bytes and the directory says 4. The reader may not hand on the
             // first four as if they were the whole entry.
             writeZip(path, {manifest, {QStringLiteral("data.json"), "{\"wallets\":[]}", ZipMemberKind::file, false}});
             testing::patchStatedSize(path, QStringLiteral("data.json"), 4);
         },
         "Backup ZIP is corrupt"},
        {"deflated entry longer than stated",
         [&](const QString& path) {
             // The same lie for a compressed entry: 5000 bytes come out where 100 were announced,
             // which shows only while inflating.
             writeZip(path, {manifest, {QStringLiteral("data.json"), QByteArray(5000, 'z')}});
             testing::patchStatedSize(path, QStringLiteral("data.json"), 100);
         },
         "Backup ZIP is corrupt"},
        {"manifest not JSON", members({{QStringLiteral("manifest.json"), "{not json"}, data}),
         "Invalid backup manifest"},
        {"manifest an array", members({{QStringLiteral("manifest.json"), "[]"}, data}), "Invalid backup manifest"},
        {"newer backup version", edited([](BackupArchive& a) { a.manifest["backup_version"] = 4; }),
         "Unsupported backup or database version"},
        {"newer schema", edited([](BackupArchive& a) { a.manifest["schema_version"] = 8; }),
         "Unsupported backup or database version"},
        {"other checksum", edited([](BackupArchive& a) { a.manifest["checksum_algorithm"] = "md5"; }),
         "Unsupported backup or database version"},
        {"attachments not a list",
         edited([](BackupArchive& a) { a.manifest["attachments"] = "none"; }, false), "Invalid attachment manifest"},
        {"attachment name unsafe",
         edited([&](BackupArchive& a) { a.manifest["attachments"][0] = "attachments/../x.pdf"; }, false),
         "Invalid attachment manifest"},
        {"attachment listed twice",
         edited([&](BackupArchive& a) { a.manifest["attachments"][1] = a.manifest["attachments"][0]; }, false),
         "Invalid attachment manifest"},
        {"checksum of an unknown file",
         edited(
             [](BackupArchive& a) {
                 // Adds a checksum for a file that the archive does not contain; the set of listed
                 // names and the set of files have to be equal.
                 a.manifest["files"]["attachments/extra.pdf"] = a.manifest["files"]["data.json"];
             },
             false),
         "Backup checksum manifest does not match files"},
        {"checksum in capitals",
         edited([](BackupArchive& a) {
                    // The digest still has the same value, only its spelling changes, so this is
                    // refused as malformed metadata and not as a failed checksum.
                    std::string digest = a.manifest["files"]["data.json"]["sha256"];
                    std::transform(digest.begin(), digest.end(), digest.begin(), ::toupper);
                    a.manifest["files"]["data.json"]["sha256"] = digest;
                },
                false),
         "Invalid backup checksum metadata"},
        {"size as text",
         edited([](BackupArchive& a) { a.manifest["files"]["data.json"]["size"] = "12"; }, false),
         "Invalid backup checksum metadata"},
        {"changed data",
         edited([](BackupArchive& a) { a.data["wallets"][0]["name"] = "Cas h"; }, false),
         "Backup checksum failed for data.json"},
        {"changed attachment",
         edited([](BackupArchive& a) { a.attachments[0].second[0] = 'R'; }, false),
         "Backup checksum failed for " + firstAttachment.toStdString()},
        {"data an array", edited([](BackupArchive& a) { a.data = Json::array(); }), "Invalid financial data"},
        {"table not a list", edited([](BackupArchive& a) { a.data["owners"] = Json::object(); }),
         "Invalid backup table: owners"},
        {"row not an object", edited([](BackupArchive& a) { a.data["postings"].push_back(7); }),
         "Invalid backup table: postings"},
        {"missing table", edited([](BackupArchive& a) { a.data.erase("budgets"); }), "Invalid backup table: budgets"},
        {"attachment nobody uses",
         edited([](BackupArchive& a) {
             // The file stays in the archive and in the manifest, but the only row that used it no
             // longer does. The match has to hold in both directions; the next case breaks it the
             // other way round.
             for (Json& row : a.data["entries"]) {
                 if (row["id"] == "e-deleted") row["attachment_path"] = nullptr;
             }
         }),
         "Attachment manifest does not match data"},
        {"reference to an unlisted attachment",
         edited([](BackupArchive& a) { a.data["entries"][0]["attachment_path"] = "attachments/other.pdf"; }),
         "Attachment manifest does not match data"},
        {"unknown column", edited([](BackupArchive& a) { a.data["wallets"][0]["colour"] = "red"; }),
         "Invalid columns in wallets"},
        {"empty row", edited([](BackupArchive& a) { a.data["owners"].push_back(Json::object()); }),
         "Invalid columns in owners"},
        {"boolean", edited([](BackupArchive& a) { a.data["wallets"][0]["active"] = true; }),
         "Invalid backup table: wallets"},
        {"array", edited([](BackupArchive& a) { a.data["categories"][0]["notes"] = Json::array({1}); }),
         "Invalid backup table: categories"},
        {"object", edited([](BackupArchive& a) { a.data["settings"][0]["value"] = Json::object(); }),
         "Invalid backup table: settings"},
        {"fraction in an integer column", edited([](BackupArchive& a) { a.data["postings"][0]["delta"] = 2.5; }),
         "Invalid backup table: postings"},
        {"integer beyond 64 bits",
         edited([](BackupArchive& a) { a.data["budgets"][0]["amount"] = std::uint64_t{1} << 63; }),
         "Invalid backup table: budgets"},
        // A CHECK constraint lets text through into an INTEGER column.
        {"text as an amount", edited([](BackupArchive& a) { a.data["budgets"][0]["amount"] = "lots"; }),
         "Invalid backup table: budgets"},
        {"text as a sort order", edited([](BackupArchive& a) { a.data["wallets"][0]["sort_order"] = "first"; }),
         "Invalid backup table: wallets"},
        {"digits as text in an integer column", edited([](BackupArchive& a) { a.data["postings"][0]["delta"] = "5"; }),
         "Invalid backup table: postings"},
        {"data that is no object", edited([](BackupArchive& a) { a.data = Json::array({1, 2}); }),
         "Invalid financial data"},
        {"data that is no JSON", rawData([](QByteArray text) { return text.chopped(1); }), "Invalid financial data"},
        {"a table twice",
         rawData([](QByteArray text) { return text.insert(text.size() - 1, QByteArray(",\"budgets\":[]")); }),
         "Invalid backup table: budgets"},
        {"broken reference", edited([](BackupArchive& a) { a.data["postings"][0]["wallet_id"] = "no-such-wallet"; }),
         "Backup has broken references"},
        {"mixed currencies", edited([](BackupArchive& a) { a.data["wallets"][1]["currency"] = "USD"; }),
         "Backup mixes incompatible currencies"},
    };
    // clang-format on

    changeLedger();
    // Taken after changeLedger, so the ledger differs from the base archive. An import that got as
    // far as replacing rows would show up in the comparison, even where the case altered only the
    // manifest.
    const std::map<QString, QStringList> ledger = testing::ledgerSnapshot(database());
    const QStringList attachments = fileNames(attachmentsFolder());
    for (size_t index = 0; index < cases.size(); ++index) {
        const Case& c = cases[index];
        SCOPED_TRACE(c.name);
        // Every case writes a file of its own, so nothing of one case can influence the next.
        const QString path = scratch_.file(QStringLiteral("crafted-%1.zip").arg(index));
        c.write(path);
        EXPECT_EQ(testing::failureOf([&] { service().importBackup(path); }), "FormatException: " + c.message);
        // Checked after each case and not once at the end, so that the trace names the archive
        // that changed something.
        EXPECT_EQ(testing::ledgerSnapshot(database()), ledger);
        EXPECT_EQ(fileNames(attachmentsFolder()), attachments);
        EXPECT_TRUE(temporaryFolders().isEmpty());
        EXPECT_FALSE(needsReconciliation(database()));
    }
    // Nothing was extracted outside the temporary folders.
    EXPECT_FALSE(QFile::exists(scratch_.file(QStringLiteral("data.json"))));
    // Even the last cases, a broken reference and mixed currencies, are refused by the import's
    // own checks before the hook is reached.
    EXPECT_EQ(validations_, 0);
}

// Takes a current backup and removes what older schema versions did not have, then checks what the
// import fills in. Both versions start from the same base, so edits for one do not reach the
// other.
TEST_F(BackupRestoreTest, OlderSchemaVersionsAreUpgradedOnTheWayIn) {
    const BackupArchive base = testing::readBackupArchive(backupOfFixture());

    // Version 4: transfers kept their owner on both sides.
    BackupArchive version4 = base;
    version4.manifest["schema_version"] = 4;
    version4.data.erase("loans");
    version4.data.erase("loan_repayment_links");
    // The column is erased from the rows, not set to null, because an older backup does not have
    // it at all.
    for (Json& row : version4.data["entries"]) {
        row.erase("destination_owner_id");
        if (row["id"] == "e-transfer") row["owner_id"] = "owner-trip";
    }
    // The postings have to name the same owner as their entry, otherwise the archive would
    // describe a transfer that contradicts itself.
    for (Json& row : version4.data["postings"]) {
        if (row["entry_id"] == "e-transfer") row["owner_id"] = "owner-trip";
    }
    version4.data["recurring_templates"].push_back(version4.data["recurring_templates"][0]);
    // Taken after push_back, since growing the array may move its elements and leave an earlier
    // reference dangling.
    Json& transferTemplate = version4.data["recurring_templates"][1];
    transferTemplate["id"] = "rec-move";
    transferTemplate["kind"] = "transfer";
    transferTemplate["destination_wallet_id"] = "wallet-cash";
    transferTemplate["owner_id"] = "owner-sara";
    // With the column gone, the upgrade has only owner_id to go by, so 'owner-sara' is the value
    // to expect on the destination side.
    transferTemplate.erase("destination_owner_id");
    testing::writeBackupArchive(scratch_.file(QStringLiteral("v4.zip")), version4);

    service().importBackup(scratch_.file(QStringLiteral("v4.zip")));

    // The transfer gets its own owner, 'owner-trip', as the destination owner, while the income
    // stays NULL: the upgrade fills the column for transfers and does not touch an entry that has
    // no other side.
    EXPECT_EQ(sql::scalarText(database(), "SELECT destination_owner_id FROM entries WHERE id = 'e-transfer'"),
              QStringLiteral("owner-trip"));
    EXPECT_EQ(sql::scalarText(database(), "SELECT destination_owner_id FROM entries WHERE id = 'e-income'"),
              std::nullopt);
    EXPECT_EQ(sql::scalarText(database(), "SELECT destination_owner_id FROM recurring_templates WHERE id = 'rec-move'"),
              QStringLiteral("owner-sara"));

    // Version 5 had no loan tables; the loans are rebuilt from their entries.
    BackupArchive version5 = base;
    // One loan table is missing and the other is null; for this version the import accepts both
    // forms as no data.
    version5.manifest["schema_version"] = 5;
    version5.data.erase("loans");
    version5.data["loan_repayment_links"] = nullptr;
    testing::writeBackupArchive(scratch_.file(QStringLiteral("v5.zip")), version5);
    // Separates the second restore from the first by a second on the test clock, so the two do not
    // share a time stamp.
    clock_.advanceMillis(1000);

    service().importBackup(scratch_.file(QStringLiteral("v5.zip")));

    // The rebuilt link ties the repayment 'e-repay' to the loan that 'e-borrow' opened, with the
    // full 10000. One loan in total shows that the repayment was not taken for a loan of its own.
    EXPECT_EQ(testing::tableRows(database(), QStringLiteral("loan_repayment_links")),
              QStringList{"entry_id=e-repay|loan_id=e-borrow|amount=#10000"});
    EXPECT_EQ(sql::scalarText(database(), "SELECT principal_entry_id FROM loans WHERE person_id = 'owner-sara'"),
              QStringLiteral("e-borrow"));
    EXPECT_EQ(count("loans"), 1);
}

TEST_F(BackupRestoreTest, AsynchronousFormRestoresAndReportsFailures) {
    const std::map<QString, QStringList> before = restorableTables();
    const QString backup = backupOfFixture();
    changeLedger();

    // The steps come to this thread by signal, the last one complete.
    std::vector<std::pair<int, int>> steps;
    // Once false it stays false, so a single step delivered on another thread is enough to fail
    // the check below.
    bool onThisThread = true;
    // The third argument is the context object. Qt runs the lambda on the thread that object lives
    // in, so a step emitted by a worker is queued for this thread, and the vector needs no lock.
    QObject::connect(&service().progress(), &BackupProgress::progressed, &service().progress(),
                     [&](int done, int total) {
                         steps.emplace_back(done, total);
                         onThisThread = onThisThread && QThread::currentThread() == qApp->thread();
                     });
    const BackupResult result = testing::await(service().importBackupAsync(backup));
    // Delivers steps that are still queued when the future is finished; without it the last one
    // could be missing from the list.
    QCoreApplication::processEvents();

    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.back().first, steps.back().second);
    // Pairs are ordered by their first member and then by the second, so this means that the
    // number of steps done never goes backwards; equal steps may repeat.
    EXPECT_TRUE(std::is_sorted(steps.begin(), steps.end()));
    EXPECT_TRUE(onThisThread);
    EXPECT_TRUE(QFile::exists(result.path));
    EXPECT_EQ(restorableTables(), before);
    // The error of a missing file comes through the future with the same text as in the
    // synchronous form.
    EXPECT_EQ(testing::failureOf(service().importBackupAsync(scratch_.file(QStringLiteral("missing.zip")))),
              "FormatException: Backup not found");
    // Set only now, because the successful restore above uses the same service and the same hook.
    validator = [] { throw FormatError(QStringLiteral("Backup contains an excessive amount")); };
    const QStringList attachments = fileNames(attachmentsFolder());
    EXPECT_EQ(testing::failureOf(service().importBackupAsync(backup)),
              "FormatException: Backup contains an excessive amount");
    EXPECT_EQ(fileNames(attachmentsFolder()), attachments);
    EXPECT_TRUE(temporaryFolders().isEmpty());
}

// Ledger data is bounded by the archive and by its count of values, not by a
// byte size of its own: a real ledger of 100,000 entries writes some 126 MiB.
TEST_F(BackupRestoreTest, LedgerDataBeyondThirtyTwoMebibytesRoundTrips) {
    // Letters that do not repeat, so that the archive's compression stays
    // ordinary; 34 MiB of them in one wallet's notes.
    QByteArray notes(34 * 1048576, '\0');
    // A fixed start value gives the same text in every run, and unsigned arithmetic wraps around
    // at 32 bits without undefined behaviour. The letter comes from the upper bits because the low
    // bits of such a generator repeat quickly. The first round gives 3554416254; shifted by 16
    // that is 54236, a multiple of 26, so the text begins with 'a'.
    std::uint32_t state = 12345;
    for (char& c : notes) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>('a' + (state >> 16) % 26);
    }
    // One very long value raises the byte size but hardly the number of values, so only a limit in
    // bytes could refuse this ledger.
    sql::exec(database(), "UPDATE wallets SET notes = ? WHERE id = 'wallet-cash'", notes.toStdString());
    const std::map<QString, QStringList> before = restorableTables();
    const QString backup = backupOfFixture();
    const ArchiveReader archive(backup);
    ASSERT_EQ(archive.entry(1).name, QStringLiteral("data.json"));
    // The size is that of the unpacked text. 33554432 is 32 MiB, and the notes alone have 34 *
    // 1048576 = 35651584 bytes, so the data is sure to lie above it.
    EXPECT_GT(archive.entry(1).size, 33554432);
    changeLedger();

    service().importBackup(backup);

    EXPECT_EQ(restorableTables(), before);
}

TEST_F(BackupRestoreTest, LedgerDataWithTooManyValuesFailsBeforeItIsParsed) {
    // One value more than the limit: the root array, then limit values after
    // it, with a separator before each but the first.
    QByteArray data = "[0";
    // The text ends up with 2 * limit + 1 bytes. Taking 4 as the limit, the loop runs twice and
    // gives [0,0,0,0], which is 9 bytes and counts 5 values, the array itself included.
    data.reserve(2 * BackupService::dataValueLimit + 2);
    for (qint64 index = 2; index < BackupService::dataValueLimit; ++index) {
        data += ",0";
    }
    data += ",0]";
    ASSERT_EQ(BackupService::jsonValueCount(std::string_view(data.constData(), static_cast<size_t>(data.size()))),
              BackupService::dataValueLimit + 1);
    BackupArchive archive = testing::readBackupArchive(backupOfFixture());
    // The manifest has to fit the reduced archive, with no attachments and a matching checksum, or
    // an earlier check would refuse it with another message.
    archive.manifest["attachments"] = Json::array();
    archive.manifest["files"] =
        Json{{"data.json", Json{{"size", data.size()}, {"sha256", testing::sha256Hex(data).toStdString()}}}};
    const QString path = scratch_.file(QStringLiteral("dense.zip"));
    // Stored, so that the dense text does not trip the compression ratio first.
    writeZip(path, {{QStringLiteral("manifest.json"), QByteArray::fromStdString(archive.manifest.dump())},
                    {QStringLiteral("data.json"), data, ZipMemberKind::file, false}});
    changeLedger();
    const std::map<QString, QStringList> ledger = testing::ledgerSnapshot(database());

    // The root is an array, which the parsed form would reject as "Invalid financial data".
    // Getting the message about the limit instead shows that the values were counted first.
    EXPECT_EQ(testing::failureOf([&] { service().importBackup(path); }),
              "FormatException: Financial data exceeds the backup size limit");
    EXPECT_EQ(testing::ledgerSnapshot(database()), ledger);
    EXPECT_TRUE(temporaryFolders().isEmpty());
}

// The bound that the restore checks before parsing, and the export before it
// writes an archive: brackets and separators inside strings do not count.
TEST(BackupJsonValueCountTest, CountsValuesOutsideStrings) {
    struct Case {
        const char* text;
        qint64 count;
    };
    // The expected counts are 1 plus each opening bracket, opening brace and comma outside
    // strings. For [1,2,3] that is 1 + 1 + 2 = 4: the array and its three numbers. An empty
    // container adds 1 for a value it does not hold, so the count may be too high but not too low,
    // which is what an upper bound needs.
    const Case cases[] = {
        {"0", 1},
        {"\"{,}[\"", 1},
        {"[1,2,3]", 4},
        {"{\"a\":1,\"b\":[true,null]}", 5},
        {"[\"a,b\",\"[{\"]", 3},
        {"[\"a\\\"[,\",1]", 3},  // an escaped quote does not end the string
        {"[\"\\\\\",[1]]", 4},   // an escaped backslash does not escape the quote
        {"{\"wallets\":[{\"id\":\"w\",\"notes\":\"x,y\"}]}", 5},
        {"[[],{}]", 5},  // an empty container counts one too many
        {"", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(BackupService::jsonValueCount(c.text), c.count);
        // In two pieces, cut anywhere (inside a string, after a backslash): the same count.
        const std::string_view text(c.text);
        // Both ends are included, so one of the two pieces may be empty. The counter has to carry
        // over whether it is inside a string and whether a backslash came last. If it forgot the
        // backslash in ["a\"[,",1], a cut right after it would let the quote end the string, and
        // the bracket and comma behind it would make 4 of the 3.
        for (size_t cut = 0; cut <= text.size(); ++cut) {
            // A new counter for every cut, since it keeps its state and its sum from one add to
            // the next.
            BackupService::JsonValueCounter counter;
            counter.add(text.substr(0, cut));
            counter.add(text.substr(cut));
            EXPECT_EQ(counter.count(), c.count) << "cut at " << cut;
        }
    }
}

}  // namespace
}  // namespace fenmor
