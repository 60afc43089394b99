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
    explicit StreamedRows(QString path) : path_(std::move(path)) {}
    void feed(RowSink& sink) override { readDataJson(path_, sink, BackupService::dataValueLimit); }

private:
    QString path_;
};

qint64 valueBoundOf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        fail(QStringLiteral("Invalid financial data"));
    }
    BackupService::JsonValueCounter counter;
    QByteArray buffer(1 << 20, '\0');
    for (qint64 read; (read = file.read(buffer.data(), buffer.size())) > 0;) {
        counter.add(std::string_view(buffer.constData(), static_cast<size_t>(read)));
    }
    return counter.count();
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
    // On failure the copied attachments go first, then the temporary folder.
    TemporaryFolder temporary(context.temporaryRoot, QStringLiteral("fenmor-restore-"));
    WrittenFiles copied;

    const bool encrypted = path.toLower().endsWith(QLatin1String(".enc"));
    if (encrypted && !password) {
        fail(QStringLiteral("Backup password is required"));
    }

    const QString content = temporary.file(QStringLiteral("content"));
    {
        // A decrypted archive stays in memory, so a crash leaves no plain
        // copy of it on the disk; it is wiped once its files are out.
        WipedBytes decrypted;
        if (encrypted) decrypted.bytes = EncryptedBackupCodec::decryptToMemory(path, password->text());
        const std::unique_ptr<ArchiveReader> reader = encrypted ? preflightZip(decrypted.bytes) : preflightZip(path);
        makeFolder(content);
        const QString contentPrefix = QDir(content).absolutePath() + QLatin1Char('/');
        for (qint64 index = 0; index < reader->entryCount(); ++index) {
            const QString target = QDir::cleanPath(contentPrefix + reader->entry(index).name);
            if (!target.startsWith(contentPrefix)) {
                fail(QStringLiteral("Backup contains an unsafe file path"));
            }
            reader->extract(index, target);
        }
    }
    progress.step();

    const CheckedManifest manifest = checkManifest(content);
    progress.step();

    const QString dataPath = QDir(content).filePath(QStringLiteral("data.json"));
    // A bound of the values from the bytes alone, before anything is parsed.
    if (valueBoundOf(dataPath) > BackupService::dataValueLimit) {
        fail(QStringLiteral("Financial data exceeds the backup size limit"));
    }
    AttachmentReferences references;
    const DataShape shape = readDataJson(dataPath, references, BackupService::dataValueLimit);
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
        const QString attachmentsFolder = QDir(context.documents).filePath(QStringLiteral("attachments"));
        if (!manifest.attachmentNames.isEmpty()) {
            makeFolder(attachmentsFolder);
        }
        QHash<QString, QString> copiedPaths;
        for (const QString& name : manifest.attachmentNames) {
            const QString target = QDir(attachmentsFolder).filePath(newUuid() + extensionOf(name));
            copied.add(target);
            // The extracted file is not read again: it moves rather than copies.
            moveNew(QDir(content).filePath(name), target);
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
        StreamedRows rows(dataPath);
        replaceLedger(*connection, context, replacement, rows, progress);
    } catch (...) {
        // The recovery point's own failure comes first; a recovery point
        // written stays either way.
        recoveryPoint();
        throw;
    }
    copied.keep();
    temporary.remove();
    progress.finish();
    return *recovery;
}

}  // namespace fenmor::backup
