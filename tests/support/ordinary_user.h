#pragma once
// File access of the calling thread as an ordinary user while this lives. A
// test run as root may write any file, so the permissions a test sets (a
// read-only ledger, a home folder that cannot be written) would not hold; with
// the file-system ids of "nobody" they do. Run as another user, nothing changes.
// Only this thread's file access changes: SQLite opens the ledger on the thread
// that calls AppDatabase::open (for the start-up, a thread of the pool).

#include <QDir>
#include <QFile>
#include <QString>
#include <sys/fsuid.h>
#include <unistd.h>

#include "database/app_database.h"

namespace fenmor::testing {

class AsOrdinaryUser {
public:
    static constexpr uid_t kNobody = 65534;

    AsOrdinaryUser() : switched_(::geteuid() == 0) {
        if (!switched_) return;
        ::setfsgid(kNobody);
        ::setfsuid(kNobody);
    }
    ~AsOrdinaryUser() {
        if (!switched_) return;
        ::setfsuid(0);
        ::setfsgid(0);
    }
    AsOrdinaryUser(const AsOrdinaryUser&) = delete;
    AsOrdinaryUser& operator=(const AsOrdinaryUser&) = delete;

private:
    bool switched_;
};

// The places a ledger cannot be opened in that a user meets.
enum class UnusablePlace {
    readOnlyFile,    // a ledger file without write permission
    danglingLink,    // the documents folder is a link that points nowhere
    unwritableHome,  // no documents folder yet, in a home folder that may not be written
};

// Makes `place` under `root` (kept open to every user, so that only the
// place's own permissions stand in the way) and returns the documents folder.
inline QString makeUnusablePlace(UnusablePlace place, const QString& root) {
    const QFileDevice::Permissions open = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                          QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                          QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    const QFileDevice::Permissions readOnly = QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther |
                                              QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
    QFile::setPermissions(root, open);
    const QDir dir(root);
    switch (place) {
        case UnusablePlace::readOnlyFile: {
            const QString documents = dir.filePath(QStringLiteral("Documents"));
            AppDatabase::open(documents).reset();
            QFile::setPermissions(documents, open);
            QFile::setPermissions(QDir(documents).filePath(QString::fromLatin1(AppDatabase::fileName)),
                                  QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
            return documents;
        }
        case UnusablePlace::danglingLink: {
            const QString documents = dir.filePath(QStringLiteral("Documents"));
            QFile::link(dir.filePath(QStringLiteral("unplugged/Documents")), documents);
            return documents;
        }
        case UnusablePlace::unwritableHome: {
            const QString home = dir.filePath(QStringLiteral("home"));
            QDir().mkpath(home);
            QFile::setPermissions(home, readOnly);
            return QDir(home).filePath(QStringLiteral("Documents"));
        }
    }
    return {};
}

}  // namespace fenmor::testing
