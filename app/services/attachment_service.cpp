/*
 * Copies picked files into the attachments folder and reads stored copies back for saving
 * elsewhere. On the way in, the source is refused or measured before the folder is made, then
 * streamed into a temporary file that takes its final name only at the commit. On the way out, the
 * stored path must first resolve to a regular file inside the folder. File work started through
 * the future-returning methods runs on worker threads, and errors travel as exceptions through
 * their futures.
 */
#include "services/attachment_service.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QPromise>
#include <QSaveFile>
#include <QUuid>
#include <algorithm>
#include <sys/stat.h>
#include <utility>

#include "core/errors/data_exceptions.h"
#include "core/errors/file_system_error.h"
#include "core/worker.h"
#include "database/live_ledger_files.h"

namespace fenmor {

namespace {

// Bounds the memory a copy takes: a file of exactly 20 MiB passes through in pieces of at most 1
// MiB.
constexpr qint64 kChunkBytes = 1024 * 1024;

// Both separators count, so "C:\docs\a.pdf" gives "a.pdf". Without this cut, "dir.d/scan" would
// yield the extension ".d/scan" and bring a separator into the copy's name.
QString fileNameOf(const QString& pathOrName) {
    const qsizetype separator =
        std::max(pathOrName.lastIndexOf(QLatin1Char('/')), pathOrName.lastIndexOf(QLatin1Char('\\')));
    return separator < 0 ? pathOrName : pathOrName.mid(separator + 1);
}

QByteArray readWholeFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw FileSystemError(QStringLiteral("Cannot open file"), path, file.errorString());
    }
    QByteArray bytes = file.readAll();
    // readAll() returns what it got even when it fails midway, so only the error state tells a
    // short read from a whole file.
    if (file.error() != QFileDevice::NoError) {
        throw FileSystemError(QStringLiteral("Cannot read file"), path, file.errorString());
    }
    return bytes;
}

}  // namespace

QString AttachmentService::attachmentsFolder(const QString& documentsDir) {
    return QDir(documentsDir).filePath(QStringLiteral("attachments"));
}

