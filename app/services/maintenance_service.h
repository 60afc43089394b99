#pragma once
// Removes attachment files that no entry refers to any more. Built once by
// the finance repository over the repository's own connection; the
// attachments folder is "attachments" in the database's documents folder.
//
// Whatever it is asked, it only ever deletes regular files that sit directly
// in the attachments folder (never a link, a folder, or anything reached
// through a link), and only when no entry, soft-deleted ones included, refers
// to the file: a reference matches by its absolute normalized path or, when
// the file exists, by its canonical path.

#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>

#include "records/maintenance_results.h"

namespace fenmor {

class AppDatabase;

class MaintenanceService {
public:
    // Deletes one file; fails with FileSystemError.
    using FileRemover = std::function<void(const QString& path)>;

    // `removeFile` is the file system's own unless a test hands in another.
    explicit MaintenanceService(AppDatabase& database, FileRemover removeFile = {});

    MaintenanceService(const MaintenanceService&) = delete;
    MaintenanceService& operator=(const MaintenanceService&) = delete;

    QString attachmentsFolder() const;

    // Count and total size of the unused files; deletes nothing. Without an
    // attachments folder: 0 files, 0 bytes.
    AttachmentCleanupResult previewUnusedAttachments() const;
    // Deletes the unused files found at this moment and returns their count
    // and total size. A file-system or database error passes through at once;
    // files deleted before it stay deleted.
    AttachmentCleanupResult cleanUnusedAttachments();

    // Deletes the files among `paths` (collected by the caller before it
    // erased their entries, and called after its commit) that are still
    // unreferenced. True when no file-system error occurred; such an error
    // skips that one path. Paths outside the attachments folder, links and
    // missing files are left alone and do not make the result false. A
    // database error passes through.
    bool cleanResetAttachments(const QSet<QString>& paths);

private:
    // Unused files in the order the folder listing gives them.
    QStringList unusedAttachments() const;
    // The normalized and canonical forms of every entry's attachment path.
    QSet<QString> referencedPaths() const;
    static bool isReferenced(const QString& path, const QSet<QString>& referenced);

    AppDatabase& database_;
    FileRemover removeFile_;
};

}  // namespace fenmor
