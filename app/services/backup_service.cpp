#include "services/backup_service.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QObject>
#include <QPromise>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QTemporaryDir>
#include <QUuid>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <openssl/evp.h>
#include <utility>

#include "core/errors.h"
#include "core/version.h"
#include "database/app_database.h"
#include "database/legacy_loans.h"
#include "database/settings_table.h"
#include "database/sql.h"
#include "database/sync_bookkeeping.h"
#include "services/backup_archive.h"
#include "services/encrypted_backup_codec.h"
#include "core/file_system_error.h"
#include "core/worker.h"

namespace fenmor {
namespace {

constexpr const char* appVersion = kAppVersion;
constexpr int backupVersion = 3;
constexpr int archivedSchemaVersion = 7;
constexpr qint64 ratioCheckFloor = 10485760;  // 10 MiB
constexpr double ratioLimit = 200.0;

// The ledger tables in data.json order.
const QStringList& ledgerTables() {
    static const QStringList tables = {
        QStringLiteral("wallets"),      QStringLiteral("owners"),   QStringLiteral("categories"),
        QStringLiteral("entries"),      QStringLiteral("loans"),    QStringLiteral("loan_repayment_links"),
        QStringLiteral("postings"),     QStringLiteral("settings"), QStringLiteral("audit_log"),
        QStringLiteral("recurring_templates"), QStringLiteral("budgets")};
    return tables;
}

// A legacy JSON backup holds the first nine; it has no planning data.
QStringList legacyTables() { return ledgerTables().mid(0, 9); }

// Children before parents, so the deletes never leave a dangling reference
// for longer than the statement.
const QStringList& deleteOrder() {
    static const QStringList tables = {
        QStringLiteral("loan_repayment_links"), QStringLiteral("loans"),   QStringLiteral("postings"),
        QStringLiteral("entries"),              QStringLiteral("recurring_templates"),
        QStringLiteral("budgets"),              QStringLiteral("categories"), QStringLiteral("owners"),
        QStringLiteral("wallets"),              QStringLiteral("settings"), QStringLiteral("audit_log")};
    return tables;
}

bool isLoanTable(const QString& table) {
    return table == QLatin1String("loans") || table == QLatin1String("loan_repayment_links");
}

[[noreturn]] void fail(const QString& message) { throw FormatError(message); }

QString newUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// The last "." of the file name and what follows it, case kept; none when the
// name has no "." or its only "." is the first character.
QString extensionOf(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.mid(dot) : QString();
}

// Only plain short extensions travel into archive and attachment names.
QString keptExtension(const QString& path) {
    static const QRegularExpression pattern(QStringLiteral("^\\.[A-Za-z0-9]{1,10}$"));
    const QString extension = extensionOf(path);
    return pattern.match(extension).hasMatch() ? extension : QString();
}

// A password that is overwritten when the last holder lets it go.
class SecretText {
public:
    explicit SecretText(const QString& text) : text_(text) { text_.detach(); }
    ~SecretText() {
        if (!text_.isEmpty()) {
            std::fill_n(text_.data(), text_.size(), QChar());
        }
    }
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;
    const QString& text() const { return text_; }

private:
    QString text_;
};

std::shared_ptr<SecretText> secretOf(const std::optional<QString>& password) {
    if (!password || password->isEmpty()) {
        return nullptr;
    }
    return std::make_shared<SecretText>(*password);
}

// An owner-only folder in the temporary folder, removed with its contents by
// remove() or, at the latest, when the guard goes.
class TemporaryFolder {
public:
    TemporaryFolder(const QString& root, const QString& prefix)
        : directory_(QDir(root.isEmpty() ? QDir::tempPath() : root).filePath(prefix + QStringLiteral("XXXXXX"))) {
        if (!directory_.isValid()) {
            throw FileSystemError(QStringLiteral("Cannot create folder"), root, directory_.errorString());
        }
        // QTemporaryDir creates it 0700; say so explicitly, it guards plain ledger data.
        QFile::setPermissions(directory_.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                     QFileDevice::ExeOwner);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    QString path() const { return directory_.path(); }
    QString file(const QString& name) const { return QDir(directory_.path()).filePath(name); }
    void remove() { directory_.remove(); }

private:
    QTemporaryDir directory_;
};

// Files written for a replacement that has not committed yet; they are deleted
// unless kept.
class WrittenFiles {
public:
    WrittenFiles() = default;
    ~WrittenFiles() { discard(); }
    WrittenFiles(const WrittenFiles&) = delete;
    WrittenFiles& operator=(const WrittenFiles&) = delete;

