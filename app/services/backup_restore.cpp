// Staging an archive restore: everything that can fail on the archive itself
// fails here, before the recovery point is written and before the ledger is
// touched.

#include <QFileInfo>
#include <exception>
#include <future>
#include <openssl/crypto.h>
#include <optional>

#include "database/app_database.h"
#include "services/backup_archive.h"
#include "services/backup_jobs.h"
#include "services/encrypted_backup_codec.h"

namespace fenmor::backup {
namespace {

constexpr int entriesTable = 3;  // in ledgerTables()

// Plain bytes overwritten when they go out of scope.
struct WipedBytes {
    QByteArray bytes;
    WipedBytes() = default;
    WipedBytes(const WipedBytes&) = delete;
    WipedBytes& operator=(const WipedBytes&) = delete;
    ~WipedBytes() {
        if (!bytes.isEmpty()) OPENSSL_cleanse(bytes.data(), static_cast<size_t>(bytes.size()));
    }
};

// The first reading of data.json: the distinct text values of the entries'
// attachment paths.
class AttachmentReferences : public RowSink {
public:
    void tableBegins(int) override {}
    void tableEnds(int) override {}
    void row(int table, Row& row) override {
        if (table != entriesTable) return;
        for (const RowMember& member : row) {
            if (member.key == "attachment_path" && member.value.is_string()) {
                paths.insert(fromStd(member.value.get_ref<const std::string&>()));
            }
        }
    }

    QSet<QString> paths;
};

// data.json read from the archive as it is inflated, never whole: its
// digest, size and bound of values taken on the way. Without the entry it
// reads as empty text.
class DataReading {
public:
    DataReading(const ArchiveReader& reader, qint64 index) : stream_(index >= 0 ? reader.stream(index) : nullptr) {}

