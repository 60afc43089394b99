#pragma once
// Why the ledger file could not be opened or written, told apart from
// SQLite's own result codes (the failures themselves, StorageFailure and
// LedgerOpenError, are in core/errors/storage_errors.h).

#include <QString>
#include <SQLiteCpp/Exception.h>

#include "core/errors/storage_errors.h"

struct sqlite3;

namespace fenmor {

// The failure that SQLite's extended result code and the system's errno
// (sqlite3_system_errno, 0 when unknown) describe.
StorageFailure classifyStorageFailure(int extendedCode, int systemErrno);

// The failure `error` describes, with the system's errno read from `handle`
// when one is at hand and, for a file that could not be opened, from a look
// at the file and its folder.
StorageFailure storageFailureOf(const SQLite::Exception& error, sqlite3* handle, const QString& path);

}  // namespace fenmor