    void add(const QString& path) { paths_.append(path); }
    void keep() { paths_.clear(); }
    void discard() {
        for (const QString& path : std::as_const(paths_)) {
            QFile::remove(path);
        }
        paths_.clear();
    }

private:
    QStringList paths_;
};

void makeFolder(const QString& path) {
    if (!QDir().mkpath(path)) {
        throw FileSystemError(QStringLiteral("Cannot create folder"), path);
    }
}

void writeFile(const QString& path, QByteArrayView bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(bytes.data(), bytes.size()) != bytes.size()) {
        throw FileSystemError::of(QStringLiteral("Cannot write file"), file);
    }
    file.close();
    if (file.error() != QFileDevice::NoError) {
        throw FileSystemError::of(QStringLiteral("Cannot write file"), file);
    }
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw FileSystemError::of(QStringLiteral("Cannot open file"), file);
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        throw FileSystemError::of(QStringLiteral("Cannot read file"), file);
    }
    return bytes;
}

// Streams `source` to `target`, which appears only complete (a file of that
// name is replaced).
void copyAtomically(const QString& source, const QString& target) {
    QFile input(source);
    if (!input.open(QIODevice::ReadOnly)) {
        throw FileSystemError::of(QStringLiteral("Cannot open file"), input);
    }
    QSaveFile output(target);
    if (!output.open(QIODevice::WriteOnly)) {
        throw FileSystemError::of(QStringLiteral("Cannot open file"), output);
    }
    QByteArray buffer(1 << 20, '\0');
    for (;;) {
        const qint64 read = input.read(buffer.data(), buffer.size());
        if (read < 0) {
            throw FileSystemError::of(QStringLiteral("Cannot read file"), input);
        }
        if (read == 0) {
            break;
        }
        if (output.write(buffer.constData(), read) != read) {
            throw FileSystemError::of(QStringLiteral("Cannot write file"), output);
        }
    }
    if (!output.commit()) {
        throw FileSystemError::of(QStringLiteral("Cannot write file"), output);
    }
}

void copyNew(const QString& source, const QString& target) {
    if (!QFile::copy(source, target)) {
        throw FileSystemError(QStringLiteral("Cannot copy file"), target);
    }
}

struct FileDigest {
    QString sha256;
    qint64 size = 0;
};

struct DigestFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// SHA-256 of the file's bytes, read as a stream, with the number of bytes read.
FileDigest digestOf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw FileSystemError::of(QStringLiteral("Cannot open file"), file);
    }
    std::unique_ptr<EVP_MD_CTX, DigestFree> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
        throw StateError(QStringLiteral("SHA-256 is not available"));
    }
    QByteArray buffer(1 << 20, '\0');
    FileDigest digest;
    for (;;) {
        const qint64 read = file.read(buffer.data(), buffer.size());
        if (read < 0) {
            throw FileSystemError::of(QStringLiteral("Cannot read file"), file);
        }
        if (read == 0) {
            break;
        }
        digest.size += read;
        EVP_DigestUpdate(context.get(), buffer.constData(), static_cast<size_t>(read));
    }
    unsigned char value[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), value, &length);
    digest.sha256 = QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(value), static_cast<qsizetype>(length)).toHex());
    return digest;
}

Json valueOf(const SQLite::Column& column) {
    switch (column.getType()) {
    case SQLITE_INTEGER:
        return column.getInt64();
    case SQLITE_FLOAT:
        return column.getDouble();
    case SQLITE_NULL:
        return nullptr;
    default:
        return column.getString();
    }
}

bool isText(const Json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string();
}

bool equalsText(const Json& object, const char* key, const char* expected) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() && found->get<std::string>() == expected;
}

// An integer member (absent or of another type: none).
std::optional<qint64> integerOf(const Json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end()) {
        return std::nullopt;
    }
    if (found->is_number_unsigned()) {
        const auto value = found->get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())) {
            return std::nullopt;
        }
        return static_cast<qint64>(value);
    }
    if (found->is_number_integer()) {
        return found->get<qint64>();
    }
    return std::nullopt;
}

// The distinct text values of `attachment_path` in the entries rows.
QSet<QString> attachmentPathsOf(const Json& entries) {
    QSet<QString> paths;
    for (const Json& row : entries) {
        const auto found = row.find("attachment_path");
        if (found != row.end() && found->is_string()) {
            paths.insert(fromStd(found->get<std::string>()));
        }
    }
    return paths;
}

// Versions before 5 kept a transfer's owner on both sides.
void copyTransferOwners(Json& rows) {
    for (Json& row : rows) {
        if (!equalsText(row, "kind", "transfer")) {
            continue;
        }
        const auto owner = row.find("owner_id");
        row["destination_owner_id"] = owner == row.end() ? Json(nullptr) : *owner;
    }
}

template <typename T>
QFuture<T> failedFuture() {
    return QtFuture::makeExceptionalFuture<T>(std::current_exception());
}

// Runs `step`; on failure lets `job` clean up before the error goes on.
template <typename Job, typename Step>
void cleaningUp(Job& job, Step&& step) {
    try {
        step();
    } catch (...) {
        job.abandon();
        throw;
    }
}

}  // namespace

// --- jobs ------------------------------------------------------------------

struct BackupService::ExportJob {
    Json tables;  // data.json as read; attachment paths are rewritten in place
    QString documents;
    QString temporaryRoot;
    std::shared_ptr<SecretText> password;  // none: unencrypted
    bool recovery = false;
    const Clock* clock = nullptr;
};

struct BackupService::RestoreJob {
    QString path;
    std::shared_ptr<SecretText> password;
    QString documents;
    QString temporaryRoot;
    const Clock* clock = nullptr;

    std::unique_ptr<TemporaryFolder> temporary;
    bool encrypted = false;
    int schemaVersion = 0;
    QStringList attachmentNames;
    Json data;
    Json currentTables;  // the ledger as it was, for the recovery point
    BackupResult recovery;
    WrittenFiles copied;

    QString content() const { return temporary->file(QStringLiteral("content")); }
    void abandon() {
        copied.discard();
        if (temporary) {
            temporary->remove();
        }
    }
};

struct BackupService::LegacyJob {
    QString path;
    QString documents;
    QString temporaryRoot;
    const Clock* clock = nullptr;

    int schemaVersion = 1;
    Json data;
    WrittenFiles written;
    Json currentTables;

    void abandon() { written.discard(); }
};

struct BackupService::Replacement {
    const Json* data = nullptr;
    QStringList tables;
    int schemaVersion = archivedSchemaVersion;
    bool legacy = false;  // the legacy import's row messages and currency rule
    Json auditAfter;
};

// --- construction ----------------------------------------------------------

