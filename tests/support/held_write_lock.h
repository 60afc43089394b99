#pragma once
// The ledger's write lock, held by another connection as device sync's apply
// of a batch or a restore holds it, from BEGIN IMMEDIATE until end().

#include <QDir>
#include <QString>
#include <SQLiteCpp/Database.h>

#include "database/app_database.h"

namespace fenmor::testing {

class HeldWriteLock {
public:
    // `folder` holds the ledger file.
    explicit HeldWriteLock(const QString& folder)
        : connection_(QDir(folder).filePath(QString::fromLatin1(AppDatabase::fileName)).toStdString(),
                      SQLite::OPEN_READWRITE) {
        // A write of the application's own may still be committing on its
        // writer (a setting the test just saved, a start-up marker): wait for
        // it as another program would, rather than fail at once on a loaded
        // machine.
        connection_.setBusyTimeout(30000);
        connection_.exec("BEGIN IMMEDIATE");
        held_ = true;
        ++count();
    }
    ~HeldWriteLock() {
        if (held_) --count();
    }
    HeldWriteLock(const HeldWriteLock&) = delete;
    HeldWriteLock& operator=(const HeldWriteLock&) = delete;
    SQLite::Database& connection() { return connection_; }
    void end(const char* how = "ROLLBACK") {
        connection_.exec(how);
        if (held_) --count();
        held_ = false;
    }

    // How many of them hold their lock now (settle() leaves the writes
    // queued behind one waiting).
    static int heldNow() { return count(); }

private:
    static int& count() {
        static int held = 0;
        return held;
    }
    SQLite::Database connection_;
    bool held_ = false;
};

}  // namespace fenmor::testing
