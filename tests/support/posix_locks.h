#pragma once
// The POSIX advisory locks this process holds on some files, as /proc/locks
// lists them. SQLite keeps its locks on the ledger as such locks, and the
// process loses all of them on a file when any descriptor of that file is
// closed, so a test compares what is held before and after a step.

#include <QFile>
#include <QString>
#include <QStringList>
#include <ostream>
#include <set>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

namespace fenmor::testing {

struct HeldLock {
    quint64 inode = 0;
    QString mode;  // READ or WRITE
    QString start;
    QString end;
    bool operator<(const HeldLock& other) const {
        return std::tie(inode, mode, start, end) < std::tie(other.inode, other.mode, other.start, other.end);
    }
    bool operator==(const HeldLock& other) const = default;
};

// Readable in failure messages.
inline void PrintTo(const HeldLock& lock, std::ostream* os) {
    *os << "inode " << lock.inode << ' ' << lock.mode.toStdString() << ' ' << lock.start.toStdString() << '-'
        << lock.end.toStdString();
}

inline quint64 inodeOfFile(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return 0;
    return static_cast<quint64>(info.st_ino);
}

// The POSIX locks this process holds on the given files (those that exist).
inline std::set<HeldLock> locksHeldOn(const QStringList& paths) {
    std::set<quint64> inodes;
    for (const QString& path : paths) {
        if (const quint64 inode = inodeOfFile(path)) inodes.insert(inode);
    }
    std::set<HeldLock> held;
    const QString pid = QString::number(::getpid());
    // The kernel hands /proc/locks out a page per read and finds its place
    // again by counting lines, so a lock another process takes or drops
    // meanwhile shifts the list and can hide a line of ours. A shift only
    // hides or repeats lines, never invents one: the union of a few reads is
    // what this process holds.
    for (int read = 0; read < 5; ++read) {
        QFile table(QStringLiteral("/proc/locks"));
        if (!table.open(QIODevice::ReadOnly | QIODevice::Text)) return held;
        // "1: POSIX  ADVISORY  READ 4242 08:01:1234 128 128"
        for (const QByteArray& line : table.readAll().split('\n')) {
            const QStringList fields = QString::fromLatin1(line).split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (fields.size() < 8 || fields[1] != QLatin1String("POSIX") || fields[4] != pid) continue;
            const quint64 inode = fields[5].section(QLatin1Char(':'), 2).toULongLong();
            if (inodes.count(inode) != 0) held.insert({inode, fields[3], fields[6], fields[7]});
        }
    }
    return held;
}

// The ledger's file and the two SQLite keeps beside it in WAL mode.
inline QStringList ledgerFilesOf(const QString& ledger) {
    return {ledger, ledger + QStringLiteral("-wal"), ledger + QStringLiteral("-shm")};
}

}  // namespace fenmor::testing
