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
        connection_.exec("BEGIN IMMEDIATE");
    }
    SQLite::Database& connection() { return connection_; }
    void end(const char* how = "ROLLBACK") { connection_.exec(how); }

private:
    SQLite::Database connection_;
};

}  // namespace fenmor::testing
