#pragma once
// Writes the whole ledger with its attachments into one self-checking archive
// (user backups and recovery points) and restores such an archive, or a
// legacy single-file JSON backup. Built once by the finance repository over
// the repository's own connection.
//
// Each operation is one user action split in three kinds of step: database
// reads and the replacing transaction run on the caller's thread (the
// connection belongs to it); hashing, ZIP, encryption, key derivation and the
// copying of files are plain work that the asynchronous forms run on the
// thread pool. The synchronous forms run the same steps in order on the
// caller's thread.

#include <QFuture>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/json.h"
#include "models/maintenance_results.h"
#include "services/ledger_validator.h"

class QObject;

namespace fenmor {

class AppDatabase;
class ArchiveReader;

class BackupService {
public:
    static constexpr qint64 manifestSizeLimit = 1048576;  // 1 MiB
    // The ledger data may take the whole archive: a ledger of 100,000 entries
    // with its audit rows writes some 126 MiB of it. What bounds the memory a
    // restore spends on it is the number of JSON values (each parsed value
    // costs about the same, however short its text), so that a crafted file of
    // tiny values costs no more than the largest real ledger the archive can
    // hold: real rows spend some 38 bytes of text per value, and those
    // 100,000 entries hold 3.4 million values.
    static constexpr qint64 dataSizeLimit = 536870912;  // 512 MiB
    static constexpr qint64 dataValueLimit = 16777216;
    static constexpr qint64 attachmentSizeLimit = 20971520;  // 20 MiB
    static constexpr int attachmentCountLimit = 500;
    static constexpr qint64 archiveSizeLimit = 536870912;  // 512 MiB
    static constexpr qint64 encryptedSizeLimit = archiveSizeLimit + 128;
    static constexpr qint64 archiveEntryLimit = attachmentCountLimit + 2;
    static constexpr qint64 legacyFileSizeLimit = 67108864;  // 64 MiB
    static constexpr qint64 legacyBase64Limit = 27962042;
    static constexpr int recoveryPointsKept = 3;

    // An upper bound of the JSON values in `text`, found without parsing it:
    // one, plus one per "[", "{" and "," outside strings. Exact for text
    // without empty arrays or objects.
    static qint64 jsonValueCount(std::string_view text);

    // `validateLedger` is run by a restore inside its replacing transaction.
    // Temporary folders go to `temporaryRoot`, the system's temporary folder
    // when empty. The service must be created on the thread that owns the
    // database connection.
    BackupService(AppDatabase& database, LedgerValidator validateLedger, const Clock& clock,
                  QString temporaryRoot = {});
    ~BackupService();

    BackupService(const BackupService&) = delete;
    BackupService& operator=(const BackupService&) = delete;

    // Writes a backup of the ledger: "FenmorBackup-<ms>.zip" in the documents
    // folder, ".fenmor.enc" instead when `password` is given and not empty;
    // with `recovery`, "FenmorRecovery-<ms>..." in its `recovery` sub-folder,
    // of which the newest 3 files are kept.
    BackupResult exportBackup(const std::optional<QString>& password = std::nullopt, bool recovery = false);
    QFuture<BackupResult> exportBackupAsync(const std::optional<QString>& password = std::nullopt,
                                            bool recovery = false);

    // Replaces the ledger with the archive at `path` (encrypted when its name
    // ends in ".enc", any case) after writing a recovery point of the current
    // ledger; returns that recovery point. The device is left needing
    // reconciliation with an empty sync journal.
    BackupResult importBackup(const QString& path, const std::optional<QString>& password = std::nullopt);
    QFuture<BackupResult> importBackupAsync(const QString& path,
                                            const std::optional<QString>& password = std::nullopt);

    // Replaces the ledger with a legacy JSON backup ("fenmor-json-v1") after
    // writing a recovery point of the current ledger.
    void importJson(const QString& path);
    QFuture<void> importJsonAsync(const QString& path);

private:
    struct ExportJob;
    struct RestoreJob;
    struct LegacyJob;
    struct Replacement;

    // The user's documents folder: where the ledger file lives.
    QString documents() const;

    // --- caller's thread ---
    // The 11 ledger tables as data.json holds them, read in one transaction.
    Json readLedgerTables();
    std::shared_ptr<ExportJob> exportJob(const std::optional<QString>& password, bool recovery);
    std::shared_ptr<RestoreJob> restoreJob(const QString& path, const std::optional<QString>& password) const;
    std::shared_ptr<LegacyJob> legacyJob(const QString& path) const;
    void replaceLedger(const Replacement& replacement);
    BackupResult finishRestore(RestoreJob& job);
    void finishLegacy(LegacyJob& job);
    void run(const std::string& statement);
    std::vector<Json> query(const std::string& statement);

    // --- any thread ---
    static BackupResult writeBackup(ExportJob& job);
    static void prepareRestore(RestoreJob& job);
    static void stageRestore(RestoreJob& job);
    static void prepareLegacy(LegacyJob& job);
    static void stageLegacy(LegacyJob& job);

    // Checks an untrusted archive from its central directory alone (size,
    // entry count, names, kinds, stated sizes, compression ratio) and returns
    // it open, so that extraction reads the very directory that was checked.
    static std::unique_ptr<ArchiveReader> preflightZip(const QString& path);
    static QString sha256(const QString& path);
    static void pruneRecoveryPoints(const QString& folder);
    static bool safeArchivePath(const QString& name);
    // With `valueLimit`, a text holding more JSON values than that fails
    // with "Financial data exceeds the backup size limit" before it is parsed.
    static Json readJsonMap(const QString& path, const QString& description,
                            std::optional<qint64> valueLimit = std::nullopt);

    AppDatabase& database_;
    LedgerValidator validateLedger_;
    const Clock& clock_;
    QString temporaryRoot_;
    // Continuations that touch the database run on this object's thread.
    std::unique_ptr<QObject> context_;
};

}  // namespace fenmor
