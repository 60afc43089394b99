#pragma once
// The ledger file's own failures: an open that failed for a reason the user
// can act on, and a write that never got the write lock. Why the file failed
// is told from SQLite's result codes in database/storage_failure.h. Only a
// file that SQLite reads as no database, or as a damaged one, is called
// damaged: a user told that may throw a sound ledger away, so a full disk, a
// read-only file or folder, a missing permission and an input/output error
// are each named as such.

#include <QString>

#include "core/errors.h"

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

// A write that did not get the write lock within its connection's wait
// (AppDatabase::setLockWait) because another connection kept it; nothing of
// the transaction was written.
class WriteLockHeld : public StateError {
public:
    WriteLockHeld() : StateError(QStringLiteral("Ledger is busy with another write")) {}
};

}  // namespace fenmor
