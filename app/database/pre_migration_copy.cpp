#include "database/pre_migration_copy.h"

#include <QDir>
#include <QFile>
#include <SQLiteCpp/Backup.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include "core/errors.h"
#include "core/errors/file_system_error.h"
#include "database/sql.h"

namespace fenmor {

QString preMigrationCopyFileName(int oldVersion, UtcTime now) {
    return QStringLiteral("fenmor-before-v7-from-v%1-%2.sqlite").arg(oldVersion).arg(now.millis());
}

namespace {

// True when the integrity check answers exactly one row, "ok". A check that
// itself fails (a page too damaged to read) is no "ok" either.
bool passesIntegrityCheck(SQLite::Database& copy) {
    try {
        SQLite::Statement check(copy, "PRAGMA integrity_check");
        int rows = 0;
        bool ok = false;
        while (check.executeStep()) {
            ++rows;
            ok = check.getColumnCount() == 1 && !check.isColumnNull(0) && sql::text(check, 0) == QLatin1String("ok");
        }
        return rows == 1 && ok;
    } catch (const SQLite::Exception&) {
        return false;
    }
}

// Removes every copy a start before this one began and never finished (the
// process killed while it wrote or checked it, or a copy that failed its
// checks), with what SQLite kept beside it: each copy has a name of its own,
// so the one about to be written never meets them.
void removeInterruptedCopies(const QDir& folder) {
    const QString partial = QString::fromLatin1(preMigrationPartialSuffix);
    const QStringList names = folder.entryList({QStringLiteral("fenmor-before-*") + partial,
                                                QStringLiteral("fenmor-before-*") + partial + QStringLiteral("-*")},
                                               QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) QFile::remove(folder.filePath(name));
}

}  // namespace

void validatePreMigrationCopy(SQLite::Database& copy, int oldVersion) {
    if (!passesIntegrityCheck(copy)) {
        throw StateError(QStringLiteral("Pre-migration recovery backup failed validation"));
    }
    if (sql::scalarInt(copy, "PRAGMA user_version").value_or(0) != oldVersion) {
        throw StateError(QStringLiteral("Pre-migration recovery backup version mismatch"));
    }
}

QString writePreMigrationCopy(SQLite::Database& source, const QString& documentsDir, int oldVersion,
                              const Clock& clock) {
    QDir documents(documentsDir);
    // A folder that cannot be made shows up as SQLite's failure to open the copy.
    documents.mkpath(QString::fromLatin1(migrationRecoveryFolderName));
    const QDir folder(documents.filePath(QString::fromLatin1(migrationRecoveryFolderName)));
    const QString path = folder.filePath(preMigrationCopyFileName(oldVersion, clock.now()));
    // Written and checked under a name no recovery looks for, so that a copy
    // cut short (the process killed, the disk full) never passes for a
    // finished one; only a copy that passed its checks gets its name.
    const QString partial = path + QString::fromLatin1(preMigrationPartialSuffix);
    removeInterruptedCopies(folder);

    {
        // The copy's connection closes on every path out of here, failures
        // included, and before the rename.
        SQLite::Database copy(partial.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        {
            SQLite::Backup backup(copy, source);
            const int result = backup.executeStep(-1);
            if (result != SQLITE_DONE) {
                throw SQLite::Exception(sqlite3_errstr(result), result);
            }
        }
        validatePreMigrationCopy(copy, oldVersion);
    }
    QFile finished(partial);
    if (!finished.rename(path)) {
        throw FileSystemError::of(QStringLiteral("Cannot rename file"), finished);
    }
    return path;
}

}  // namespace fenmor