BackupService::BackupService(AppDatabase& database, LedgerValidator validateLedger, const Clock& clock,
                             QString temporaryRoot)
    : database_(database),
      validateLedger_(std::move(validateLedger)),
      clock_(clock),
      temporaryRoot_(std::move(temporaryRoot)),
      context_(std::make_unique<QObject>()) {}

BackupService::~BackupService() = default;

QString BackupService::documents() const { return database_.documentsDir(); }

// --- export ----------------------------------------------------------------

BackupResult BackupService::exportBackup(const std::optional<QString>& password, bool recovery) {
    std::shared_ptr<ExportJob> job = exportJob(password, recovery);
    return writeBackup(*job);
}

QFuture<BackupResult> BackupService::exportBackupAsync(const std::optional<QString>& password, bool recovery) {
    std::shared_ptr<ExportJob> job;
    try {
        job = exportJob(password, recovery);
    } catch (...) {
        return failedFuture<BackupResult>();
    }
    return runOnWorker([job] { return writeBackup(*job); });
}

std::shared_ptr<BackupService::ExportJob> BackupService::exportJob(const std::optional<QString>& password,
                                                                   bool recovery) {
    auto job = std::make_shared<ExportJob>();
    job->password = secretOf(password);
    job->recovery = recovery;
    job->documents = documents();
    job->temporaryRoot = temporaryRoot_;
    job->clock = &clock_;
    job->tables = readLedgerTables();
    return job;
}

Json BackupService::readLedgerTables() {
    Json tables = Json::object();
    // One transaction, so that no write lands between two tables' reads and
    // the archive's rows always point at rows that are in it.
    database_.transaction([&] {
        for (const QString& table : ledgerTables()) {
            tables[toStd(table)] = Json::array();
            Json& rows = tables[toStd(table)];
            for (Json& row : query("SELECT * FROM " + toStd(table))) {
                rows.push_back(std::move(row));
            }
        }
    });
    return tables;
}

