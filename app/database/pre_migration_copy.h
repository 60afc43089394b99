#pragma once
// The copy of an old ledger written before it is upgraded, so that a failed
// upgrade can never cost the user their data. Finished copies are never deleted.

#include <QString>
#include <SQLiteCpp/Database.h>

#include "core/clock.h"

namespace fenmor {

// The sub-folder of the documents folder that holds the copies.
inline constexpr const char* migrationRecoveryFolderName = "migration_recovery";

// "fenmor-before-v7-from-v" + version + "-" + Unix milliseconds + ".sqlite".
QString preMigrationCopyFileName(int oldVersion, UtcTime now);

// What a copy is called while it is written and checked: the final name and this.
inline constexpr const char* preMigrationPartialSuffix = ".partial";

// Copies `source` (at `oldVersion`) with SQLite's online backup into the
// recovery folder of `documentsDir`, then checks the copy: its integrity check
// must answer exactly "ok" and its user_version must be `oldVersion`. The
// copy is written under its name with preMigrationPartialSuffix and renamed
// to its final name only once it passed both checks. Returns the final path.
// A copy that fails a check stays where it was written, under the partial name,
// until the next copy is written: that first removes every partial copy (and
// its journal) an earlier start left, finished or cut short.
QString writePreMigrationCopy(SQLite::Database& source, const QString& documentsDir, int oldVersion,
                              const Clock& clock);

// The checks of a written copy, on its own connection.
void validatePreMigrationCopy(SQLite::Database& copy, int oldVersion);

}  // namespace fenmor
