// The archive of the ledger: user backups and recovery points.

#include <QFileInfo>
#include <SQLiteCpp/Statement.h>
#include <fcntl.h>
#include <optional>
#include <sqlite3.h>
#include <unistd.h>

#include "core/errors/file_system_error.h"
#include "core/setting_keys.h"
#include "database/app_database.h"
#include "services/attachment_service.h"
#include "services/backup_archive.h"
#include "services/backup_jobs.h"
#include "services/encrypted_backup_codec.h"

namespace fenmor::backup {
namespace {

// One read transaction over all tables: no write lands between two tables'
// reads. A plain BEGIN takes no write lock, so the UI's saves go on meanwhile.
class ReadSnapshot {
public:
    ReadSnapshot(SQLite::Database& connection, bool held) : connection_(connection), open_(!held) {
        if (open_) connection_.exec("BEGIN");
    }
    ~ReadSnapshot() {
        if (open_) connection_.tryExec("ROLLBACK");
    }
    ReadSnapshot(const ReadSnapshot&) = delete;
    ReadSnapshot& operator=(const ReadSnapshot&) = delete;
    void end() {
        if (!open_) return;
        open_ = false;
        connection_.exec("COMMIT");
    }

private:
    SQLite::Database& connection_;
    bool open_;
};

// Which attachments of the entries rows travel, and under which names.
struct AttachmentCollector {
    QString folder;  // the ledger's attachments folder
    QStringList warnings;
    std::vector<ArchiveSource> sources;
    qint64 bytes = 0;