BackupResult BackupService::writeBackup(ExportJob& job) {
    const QString finalFolder = job.recovery ? QDir(job.documents).filePath(QStringLiteral("recovery")) : job.documents;
    makeFolder(finalFolder);
    TemporaryFolder temporary(job.temporaryRoot, QStringLiteral("fenmor-export-"));

    Json& tables = job.tables;
    QStringList warnings;
    std::vector<ArchiveSource> attachments;
    qint64 attachmentBytes = 0;
    for (Json& row : tables["entries"]) {
        const auto path = row.find("attachment_path");
        if (path == row.end() || !path->is_string()) {
            continue;
        }
        const QString stored = fromStd(path->get<std::string>());
        const QFileInfo file(stored);
        if (!file.isFile()) {
            warnings << QStringLiteral("Missing attachment: ") + file.fileName();
            *path = nullptr;
            continue;
        }
        if (file.size() > attachmentSizeLimit) {
            warnings << QStringLiteral("Attachment exceeds size limit: ") + file.fileName();
            *path = nullptr;
            continue;
        }
        if (attachments.size() >= static_cast<size_t>(attachmentCountLimit)) {
            fail(QStringLiteral("Backup contains too many attachment bytes"));
        }
        attachmentBytes += file.size();
        if (attachmentBytes > archiveSizeLimit) {
            fail(QStringLiteral("Backup contains too many attachment bytes"));
        }
        const QString entryName = QStringLiteral("attachments/") + newUuid() + keptExtension(stored);
        attachments.push_back({entryName, stored, false});
        *path = toStd(entryName);
    }

    const QString dataPath = temporary.file(QStringLiteral("data.json"));
    {
        // Written from the one text, without a second copy of it.
        const std::string text = tables.dump();
        writeFile(dataPath, QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
        if (jsonValueCount(text) > dataValueLimit) {
            fail(QStringLiteral("Financial data exceeds the backup size limit"));
        }
    }
    const FileDigest data = digestOf(dataPath);
    if (data.size > dataSizeLimit) {
        fail(QStringLiteral("Financial data exceeds the backup size limit"));
    }
    // The restore refuses an archive that expands beyond the limit; such a
    // backup is refused here rather than written and reported as a success.
    if (data.size + attachmentBytes > archiveSizeLimit) {
        fail(QStringLiteral("Backup archive exceeds its size limit"));
    }

    Json files = Json::object();
    files["data.json"] = Json{{"size", data.size}, {"sha256", toStd(data.sha256)}};
    qint64 expandedSize = data.size;
    Json attachmentNames = Json::array();
    for (const ArchiveSource& attachment : attachments) {
        const FileDigest digest = digestOf(attachment.sourcePath);
        files[toStd(attachment.entryName)] = Json{{"size", digest.size}, {"sha256", toStd(digest.sha256)}};
        attachmentNames.push_back(toStd(attachment.entryName));
        expandedSize += digest.size;
    }

    Json currency = nullptr;
    for (const Json& row : tables["settings"]) {
        if (equalsText(row, "key", "currency") && isText(row, "value")) {
            currency = row["value"];
            break;
        }
    }
    Json warningTexts = Json::array();
    for (const QString& warning : std::as_const(warnings)) {
        warningTexts.push_back(toStd(warning));
    }
    Json manifest = Json::object();
    manifest["format"] = "fenmor-backup";
    manifest["backup_version"] = backupVersion;
    manifest["schema_version"] = archivedSchemaVersion;
    manifest["app_version"] = appVersion;
    manifest["created_at"] = toStd(job.clock->now().toIsoText());
    manifest["currency"] = currency;
    manifest["checksum_algorithm"] = "sha256";
    manifest["files"] = std::move(files);
    manifest["attachments"] = std::move(attachmentNames);
    manifest["warnings"] = std::move(warningTexts);
    manifest["recovery"] = job.recovery;
    const QString manifestPath = temporary.file(QStringLiteral("manifest.json"));
    const QByteArray manifestText = QByteArray::fromStdString(manifest.dump());
    writeFile(manifestPath, manifestText);
    if (manifestText.size() > manifestSizeLimit) {
        fail(QStringLiteral("Backup manifest exceeds its size limit"));
    }
    expandedSize += manifestText.size();
    if (expandedSize > archiveSizeLimit) {
        fail(QStringLiteral("Backup archive exceeds its size limit"));
    }

    const QString stamp = QString::number(job.clock->now().millis());
    const QString zipPath = temporary.file(QStringLiteral("FenmorBackup-") + stamp + QStringLiteral(".zip"));
    std::vector<ArchiveSource> sources = {{QStringLiteral("manifest.json"), manifestPath, true},
                                          {QStringLiteral("data.json"), dataPath, true}};
    sources.insert(sources.end(), attachments.begin(), attachments.end());
    writeArchive(zipPath, sources);
    const qint64 zipSize = QFileInfo(zipPath).size();
    if (zipSize > archiveSizeLimit) {
        fail(QStringLiteral("Backup archive exceeds its size limit"));
    }
    // Attachments are stored uncompressed, so only extremely repetitive ledger
    // data gets here; the restore would refuse the ratio.
    if (expandedSize > ratioCheckFloor &&
        static_cast<double>(expandedSize) / static_cast<double>(zipSize) > ratioLimit) {
        fail(QStringLiteral("Backup archive exceeds its size limit"));
    }

    const QString finalName = (job.recovery ? QStringLiteral("FenmorRecovery") : QStringLiteral("FenmorBackup")) +
                              QLatin1Char('-') + stamp +
                              (job.password ? QStringLiteral(".fenmor.enc") : QStringLiteral(".zip"));
    const QString finalPath = QDir(finalFolder).filePath(finalName);
    if (job.password) {
        EncryptedBackupCodec::encrypt(zipPath, finalPath, job.password->text());
    } else {
        copyAtomically(zipPath, finalPath);
    }
    if (job.recovery) {
        pruneRecoveryPoints(finalFolder);
    }
    temporary.remove();
    return BackupResult{finalPath, warnings};
}

QString BackupService::sha256(const QString& path) { return digestOf(path).sha256; }

void BackupService::pruneRecoveryPoints(const QString& folder) {
    QDir directory(folder);
    if (!directory.exists()) {
        return;
    }
    QFileInfoList files = directory.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    std::sort(files.begin(), files.end(), [](const QFileInfo& a, const QFileInfo& b) {
        return a.lastModified() > b.lastModified();
    });
    for (qsizetype index = recoveryPointsKept; index < files.size(); ++index) {
        QFile file(files[index].absoluteFilePath());
        if (!file.remove()) {
            throw FileSystemError::of(QStringLiteral("Cannot delete file"), file);
        }
    }
}

// --- archive restore -------------------------------------------------------

BackupResult BackupService::importBackup(const QString& path, const std::optional<QString>& password) {
    std::shared_ptr<RestoreJob> job = restoreJob(path, password);
    prepareRestore(*job);
    cleaningUp(*job, [&] { job->currentTables = readLedgerTables(); });
    stageRestore(*job);
    return finishRestore(*job);
}

QFuture<BackupResult> BackupService::importBackupAsync(const QString& path, const std::optional<QString>& password) {
    std::shared_ptr<RestoreJob> job = restoreJob(path, password);
    return runOnWorker([job] {
               prepareRestore(*job);
               return job;
           })
        .then(context_.get(),
              [this](std::shared_ptr<RestoreJob> prepared) {
                  cleaningUp(*prepared, [&] { prepared->currentTables = readLedgerTables(); });
                  return runOnWorker([prepared] {
                      stageRestore(*prepared);
                      return prepared;
                  });
              })
        .unwrap()
        .then(context_.get(), [this](std::shared_ptr<RestoreJob> staged) { return finishRestore(*staged); });
}

std::shared_ptr<BackupService::RestoreJob> BackupService::restoreJob(const QString& path,
                                                                     const std::optional<QString>& password) const {
    auto job = std::make_shared<RestoreJob>();
    job->path = path;
    job->password = secretOf(password);
    job->documents = documents();
    job->temporaryRoot = temporaryRoot_;
    job->clock = &clock_;
    return job;
}

bool BackupService::safeArchivePath(const QString& name) {
    if (name.isEmpty() || name.contains(QLatin1Char('\\')) || name.contains(QChar(u'\0')) ||
        name.startsWith(QLatin1Char('/'))) {
        return false;
    }
    if (name.size() >= 2 && name[1] == QLatin1Char(':') &&
        ((name[0] >= QLatin1Char('A') && name[0] <= QLatin1Char('Z')) ||
         (name[0] >= QLatin1Char('a') && name[0] <= QLatin1Char('z')))) {
        return false;
    }
    // Unchanged by normalization: no empty, "." or ".." segment, no trailing "/".
    for (const QString& segment : name.split(QLatin1Char('/'))) {
        if (segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String("..")) {
            return false;
        }
    }
    return true;
}

namespace {

bool isAttachmentEntryName(const QString& name) {
    return name.startsWith(QLatin1String("attachments/")) && name.count(QLatin1Char('/')) == 1 &&
           name.size() > 12;
}

}  // namespace

std::unique_ptr<ArchiveReader> BackupService::preflightZip(const QString& path) {
    const qint64 length = QFileInfo(path).size();
    if (length < 1 || length > archiveSizeLimit) {
        fail(QStringLiteral("Backup archive exceeds its size limit"));
    }
    auto reader = std::make_unique<ArchiveReader>(path);
    if (reader->entryCount() > archiveEntryLimit) {
        fail(QStringLiteral("Backup contains too many files"));
    }
    std::vector<ArchiveEntry> entries;
    QSet<QString> names;
    for (qint64 index = 0; index < reader->entryCount(); ++index) {
        ArchiveEntry entry = reader->entry(index);
        if (names.contains(entry.name)) {
            fail(QStringLiteral("Backup contains duplicate file names"));
        }
        names.insert(entry.name);
        entries.push_back(std::move(entry));
    }
    qint64 total = 0;
    int attachments = 0;
    for (const ArchiveEntry& entry : entries) {
        if (!safeArchivePath(entry.name) || entry.kind != ArchiveEntryKind::file) {
            fail(QStringLiteral("Backup contains an unsafe file path"));
        }
        const bool manifest = entry.name == QLatin1String("manifest.json");
        const bool data = entry.name == QLatin1String("data.json");
        if (!manifest && !data && !isAttachmentEntryName(entry.name)) {
            fail(QStringLiteral("Backup contains an unexpected file"));
        }
        if (manifest && entry.size > manifestSizeLimit) {
            fail(QStringLiteral("Backup manifest exceeds its size limit"));
        }
        if (data && entry.size > dataSizeLimit) {
            fail(QStringLiteral("Financial data exceeds the backup size limit"));
        }
        if (!manifest && !data) {
            if (entry.size > attachmentSizeLimit) {
                fail(QStringLiteral("Backup attachment exceeds its size limit"));
            }
            ++attachments;
        }
        total += entry.size;
        if (total > archiveSizeLimit) {
            fail(QStringLiteral("Backup expands beyond its safe size limit"));
        }
    }
    if (attachments > attachmentCountLimit) {
        fail(QStringLiteral("Backup contains too many attachments"));
    }
    if (!names.contains(QStringLiteral("manifest.json")) || !names.contains(QStringLiteral("data.json"))) {
        fail(QStringLiteral("Backup manifest or data is missing"));
    }
    if (total > ratioCheckFloor && static_cast<double>(total) / static_cast<double>(length) > ratioLimit) {
        fail(QStringLiteral("Backup compression ratio is unsafe"));
    }
    return reader;
}

qint64 BackupService::jsonValueCount(std::string_view text) {
    qint64 count = 1;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{' || c == ',') {
            ++count;
        }
    }
    return count;
}

