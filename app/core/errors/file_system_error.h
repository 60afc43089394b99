#pragma once
// A failing file operation (open, read, write, rename, delete, create a
// folder). Kept apart from the ledger's own three kinds: callers that clean up
// files after a commit turn exactly these into a "not everything was removed"
// result and let every other failure through.

#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QString>
#include <cerrno>
#include <stdexcept>
#include <sys/statvfs.h>

namespace fenmor {

class FileSystemError : public std::runtime_error {
public:
    // `what()` reads "FileSystemException: <message>, path = '<path>'", plus
    // " (OS Error: <reason>)" when the system gave one.
    FileSystemError(const QString& message, const QString& path, const QString& reason = {})
        : std::runtime_error(fullText(message, path, reason).toStdString()), path_(path) {}

    // The failure of `file` (its error string is the reason).
    static FileSystemError of(const QString& message, const QFileDevice& file) {
        return FileSystemError(message, file.fileName(), file.errorString());
    }

    const QString& path() const noexcept { return path_; }

private:
    static QString fullText(const QString& message, const QString& path, const QString& reason) {
        QString text = QStringLiteral("FileSystemException: %1, path = '%2'").arg(message, path);
        if (!reason.isEmpty()) text += QStringLiteral(" (OS Error: %1)").arg(reason);
        return text;
    }

    QString path_;
};

// A file or folder that could not be written: the disk full, a read-only or
// forbidden folder, a disk error, told apart by the system's errno of the
// failing call (0 when unknown), so that the user hears what happened rather
// than "corrupt" or "unknown error". `path()` is the folder to free space in
// or allow writing to when the caller knows it, else the file.
class FileWriteError : public FileSystemError {
public:
    FileWriteError(const QString& message, const QString& path, int systemError)
        : FileSystemError(message, path, systemError != 0 ? qt_error_string(systemError) : QString()),
          message_(message),
          systemError_(systemError) {}

    // The errno of a write that just failed on `path`: `captured` (errno
    // read right after the failing call) when it is one, else ENOSPC when
    // the disk holding `path` has next to no room left, else 0.
    static int errnoOf(int captured, const QString& path);

    // The same failure, naming `folder` instead.
    FileWriteError in(const QString& folder) const { return FileWriteError(message_, folder, systemError_); }

    const QString& message() const noexcept { return message_; }
    int systemError() const noexcept { return systemError_; }

private:
    QString message_;
    int systemError_;
};

inline int FileWriteError::errnoOf(int captured, const QString& path) {
    if (captured != 0 && captured != EINTR && captured != EAGAIN) return captured;
    // The nearest folder that exists tells the disk.
    QFileInfo at(path);
    QString folder = at.isDir() ? at.absoluteFilePath() : at.absolutePath();
    while (!QFileInfo::exists(folder) && !QDir(folder).isRoot()) folder = QFileInfo(folder).absolutePath();
    struct statvfs disk {};
    constexpr unsigned long long nearlyFull = 1 << 20;
    if (::statvfs(QFile::encodeName(folder).constData(), &disk) == 0 &&
        static_cast<unsigned long long>(disk.f_bavail) * disk.f_frsize < nearlyFull) {
        return ENOSPC;
    }
    return 0;
}

}  // namespace fenmor
