#pragma once
// The backup service's jobs, one source file each, behind BackupService:
//   backup_support.cpp      files, folders, digests and the small JSON helpers they share
//   backup_data_json.cpp    data.json written from the statements and read back as a stream
//   backup_export.cpp       the archive of the ledger (user backups and recovery points)
//   backup_zip_checks.cpp   what an untrusted archive must be before a byte of it is extracted
//   backup_manifest.cpp     the manifest written, and the manifest and checksums checked
//   backup_restore.cpp      staging an archive restore
//   backup_legacy_import.cpp  the legacy single-file JSON backup
//   backup_replacement.cpp  the one transaction that replaces the ledger's rows
// Every job runs on the thread that calls it, on a connection of its own
// (AppDatabase::openConnection), so the service can hand it to a worker.

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/errors.h"
#include "core/errors/file_system_error.h"
#include "core/json.h"
#include "core/version.h"
#include "records/maintenance_results.h"
#include "services/backup_service.h"

namespace fenmor {

class AppDatabase;
class ArchiveReader;
class ScratchSeal;
class SealedScratchFile;
class LedgerValidator;

namespace backup {

constexpr const char* appVersion = kAppVersion;
constexpr int backupVersion = 3;
constexpr int archivedSchemaVersion = 7;
constexpr qint64 ratioCheckFloor = 10485760;  // 10 MiB
constexpr double ratioLimit = 200.0;
// libzip's default is 9; 6 is about twice as fast for under one percent more bytes.
constexpr int deflateLevel = 6;

// --- backup_support.cpp ----------------------------------------------------

// Runs `job`; a write failure inside a work folder "<prefix>..." of `root`
// names `root` instead, the folder the user can free space in or allow
// writing to.
template <typename T>
T namingWorkFolderParent(const QString& root, const QString& prefix, const std::function<T()>& job) {
    try {
        return job();
    } catch (const FileWriteError& error) {
        const QString folder = QDir(root).absolutePath();
        if (QFileInfo(error.path()).absoluteFilePath().startsWith(folder + QLatin1Char('/') + prefix)) {
            throw error.in(folder);
        }
        throw;
    }
}

// The ledger tables in data.json order.
const QStringList& ledgerTables();
// A legacy JSON backup holds the first nine; it has no planning data.
constexpr int legacyTableCount = 9;
// Children before parents, so the deletes never leave a dangling reference
// for longer than the statement.
const QStringList& deleteOrder();
bool isLoanTable(const QString& table);

[[noreturn]] void fail(const QString& message);
// A FileWriteError for `path`; `captured` is errno read right after the
// failing call.
[[noreturn]] void failWriting(const QString& message, const QString& path, int captured);
QString newUuid();
// The last "." of the file name and what follows it, case kept; none when the
// name has no "." or its only "." is the first character.
QString extensionOf(const QString& path);
// Only plain short extensions travel into archive and attachment names.
QString keptExtension(const QString& path);

// A password that is overwritten when the last holder lets it go.
class SecretText {
public:
    explicit SecretText(const QString& text);
    ~SecretText();
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;
    const QString& text() const { return text_; }

private:
    QString text_;
};
std::shared_ptr<SecretText> secretOf(const std::optional<QString>& password);

// An owner-only folder in the temporary folder, removed with its contents by
// remove() or, at the latest, when the guard goes.
// A work folder of an export or a restore, "<prefix>XXXXXX" in the temporary
// folder. It holds a lock file, locked for as long as the folder is in use, so
// that the start after a crash can tell a folder left behind from one that
// another running instance is still using (removeAbandonedWorkFolders).
class TemporaryFolder {
public:
    static constexpr const char* lockFileName = ".in-use";

