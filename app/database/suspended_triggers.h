#pragma once
// Per-row triggers make a bulk load slow even when their WHEN clause is
// false: SQLite opens a statement journal for every INSERT that may fire
// one. A replacement that writes a whole ledger in one transaction therefore
// takes the triggers of the tables it rewrites out for the duration and puts
// them back, from the very text the schema holds, before it commits. As DDL
// is transactional, a rollback (or a crash) brings the old triggers back with
// the old rows; a commit leaves the schema text exactly as it was.

#include <SQLiteCpp/Database.h>
#include <string>
#include <vector>

namespace fenmor {

class SuspendedTriggers {
public:
    // Drops every trigger, of the main and of the temporary schema, that is
    // attached to one of `tables`. Must run inside the caller's transaction.
    SuspendedTriggers(SQLite::Database& connection, const std::vector<std::string>& tables);

    SuspendedTriggers(const SuspendedTriggers&) = delete;
    SuspendedTriggers& operator=(const SuspendedTriggers&) = delete;

    // Creates the dropped triggers again, in the order the schema listed
    // them, each from its stored text. Call before the commit; a transaction
    // that fails instead rolls the drops back itself.
    void restore();

    std::size_t count() const { return triggers_.size(); }

private:
    struct Trigger {
        std::string schema;  // "main" or "temp"
        std::string name;
        std::string sql;
    };

    SQLite::Database& connection_;
    std::vector<Trigger> triggers_;
    bool restored_ = false;
};

}  // namespace fenmor
