/*
 * Words the text of a failed ledger open. The constructor has messageOf() pick the sentence for
 * the failure kind and hands it to StateError, which puts its prefix before it in what() and keeps
 * the bare sentence for message(). The kind and the path are stored as well, so callers can branch
 * on them without reading the text.
 */
#include "core/errors/storage_errors.h"

namespace fenmor {

namespace {

QString messageOf(StorageFailure failure, const QString& path, const QString& detail) {
    switch (failure) {
        case StorageFailure::damaged:
            return QStringLiteral("Ledger database file is damaged or not a database: ") + detail;
        case StorageFailure::diskFull:
            // Both values go into one arg() call, which fills the places in a single pass; with
            // chained calls, a "%2" inside the path would be taken for the detail's place.
            return QStringLiteral(
                       "Disk is full: the ledger database file '%1' cannot be written (%2). "
                       "Free some space on that disk, then start Fenmor again.")
                .arg(path, detail);
        case StorageFailure::readOnly:
            return QStringLiteral(
                       "Ledger database file '%1' or its folder is read-only (%2). "
                       "Allow writing to the file and its folder, then start Fenmor again.")
                .arg(path, detail);
        case StorageFailure::noPermission:
            return QStringLiteral(
                       "Permission denied: the ledger database file '%1' or its folder may not be "
                       "opened (%2). Give your user read and write access to them, then start Fenmor again.")
                .arg(path, detail);
        case StorageFailure::ioError:
            return QStringLiteral(
                       "Disk I/O error while opening the ledger database file '%1' (%2). "
                       "Check the disk, then start Fenmor again.")
                .arg(path, detail);
        case StorageFailure::folderMissing:
            return QStringLiteral(
                       "Folder missing: the folder of the ledger database file '%1' does not exist (%2). "
                       "Connect its disk or mend the link that points to it, then start Fenmor again.")
                .arg(path, detail);
        // Leaves the switch for the general text below, which also covers a value outside the
        // enumerators.
        case StorageFailure::other: break;
    }
    return QStringLiteral("Ledger database file '%1' cannot be opened: %2").arg(path, detail);
}

}  // namespace

LedgerOpenError::LedgerOpenError(StorageFailure failure, const QString& path, const QString& detail)
    : StateError(messageOf(failure, path, detail)), failure_(failure), path_(path) {}

}  // namespace fenmor