Json BackupService::readJsonMap(const QString& path, const QString& description,
                                std::optional<qint64> valueLimit) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        fail(QStringLiteral("Invalid ") + description);
    }
    const QByteArray bytes = file.readAll();
    // The parsed form takes up to some 50 bytes per value, whatever the text's size.
    if (valueLimit && jsonValueCount(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size()))) >
                          *valueLimit) {
        fail(QStringLiteral("Financial data exceeds the backup size limit"));
    }
    Json value = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (value.is_discarded() || !value.is_object()) {
        fail(QStringLiteral("Invalid ") + description);
    }
    return value;
}

void BackupService::prepareRestore(RestoreJob& job) {
    const QFileInfo source(job.path);
    if (!source.isFile()) {
        fail(QStringLiteral("Backup not found"));
    }
    if (source.size() > encryptedSizeLimit) {
        fail(QStringLiteral("Backup archive exceeds its size limit"));
    }
    job.temporary = std::make_unique<TemporaryFolder>(job.temporaryRoot, QStringLiteral("fenmor-restore-"));
    cleaningUp(job, [&] {
        QString archive = job.path;
        job.encrypted = job.path.toLower().endsWith(QLatin1String(".enc"));
        if (job.encrypted) {
            if (!job.password) {
                fail(QStringLiteral("Backup password is required"));
            }
            archive = job.temporary->file(QStringLiteral("decrypted.zip"));
            EncryptedBackupCodec::decrypt(job.path, archive, job.password->text());
        }

        const std::unique_ptr<ArchiveReader> reader = preflightZip(archive);
        const QString content = job.content();
        makeFolder(content);
        const QString contentPrefix = QDir(content).absolutePath() + QLatin1Char('/');
        for (qint64 index = 0; index < reader->entryCount(); ++index) {
            const QString target = QDir::cleanPath(contentPrefix + reader->entry(index).name);
            if (!target.startsWith(contentPrefix)) {
                fail(QStringLiteral("Backup contains an unsafe file path"));
            }
            reader->extract(index, target);
        }

        const Json manifest = readJsonMap(QDir(content).filePath(QStringLiteral("manifest.json")),
                                          QStringLiteral("backup manifest"));
        const std::optional<qint64> manifestBackupVersion = integerOf(manifest, "backup_version");
        const std::optional<qint64> schemaVersion = integerOf(manifest, "schema_version");
        if (!equalsText(manifest, "format", "fenmor-backup") || manifestBackupVersion != backupVersion ||
            !schemaVersion || *schemaVersion < 1 || *schemaVersion > archivedSchemaVersion ||
            !isText(manifest, "app_version") || !isText(manifest, "created_at") ||
            !equalsText(manifest, "checksum_algorithm", "sha256")) {
            fail(QStringLiteral("Unsupported backup or database version"));
        }
        job.schemaVersion = static_cast<int>(*schemaVersion);

        const auto listed = manifest.find("attachments");
        const auto files = manifest.find("files");
        if (listed == manifest.end() || !listed->is_array() || files == manifest.end() || !files->is_object() ||
            listed->size() > static_cast<size_t>(attachmentCountLimit)) {
            fail(QStringLiteral("Invalid attachment manifest"));
        }
        QSet<QString> listedNames;
        for (const Json& item : *listed) {
            const QString name = item.is_string() ? fromStd(item.get<std::string>()) : QString();
            if (!item.is_string() || listedNames.contains(name) || !safeArchivePath(name) ||
                !isAttachmentEntryName(name)) {
                fail(QStringLiteral("Invalid attachment manifest"));
            }
            listedNames.insert(name);
            job.attachmentNames.append(name);
        }

        QSet<QString> covered;
        for (auto member = files->begin(); member != files->end(); ++member) {
            covered.insert(fromStd(member.key()));
        }
        QSet<QString> expected = listedNames;
        expected.insert(QStringLiteral("data.json"));
        if (covered != expected) {
            fail(QStringLiteral("Backup checksum manifest does not match files"));
        }

        static const QRegularExpression hexDigest(QStringLiteral("^[a-f0-9]{64}$"));
        const QStringList checked = QStringList{QStringLiteral("data.json")} + job.attachmentNames;
        for (const QString& name : checked) {
            const Json& meta = (*files)[toStd(name)];
            const std::optional<qint64> size = meta.is_object() ? integerOf(meta, "size") : std::nullopt;
            const bool integerSize = meta.is_object() && meta.contains("size") && meta["size"].is_number_integer();
            if (!integerSize || !isText(meta, "sha256") ||
                !hexDigest.match(fromStd(meta["sha256"].get<std::string>())).hasMatch()) {
                fail(QStringLiteral("Invalid backup checksum metadata"));
            }
            const QString extracted = QDir(content).filePath(name);
            const QFileInfo file(extracted);
            if (!file.isFile() || !size || file.size() != *size ||
                sha256(extracted) != fromStd(meta["sha256"].get<std::string>())) {
                fail(QStringLiteral("Backup checksum failed for ") + name);
            }
        }

        job.data = readJsonMap(QDir(content).filePath(QStringLiteral("data.json")), QStringLiteral("financial data"),
                               dataValueLimit);
        for (const QString& table : ledgerTables()) {
            const std::string key = toStd(table);
            const auto rows = job.data.find(key);
            if (job.schemaVersion < 6 && isLoanTable(table) && (rows == job.data.end() || rows->is_null())) {
                job.data[key] = Json::array();
                continue;
            }
            if (rows == job.data.end() || !rows->is_array() ||
                !std::all_of(rows->begin(), rows->end(), [](const Json& row) { return row.is_object(); })) {
                fail(QStringLiteral("Invalid backup table: ") + table);
            }
        }
        if (attachmentPathsOf(job.data["entries"]) != listedNames) {
            fail(QStringLiteral("Attachment manifest does not match data"));
        }
    });
}