std::optional<QString> AttachmentService::storedCopyPath(const QString& storedPath, const QString& attachmentsDir) {
    if (storedPath.isEmpty() || attachmentsDir.isEmpty()) return std::nullopt;
    const QString canonical = QFileInfo(storedPath).canonicalFilePath();
    const QString root = QFileInfo(attachmentsDir).canonicalFilePath();
    // canonicalFilePath() is empty for a path that does not exist. The added slash keeps a sibling
    // out: "/d/attachments-old/a.pdf" starts with "/d/attachments" but not with "/d/attachments/".
    if (canonical.isEmpty() || root.isEmpty() || !canonical.startsWith(root + QLatin1Char('/'))) return std::nullopt;
    // A regular file only: a pipe or a device would block or never end.
    struct stat info {};
    if (::stat(QFile::encodeName(canonical).constData(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    if (LiveLedgerFiles::contains(canonical)) return std::nullopt;
    return canonical;
}

QString AttachmentService::extensionOf(const QString& pathOrName) {
    const QString name = fileNameOf(pathOrName);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // "a.tar.gz" gives ".gz", while ".profile" (dot at 0) and "scan" (dot at -1) give nothing.
    return dot <= 0 ? QString() : name.mid(dot);
}

QString AttachmentService::storeFile(const QString& sourcePath, const QString& attachmentsDir,
                                     const std::optional<QString>& name, const QString& fallbackExtension) {
    // Before anything opens it: closing a descriptor of the ledger's own files
    // would drop the locks SQLite holds on them.
    if (LiveLedgerFiles::contains(sourcePath)) throw LedgerFileRefusedException();
    QFile source(sourcePath);
    if (!source.open(QIODevice::ReadOnly)) {
        throw FileSystemError(QStringLiteral("Cannot open file"), sourcePath, source.errorString());
    }
    // The size is checked again while copying: a file that grows, or a device
    // that reports no size, must not get past the limit either.
    if (source.size() > kMaximumBytes) throw AttachmentTooLargeException();

    if (!QDir().mkpath(attachmentsDir)) {
        throw FileSystemError(QStringLiteral("Creation failed"), attachmentsDir);
    }

    // A given name decides alone: "scan" picked from "/tmp/x.pdf" gets the fallback extension, not
    // ".pdf".
    QString extension = extensionOf(name ? *name : sourcePath);
    if (extension.isEmpty()) extension = fallbackExtension;
    const QString target =
        QDir(attachmentsDir).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces).toLower() + extension);

    // Nothing appears under the target name until commit(), so a failure on the way leaves no
    // partial copy there.
    QSaveFile copy(target);
    if (!copy.open(QIODevice::WriteOnly)) {
        throw FileSystemError(QStringLiteral("Cannot copy file"), target, copy.errorString());
    }
    qint64 copied = 0;
    while (true) {
        const QByteArray chunk = source.read(kChunkBytes);
        // An empty chunk means either the end or a failed read; without the error check a
        // truncated copy would be committed as complete.
        if (chunk.isEmpty()) {
            if (source.error() != QFileDevice::NoError) {
                copy.cancelWriting();
                throw FileSystemError(QStringLiteral("Cannot read file"), sourcePath, source.errorString());
            }
            break;
        }
        copied += chunk.size();
        // Checked before the write, so the temporary file never receives more than the limit.
        if (copied > kMaximumBytes) {
            copy.cancelWriting();
            throw AttachmentTooLargeException();
        }
        if (copy.write(chunk) != chunk.size()) {
            // Taken before cancelWriting(), so the message reported is that of the failed write.
            const QString reason = copy.errorString();
            copy.cancelWriting();
            throw FileSystemError(QStringLiteral("Cannot copy file"), target, reason);
        }
    }
    // Owner read and write only: never executable, never readable by others.
    if (!copy.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        const QString reason = copy.errorString();
        copy.cancelWriting();
        throw FileSystemError(QStringLiteral("Cannot set permissions"), target, reason);
    }
    if (!copy.commit()) {
        throw FileSystemError(QStringLiteral("Cannot copy file"), target, copy.errorString());
    }
    return target;
}

QFuture<QString> AttachmentService::storeFileOnWorker(const QString& sourcePath, const QString& attachmentsDir,
                                                      const std::optional<QString>& name,
                                                      const QString& fallbackExtension) {
    // Captured by value, because the caller's strings may be gone by the time the worker runs.
    return runOnWorker([sourcePath, attachmentsDir, name, fallbackExtension] {
        return storeFile(sourcePath, attachmentsDir, name, fallbackExtension);
    });
}

QFuture<std::optional<QString>> AttachmentService::pickAndStore(const Picker& pick, const QString& attachmentsDir) {
    // Async moves the copy to the thread pool; otherwise it could run on the thread that finishes
    // the picker's future. A picker that fails skips this step, and its error reaches the returned
    // future.
    return pick().then(QtFuture::Launch::Async,
                       [attachmentsDir](const std::optional<PickedAttachment>& picked) -> std::optional<QString> {
                           if (!picked || !picked->path || picked->path->isEmpty()) return std::nullopt;
                           return storeFile(*picked->path, attachmentsDir, picked->name);
                       });
}

QString AttachmentService::suggestedCopyName(const QString& storedPath, const Clock& clock) {
    return QStringLiteral("Fenmor-attachment-") + QString::number(clock.now().millis()) + extensionOf(storedPath);
}

QFuture<std::optional<QUrl>> AttachmentService::saveCopy(const QString& storedPath, const QString& attachmentsDir,
                                                         SaveDialog save, QObject* context, const Clock& clock) {
    // Built before the worker starts, so neither lambda has to hold the reference to the clock.
    const QString suggestedName = suggestedCopyName(storedPath, clock);
    // A throw in here skips the continuation, so save is not called without bytes. The
    // continuation itself returns a future, and unwrap() flattens the two into one that finishes
    // when the save does.
    return runOnWorker([storedPath, attachmentsDir] {
               const std::optional<QString> copy = storedCopyPath(storedPath, attachmentsDir);
               if (!copy) {
                   throw FileSystemError(QStringLiteral("Cannot open file"), storedPath,
                                         QStringLiteral("not a stored copy in the attachments folder"));
               }
               // Loaded whole, since the save callback takes all the bytes at once.
               return readWholeFile(*copy);
           })
        .then(context,
              [save = std::move(save), suggestedName](const QByteArray& bytes) { return save(bytes, suggestedName); })
        .unwrap();
}

}  // namespace fenmor
