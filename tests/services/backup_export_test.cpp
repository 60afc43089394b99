/*
 * Fills a test ledger, exports it through the backup service and reopens the resulting archive to
 * compare its manifest, table data and attachments with the database and the source files. The
 * fixture's helpers insert a wallet and entries that point at files on disk, readZip turns the
 * archive into a list of members, and jsonOf parses the first two. The manifest comes first, the
 * ledger data second and the attachments from index 2 on, an order many checks index by. File
 * names and creation times come from the fixture's clock, which the tests move by hand, so a test
 * that keeps two backups advances it between them. Tests of failed exports check the reported
 * error and look for leftover files.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <set>
#include <zip.h>

#include "core/errors.h"
#include "database/settings_table.h"
#include "database/sql.h"
#include "services/await_future.h"
#include "services/backup_service.h"
#include "services/encrypted_backup_codec.h"
#include "support/backup_fixture.h"
#include "support/posix_locks.h"

namespace fenmor {
namespace {

using testing::BackupServiceTestBase;
using testing::fileNames;
using testing::readBytes;
using testing::readZip;
using testing::sha256Hex;
using testing::utc;
using testing::writeBytes;
using testing::ZipMember;

// Keeps archive order, so a comparison with a literal list checks the order of the members as well
// as their names.
QStringList memberNames(const std::vector<ZipMember>& members) {
    QStringList names;
    for (const ZipMember& member : members) {
        names << member.name;
    }
    return names;
}

Json jsonOf(const ZipMember& member) { return Json::parse(member.bytes.toStdString()); }

// Reads the live schema instead of a fixed list, so a column added to a table is expected in the
// backup without a change here. Field 1 of each table_info row is the column name, and the rows
// come in table order.
QStringList columnsOf(AppDatabase& database, const QString& table) {
    QStringList columns;
    auto info = sql::query(database, "PRAGMA table_info(" + table.toStdString() + ")");
    while (info.executeStep()) {
        columns << sql::text(info, 1);
    }
    return columns;
}

class BackupExportTest : public BackupServiceTestBase {
protected:
    // A wallet for entries that only carry attachments.
    void addWallet() {
        // The entries made by addEntryWithAttachment all name wallet 'w', so a test calls this
        // once before adding any.
        database().connection().exec(
            "INSERT INTO wallets (id, name, currency, type, color, icon, sort_order, created_at, updated_at)"
            " VALUES ('w', 'Cash', 'EGP', 'cash', '0xFF000000', 'wallet', 0, 't', 't')");
    }
    // The path goes into the row exactly as given and is not checked here, which lets tests name
    // files that are missing, outside the folder or reached through a link. The id is the caller's
    // and must differ for each entry.
    void addEntryWithAttachment(const QString& id, const QString& path) {
        sql::exec(database(),
                  "INSERT INTO entries (id, kind, amount, occurred_at, wallet_id, attachment_path, created_at,"
                  " updated_at) VALUES (?, 'expense', 1, 't', 'w', ?, 't', 't')",
                  id, path);
    }
    // Stored copies in the attachments folder, as the ledger keeps them.
    QString storedPath(const QString& name) {
        // A function that returns a value cannot use the ASSERT macros, hence EXPECT here and in
        // sparseFile. mkpath also succeeds when the folder already exists, so each call may repeat
        // it.
        EXPECT_TRUE(QDir().mkpath(attachmentsFolder()));
        return QDir(attachmentsFolder()).filePath(name);
    }
    // A file of `size` bytes that takes no disk space.
    QString sparseFile(const QString& name, qint64 size) {
        const QString path = storedPath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // Growing the empty file sets its length without writing data, and it reads back as zero
        // bytes. The limit tests can thus name hundreds of MiB at little cost.
        EXPECT_TRUE(file.resize(size));
        return path;
    }
    QString smallFile(const QString& name, const QByteArray& bytes = "x") {
        const QString path = storedPath(name);
        writeBytes(path, bytes);
        return path;
    }
    // The pattern matches plain and encrypted backups alike, but not recovery points, whose names
    // start with FenmorRecovery. Folders are not listed.
    QStringList backupsInDocuments() const {
        return QDir(documents()).entryList({QStringLiteral("FenmorBackup-*")}, QDir::Files);
    }
};

// Checks one full export from end to end: file name, member order and names, manifest fields,
// checksums, each table's rows and columns, and the time and mode of an archived attachment.
TEST_F(BackupExportTest, ArchivesEveryLedgerTableAndAttachmentWithChecksums) {
    const testing::FixtureLedger fixture = testing::writeFixtureLedger(database());
    // Set before the export so that the archived time can be compared with a known value further
    // down. The second is even because the classic zip time stamp counts in steps of two seconds.
    testing::setModified(fixture.receiptPath, QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC));

    const BackupResult result = service().exportBackup();

    // The number is the clock's time in milliseconds: 1714557600000 is 2024-05-01T10:00:00.000Z,
    // the same instant the manifest gives as created_at.
    EXPECT_EQ(result.path, documentsFile(QStringLiteral("FenmorBackup-1714557600000.zip")));
    EXPECT_TRUE(result.warnings.isEmpty());
    EXPECT_TRUE(temporaryFolders().isEmpty());
    const std::vector<ZipMember> members = readZip(result.path);
    // Must stop the test on failure, since the checks below index members 0 to 3.
    ASSERT_EQ(members.size(), 4u);
    EXPECT_EQ(members[0].name, QStringLiteral("manifest.json"));
    EXPECT_EQ(members[1].name, QStringLiteral("data.json"));
    // A random (version 4) UUID in lower case: the third group starts with 4 and the fourth with
    // 8, 9, a or b. The original file name is gone from the archive; its extension stays, with its
    // case.
    const QRegularExpression attachmentName(
        QStringLiteral("^attachments/[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-"
                       "[89ab][0-9a-f]{3}-[0-9a-f]{12}(\\.JPEG|\\.pdf)$"));
    EXPECT_TRUE(attachmentName.match(members[2].name).hasMatch()) << members[2].name.toStdString();
    EXPECT_TRUE(members[2].name.endsWith(QLatin1String(".JPEG")));
    EXPECT_TRUE(members[3].name.endsWith(QLatin1String(".pdf")));
    EXPECT_EQ(members[2].bytes, fixture.receiptBytes);
    EXPECT_EQ(members[3].bytes, fixture.scanBytes);

    // Compact JSON, members in their fixed order.
    const Json manifest = jsonOf(members[0]);
    // Parsing and dumping again gives the same bytes only if the export wrote no extra white
    // space. The parsed object keeps the order of the text, so this line cannot show that the
    // order is right; the key list below does that.
    EXPECT_EQ(members[0].bytes.toStdString(), manifest.dump());
    EXPECT_EQ(members[1].bytes.toStdString(), jsonOf(members[1]).dump());
    QStringList keys;
    for (auto it = manifest.begin(); it != manifest.end(); ++it) {
        keys << QString::fromStdString(it.key());
    }
    EXPECT_EQ(keys, (QStringList{"format", "backup_version", "schema_version", "app_version", "created_at", "currency",
                                 "checksum_algorithm", "files", "attachments", "warnings", "recovery"}));
    EXPECT_EQ(manifest["format"], "fenmor-backup");
    EXPECT_EQ(manifest["backup_version"], 3);
    EXPECT_EQ(manifest["schema_version"], 7);
    EXPECT_EQ(manifest["app_version"], "1.0.2+3");
    EXPECT_EQ(manifest["created_at"], "2024-05-01T10:00:00.000Z");
    EXPECT_EQ(manifest["currency"], "EGP");
    EXPECT_EQ(manifest["checksum_algorithm"], "sha256");
    EXPECT_EQ(manifest["attachments"], (Json{members[2].name.toStdString(), members[3].name.toStdString()}));
    EXPECT_EQ(manifest["warnings"], Json::array());
    EXPECT_EQ(manifest["recovery"], false);
    // Each inner pair starts with a string, so the JSON library reads the nested lists as objects
    // and not as arrays. The manifest has no entry for itself, only for data.json and the
    // attachments.
    const Json expectedFiles = {
        {"data.json", {{"size", members[1].bytes.size()}, {"sha256", sha256Hex(members[1].bytes).toStdString()}}},
        {members[2].name.toStdString(),
         {{"size", members[2].bytes.size()}, {"sha256", sha256Hex(members[2].bytes).toStdString()}}},
        {members[3].name.toStdString(),
         {{"size", members[3].bytes.size()}, {"sha256", sha256Hex(members[3].bytes).toStdString()}}}};
    // Comparing the dumped text makes the order count too: data.json first, then the attachments
    // in archive order.
    EXPECT_EQ(manifest["files"].dump(), expectedFiles.dump());

    // Every table, every column in table order, the stored values.
    const Json data = jsonOf(members[1]);
    QStringList tables;
    for (auto it = data.begin(); it != data.end(); ++it) {
        tables << QString::fromStdString(it.key());
    }
    EXPECT_EQ(tables, testing::ledgerTableNames());
    for (const QString& table : testing::ledgerTableNames()) {
        SCOPED_TRACE(table.toStdString());
        const Json& rows = data[table.toStdString()];
        // A count that cannot be read becomes -1, which no array size equals, so the check fails
        // instead of passing by accident.
        EXPECT_EQ(static_cast<qint64>(rows.size()),
                  sql::scalarInt(database(), "SELECT COUNT(*) FROM " + table.toStdString()).value_or(-1));
        for (const Json& row : rows) {
            QStringList rowColumns;
            for (auto it = row.begin(); it != row.end(); ++it) {
                rowColumns << QString::fromStdString(it.key());
            }
            EXPECT_EQ(rowColumns, columnsOf(database(), table));
        }
    }
    // Keyed by id so that the checks below do not depend on row order. An id that was not exported
    // yields a null value, which fails the comparisons with text or numbers.
    std::map<std::string, Json> entries;
    for (const Json& row : data["entries"]) {
        entries[row["id"].get<std::string>()] = row;
    }
    // In the exported rows the path on disk is replaced by the member name, which links an entry
    // to its file inside the archive. The deleted entry is exported as well, with its attachment
    // and its deletion time, and an entry without an attachment keeps null.
    EXPECT_EQ(entries["e-receipt"]["attachment_path"], members[2].name.toStdString());
    EXPECT_EQ(entries["e-deleted"]["attachment_path"], members[3].name.toStdString());
    EXPECT_EQ(entries["e-deleted"]["deleted_at"], "2024-03-07T08:00:00.000Z");
    EXPECT_TRUE(entries["e-income"]["attachment_path"].is_null());
    EXPECT_EQ(entries["e-income"]["amount"], 100000);
    EXPECT_EQ(entries["e-repay"]["occurred_at"], "2024-03-05T12:00:00.000123Z");
    EXPECT_EQ(entries["e-receipt"]["notes"], "بقالة الأسبوع");
    EXPECT_FALSE(data.contains("sync_changes"));

    // Each entry carries its source file's time and mode.
    int error = 0;
    // The member list holds names and bytes but was not asked for time or mode, so the archive is
    // opened again with libzip directly, read-only.
    zip_t* archive = zip_open(QFile::encodeName(result.path).constData(), ZIP_RDONLY, &error);
    ASSERT_NE(archive, nullptr);
    zip_stat_t status;
    ASSERT_EQ(zip_stat_index(archive, 2, 0, &status), 0);
    EXPECT_EQ(status.mtime, 1700000000);
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    zip_file_get_external_attributes(archive, 2, 0, &system, &attributes);
    EXPECT_EQ(system, ZIP_OPSYS_UNIX);
    const QFileDevice::Permissions permissions = QFileInfo(fixture.receiptPath).permissions();
    // For entries made on Unix the upper 16 bits of the external attributes hold the file mode. A
    // regular file with mode 0644 gives 0100644 there: masking with 0400 leaves the owner's read
    // bit, and masking with 0170000 leaves 0100000, the type of a regular file.
    EXPECT_EQ(((attributes >> 16) & 0400) != 0, permissions.testFlag(QFileDevice::ReadOwner));
    EXPECT_EQ((attributes >> 16) & 0170000, 0100000u);
    zip_discard(archive);
}

// With no rows to export, the archive still holds both JSON files, and a table without rows
// appears as an empty array instead of being dropped. The manifest's currency is then null, not a
// default.
TEST_F(BackupExportTest, EmptyLedgerGivesTheTwoDataFilesAndNoCurrency) {
    const BackupResult result = service().exportBackup();

    const std::vector<ZipMember> members = readZip(result.path);
    EXPECT_EQ(memberNames(members), (QStringList{"manifest.json", "data.json"}));
    const Json manifest = jsonOf(members[0]);
    EXPECT_TRUE(manifest["currency"].is_null());
    EXPECT_EQ(manifest["attachments"], Json::array());
    EXPECT_EQ(manifest["files"].size(), 1u);
    EXPECT_TRUE(manifest["files"].contains("data.json"));
    EXPECT_EQ(jsonOf(members[1])["wallets"], Json::array());
}

// The size limit is inclusive: 20971520 bytes are exactly 20 MiB and are archived, while one byte
// more is left out. A skipped file does not fail the export; its entry stays in the data with a
// null path, and the same warning goes to the result and the manifest.
TEST_F(BackupExportTest, MissingAndOversizedAttachmentsAreLeftOutWithWarnings) {
    addWallet();
    addEntryWithAttachment(QStringLiteral("a"), scratch_.file(QStringLiteral("gone.png")));
    addEntryWithAttachment(QStringLiteral("b"), sparseFile(QStringLiteral("limit.bin"), 20971520));
    addEntryWithAttachment(QStringLiteral("c"), sparseFile(QStringLiteral("huge.bin"), 20971521));

    const BackupResult result = service().exportBackup();

    const QStringList warnings{"Missing attachment: gone.png", "Attachment exceeds size limit: huge.bin"};
    EXPECT_EQ(result.warnings, warnings);
    const std::vector<ZipMember> members = readZip(result.path);
    ASSERT_EQ(members.size(), 3u);
    EXPECT_EQ(members[2].bytes.size(), 20971520);
    const Json manifest = jsonOf(members[0]);
    EXPECT_EQ(manifest["warnings"], (Json{"Missing attachment: gone.png", "Attachment exceeds size limit: huge.bin"}));
    const Json entries = jsonOf(members[1])["entries"];
    EXPECT_TRUE(entries[0]["attachment_path"].is_null());
    EXPECT_EQ(entries[1]["attachment_path"], members[2].name.toStdString());
    EXPECT_TRUE(entries[2]["attachment_path"].is_null());
    // The ledger itself is not touched.
    EXPECT_EQ(sql::scalarText(database(), "SELECT attachment_path FROM entries WHERE id = 'a'"),
              scratch_.file(QStringLiteral("gone.png")));
}

// A path in the ledger may name any file: only stored copies inside the
// attachments folder are read, so the ledger's own files (whose locks a read
// and close would drop), files elsewhere and links that lead out of the
// folder are left out with a warning, and no byte of them is archived.
TEST_F(BackupExportTest, OnlyStoredCopiesInsideTheAttachmentsFolderAreArchived) {
    addWallet();
    const QString inside = smallFile(QStringLiteral("receipt.pdf"), "stored bytes");
    writeBytes(scratch_.file(QStringLiteral("private.txt")), "outside bytes");
    // The link sits inside the attachments folder but its target does not, so a check of the
    // link's own path would accept it. The alias on the next line stays inside at both ends and
    // must be archived.
    ASSERT_TRUE(QFile::link(scratch_.file(QStringLiteral("private.txt")), storedPath(QStringLiteral("escape.txt"))));
    ASSERT_TRUE(QFile::link(inside, storedPath(QStringLiteral("alias.pdf"))));
    const QString ledger = database().path();
    // Cases are listed in the order their rows are inserted, and both the expected warnings and
    // the exported rows are compared in that order. The shared-memory path begins with the
    // attachments folder and leaves it through "..", so comparing path prefixes would not be
    // enough. A warning gives only the file's last name, not its folder.
    const struct {
        const char* id;
        QString path;
        const char* warning;  // none: archived
    } cases[] = {
        {"copy", inside, nullptr},
        {"link-inside", storedPath(QStringLiteral("alias.pdf")), nullptr},
        {"ledger", ledger, "Attachment outside the attachments folder: fenmor.sqlite"},
        {"log", ledger + QStringLiteral("-wal"), "Attachment outside the attachments folder: fenmor.sqlite-wal"},
        {"shared-memory", storedPath(QStringLiteral("../fenmor.sqlite-shm")),
         "Attachment outside the attachments folder: fenmor.sqlite-shm"},
        {"elsewhere", scratch_.file(QStringLiteral("private.txt")),
         "Attachment outside the attachments folder: private.txt"},
        {"link-out", storedPath(QStringLiteral("escape.txt")), "Attachment outside the attachments folder: escape.txt"},
    };
    QStringList warnings;
    for (const auto& c : cases) {
        addEntryWithAttachment(QString::fromLatin1(c.id), c.path);
        if (c.warning) warnings << QString::fromLatin1(c.warning);
    }
    const std::set<testing::HeldLock> held = testing::locksHeldOn(testing::ledgerFilesOf(ledger));
    // With no locks held beforehand, the comparison after the export would pass whatever the
    // export did.
    ASSERT_FALSE(held.empty());

    const BackupResult result = service().exportBackup();

    EXPECT_EQ(testing::locksHeldOn(testing::ledgerFilesOf(ledger)), held) << "the export read the ledger's files";
    EXPECT_EQ(result.warnings, warnings);
    const std::vector<ZipMember> members = readZip(result.path);
    ASSERT_EQ(members.size(), 4u);
    // Both members hold the same bytes because the link is followed to the stored copy and
    // archived as a file of its own.
    EXPECT_EQ(members[2].bytes, "stored bytes");
    EXPECT_EQ(members[3].bytes, "stored bytes");
    const Json entries = jsonOf(members[1])["entries"];
    ASSERT_EQ(entries.size(), std::size(cases));
    // The ids are not in alphabetical order, so this also relies on rows being exported in the
    // order they were inserted.
    for (size_t index = 0; index < std::size(cases); ++index) {
        SCOPED_TRACE(cases[index].id);
        EXPECT_EQ(entries[index]["attachment_path"].is_null(), cases[index].warning != nullptr);
    }
}

// An extension survives if it has one to ten letters or digits after the last dot: "abcdefghij"
// has ten and stays, "abcdefghijk" has eleven and goes. A hyphen drops it, a leading dot alone
// does not start one, and "archive.tar.gz" keeps only ".gz".
TEST_F(BackupExportTest, ArchiveNamesKeepOnlyShortPlainExtensions) {
    addWallet();
    const std::pair<const char*, const char*> cases[] = {
        {"photo.JPEG", ".JPEG"},  {"archive.tar.gz", ".gz"}, {"scan.abcdefghij", ".abcdefghij"},
        {"scan.abcdefghijk", ""}, {"odd.jp-g", ""},          {"noextension", ""},
        {".hidden", ""},          {"trailing.", ""},
    };
    for (const auto& [name, extension] : cases) {
        addEntryWithAttachment(QString::fromLatin1(name), smallFile(QString::fromLatin1(name)));
    }

    const BackupResult result = service().exportBackup();

    const Json entries = jsonOf(readZip(result.path)[1])["entries"];
    ASSERT_EQ(entries.size(), std::size(cases));
    for (size_t index = 0; index < std::size(cases); ++index) {
        const QString archived = QString::fromStdString(entries[index]["attachment_path"].get<std::string>());
        SCOPED_TRACE(cases[index].first);
        // The 36 characters are the UUID with its hyphens. Because the pattern is anchored at the
        // end, an expected empty extension means that nothing may follow the UUID; escaping makes
        // the dot match only a dot.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^attachments/[0-9a-f-]{36}") +
                                       QRegularExpression::escape(QString::fromLatin1(cases[index].second)) +
                                       QStringLiteral("$"))
                        .match(archived)
                        .hasMatch())
            << archived.toStdString();
    }
}

// Attachments are archived per entry and not merged by path or content, so each entry has a member
// name of its own.
TEST_F(BackupExportTest, SameFileTwiceGivesTwoArchiveEntries) {
    addWallet();
    const QString shared = smallFile(QStringLiteral("shared.pdf"), "same bytes");
    addEntryWithAttachment(QStringLiteral("a"), shared);
    addEntryWithAttachment(QStringLiteral("b"), shared);

    const std::vector<ZipMember> members = readZip(service().exportBackup().path);

    ASSERT_EQ(members.size(), 4u);
    EXPECT_NE(members[2].name, members[3].name);
    EXPECT_EQ(members[2].bytes, members[3].bytes);
}

TEST_F(BackupExportTest, AttachmentCountAndByteLimits) {
    addWallet();
    // Missing and oversized files do not count toward the 500.
    for (int index = 0; index < 500; ++index) {
        addEntryWithAttachment(QStringLiteral("ok-%1").arg(index), smallFile(QStringLiteral("f%1").arg(index)));
    }
    addEntryWithAttachment(QStringLiteral("missing"), scratch_.file(QStringLiteral("missing")));
    addEntryWithAttachment(QStringLiteral("huge"), sparseFile(QStringLiteral("huge"), 20971521));
    const BackupResult fits = service().exportBackup();
    // 500 attachments plus manifest.json and data.json make 502 members; the missing and the
    // oversized file add only the two warnings.
    EXPECT_EQ(readZip(fits.path).size(), 502u);
    EXPECT_EQ(fits.warnings.size(), 2);
    // Removed so that the check for an empty documents folder below sees only what the failing
    // export leaves.
    QFile::remove(fits.path);

    // The 501st usable file passes the count limit. The total is only a few hundred bytes, yet the
    // error has the same text as for too many bytes.
    addEntryWithAttachment(QStringLiteral("one-more"), smallFile(QStringLiteral("one-more")));
    EXPECT_EQ(testing::failureOf([&] { service().exportBackup(); }),
              "FormatException: Backup contains too many attachment bytes");
    EXPECT_TRUE(backupsInDocuments().isEmpty());
    EXPECT_TRUE(temporaryFolders().isEmpty());
}

// Each file is exactly at its own limit and is accepted alone; only the sum is too large, 26 x 20
// = 520 MiB. Unlike one oversized file, which is skipped with a warning, this fails the whole
// export.
TEST_F(BackupExportTest, TooManyAttachmentBytesFail) {
    addWallet();
    for (int index = 0; index < 26; ++index) {  // 26 x 20 MiB > 512 MiB
        addEntryWithAttachment(QString::number(index), sparseFile(QString::number(index), 20971520));
    }
    EXPECT_EQ(testing::failureOf([&] { service().exportBackup(); }),
              "FormatException: Backup contains too many attachment bytes");
    EXPECT_TRUE(backupsInDocuments().isEmpty());
    EXPECT_TRUE(temporaryFolders().isEmpty());
}

// Archives the restore would refuse as too large are refused here, not
// reported as a backup.
TEST_F(BackupExportTest, RefusesArchivesTooLargeToRestore) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string message;
    };
    const Case cases[] = {
        {"attachments at their limit plus the ledger data",
         [&] {
             // 25 x 20 MiB + 12 MiB = exactly the 512 MiB attachment limit.
             for (int index = 0; index < 25; ++index) {
                 addEntryWithAttachment(QString::number(index), sparseFile(QString::number(index), 20971520));
             }
             // 12582912 bytes are 12 MiB. The attachments alone stay within their limit, so the
             // error is about the archive: the JSON files push the total over.
             addEntryWithAttachment(QStringLiteral("last"), sparseFile(QStringLiteral("last"), 12582912));
         },
         "FormatException: Backup archive exceeds its size limit"},
        {"ledger data that compresses more than 200 times",
         [&] { sql::exec(database(), "UPDATE wallets SET notes = ?", QString(11 * 1024 * 1024, QLatin1Char('a'))); },
         "FormatException: Backup archive exceeds its size limit"},
    };
    addWallet();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes the previous case. Otherwise the second case would still carry the first one's
        // 512 MiB of attachments and fail with the same message for the wrong reason. The wallet
        // itself stays, as both cases need it.
        database().connection().exec("DELETE FROM entries");
        sql::exec(database(), "UPDATE wallets SET notes = ''");
        c.arrange();
        EXPECT_EQ(testing::failureOf([&] { service().exportBackup(); }), c.message);
        EXPECT_TRUE(backupsInDocuments().isEmpty());
        EXPECT_TRUE(temporaryFolders().isEmpty());
    }
}

TEST_F(BackupExportTest, PasswordDecidesBetweenPlainAndEncryptedFile) {
    testing::writeFixtureLedger(database());

    // A default-constructed QString counts as no password and gives a plain archive.
    const BackupResult plain = service().exportBackup(QString());
    EXPECT_TRUE(plain.path.endsWith(QLatin1String("/FenmorBackup-1714557600000.zip")));

    EXPECT_EQ(testing::failureOf([&] { service().exportBackup(QStringLiteral("short")); }),
              "FormatException: Backup password must have at least 8 characters");
    // The refused password left no second file and did not disturb the first backup.
    EXPECT_EQ(backupsInDocuments(), QStringList{"FenmorBackup-1714557600000.zip"});

    // One millisecond is enough to change the number in the file name and the manifest's
    // created_at, both checked below.
    clock_.advanceMillis(1);
    const BackupResult sealed = service().exportBackup(QStringLiteral("long enough"));
    EXPECT_EQ(sealed.path, documentsFile(QStringLiteral("FenmorBackup-1714557600001.fenmor.enc")));
    // Decrypting with the same password must give an ordinary zip with the same four members, so
    // the encrypted form wraps the plain archive.
    EncryptedBackupCodec::decrypt(sealed.path, scratch_.file(QStringLiteral("opened.zip")),
                                  QStringLiteral("long enough"));
    const std::vector<ZipMember> members = readZip(scratch_.file(QStringLiteral("opened.zip")));
    EXPECT_EQ(members.size(), 4u);
    EXPECT_EQ(jsonOf(members[0])["created_at"], "2024-05-01T10:00:00.001Z");
    EXPECT_EQ(backupsInDocuments().size(), 2);
    EXPECT_TRUE(temporaryFolders().isEmpty());
}

TEST_F(BackupExportTest, FinalFileThatCannotBeWrittenLeavesWhatWasThere) {
    testing::writeFixtureLedger(database());
    // A folder holds the final name, so the finished file cannot take it.
    const QString finalPath = documentsFile(QStringLiteral("FenmorBackup-1714557600000.zip"));
    ASSERT_TRUE(QDir().mkpath(finalPath));

    const std::string failure = testing::failureOf([&] { service().exportBackup(); });

    // rfind from position 0 can match only at the very start, so this is a prefix test; the rest
    // of the message is left open.
    EXPECT_EQ(failure.rfind("FileSystemException: ", 0), 0u) << failure;
    EXPECT_TRUE(QFileInfo(finalPath).isDir());
    // Nothing half-written beside it either.
    EXPECT_EQ(QDir(documents()).entryList({QStringLiteral("FenmorBackup*")}, QDir::AllEntries | QDir::Hidden),
              QStringList{"FenmorBackup-1714557600000.zip"});
    EXPECT_TRUE(temporaryFolders().isEmpty());
}

// The disk fills while the backup is written, plain or sealed: the failure
// says so and names the folder that needs the room, and no file is left.
TEST_F(BackupExportTest, AnExportOnAFullDiskSaysSoAndLeavesNothing) {
    testing::writeFixtureLedger(database());
    // Larger than the 256 KiB a file may reach below, and written before that limit applies.
    const QString scan = smallFile(QStringLiteral("scan.pdf"), QByteArray(300 * 1024, 's'));
    // Points each attachment at the large file, so the export has to handle it whichever entry
    // comes first.
    sql::exec(database(), "UPDATE entries SET attachment_path = ? WHERE attachment_path IS NOT NULL", scan);
    const QStringList before = QDir(documents()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const std::optional<QString>& password :
         {std::optional<QString>(), std::optional(QStringLiteral("full disk"))}) {
        SCOPED_TRACE(password.has_value());
        std::optional<FileWriteError> failure;
        {
            // The limit lasts only for the inner block, so the checks afterwards run without it.
            // It makes a write fail with EFBIG, which stands in here for a disk without room.
            const testing::FileSizeLimit full(256 * 1024);
            failure = testing::writeFailureOf([&] { service().exportBackup(password); });
        }
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->systemError(), EFBIG) << failure->what();
        // The reported path may be the folder or a file in it; both are reduced to the folder
        // before the comparison.
        const QFileInfo at(failure->path());
        // The scratch files of the archive fill the temporary folder first.
        EXPECT_EQ(at.isDir() ? at.absoluteFilePath() : at.absolutePath(), QDir(temporary_.path()).absolutePath())
            << failure->what();
        EXPECT_EQ(QDir(documents()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
        EXPECT_TRUE(temporaryFolders().isEmpty());
    }
}

// Pruning goes by modification time and counts regular files whatever their name. The first export
// makes four files, so notes.txt, the oldest at 400 seconds, goes; the second removes
// FenmorRecovery-1.zip at 300 seconds. Folders are neither counted nor removed.
TEST_F(BackupExportTest, RecoveryPointsKeepTheNewestThreeFiles) {
    ASSERT_TRUE(QDir().mkpath(recoveryFolder()));
    const auto place = [&](const QString& name, qint64 secondsAgo) {
        const QString path = QDir(recoveryFolder()).filePath(name);
        writeBytes(path, "old");
        // Uses the real time and not the test clock, because new files get their modification time
        // from the system and the two must be comparable.
        testing::setModified(path, QDateTime::currentDateTimeUtc().addSecs(-secondsAgo));
    };
    place(QStringLiteral("FenmorRecovery-1.zip"), 300);
    place(QStringLiteral("notes.txt"), 400);  // any regular file counts
    place(QStringLiteral("FenmorRecovery-3.zip"), 100);
    ASSERT_TRUE(QDir().mkpath(QDir(recoveryFolder()).filePath(QStringLiteral("kept-folder"))));

    const BackupResult first = service().exportBackup(std::nullopt, true);
    EXPECT_EQ(first.path, QDir(recoveryFolder()).filePath(QStringLiteral("FenmorRecovery-1714557600000.zip")));
    EXPECT_EQ(fileNames(recoveryFolder()), (QStringList{"FenmorRecovery-1.zip", "FenmorRecovery-1714557600000.zip",
                                                        "FenmorRecovery-3.zip", "kept-folder"}));
    EXPECT_EQ(jsonOf(readZip(first.path)[0])["recovery"], true);

    // Without this step the second recovery point would get the same name as the first.
    clock_.advanceMillis(5);
    service().exportBackup(std::nullopt, true);
    EXPECT_EQ(fileNames(recoveryFolder()),
              (QStringList{"FenmorRecovery-1714557600000.zip", "FenmorRecovery-1714557600005.zip",
                           "FenmorRecovery-3.zip", "kept-folder"}));
    EXPECT_TRUE(backupsInDocuments().isEmpty());
}

TEST_F(BackupExportTest, AsynchronousFormGivesTheSameResultAndFailure) {
    testing::writeFixtureLedger(database());

    const BackupResult result = testing::await(service().exportBackupAsync());
    EXPECT_EQ(readZip(result.path).size(), 4u);

    // Seven characters, one below the minimum. The error must arrive through the future with the
    // same text as from the direct call.
    EXPECT_EQ(testing::failureOf(service().exportBackupAsync(QStringLiteral("seven!!"))),
              "FormatException: Backup password must have at least 8 characters");
    EXPECT_TRUE(temporaryFolders().isEmpty());
}

}  // namespace
}  // namespace fenmor