    TemporaryFolder(const QString& root, const QString& prefix);
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    QString path() const { return directory_.path(); }
    QString file(const QString& name) const { return QDir(directory_.path()).filePath(name); }
    void remove() { directory_.remove(); }

private:
    QTemporaryDir directory_;
    int lock_ = -1;  // the locked lock file's descriptor
};

// Removes the work folders in `root` (the system's temporary folder when
// empty) that a run which ended without cleaning up left behind: those whose
// lock file nobody holds, and those without one that are over a day old.
// Returns how many went.
// `settle`, when given, is asked first about each folder that would go and
// keeps it (for a later start) by answering false. With `anyAge` no folder is
// kept for being new: the caller knows that no other run is making one.
int removeAbandonedWorkFolders(const QString& root, const Clock& clock,
                               const std::function<bool(const QString& folder)>& settle = {}, bool anyAge = false);

// A replacement places the attachments it restores under their final names
// in the attachments folder before it commits, so that a committed ledger
// never points at a file still to come. Before the first of them, their paths
// are listed in a work folder there, which the replacement removes once it
// has committed or taken them back; a start that finds such a folder
// abandoned removes the listed files that the ledger does not reference (no
// old attachment is among them: each has a new name) and then the folder;
// whatever the folder's age when `ledgerHeldAlone` (no other Fenmor has the
// ledger open, so none is making such a folder).
void listPlacedAttachments(const TemporaryFolder& folder, const QStringList& paths);
int removeAbandonedRestoreFolders(const QString& documents, const Clock& clock, bool ledgerHeldAlone);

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
    void discard();

private:
    QStringList paths_;
};

void makeFolder(const QString& path);
void writeFile(const QString& path, QByteArrayView bytes);
QByteArray readFile(const QString& path);
// Streams `source` to `target`, which appears only complete (a file of that
// name is replaced).
void copyAtomically(const QString& source, const QString& target);
// Moves `source` to `target`, a name no file has yet.
void moveNew(const QString& source, const QString& target);

struct FileDigest {
    QString sha256;
    qint64 size = 0;
};

// SHA-256 fed piece by piece.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void add(const char* data, qint64 length);
    // Lower-case hexadecimal, 64 digits.
    QString finish();

private:
    void* context_;
};

// SHA-256 of the file's bytes, read as a stream, with the number of bytes read.
FileDigest digestOf(const QString& path);

bool isText(const Json& object, const char* key);
bool equalsText(const Json& object, const char* key, const char* expected);
// An integer member (absent or of another type: none).
std::optional<qint64> integerOf(const Json& object, const char* key);

// How far the running job has come, for BackupProgress.
class Progress {
public:
    Progress(BackupProgress* sink, int total) : sink_(sink), total_(total) {}
    void step();
    void finish();

private:
    BackupProgress* sink_;
    int total_;
    int done_ = 0;
};

// What every job needs of its service.
struct Context {
    QString documents;
    QString temporaryRoot;
    const Clock* clock = nullptr;
    const LedgerValidator* validator = nullptr;
    BackupProgress* progress = nullptr;
    // Opens the job's own connection to the ledger.
    std::function<std::unique_ptr<AppDatabase>()> openConnection;
};

// --- backup_data_json.cpp --------------------------------------------------

// One row object of data.json, members in their order (a repeated key keeps
// its first place and its last value, as a parsed object would). A member
// whose value is an array or an object holds an empty array: no column can
// take it.
struct RowMember {
    std::string key;
    Json value;
};
using Row = std::vector<RowMember>;

// What a data.json reader hands on; `table` indexes ledgerTables().
class RowSink {
public:
    virtual ~RowSink() = default;
    virtual void tableBegins(int table) = 0;
    virtual void row(int table, Row& row) = 0;
    virtual void tableEnds(int table) = 0;
};

// What the first reading of data.json found out about its shape.
struct DataShape {
    bool object = false;          // the text is one JSON object
    std::vector<bool> present;    // per ledger table: its key is there
    std::vector<bool> null;       // its value is null
    std::vector<bool> malformed;  // not an array of objects, or given twice
    qint64 values = 0;
};

// Reads data.json at `path` as a stream, handing every row of a ledger table
// to `sink` as soon as it is complete; members of other keys are skipped.
// More than `valueLimit` values fail with "Financial data exceeds the backup
// size limit" as soon as they are counted; text that is not JSON with
// "Invalid financial data".
DataShape readDataJson(const QString& path, RowSink& sink, qint64 valueLimit);
// The same over text held in memory.
DataShape readDataJson(QByteArrayView text, RowSink& sink, qint64 valueLimit);
// The same over text read from `source`: up to `length` bytes into `data`,
// how many (0 at the end); its failures pass through.
using DataSource = std::function<qint64(char* data, qint64 length)>;
DataShape readDataJson(const DataSource& source, RowSink& sink, qint64 valueLimit);

