#pragma once
// Writes the whole ledger with its attachments into one self-checking archive
// (user backups and recovery points) and restores such an archive, or a
// legacy single-file JSON backup. Start-up builds it over the repository's
// database beside the ledger validator.
//
// Every operation runs on a connection of its own to the ledger file
// (AppDatabase::openConnection): the asynchronous forms run the whole of it
// (reads, files, encryption, the replacing transaction) on a worker and
// report their steps through progress(); the synchronous forms run the same
// on the caller's thread. The repository's connection reads the restored
// ledger at once; the running totals in the file are summed afresh inside
// the replacing transaction.

#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/json.h"
#include "records/maintenance_results.h"

namespace fenmor {

class AppDatabase;
class LedgerValidator;

// The steps of a running export, restore or legacy import, emitted from
// whichever thread runs it (queued to receivers on other threads).
class BackupProgress : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

signals:
    // `done` of `total` steps; the last report of an operation that succeeds
    // has `done` == `total`.
    void progressed(int done, int total);
};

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

    // The same bound over a text that comes in pieces.
    class JsonValueCounter {
    public:
        void add(std::string_view piece);
        qint64 count() const { return count_; }

    private:
        qint64 count_ = 1;
        bool inString_ = false;
        bool escaped_ = false;
    };

    // `validator` is run by a restore inside its replacing transaction, on
    // the restore's own connection; it and `database` must outlive the
    // service. Temporary folders go to `temporaryRoot`, the system's
    // temporary folder when empty.
    BackupService(AppDatabase& database, const LedgerValidator& validator, const Clock& clock,
                  QString temporaryRoot = {});
    // Waits for the operations still running on a worker.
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
    // reconciliation with an empty sync journal. Both imports refuse, with
    // LedgerFileRefusedException and before reading it, a `path` that is one
    // of an open ledger's own files (live_ledger_files.h).
    BackupResult importBackup(const QString& path, const std::optional<QString>& password = std::nullopt);
    QFuture<BackupResult> importBackupAsync(const QString& path, const std::optional<QString>& password = std::nullopt);

    // Replaces the ledger with a legacy JSON backup ("fenmor-json-v1") after
    // writing a recovery point of the current ledger.
    void importJson(const QString& path);
    QFuture<void> importJsonAsync(const QString& path);

    // Removes what an export or a restore that did not end (a crash, a
    // killed process) left in the temporary folder: its work folders with
    // decrypted data and extracted files. Folders in use by a running
    // instance stay. Returns how many folders went.
    static int removeAbandonedWorkFolders(const QString& temporaryRoot = {},
                                          const Clock& clock = SystemClock::instance());

    // The same for the work folders restores leave in the attachments folder
    // of `documentsFolder`, together with the attachments a restore placed
    // there before it was killed and the ledger does not reference. With
    // `ledgerHeldAlone` (this process holds the ledger's single-instance
    // guard, so no other Fenmor is making such a folder) every folder nobody
    // locks goes at once, whatever its age.
    static int removeAbandonedRestoreFolders(const QString& documentsFolder,
                                             const Clock& clock = SystemClock::instance(),
                                             bool ledgerHeldAlone = false);

    // The steps of the running operation.
    BackupProgress& progress() { return progress_; }

private:
    struct Jobs;
    template <typename T>
    QFuture<T> launch(std::function<T()> work);

    AppDatabase& database_;
    const LedgerValidator& validator_;
    const Clock& clock_;
    QString temporaryRoot_;
    BackupProgress progress_;
    std::unique_ptr<Jobs> running_;
};

}  // namespace fenmor