void BackupService::stageRestore(RestoreJob& job) {
    cleaningUp(job, [&] {
        ExportJob recovery;
        recovery.tables = std::move(job.currentTables);
        recovery.documents = job.documents;
        recovery.temporaryRoot = job.temporaryRoot;
        recovery.password = job.encrypted ? job.password : nullptr;
        recovery.recovery = true;
        recovery.clock = job.clock;
        job.recovery = writeBackup(recovery);

        const QString attachmentsFolder = QDir(job.documents).filePath(QStringLiteral("attachments"));
        if (!job.attachmentNames.isEmpty()) {
            makeFolder(attachmentsFolder);
        }
        QHash<QString, QString> copiedPaths;
        for (const QString& name : std::as_const(job.attachmentNames)) {
            const QString target = QDir(attachmentsFolder).filePath(newUuid() + extensionOf(name));
            job.copied.add(target);
            copyNew(QDir(job.content()).filePath(name), target);
            copiedPaths.insert(name, target);
        }
        for (Json& row : job.data["entries"]) {
            const auto path = row.find("attachment_path");
            if (path != row.end() && path->is_string()) {
                *path = toStd(copiedPaths.value(fromStd(path->get<std::string>())));
            }
        }
        if (job.schemaVersion <= 4) {
            copyTransferOwners(job.data["entries"]);
            copyTransferOwners(job.data["recurring_templates"]);
        }
    });
}

BackupResult BackupService::finishRestore(RestoreJob& job) {
    cleaningUp(job, [&] {
        Replacement replacement;
        replacement.data = &job.data;
        replacement.tables = ledgerTables();
        replacement.schemaVersion = job.schemaVersion;
        replacement.auditAfter = Json{{"source", toStd(QFileInfo(job.path).fileName())},
                                      {"recovery", toStd(job.recovery.path)}};
        replaceLedger(replacement);
    });
    job.copied.keep();
    job.temporary->remove();
    return job.recovery;
}

// --- legacy JSON import ----------------------------------------------------

void BackupService::importJson(const QString& path) {
    std::shared_ptr<LegacyJob> job = legacyJob(path);
    prepareLegacy(*job);
    cleaningUp(*job, [&] { job->currentTables = readLedgerTables(); });
    stageLegacy(*job);
    finishLegacy(*job);
}

QFuture<void> BackupService::importJsonAsync(const QString& path) {
    std::shared_ptr<LegacyJob> job = legacyJob(path);
    return runOnWorker([job] {
               prepareLegacy(*job);
               return job;
           })
        .then(context_.get(),
              [this](std::shared_ptr<LegacyJob> prepared) {
                  cleaningUp(*prepared, [&] { prepared->currentTables = readLedgerTables(); });
                  return runOnWorker([prepared] {
                      stageLegacy(*prepared);
                      return prepared;
                  });
              })
        .unwrap()
        .then(context_.get(), [this](std::shared_ptr<LegacyJob> staged) { finishLegacy(*staged); });
}

std::shared_ptr<BackupService::LegacyJob> BackupService::legacyJob(const QString& path) const {
    auto job = std::make_shared<LegacyJob>();
    job->path = QFileInfo(path).absoluteFilePath();
    job->documents = documents();
    job->temporaryRoot = temporaryRoot_;
    job->clock = &clock_;
    return job;
}

