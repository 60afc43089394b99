#pragma once
// One read transaction on a connection, for work that reads a consistent
// committed state while others write: every read made while it is held sees
// the same state. A plain BEGIN takes no write lock, so the UI's saves go on
// meanwhile. Ended (without changes to keep) when it goes out of scope.

#include <SQLiteCpp/Transaction.h>

#include "database/app_database.h"

namespace fenmor {

class ReadTransaction {
public:
    explicit ReadTransaction(AppDatabase& database) : transaction_(database.connection()) {}

private:
    SQLite::Transaction transaction_;
};

}  // namespace fenmor