    qint64 read(char* data, qint64 length) {
        qint64 got = 0;
        try {
            got = stream_ ? stream_->read(data, length) : 0;
        } catch (...) {
            archiveFailed_ = true;
            throw;
        }
        sha_.add(data, got);
        counter_.add(std::string_view(data, static_cast<size_t>(got)));
        size_ += got;
        return got;
    }
    // Reads what the parser left, then the digest of all of it.
    FileDigest finish() {
        QByteArray rest(1 << 16, '\0');
        while (read(rest.data(), rest.size()) > 0) {
        }
        return {sha_.finish(), size_};
    }
    qint64 valueBound() const { return counter_.count(); }
    // The archive itself failed (not the text in it).
    bool archiveFailed() const { return archiveFailed_; }

private:
    std::unique_ptr<ArchiveReader::EntryStream> stream_;
    bool archiveFailed_ = false;
    Sha256 sha_;
    BackupService::JsonValueCounter counter_;
    qint64 size_ = 0;
};

// The second reading, inside the replacing transaction. A plain archive is
// read from its file again, so its bytes must be the ones checked before.
class StreamedRows : public RowFeed {
public:
    StreamedRows(const ArchiveReader& reader, qint64 index, const FileDigest& checked)
        : reader_(reader), index_(index), checked_(checked) {}
    void feed(RowSink& sink) override {
        DataReading reading(reader_, index_);
        readDataJson([&reading](char* data, qint64 length) { return reading.read(data, length); }, sink,
                     BackupService::dataValueLimit);
        const FileDigest digest = reading.finish();
        if (digest.sha256 != checked_.sha256 || digest.size != checked_.size) {
            fail(QStringLiteral("Backup checksum failed for data.json"));
        }
    }

private:
    const ArchiveReader& reader_;
    qint64 index_;
    FileDigest checked_;
};

}  // namespace

namespace {

BackupResult restoreArchiveFiles(const Context& context, const QString& path,
                                 const std::shared_ptr<SecretText>& password);

}  // namespace

BackupResult restoreArchive(const Context& context, const QString& path, const std::shared_ptr<SecretText>& password) {
    const QString attachments = QDir(context.documents).filePath(QStringLiteral("attachments"));
    return namingWorkFolderParent<BackupResult>(attachments, QStringLiteral("fenmor-restore-"),
                                                [&] { return restoreArchiveFiles(context, path, password); });
}

namespace {

BackupResult restoreArchiveFiles(const Context& context, const QString& path,
                                 const std::shared_ptr<SecretText>& password) {
    // The archive, its checksums, the data's shape, the attachments, the
    // eleven tables, the recovery point, the checks and the commit.
    Progress progress(context.progress, 18);
    const QFileInfo source(path);
    if (!source.isFile()) {
        fail(QStringLiteral("Backup not found"));
    }
    if (source.size() > BackupService::encryptedSizeLimit) {
        fail(QStringLiteral("Backup archive exceeds its size limit"));
    }
    const bool encrypted = path.toLower().endsWith(QLatin1String(".enc"));
    if (encrypted && !password) {
        fail(QStringLiteral("Backup password is required"));
    }

    // Nothing of the backup is written to the temporary folder: the manifest
    // is read into memory, data.json read from the archive as it inflates
    // (twice: for its checks, then into the ledger), and the attachments go to a work folder inside the attachments
    // folder, whence they move to their names when the checks have passed. A crash leaves only that folder, which the
    // next start removes (with the attachments placed from it that the ledger did not take), as it removes the work
    // folders of the temporary folder.
    const QString attachmentsFolder = QDir(context.documents).filePath(QStringLiteral("attachments"));
    // On failure the moved attachments go first, then the work folder.
    std::optional<TemporaryFolder> staging;
    const auto makeStaging = [&] {
        if (staging) return;
        makeFolder(attachmentsFolder);
        staging.emplace(attachmentsFolder, QStringLiteral("fenmor-restore-"));
    };
    WrittenFiles copied;
    WipedBytes manifestText;
    // A decrypted archive goes to a scratch file of the work folder that has
    // no name and holds it only sealed, under a key of its own in memory: a
    // crash leaves no plain copy of it on the disk, and it weighs no more on
    // the memory than a plain archive read from its file.
    std::optional<SealedScratchFile> decrypted;
    if (encrypted) {
        makeStaging();
        decrypted.emplace(staging->path());
        EncryptedBackupCodec::decryptInto(
            path, password->text(), [&decrypted](const char* data, qint64 length) { decrypted->append(data, length); });
    }
    const std::unique_ptr<ArchiveReader> reader = encrypted ? preflightZip(*decrypted) : preflightZip(path);
    qint64 dataIndex = -1;
    {
        for (qint64 index = 0; index < reader->entryCount(); ++index) {
            const QString name = reader->entry(index).name;
            if (name == QLatin1String("manifest.json")) {
                manifestText.bytes = reader->read(index);
                continue;
            }
            if (name == QLatin1String("data.json")) {
                dataIndex = index;
                continue;
            }
            // The preflight let only attachment names through: one plain
            // name below "attachments/".
            makeStaging();
            const QString contentPrefix = QDir(staging->path()).absolutePath() + QLatin1Char('/');
            const QString target = QDir::cleanPath(contentPrefix + name);
            if (!target.startsWith(contentPrefix)) {
                fail(QStringLiteral("Backup contains an unsafe file path"));
            }
            reader->extract(index, target);
        }
    }
    progress.step();

    // The first reading of data.json finds its digest, its bound of values
    // and its attachment references at once. What it finds wrong with the
    // text waits for the checks that would have failed first: the manifest
    // with its checksums, then the bound.
    AttachmentReferences references;
    DataShape shape;
    std::exception_ptr unreadable;
    DataReading reading(*reader, dataIndex);
    try {
        shape = readDataJson([&reading](char* data, qint64 length) { return reading.read(data, length); }, references,
                             BackupService::dataValueLimit);
    } catch (const FormatError&) {
        // A damaged entry fails at once, as its extraction did.
        if (reading.archiveFailed()) throw;
        unreadable = std::current_exception();
    }
    const FileDigest dataDigest = reading.finish();

    const auto stagedFile = [&staging](const QString& name) { return staging ? staging->file(name) : QString(); };
    const CheckedManifest manifest =
        checkManifest(manifestText.bytes, [&](const QString& name) -> std::optional<FileDigest> {
            if (name == QLatin1String("data.json")) return dataDigest;
            const QFileInfo file(stagedFile(name));
            if (!staging || !file.isFile()) return std::nullopt;
            return digestOf(file.filePath());
        });
    progress.step();

    if (reading.valueBound() > BackupService::dataValueLimit) {
        fail(QStringLiteral("Financial data exceeds the backup size limit"));
    }
    if (unreadable) std::rethrow_exception(unreadable);
    if (!shape.object) {
        fail(QStringLiteral("Invalid financial data"));
    }
    const QStringList& tables = ledgerTables();
    for (int index = 0; index < tables.size(); ++index) {
        const auto at = static_cast<size_t>(index);
        const bool empty = !shape.present[at] || shape.null[at];
        if (manifest.schemaVersion < 6 && isLoanTable(tables[index]) && empty && !shape.malformed[at]) {
            continue;
        }
        if (empty || shape.malformed[at]) {
            fail(QStringLiteral("Invalid backup table: ") + tables[index]);
        }
    }
    if (references.paths != manifest.attachmentSet) {
        fail(QStringLiteral("Attachment manifest does not match data"));
    }
    progress.step();

    // The recovery point is written from a snapshot of the ledger as it is
    // now, on a connection of its own and beside the replacement: the log
    // keeps the old rows visible to that snapshot while the new ones go in.
    // The replacement takes the finished recovery point before it writes its
    // audit row, so nothing commits without it; a failing recovery point
    // fails the restore with its own error, as if it had run first.
    const std::unique_ptr<AppDatabase> connection = context.openConnection();
    // The bulk load fills one table and its indexes at a time; half the
    // ledger connections' cache holds those pages (as a bare load of the
    // same rows is given), and keeps the restore's memory within its limit.
    connection->connection().exec("PRAGMA cache_size = -65536");
    std::unique_ptr<AppDatabase> snapshot = context.openConnection();
    // The recovery point reads each table once, in order: a page cache the
    // size of the ledger's would only hold pages never read again, beside
    // the replacement's own, which its inserts do use.
    snapshot->connection().exec("PRAGMA cache_size = -4096");
    snapshot->connection().exec("BEGIN");
    snapshot->connection().execAndGet("SELECT COUNT(*) FROM wallets");
    const SecretText* recoveryPassword = encrypted ? password.get() : nullptr;
    std::future<BackupResult> writing = std::async(std::launch::async, [&context, &snapshot, recoveryPassword] {
        struct EndSnapshot {
            AppDatabase& database;
            ~EndSnapshot() { database.connection().tryExec("ROLLBACK"); }
        } end{*snapshot};
        return writeBackup(*snapshot, context, recoveryPassword, true, nullptr, true);
    });
    std::optional<BackupResult> recovery;
    std::exception_ptr recoveryFailure;
    bool joined = false;
    const auto recoveryPoint = [&]() -> const BackupResult& {
        if (!joined) {
            joined = true;
            try {
                recovery = writing.get();
            } catch (...) {
                recoveryFailure = std::current_exception();
            }
        }
        if (recoveryFailure) std::rethrow_exception(recoveryFailure);
        return *recovery;
    };

    try {
        QHash<QString, QString> copiedPaths;
        QStringList targets;
        for (const QString& name : manifest.attachmentNames) {
            targets << QDir(attachmentsFolder).filePath(newUuid() + extensionOf(name));
        }
        // Listed before the first is placed, so that a start after a kill
        // removes those the ledger did not take.
        if (staging && !targets.isEmpty()) listPlacedAttachments(*staging, targets);
        for (qsizetype index = 0; index < manifest.attachmentNames.size(); ++index) {
            const QString& name = manifest.attachmentNames[index];
            const QString& target = targets[index];
            copied.add(target);
            // Beside its place on the same disk: it moves rather than copies.
            moveNew(stagedFile(name), target);
            copiedPaths.insert(name, target);
        }
        progress.step();

        Replacement replacement;
        replacement.schemaVersion = manifest.schemaVersion;
        replacement.attachments = &copiedPaths;
        replacement.auditAfter = [&] {
            const QString recoveryPath = recoveryPoint().path;
            progress.step();
            return Json{{"source", toStd(QFileInfo(path).fileName())}, {"recovery", toStd(recoveryPath)}};
        };
        StreamedRows rows(*reader, dataIndex, dataDigest);
        replaceLedger(*connection, context, replacement, rows, progress);
    } catch (...) {
        // The recovery point's own failure comes first; a recovery point
        // written stays either way.
        recoveryPoint();
        throw;
    }
    copied.keep();
    if (staging) staging->remove();
    progress.finish();
    return *recovery;
}

}  // namespace

}  // namespace fenmor::backup