void BackupService::prepareLegacy(LegacyJob& job) {
    const QFileInfo source(job.path);
    if (!source.isFile() || source.size() > legacyFileSizeLimit) {
        fail(QStringLiteral("Legacy JSON backup exceeds its size limit"));
    }
    const QByteArray text = readFile(job.path);
    Json backup;
    try {
        backup = Json::parse(text.constBegin(), text.constEnd());
    } catch (const Json::parse_error& error) {
        fail(QString::fromUtf8(error.what()));
    }
    if (!backup.is_object() || !equalsText(backup, "format", "fenmor-json-v1")) {
        fail(QStringLiteral("Unsupported backup format"));
    }
    // Absent or null counts as version 1.
    const auto versionOf = [&](const char* key) -> std::optional<qint64> {
        const auto found = backup.find(key);
        if (found == backup.end() || found->is_null()) {
            return 1;
        }
        return integerOf(backup, key);
    };
    const std::optional<qint64> legacyBackupVersion = versionOf("backup_version");
    const std::optional<qint64> schemaVersion = versionOf("schema_version");
    if (legacyBackupVersion != 1 || !schemaVersion || *schemaVersion < 1 || *schemaVersion > archivedSchemaVersion ||
        (backup.contains("created_at") && !backup["created_at"].is_string())) {
        fail(QStringLiteral("Incompatible backup version"));
    }
    job.schemaVersion = static_cast<int>(*schemaVersion);

    for (const QString& table : legacyTables()) {
        const std::string key = toStd(table);
        const auto rows = backup.find(key);
        if (job.schemaVersion < 6 && isLoanTable(table) && (rows == backup.end() || rows->is_null())) {
            job.data[key] = Json::array();
            continue;
        }
        if (rows == backup.end() || !rows->is_array() ||
            !std::all_of(rows->begin(), rows->end(), [](const Json& row) { return row.is_object(); })) {
            fail(QStringLiteral("Invalid backup table: ") + table);
        }
        job.data[key] = std::move(*rows);
    }
    const QSet<QString> referenced = attachmentPathsOf(job.data["entries"]);
    Json items = Json::array();
    if (const auto found = backup.find("attachments"); found != backup.end() && !found->is_null()) {
        items = std::move(*found);
    }
    if (!items.is_array() || items.size() > static_cast<size_t>(attachmentCountLimit) ||
        referenced.size() > attachmentCountLimit ||
        !std::all_of(items.begin(), items.end(), [](const Json& item) { return item.is_object(); })) {
        fail(QStringLiteral("Invalid attachment backup"));
    }
    backup = Json();

    cleaningUp(job, [&] {
        const QString attachmentsFolder = QDir(job.documents).filePath(QStringLiteral("attachments"));
        if (!items.empty()) {
            makeFolder(attachmentsFolder);
        }
        QHash<QString, QString> imported;
        for (const Json& item : items) {
            if (!isText(item, "path") || !isText(item, "data")) {
                fail(QStringLiteral("Invalid attachment record"));
            }
            const QString path = fromStd(item["path"].get<std::string>());
            const std::string& encoded = item["data"].get_ref<const std::string&>();
            if (static_cast<qint64>(encoded.size()) > legacyBase64Limit || !referenced.contains(path) ||
                imported.contains(path)) {
                fail(QStringLiteral("Invalid attachment record"));
            }
            const QByteArray::FromBase64Result decoded =
                QByteArray::fromBase64Encoding(QByteArray::fromStdString(encoded),
                                               QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
            if (decoded.decodingStatus != QByteArray::Base64DecodingStatus::Ok) {
                fail(QStringLiteral("Invalid attachment record"));
            }
            if (decoded.decoded.size() > attachmentSizeLimit) {
                fail(QStringLiteral("Attachment exceeds the backup size limit"));
            }
            const QString target = QDir(attachmentsFolder).filePath(newUuid() + keptExtension(path));
            job.written.add(target);
            writeFile(target, decoded.decoded);
            imported.insert(path, target);
        }
        if (imported.size() != referenced.size()) {
            fail(QStringLiteral("Backup is missing attachment content"));
        }
        for (Json& row : job.data["entries"]) {
            const auto path = row.find("attachment_path");
            if (path != row.end() && path->is_string()) {
                *path = toStd(imported.value(fromStd(path->get<std::string>())));
            }
        }
        if (job.schemaVersion <= 4) {
            copyTransferOwners(job.data["entries"]);
        }
    });
}

void BackupService::stageLegacy(LegacyJob& job) {
    cleaningUp(job, [&] {
        ExportJob recovery;
        recovery.tables = std::move(job.currentTables);
        recovery.documents = job.documents;
        recovery.temporaryRoot = job.temporaryRoot;
        recovery.recovery = true;
        recovery.clock = job.clock;
        writeBackup(recovery);
    });
}

void BackupService::finishLegacy(LegacyJob& job) {
    cleaningUp(job, [&] {
        Replacement replacement;
        replacement.data = &job.data;
        replacement.tables = legacyTables();
        replacement.schemaVersion = job.schemaVersion;
        replacement.legacy = true;
        replacement.auditAfter = Json{{"source", toStd(job.path)}};
        replaceLedger(replacement);
    });
    job.written.keep();
}

// --- the replacing transaction ---------------------------------------------

namespace {

struct TableColumn {
    std::string name;
    bool integer = false;
};

std::vector<TableColumn> columnsOf(SQLite::Database& connection, const QString& table) {
    std::vector<TableColumn> columns;
    SQLite::Statement info(connection, "PRAGMA table_info(" + toStd(table) + ")");
    while (info.executeStep()) {
        // SQLite's own rule: a declared type containing "INT" has integer affinity.
        columns.push_back({info.getColumn(1).getString(), fromStd(info.getColumn(2).getString()).toUpper().contains(
                                                              QLatin1String("INT"))});
    }
    return columns;
}

// Binds one JSON value to a column that can hold it; anything else is not a
// value this table ever stored.
void bindJson(SQLite::Statement& statement, int index, const Json& value, const TableColumn& column,
              const QString& table) {
    const auto invalid = [&] { fail(QStringLiteral("Invalid backup table: ") + table); };
    switch (value.type()) {
    case Json::value_t::null:
        statement.bind(index);
        return;
    case Json::value_t::string:
        statement.bind(index, value.get_ref<const std::string&>());
        return;
    case Json::value_t::number_integer:
        statement.bind(index, value.get<std::int64_t>());
        return;
    case Json::value_t::number_unsigned: {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            invalid();
        }
        statement.bind(index, static_cast<std::int64_t>(number));
        return;
    }
    case Json::value_t::number_float: {
        const double number = value.get<double>();
        if (!column.integer) {
            statement.bind(index, number);
            return;
        }
        // 9.2e18 is the first double past the int64 range.
        if (!std::isfinite(number) || std::trunc(number) != number || number < -9.2e18 || number > 9.2e18) {
            invalid();
        }
        statement.bind(index, static_cast<std::int64_t>(number));
        return;
    }
    default:
        invalid();
    }
}

}  // namespace

