// Staging an archive restore: everything that can fail on the archive itself
// fails here, before the recovery point is written and before the ledger is
// touched.

#include <QFileInfo>
#include <exception>
#include <future>
#include <openssl/crypto.h>
#include <optional>

#include "core/errors/data_exceptions.h"
#include "database/app_database.h"
#include "database/live_ledger_files.h"
#include "services/attachment_service.h"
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

// The restore's work folder, inside the attachments folder so that what it
// holds moves to its place on the same disk; made when first needed.
class WorkFolder {
public:
    explicit WorkFolder(const QString& attachments) : attachments_(attachments) {}

    const TemporaryFolder& made() {
        if (!folder_) {
            makeFolder(attachments_);
            folder_.emplace(attachments_, QStringLiteral("fenmor-restore-"));
        }
        return *folder_;
    }
    // Where the archive's file `name` is unpacked; none while the folder is not made.
    QString file(const QString& name) const { return folder_ ? folder_->file(name) : QString(); }
    const QString& attachments() const { return attachments_; }
    const TemporaryFolder* folder() const { return folder_ ? &*folder_ : nullptr; }
    void remove() {
        if (folder_) folder_->remove();
    }

private:
    QString attachments_;
    std::optional<TemporaryFolder> folder_;
};

// The archive open for reading; an encrypted one in its decrypted form.
struct OpenArchive {
    std::unique_ptr<SealedScratchFile> decrypted;  // outlives the reader, which reads it
    std::unique_ptr<ArchiveReader> reader;
};

// What the first reading of data.json found: its digest, its bound of
// values, its shape and its attachment references, and what it found wrong
// with the text, which waits for the checks that would have failed first
// (the manifest with its checksums, then the bound).
struct FirstReading {
    FileDigest digest;
    qint64 valueBound = 0;
    DataShape shape;
    QSet<QString> references;
    std::exception_ptr unreadable;
};

// The recovery point, written from a snapshot of the ledger as it is now, on
// a connection of its own and beside the replacement: the log keeps the old
// rows visible to that snapshot while the new ones go in. The replacement
// takes the finished recovery point before it writes its audit row, so
// nothing commits without it; a failing recovery point fails the restore
// with its own error, as if it had run first.
class RecoveryPoint {
public:
    // Sealed with `password` when there is one.
    RecoveryPoint(const Context& context, const SecretText* password) : snapshot_(context.openConnection()) {
        // The recovery point reads each table once, in order: a page cache
        // the size of the ledger's would only hold pages never read again,
        // beside the replacement's own, which its inserts do use.
        snapshot_->connection().exec("PRAGMA cache_size = -4096");
        snapshot_->connection().exec("BEGIN");
        snapshot_->connection().execAndGet("SELECT COUNT(*) FROM wallets");
        writing_ = std::async(std::launch::async, [&context, snapshot = snapshot_.get(), password] {
            struct EndSnapshot {
                AppDatabase& database;
                ~EndSnapshot() { database.connection().tryExec("ROLLBACK"); }
            } end{*snapshot};
            return writeBackup(*snapshot, context, password, true, nullptr, true);
        });
    }
    RecoveryPoint(const RecoveryPoint&) = delete;
    RecoveryPoint& operator=(const RecoveryPoint&) = delete;

    // The recovery point once written; its failure, on every call.
    const BackupResult& result() {
        if (!joined_) {
            joined_ = true;
            try {
                written_ = writing_.get();
            } catch (...) {
                failure_ = std::current_exception();
            }
        }
        if (failure_) std::rethrow_exception(failure_);
        return *written_;
    }

private:
    std::unique_ptr<AppDatabase> snapshot_;  // outlives the writing, which waits for its end when it goes
    std::future<BackupResult> writing_;
    std::optional<BackupResult> written_;
    std::exception_ptr failure_;
    bool joined_ = false;
};

// The password that opens the backup at `path`, none for a plain archive;
// fails on a file that cannot be a backup before a byte of it is read.
const SecretText* checkSource(const QString& path, const std::shared_ptr<SecretText>& password) {
    const QFileInfo source(path);
    if (!source.isFile()) {
        fail(QStringLiteral("Backup not found"));
    }
    if (source.size() > BackupService::encryptedSizeLimit) {
        fail(QStringLiteral("Backup archive exceeds its size limit"));
    }
    if (!path.toLower().endsWith(QLatin1String(".enc"))) return nullptr;
    if (!password) {
        fail(QStringLiteral("Backup password is required"));
    }
    return password.get();
}