    // The archive entry name for the stored path, or none when the file is
    // left out (with its warning).
    std::optional<QString> collect(const QString& stored) {
        const QFileInfo named(stored);
        if (!named.isFile()) {
            warnings << QStringLiteral("Missing attachment: ") + named.fileName();
            return std::nullopt;
        }
        // The stored text comes from the ledger, where a restore, a paired
        // device or another program may have put any path: only a stored copy
        // inside the attachments folder is read, never the ledger's own files
        // or anything else on the disk.
        const std::optional<QString> copy = AttachmentService::storedCopyPath(stored, folder);
        if (!copy) {
            warnings << QStringLiteral("Attachment outside the attachments folder: ") + named.fileName();
            return std::nullopt;
        }
        const QFileInfo file(*copy);
        if (file.size() > BackupService::attachmentSizeLimit) {
            warnings << QStringLiteral("Attachment exceeds size limit: ") + named.fileName();
            return std::nullopt;
        }
        if (sources.size() >= static_cast<size_t>(BackupService::attachmentCountLimit)) {
            fail(QStringLiteral("Backup contains too many attachment bytes"));
        }
        bytes += file.size();
        if (bytes > BackupService::archiveSizeLimit) {
            fail(QStringLiteral("Backup contains too many attachment bytes"));
        }
        const QString entryName = kAttachmentEntryPrefix + newUuid() + keptExtension(stored);
        sources.push_back({entryName, *copy, false});
        return entryName;
    }
};

// A small file of a sealed export, written only sealed.
void writeSealedFile(const QString& path, QByteArrayView bytes, const ScratchSeal& seal) {
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (descriptor < 0) {
        const int captured = errno;
        failWriting(QStringLiteral("Cannot write file"), path, captured);
    }
    struct Close {
        int descriptor;
        ~Close() { ::close(descriptor); }
    } closing{descriptor};
    seal.writeAt(descriptor, path, 0, bytes.data(), bytes.size());
}

void writeColumn(DataJsonWriter& writer, const SQLite::Column& column) {
    switch (column.getType()) {
        case SQLITE_INTEGER: writer.integer(column.getInt64()); return;
        case SQLITE_FLOAT: writer.real(column.getDouble()); return;
        case SQLITE_NULL: writer.null(); return;
        default: writer.text(static_cast<const char*>(column.getText()), column.getBytes()); return;
    }
}

}  // namespace

namespace {

BackupResult writeBackupFiles(AppDatabase& database, const Context& context, const SecretText* password, bool recovery,
                              Progress* progress, bool snapshotHeld);

}  // namespace

BackupResult writeBackup(AppDatabase& database, const Context& context, const SecretText* password, bool recovery,
                         Progress* progress, bool snapshotHeld) {
    const QString root = context.temporaryRoot.isEmpty() ? QDir::tempPath() : context.temporaryRoot;
    return namingWorkFolderParent<BackupResult>(root, QStringLiteral("fenmor-export-"), [&] {
        return writeBackupFiles(database, context, password, recovery, progress, snapshotHeld);
    });
}

namespace {

// One more of the export's steps done, for whoever follows its progress.
void advance(Progress* progress) {
    if (progress != nullptr) progress->step();
}

// One table's rows into data.json, each as the statement reads it, an
// entry's attachment path as the name its file travels under (or null when
// it stays behind). The first "currency" setting whose value is text goes to
// `facts`.
void writeTable(SQLite::Database& connection, const QString& table, DataJsonWriter& writer,
                AttachmentCollector& attachments, ManifestFacts& facts) {
    const bool entries = table == QLatin1String("entries");
    const bool settings = table == QLatin1String("settings");
    SQLite::Statement rows(connection, "SELECT * FROM " + toStd(table));
    const int columns = rows.getColumnCount();
    std::vector<std::string> names;
    int attachmentColumn = -1;
    int keyColumn = -1;
    int valueColumn = -1;
    for (int index = 0; index < columns; ++index) {
        names.emplace_back(rows.getColumnName(index));
        if (entries && names.back() == "attachment_path") attachmentColumn = index;
        if (settings && names.back() == "key") keyColumn = index;
        if (settings && names.back() == "value") valueColumn = index;
    }
    writer.beginTable(table);
    while (rows.executeStep()) {
        writer.beginRow();
        for (int index = 0; index < columns; ++index) {
            writer.key(names[static_cast<size_t>(index)]);
            const SQLite::Column column = rows.getColumn(index);
            if (index == attachmentColumn && column.getType() == SQLITE_TEXT) {
                const std::optional<QString> name = attachments.collect(
                    QString::fromUtf8(static_cast<const char*>(column.getText()), column.getBytes()));
                if (name) {
                    const QByteArray text = name->toUtf8();
                    writer.text(text.constData(), text.size());
                } else {
                    writer.null();
                }
                continue;
            }
            writeColumn(writer, column);
        }
        writer.endRow();
        if (keyColumn >= 0 && valueColumn >= 0 && !facts.hasCurrency &&
            rows.getColumn(keyColumn).getType() == SQLITE_TEXT &&
            rows.getColumn(keyColumn).getString() == settings_keys::currency.toStdString() &&
            rows.getColumn(valueColumn).getType() == SQLITE_TEXT) {
            facts.hasCurrency = true;
            facts.currency = QString::fromStdString(rows.getColumn(valueColumn).getString());
        }
    }
    writer.endTable();
}

// Every table into data.json at `path`, in one read transaction (or the
// caller's, when `snapshotHeld`), a step each: the file's digest and the
// currency go to the facts it returns, the attachments its rows name to
// `attachments`.
ManifestFacts writeDataJson(AppDatabase& database, bool snapshotHeld, const QString& path, const ScratchSeal* sealing,
                            AttachmentCollector& attachments, Progress* progress) {
    ManifestFacts facts;
    SQLite::Database& connection = database.connection();
    ReadSnapshot snapshot(connection, snapshotHeld);
    DataJsonWriter writer(path, sealing);
    for (const QString& table : ledgerTables()) {
        writeTable(connection, table, writer, attachments, facts);
        advance(progress);
    }
    facts.data = writer.finish();
    snapshot.end();
    return facts;
}

// Each attachment's digest, listed in `facts` in archive order; their bytes.
qint64 digestAttachments(const std::vector<ArchiveSource>& attachments, ManifestFacts& facts) {
    qint64 bytes = 0;
    for (const ArchiveSource& attachment : attachments) {
        const FileDigest digest = digestOf(attachment.sourcePath);
        facts.attachments.emplace_back(attachment.entryName, digest);
        bytes += digest.size;
    }
    return bytes;
}

// The manifest written at `path` (sealed when `sealing`); its bytes.
qint64 writeManifest(const QString& path, const ManifestFacts& facts, const ScratchSeal* sealing) {
    const QByteArray manifest = manifestText(facts);
    if (sealing != nullptr) {
        writeSealedFile(path, manifest, *sealing);
    } else {
        writeFile(path, manifest);
    }
    if (manifest.size() > BackupService::manifestSizeLimit) {
        fail(QStringLiteral("Backup manifest exceeds its size limit"));
    }
    return manifest.size();
}

// The ZIP at `path` within the size limit, and within the ratio the restore
// takes of what it expands to.
void checkArchiveSize(const QString& path, qint64 expandedSize) {
    const qint64 zipSize = QFileInfo(path).size();
    if (zipSize > BackupService::archiveSizeLimit) {
        fail(QStringLiteral("Backup archive exceeds its size limit"));
    }
    // Attachments are stored uncompressed, so only extremely repetitive ledger
    // data gets here; the restore would refuse the ratio.
    if (expandedSize > ratioCheckFloor &&
        static_cast<double>(expandedSize) / static_cast<double>(zipSize) > ratioLimit) {
        fail(QStringLiteral("Backup archive exceeds its size limit"));
    }
}

// The ZIP at `zipPath` to its final name: encrypted under the password when
// there is one (read back through the scratch seal), else copied.
void publishArchive(const QString& zipPath, const QString& finalPath, const SecretText* password,
                    const std::optional<ScratchSeal>& seal) {
    if (password != nullptr) {
        SealedFileReader zip(zipPath, *seal);
        EncryptedBackupCodec::encrypt([&zip](char* data, qint64 length) { return zip.read(data, length); }, finalPath,
                                      password->text());
    } else {
        copyAtomically(zipPath, finalPath);
    }
}

// Every regular file in the recovery folder counts, whatever its name: only
// the newest few are kept.
void pruneRecoveryPoints(const QString& folder) {
    QDir directory(folder);
    QFileInfoList files = directory.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    std::sort(files.begin(), files.end(),
              [](const QFileInfo& a, const QFileInfo& b) { return a.lastModified() > b.lastModified(); });
    for (qsizetype index = BackupService::recoveryPointsKept; index < files.size(); ++index) {
        QFile file(files[index].absoluteFilePath());
        if (!file.remove()) {
            throw FileSystemError::of(QStringLiteral("Cannot delete file"), file);
        }
    }
}

// The steps: data.json with the attachments its rows name, their digests,
// the manifest, the ZIP, then the archive under its final name (and, for a
// recovery point, the older ones pruned). Each size limit the restore holds
// an archive to is checked as soon as what it bounds is known.
BackupResult writeBackupFiles(AppDatabase& database, const Context& context, const SecretText* password, bool recovery,
                              Progress* progress, bool snapshotHeld) {
    const QString finalFolder =
        recovery ? QDir(context.documents).filePath(QStringLiteral("recovery")) : context.documents;
    makeFolder(finalFolder);
    TemporaryFolder temporary(context.temporaryRoot, QStringLiteral("fenmor-export-"));

    // Rows go from each statement straight into data.json. A sealed export
    // keeps its scratch files (data.json, the manifest, the ZIP) on the disk
    // only sealed under a key of its own, so that a crash leaves nothing
    // readable behind, as the restore keeps its decrypted archive sealed.
    std::optional<ScratchSeal> seal;
    if (password != nullptr) seal.emplace();
    const ScratchSeal* sealing = seal ? &*seal : nullptr;
    const QString dataPath = temporary.file(QStringLiteral("data.json"));
    AttachmentCollector attachments;
    attachments.folder = AttachmentService::attachmentsFolder(context.documents);
    ManifestFacts facts = writeDataJson(database, snapshotHeld, dataPath, sealing, attachments, progress);
    // The restore refuses an archive that expands beyond the limit; such a
    // backup is refused here rather than written and reported as a success.
    if (facts.data.size + attachments.bytes > BackupService::archiveSizeLimit) {
        fail(QStringLiteral("Backup archive exceeds its size limit"));
    }

    qint64 expandedSize = facts.data.size + digestAttachments(attachments.sources, facts);
    advance(progress);
    facts.warnings = attachments.warnings;
    facts.recovery = recovery;
    facts.createdAt = context.clock->now().toIsoText();
    const QString manifestPath = temporary.file(QStringLiteral("manifest.json"));
    expandedSize += writeManifest(manifestPath, facts, sealing);
    if (expandedSize > BackupService::archiveSizeLimit) {
        fail(QStringLiteral("Backup archive exceeds its size limit"));
    }

    const QString stamp = QString::number(context.clock->now().millis());
    const QString zipPath = temporary.file(QStringLiteral("FenmorBackup-") + stamp + QStringLiteral(".zip"));
    std::vector<ArchiveSource> sources = {{QStringLiteral("manifest.json"), manifestPath, true, sealing},
                                          {QStringLiteral("data.json"), dataPath, true, sealing}};
    sources.insert(sources.end(), attachments.sources.begin(), attachments.sources.end());
    writeArchive(zipPath, sources, deflateLevel, sealing);
    advance(progress);
    checkArchiveSize(zipPath, expandedSize);

    const QString finalName = (recovery ? QStringLiteral("FenmorRecovery") : QStringLiteral("FenmorBackup")) +
                              QLatin1Char('-') + stamp +
                              (password != nullptr ? QStringLiteral(".fenmor.enc") : QStringLiteral(".zip"));
    const QString finalPath = QDir(finalFolder).filePath(finalName);
    publishArchive(zipPath, finalPath, password, seal);
    if (recovery) pruneRecoveryPoints(finalFolder);
    temporary.remove();
    advance(progress);
    return BackupResult{finalPath, facts.warnings};
}

}  // namespace

}  // namespace fenmor::backup
