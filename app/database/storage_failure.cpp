#include "database/storage_failure.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fenmor {

namespace {

StorageFailure ofErrno(int systemErrno) {
    switch (systemErrno) {
        case ENOSPC:
        case EDQUOT:
        case EFBIG: return StorageFailure::diskFull;
        case EROFS: return StorageFailure::readOnly;
        case EACCES:
        case EPERM: return StorageFailure::noPermission;
        case EIO: return StorageFailure::ioError;
        default: return StorageFailure::other;
    }
}

// Whether this process may make files in `folder`, as the open would: with
// the ids files are opened under, not the real ones `access` uses.
bool writable(const QByteArray& folder) {
    return ::faccessat(AT_FDCWD, folder.constData(), W_OK | X_OK, AT_EACCESS) == 0;
}

// Why the file (or, when it does not exist yet, a new file in its folder)
// cannot be opened for writing; 0 when nothing stands in the way. A folder
// that does not exist is ENOENT, unless it could not be made because the
// folder it belongs in may not be written (a home folder that is read-only):
// then that folder's errno.
//
// The file is only looked at, never opened: another connection of this
// process may hold it, and closing any descriptor of it would drop every
// lock SQLite holds on it.
int openErrno(const QString& path) {
    const QByteArray file = QFile::encodeName(path);
    struct stat info {};
    if (::stat(file.constData(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) return EISDIR;
        if (::faccessat(AT_FDCWD, file.constData(), R_OK | W_OK, AT_EACCESS) != 0) return errno;
    } else if (errno != ENOENT) {
        return errno;
    }
    QString folder = QFileInfo(path).absolutePath();
    const QByteArray encoded = QFile::encodeName(folder);
    if (writable(encoded)) return 0;
    const int folderErrno = errno;
    if (folderErrno != ENOENT) return folderErrno;
    // The nearest folder above that exists; a link on the way that points
    // nowhere leaves the folder missing.
    for (;;) {
        const QFileInfo info(folder);
        if (info.isSymLink() && !info.exists()) return ENOENT;
        const QString parent = info.absolutePath();
        if (parent == folder) return ENOENT;
        folder = parent;
        const QFileInfo above(folder);
        if (above.isSymLink() && !above.exists()) return ENOENT;
        if (!above.exists()) continue;
        if (!above.isDir()) return ENOTDIR;
        const QByteArray name = QFile::encodeName(folder);
        return writable(name) ? ENOENT : errno;
    }
}

}  // namespace

StorageFailure classifyStorageFailure(int extendedCode, int systemErrno) {
    switch (extendedCode & 0xff) {
        case SQLITE_NOTADB:
        case SQLITE_CORRUPT: return StorageFailure::damaged;
        case SQLITE_FULL: return StorageFailure::diskFull;
        case SQLITE_READONLY: return StorageFailure::readOnly;
        case SQLITE_PERM:
        case SQLITE_AUTH: return StorageFailure::noPermission;
        case SQLITE_CANTOPEN:
            // A file that cannot be made because its folder is not there.
            if (systemErrno == ENOENT || systemErrno == ENOTDIR) return StorageFailure::folderMissing;
            return ofErrno(systemErrno);
        case SQLITE_IOERR: {
            // A write that ran out of room reaches SQLite as a failed write.
            const StorageFailure cause = ofErrno(systemErrno);
            return cause == StorageFailure::other ? StorageFailure::ioError : cause;
        }
        default: return StorageFailure::other;
    }
}

StorageFailure storageFailureOf(const SQLite::Exception& error, sqlite3* handle, const QString& path) {
    int systemErrno = handle ? sqlite3_system_errno(handle) : 0;
    // The connection's errno is overwritten by what ran after the failure
    // (a rollback); the ledger file keeps the errno of its last failed call.
    if (systemErrno == 0 && handle) {
        int fileErrno = 0;
        if (sqlite3_file_control(handle, "main", SQLITE_FCNTL_LAST_ERRNO, &fileErrno) == SQLITE_OK) {
            systemErrno = fileErrno;
        }
    }
    const int code = error.getExtendedErrorCode();
    if (systemErrno == 0 && (code & 0xff) == SQLITE_CANTOPEN) systemErrno = openErrno(path);

    return classifyStorageFailure(code, systemErrno);
}

}  // namespace fenmor