// The archive open for reading with its central directory checked. An
// encrypted one is decrypted into a scratch file of the work folder that has
// no name and holds it only sealed, under a key of its own in memory: a
// crash leaves no plain copy of it on the disk, and it weighs no more on the
// memory than a plain archive read from its file.
OpenArchive openArchive(const QString& path, const SecretText* password, WorkFolder& work) {
    OpenArchive archive;
    if (password == nullptr) {
        archive.reader = preflightZip(path);
        return archive;
    }
    archive.decrypted = std::make_unique<SealedScratchFile>(work.made().path());
    SealedScratchFile& decrypted = *archive.decrypted;
    EncryptedBackupCodec::decryptInto(
        path, password->text(), [&decrypted](const char* data, qint64 length) { decrypted.append(data, length); });
    archive.reader = preflightZip(decrypted);
    return archive;
}

// Reads the manifest into `manifest` and unpacks the attachments into the
// work folder; data.json stays in the archive, read as it inflates. Its
// index, -1 without one.
qint64 unpack(const ArchiveReader& reader, WorkFolder& work, WipedBytes& manifest) {
    qint64 dataIndex = -1;
    for (qint64 index = 0; index < reader.entryCount(); ++index) {
        const QString name = reader.entry(index).name;
        if (name == QLatin1String("manifest.json")) {
            manifest.bytes = reader.read(index);
            continue;
        }
        if (name == QLatin1String("data.json")) {
            dataIndex = index;
            continue;
        }
        // The preflight let only attachment names through: one plain name
        // below "attachments/".
        const QString contentPrefix = QDir(work.made().path()).absolutePath() + QLatin1Char('/');
        const QString target = QDir::cleanPath(contentPrefix + name);
        if (!target.startsWith(contentPrefix)) {
            fail(QStringLiteral("Backup contains an unsafe file path"));
        }
        reader.extract(index, target);
    }
    return dataIndex;
}

FirstReading readData(const ArchiveReader& reader, qint64 dataIndex) {
    FirstReading first;
    AttachmentReferences references;
    DataReading reading(reader, dataIndex);
    try {
        first.shape = readDataJson([&reading](char* data, qint64 length) { return reading.read(data, length); },
                                   references, BackupService::dataValueLimit);
    } catch (const FormatError&) {
        // A damaged entry fails at once, as its extraction did.
        if (reading.archiveFailed()) throw;
        first.unreadable = std::current_exception();
    }
    first.digest = reading.finish();
    first.valueBound = reading.valueBound();
    first.references = std::move(references.paths);
    return first;
}

// The manifest with its checksums, against data.json's digest and the
// unpacked attachments.
CheckedManifest checkManifestOf(QByteArrayView manifest, const FileDigest& data, const WorkFolder& work) {
    return checkManifest(manifest, [&](const QString& name) -> std::optional<FileDigest> {
        if (name == QLatin1String("data.json")) return data;
        const QString unpacked = work.file(name);
        if (unpacked.isEmpty() || !QFileInfo(unpacked).isFile()) return std::nullopt;
        return digestOf(unpacked);
    });
}

// The data's bound of values, its text, every table's shape, and its
// attachment references against the manifest's list.
void checkData(const FirstReading& data, const CheckedManifest& manifest) {
    if (data.valueBound > BackupService::dataValueLimit) {
        fail(QStringLiteral("Financial data exceeds the backup size limit"));
    }
    if (data.unreadable) std::rethrow_exception(data.unreadable);
    if (!data.shape.object) {
        fail(QStringLiteral("Invalid financial data"));
    }
    const QStringList& tables = ledgerTables();
    for (int index = 0; index < tables.size(); ++index) {
        const auto at = static_cast<size_t>(index);
        const bool empty = !data.shape.present[at] || data.shape.null[at];
        if (manifest.schemaVersion < 6 && isLoanTable(tables[index]) && empty && !data.shape.malformed[at]) {
            continue;
        }
        if (empty || data.shape.malformed[at]) {
            fail(QStringLiteral("Invalid backup table: ") + tables[index]);
        }
    }
    if (data.references != manifest.attachmentSet) {
        fail(QStringLiteral("Attachment manifest does not match data"));
    }
}

// The replacement's connection.
std::unique_ptr<AppDatabase> replacingConnection(const Context& context) {
    std::unique_ptr<AppDatabase> connection = context.openConnection();
    // The bulk load fills one table and its indexes at a time; half the
    // ledger connections' cache holds those pages (as a bare load of the
    // same rows is given), and keeps the restore's memory within its limit.
    connection->connection().exec("PRAGMA cache_size = -65536");
    return connection;
}