// Writes data.json as the rows come, counting its bytes and values and
// hashing it on the way.
class DataJsonWriter {
public:
    // With `seal` the file holds the text only sealed (its digest and size
    // are of the text).
    explicit DataJsonWriter(const QString& path, const ScratchSeal* seal = nullptr);
    ~DataJsonWriter();
    DataJsonWriter(const DataJsonWriter&) = delete;
    DataJsonWriter& operator=(const DataJsonWriter&) = delete;

    void beginTable(const QString& name);
    void endTable();
    void beginRow();
    void endRow();
    void key(const std::string& name);
    void null();
    void integer(qint64 value);
    void real(double value);
    void text(const char* data, qint64 length);

    // Closes the object and the file; the size and digest of what was written.
    FileDigest finish();

private:
    void value();
    void flushIfFull();
    void flush();

    QFile file_;
    const ScratchSeal* seal_;
    Sha256 digest_;
    std::string buffer_;
    qint64 written_ = 0;
    qint64 values_ = 0;
    bool firstTable_ = true;
    bool firstRow_ = true;
    bool firstMember_ = true;
};

// --- backup_export.cpp -----------------------------------------------------

// Writes a backup of the ledger as `connection` sees it: the tables are read
// in one read transaction, so the archive's rows always point at rows in it.
// With `snapshotHeld` the caller has that transaction open already (and
// ends it).
BackupResult writeBackup(AppDatabase& connection, const Context& context, const SecretText* password, bool recovery,
                         Progress* progress, bool snapshotHeld = false);

// --- backup_zip_checks.cpp -------------------------------------------------

bool safeArchivePath(const QString& name);
// An attachment's entry in the archive: this prefix and a file name, one level
// deep. A part of the archive's format, which older backups hold; the
// ledger's own folder is AttachmentService::attachmentsFolder.
inline const QString kAttachmentEntryPrefix = QStringLiteral("attachments/");
bool isAttachmentEntryName(const QString& name);
// Checks an untrusted archive from its central directory alone (size, entry
// count, names, kinds, stated sizes, compression ratio) and returns it open,
// so that extraction reads the very directory that was checked.
std::unique_ptr<ArchiveReader> preflightZip(const QString& path);
// The same for an archive kept in a scratch file (which must outlive the reader).
std::unique_ptr<ArchiveReader> preflightZip(const SealedScratchFile& archive);

// --- backup_manifest.cpp ---------------------------------------------------

struct ManifestFacts {
    QString currency;  // empty: none
    bool hasCurrency = false;
    QStringList warnings;
    FileDigest data;
    std::vector<std::pair<QString, FileDigest>> attachments;  // archive order
    bool recovery = false;
    QString createdAt;
};
QByteArray manifestText(const ManifestFacts& facts);

// What a checked manifest tells the restore.
struct CheckedManifest {
    int schemaVersion = 0;
    QStringList attachmentNames;  // in list order
    QSet<QString> attachmentSet;
};
// Reads the manifest's text, gates its versions, checks its attachment list
// and checksum coverage, then every listed checksum against what `digestOf`
// gives for that entry name (none: the file is missing).
CheckedManifest checkManifest(QByteArrayView manifest,
                              const std::function<std::optional<FileDigest>(const QString& name)>& digestOf);

// A JSON object, or "Invalid " + description.
Json readJsonMap(QByteArrayView text, const QString& description);

// --- backup_restore.cpp / backup_legacy_import.cpp -------------------------

BackupResult restoreArchive(const Context& context, const QString& path, const std::shared_ptr<SecretText>& password);
void importLegacyJson(const Context& context, const QString& path);

// --- backup_replacement.cpp ------------------------------------------------

// The rows to write, handed to the sink table by table.
class RowFeed {
public:
    virtual ~RowFeed() = default;
    virtual void feed(RowSink& sink) = 0;
};

struct Replacement {
    int schemaVersion = archivedSchemaVersion;
    bool legacy = false;  // the legacy import's row messages and currency rule
    // Stored attachment paths of the source -> the files written for them.
    const QHash<QString, QString>* attachments = nullptr;
    // The audit row's after value, asked for inside the transaction once
    // the ledger has passed its checks.
    std::function<Json()> auditAfter;
};

// Replaces every ledger row in one transaction on `connection`: capture off,
// the deletes, the rows of `feed`, the checks, the audit row, the cleared
// journal. All or nothing.
void replaceLedger(AppDatabase& connection, const Context& context, const Replacement& replacement, RowFeed& feed,
                   Progress& progress);

}  // namespace backup
}  // namespace fenmor
