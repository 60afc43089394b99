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

// The second reading, inside the replacing transaction.
class StreamedRows : public RowFeed {
public:
    explicit StreamedRows(QByteArrayView text) : text_(text) {}
    void feed(RowSink& sink) override { readDataJson(text_, sink, BackupService::dataValueLimit); }

private:
    QByteArrayView text_;
};

qint64 valueBoundOf(QByteArrayView text) {
    BackupService::JsonValueCounter counter;
    counter.add(std::string_view(text.data(), static_cast<size_t>(text.size())));
    return counter.count();
}

FileDigest digestOfBytes(QByteArrayView bytes) {
    Sha256 sha;
    sha.add(bytes.data(), bytes.size());
    return {sha.finish(), bytes.size()};
}

}  // namespace

BackupResult restoreArchive(const Context& context, const QString& path, const std::shared_ptr<SecretText>& password) {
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
    // and data.json are read into memory (wiped when the restore ends), and
    // the attachments go to a work folder inside the attachments folder,
    // whence they move to their names when the checks have passed. A crash
    // leaves only that folder, which the next start removes (with the
    // attachments placed from it that the ledger did not take), as it
    // removes the work folders of the temporary folder.
    const QString attachmentsFolder = QDir(context.documents).filePath(QStringLiteral("attachments"));
    // On failure the moved attachments go first, then the work folder.
    std::optional<TemporaryFolder> staging;
    WrittenFiles copied;
    WipedBytes manifestText;
    WipedBytes dataText;
    {
        // A decrypted archive stays in memory, so a crash leaves no plain
        // copy of it on the disk; it is wiped once its files are out.
        WipedBytes decrypted;
        if (encrypted) decrypted.bytes = EncryptedBackupCodec::decryptToMemory(path, password->text());
        const std::unique_ptr<ArchiveReader> reader = encrypted ? preflightZip(decrypted.bytes) : preflightZip(path);
        for (qint64 index = 0; index < reader->entryCount(); ++index) {
            const QString name = reader->entry(index).name;
            if (name == QLatin1String("manifest.json")) {
                manifestText.bytes = reader->read(index);
                continue;
            }
            if (name == QLatin1String("data.json")) {
                dataText.bytes = reader->read(index);
                continue;
            }
            // The preflight let only attachment names through: one plain
            // name below "attachments/".
            if (!staging) {
                makeFolder(attachmentsFolder);
                staging.emplace(attachmentsFolder, QStringLiteral("fenmor-restore-"));
            }
            const QString contentPrefix = QDir(staging->path()).absolutePath() + QLatin1Char('/');
            const QString target = QDir::cleanPath(contentPrefix + name);
            if (!target.startsWith(contentPrefix)) {
                fail(QStringLiteral("Backup contains an unsafe file path"));
            }
            reader->extract(index, target);
        }
    }
    progress.step();

    const auto stagedFile = [&staging](const QString& name) { return staging ? staging->file(name) : QString(); };
    const CheckedManifest manifest =
        checkManifest(manifestText.bytes, [&](const QString& name) -> std::optional<FileDigest> {
            if (name == QLatin1String("data.json")) return digestOfBytes(dataText.bytes);
            const QFileInfo file(stagedFile(name));
            if (!staging || !file.isFile()) return std::nullopt;
            return digestOf(file.filePath());
        });
    progress.step();

    // A bound of the values from the bytes alone, before anything is parsed.
    if (valueBoundOf(dataText.bytes) > BackupService::dataValueLimit) {
        fail(QStringLiteral("Financial data exceeds the backup size limit"));
    }
    AttachmentReferences references;
    const DataShape shape = readDataJson(QByteArrayView(dataText.bytes), references, BackupService::dataValueLimit);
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
    std::unique_ptr<AppDatabase> snapshot = context.openConnection();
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
        StreamedRows rows(dataText.bytes);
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

}  // namespace fenmor::backup
