/*
 * Keeps a process-wide list of open ledger paths, guarded by one mutex, and answers whether a
 * given path leads to one of their files. Listing objects add and remove entries over their
 * lifetime, while the lookup works on a copy of the list and compares first by resolved name, then
 * by device and inode.
 */
#include "database/live_ledger_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QMutex>
#include <QStringList>
#include <optional>
#include <sys/stat.h>
#include <utility>

namespace fenmor {

namespace {

QMutex& listedMutex() {
    static QMutex mutex;
    return mutex;
}

// One entry per connection: the same ledger may be listed several times.
QStringList& listed() {
    static QStringList paths;
    return paths;
}

// The names SQLite gives the files of a ledger.
QStringList filesOf(const QString& ledger) {
    return {ledger, ledger + QStringLiteral("-wal"), ledger + QStringLiteral("-shm"),
            ledger + QStringLiteral("-journal")};
}

// The path with links and "." or ".." resolved in its folder, and its own
// name kept when the file does not exist (yet).
QString resolved(const QString& path) {
    // canonicalFilePath is empty for a file that does not exist, so in that case only the folder
    // is resolved and the name appended. A "-wal" not yet created therefore still compares equal
    // when reached through a linked folder.
    const QFileInfo info(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    const QString canonical = info.canonicalFilePath();
    if (!canonical.isEmpty()) return canonical;
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return (folder.isEmpty() ? info.absolutePath() : folder) + QLatin1Char('/') + info.fileName();
}

struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
};

std::optional<FileIdentity> identityOf(const QString& path) {
    struct stat info {};
    // stat follows links and reads the status without opening a descriptor, which would endanger
    // SQLite's locks once closed.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return std::nullopt;
    return FileIdentity{info.st_dev, info.st_ino};
}

}  // namespace

LiveLedgerFiles::Listing::Listing(QString ledgerPath) : path_(std::move(ledgerPath)) {
    const QMutexLocker lock(&listedMutex());
    listed().append(path_);
}

LiveLedgerFiles::Listing::~Listing() {
    const QMutexLocker lock(&listedMutex());
    // Removes a single occurrence, so a ledger with a second connection stays listed until that
    // one closes too.
    listed().removeOne(path_);
}

bool LiveLedgerFiles::contains(const QString& path) {
    if (path.isEmpty()) return false;
    QStringList ledgers;
    {
        const QMutexLocker lock(&listedMutex());
        // Copied under the lock so that the file lookups below run without holding it.
        ledgers = listed();
    }
    ledgers.removeDuplicates();
    if (ledgers.isEmpty()) return false;
    const QString target = resolved(path);
    const std::optional<FileIdentity> targetIdentity = identityOf(path);
    for (const QString& ledger : std::as_const(ledgers)) {
        for (const QString& file : filesOf(ledger)) {
            if (resolved(file) == target) return true;
            // Without an identity the target could not be examined, typically because it does not
            // exist, and only the name comparison applies.
            if (!targetIdentity) continue;
            const std::optional<FileIdentity> identity = identityOf(file);
            if (identity && identity->device == targetIdentity->device && identity->inode == targetIdentity->inode) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace fenmor