void BackupService::run(const std::string& statement) { database_.connection().exec(statement); }

std::vector<Json> BackupService::query(const std::string& statement) {
    std::vector<Json> rows;
    SQLite::Statement select(database_.connection(), statement);
    while (select.executeStep()) {
        Json row = Json::object();
        for (int index = 0; index < select.getColumnCount(); ++index) {
            row[select.getColumnName(index)] = valueOf(select.getColumn(index));
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

void BackupService::replaceLedger(const Replacement& replacement) {
    database_.transaction([&] {
        SQLite::Database& connection = database_.connection();
        run("PRAGMA defer_foreign_keys = ON");
        // Capture off first: nothing of what follows may reach the journal.
        setCaptureEnabled(connection, false);
        setNeedsReconciliation(connection, true);
        for (const QString& table : deleteOrder()) {
            run("DELETE FROM " + toStd(table));
        }

        for (const QString& table : replacement.tables) {
            // Column names come from the schema; a row's keys only choose among them.
            const std::vector<TableColumn> columns = columnsOf(connection, table);
            std::map<std::vector<size_t>, std::unique_ptr<SQLite::Statement>> inserts;
            for (const Json& row : replacement.data->at(toStd(table))) {
                if (row.empty()) {
                    fail((replacement.legacy ? QStringLiteral("Empty row in ")
                                             : QStringLiteral("Invalid columns in ")) +
                         table);
                }
                std::vector<size_t> chosen;
                for (auto member = row.begin(); member != row.end(); ++member) {
                    const auto column = std::find_if(columns.begin(), columns.end(), [&](const TableColumn& candidate) {
                        return candidate.name == member.key();
                    });
                    if (column == columns.end()) {
                        fail((replacement.legacy ? QStringLiteral("Unknown column in ")
                                                 : QStringLiteral("Invalid columns in ")) +
                             table);
                    }
                    chosen.push_back(static_cast<size_t>(column - columns.begin()));
                }
                std::unique_ptr<SQLite::Statement>& insert = inserts[chosen];
                if (!insert) {
                    std::string names;
                    std::string values;
                    for (const size_t index : chosen) {
                        names += (names.empty() ? "\"" : ",\"") + columns[index].name + "\"";
                        values += values.empty() ? "?" : ",?";
                    }
                    insert = std::make_unique<SQLite::Statement>(
                        connection, "INSERT INTO " + toStd(table) + "(" + names + ") VALUES (" + values + ")");
                }
                insert->reset();
                insert->clearBindings();
                int parameter = 0;
                for (auto member = row.begin(); member != row.end(); ++member, ++parameter) {
                    bindJson(*insert, parameter + 1, member.value(), columns[chosen[static_cast<size_t>(parameter)]],
                             table);
                }
                insert->exec();
            }
        }

        if (replacement.schemaVersion < 6) {
            migrateLegacyLoans(connection);
        }
        if (sql::exists(connection, "PRAGMA foreign_key_check")) {
            fail(QStringLiteral("Backup has broken references"));
        }
        // One ledger, one currency: a mixed ledger would fail every later
        // integrity-checked operation.
        QStringList currencies;
        for (const Json& row : query("SELECT DISTINCT currency FROM wallets")) {
            currencies << (row["currency"].is_string() ? fromStd(row["currency"].get<std::string>()) : QString());
        }
        const bool mixed = currencies.size() > 1 || (replacement.legacy && currencies.size() == 1 &&
                                                     readSetting(connection, QStringLiteral("currency")) !=
                                                         std::optional<QString>(currencies.first()));
        if (mixed) {
            fail(QStringLiteral("Backup mixes incompatible currencies"));
        }
        // An empty validator throws: a ledger is never let through unchecked.
        validateLedger_();
        sql::exec(connection,
                  "INSERT INTO audit_log (id, at, action, entity, entity_id, before_json, after_json) "
                  "VALUES (?, ?, 'restored', 'database', 'all', NULL, ?)",
                  newUuid(), clock_.now().toIsoText(), replacement.auditAfter.dump());
        clearSyncJournal(connection);
        resetPeerCursors(connection);
        setCaptureEnabled(connection, true);
    });
}

}  // namespace fenmor
