#pragma once
// Why the ledger file could not be opened or written, told apart from
// SQLite's own result codes. Only a file that SQLite reads as no database, or
// as a damaged one, is called damaged: a user told that may throw a sound
// ledger away, so a full disk, a read-only file or folder, a missing
// permission and an input/output error are each named as such.

#include <QString>
#include <SQLiteCpp/Exception.h>

#include "core/errors.h"

struct sqlite3;

namespace fenmor {

enum class StorageFailure {
    damaged,        // not a database, or a damaged one
    diskFull,       // no space left (also a quota or a file size limit)
    readOnly,       // the file, its folder or the whole disk is read-only
    noPermission,   // the user may not open or write the file or its folder
    ioError,        // the disk reported a read or write error
    folderMissing,  // the file's folder does not exist (a link that points nowhere, a disk not connected)
    other,
};

// The failure that SQLite's extended result code and the system's errno
// (sqlite3_system_errno, 0 when unknown) describe.
StorageFailure classifyStorageFailure(int extendedCode, int systemErrno);

// A ledger file that could not be opened for one of the reasons above. The
// text names the file and says what to do; the damaged case keeps its
// long-standing text.
class LedgerOpenError : public StateError {
public:
    LedgerOpenError(StorageFailure failure, const QString& path, const QString& detail);

    StorageFailure failure() const noexcept { return failure_; }
    const QString& path() const noexcept { return path_; }

private:
    StorageFailure failure_;
    QString path_;
};

// The failure `error` describes, with the system's errno read from `handle`
// when one is at hand and, for a file that could not be opened, from a look
// at the file and its folder.
StorageFailure storageFailureOf(const SQLite::Exception& error, sqlite3* handle, const QString& path);

}  // namespace fenmor