// Moves the unpacked attachments to new names in the attachments folder;
// `placed` takes them back unless the restore commits. The archive's name of
// each -> its new path.
QHash<QString, QString> placeAttachments(const QStringList& names, const WorkFolder& work, WrittenFiles& placed) {
    QStringList targets;
    for (const QString& name : names) {
        targets << QDir(work.attachments()).filePath(newUuid() + extensionOf(name));
    }
    // Listed before the first is placed, so that a start after a kill
    // removes those the ledger did not take.
    if (work.folder() != nullptr && !targets.isEmpty()) listPlacedAttachments(*work.folder(), targets);
    QHash<QString, QString> paths;
    for (qsizetype index = 0; index < names.size(); ++index) {
        const QString& name = names[index];
        const QString& target = targets[index];
        placed.add(target);
        // Beside its place on the same disk: it moves rather than copies.
        moveNew(work.file(name), target);
        paths.insert(name, target);
    }
    return paths;
}

// The replacement of the ledger by the archive's rows, whose audit row
// names the archive and, once written, the recovery point.
Replacement replacementOf(const QString& path, const CheckedManifest& manifest,
                          const QHash<QString, QString>& attachments, RecoveryPoint& recovery, Progress& progress) {
    Replacement replacement;
    replacement.schemaVersion = manifest.schemaVersion;
    replacement.attachments = &attachments;
    replacement.auditAfter = [&path, &recovery, &progress] {
        const QString recoveryPath = recovery.result().path;
        progress.step();
        return Json{{"source", toStd(QFileInfo(path).fileName())}, {"recovery", toStd(recoveryPath)}};
    };
    return replacement;
}

BackupResult restoreArchiveFiles(const Context& context, const QString& path,
                                 const std::shared_ptr<SecretText>& password);

}  // namespace

BackupResult restoreArchive(const Context& context, const QString& path, const std::shared_ptr<SecretText>& password) {
    // The open ledger's own files are no backup, and reading one would drop
    // the locks SQLite holds on it.
    if (LiveLedgerFiles::contains(path)) throw LedgerFileRefusedException();
    const QString attachments = AttachmentService::attachmentsFolder(context.documents);
    return namingWorkFolderParent<BackupResult>(attachments, QStringLiteral("fenmor-restore-"),
                                                [&] { return restoreArchiveFiles(context, path, password); });
}

namespace {

// Nothing of the backup is written to the temporary folder: the manifest is
// read into memory, data.json read from the archive as it inflates (twice:
// for its checks, then into the ledger), and the attachments go to a work
// folder inside the attachments folder, whence they move to their names when
// the checks have passed. A crash leaves only that folder, which the next
// start removes (with the attachments placed from it that the ledger did not
// take), as it removes the work folders of the temporary folder.
BackupResult restoreArchiveFiles(const Context& context, const QString& path,
                                 const std::shared_ptr<SecretText>& password) {
    // The archive, its checksums, the data's shape, the attachments, the
    // eleven tables, the recovery point, the checks and the commit.
    Progress progress(context.progress, 18);
    const SecretText* const sealedWith = checkSource(path, password);

    // On failure the placed attachments go first, then the work folder.
    WorkFolder work(AttachmentService::attachmentsFolder(context.documents));
    WrittenFiles placed;
    const OpenArchive archive = openArchive(path, sealedWith, work);
    WipedBytes manifestText;
    const qint64 dataIndex = unpack(*archive.reader, work, manifestText);
    progress.step();

    const FirstReading data = readData(*archive.reader, dataIndex);
    const CheckedManifest manifest = checkManifestOf(manifestText.bytes, data.digest, work);
    progress.step();
    checkData(data, manifest);
    progress.step();

    const std::unique_ptr<AppDatabase> connection = replacingConnection(context);
    RecoveryPoint recovery(context, sealedWith);
    try {
        const QHash<QString, QString> attachments = placeAttachments(manifest.attachmentNames, work, placed);
        progress.step();
        StreamedRows rows(*archive.reader, dataIndex, data.digest);
        replaceLedger(*connection, context, replacementOf(path, manifest, attachments, recovery, progress), rows,
                      progress);
    } catch (...) {
        // The recovery point's own failure comes first; a recovery point
        // written stays either way.
        recovery.result();
        throw;
    }
    placed.keep();
    work.remove();
    progress.finish();
    return recovery.result();
}

}  // namespace

}  // namespace fenmor::backup
