/*
 * Finds and deletes attachment files that the entries table no longer mentions. Both deleting
 * methods first gather the referenced paths from the database and then test each candidate against
 * that set. One starts from the folder's listing, the other from paths the caller supplies, which
 * need stricter checks on where they lie. The set is a snapshot, so a reference added after it was
 * read is not seen during that run.
 */
#include "services/maintenance_service.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <utility>

#include "core/errors/file_system_error.h"
#include "database/app_database.h"
#include "database/sql.h"
#include "services/attachment_service.h"

namespace fenmor {

namespace {

// Absolute, with "." and ".." segments and duplicate separators resolved;
// links are left as they are.
QString normalized(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

// QFile reports a failed removal only through its return value; throwing is what lets the callers
// count a file just after its deletion succeeded.
void removeFromDisk(const QString& path) {
    QFile file(path);
    if (!file.remove()) throw FileSystemError(QStringLiteral("Deletion failed"), path, file.errorString());
}

// A regular file itself, not a link to one (nor a folder, device or socket).
bool isPlainFile(const QFileInfo& info) { return !info.isSymLink() && info.isFile(); }

}  // namespace

// An empty std::function would throw when called, so it is replaced here by the real deletion.
MaintenanceService::MaintenanceService(AppDatabase& database, FileRemover removeFile)
    : database_(database), removeFile_(removeFile ? std::move(removeFile) : FileRemover(removeFromDisk)) {}

QString MaintenanceService::attachmentsFolder() const {
    return AttachmentService::attachmentsFolder(database_.documentsDir());
}

QSet<QString> MaintenanceService::referencedPaths() const {
    QSet<QString> referenced;
    for (auto rows = sql::query(database_, "SELECT attachment_path FROM entries WHERE attachment_path IS NOT NULL");
         rows.executeStep();) {
        const QString path = sql::text(rows, 0);
        if (path.isEmpty()) continue;
        referenced.insert(normalized(path));
        // The canonical path follows links, so an entry that reaches a file through a linked
        // folder still protects it. It is empty for a file that does not exist; then the
        // normalized form stands alone.
        const QString canonical = QFileInfo(path).canonicalFilePath();
        if (!canonical.isEmpty()) referenced.insert(canonical);
    }
    return referenced;
}

bool MaintenanceService::isReferenced(const QString& path, const QSet<QString>& referenced) {
    if (referenced.contains(normalized(path))) return true;
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return !canonical.isEmpty() && referenced.contains(canonical);
}

QStringList MaintenanceService::unusedAttachments() const {
    const QString folder = attachmentsFolder();
    const QFileInfo folderInfo(folder);
    if (!folderInfo.isDir()) return {};
    const QString folderPath = normalized(folder);
    const QSet<QString> referenced = referencedPaths();

    QStringList unused;
    const QFileInfoList children =
        QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks | QDir::NoDotAndDotDot);
    for (const QFileInfo& child : children) {
        if (!isPlainFile(child)) continue;
        const QString path = normalized(child.filePath());
        // The added slash keeps out siblings that share the beginning of the name:
        // "attachments-old/a.jpg" starts with "attachments" but not with "attachments/".
        if (!path.startsWith(folderPath + QLatin1Char('/'))) continue;
        if (isReferenced(path, referenced)) continue;
        unused.append(path);
    }
    return unused;
}

AttachmentCleanupResult MaintenanceService::previewUnusedAttachments() const {
    AttachmentCleanupResult result;
    for (const QString& path : unusedAttachments()) {
        ++result.count;
        result.bytes += QFileInfo(path).size();
    }
    return result;
}

AttachmentCleanupResult MaintenanceService::cleanUnusedAttachments() {
    AttachmentCleanupResult result;
    for (const QString& path : unusedAttachments()) {
        const QFileInfo info(path);
        // Looked at again right before the delete: what was listed a moment
        // ago may have been replaced by a link.
        if (!isPlainFile(info)) continue;
        // Read before the removal, because the size cannot be asked for afterwards.
        const qint64 size = info.size();
        removeFile_(path);
        ++result.count;
        result.bytes += size;
    }
    return result;
}

bool MaintenanceService::cleanResetAttachments(const QSet<QString>& paths) {
    const QString folder = attachmentsFolder();
    if (paths.isEmpty() || !QFileInfo(folder).isDir()) return true;
    const QString folderPath = normalized(folder);
    const QString resolvedFolder = QFileInfo(folder).canonicalFilePath();
    // Read after the caller's commit, so erased entries no longer count, while a file shared with
    // a surviving entry is kept.
    const QSet<QString> referenced = referencedPaths();

    bool removedAll = true;
    for (const QString& path : paths) {
        if (path.isEmpty()) continue;
        const QFileInfo info(path);
        // Compares the parent folder exactly: "attachments/sub/a.jpg" has the parent
        // "attachments/sub" and is skipped.
        if (normalized(info.absolutePath()) != folderPath) continue;
        if (!info.isFile()) continue;
        // Equal text does not prove an equal place, so the parent must also resolve to the same
        // real folder once links are followed.
        if (QFileInfo(info.absolutePath()).canonicalFilePath() != resolvedFolder) continue;
        // Never a link, wherever it points: removing it would change what an
        // entry elsewhere may still reach through it.
        if (info.isSymLink()) continue;
        if (isReferenced(path, referenced)) continue;
        try {
            removeFile_(path);
        } catch (const FileSystemError&) {
            removedAll = false;
        }
    }
    return removedAll;
}

}  // namespace fenmor
