#pragma once
// What the ledger asks of one row a device sends: what its schema asks, read
// from the schema of the open ledger itself (its column types, NOT NULL
// columns, CHECK constraints and references), and what its readers parse of
// each column beyond that (services/column_formats.h: every time, amount and
// enumeration), so that a record the ledger would refuse, or could not read
// back, is refused by name when its batch arrives, before anything is
// written, and a conflict's version the ledger could not keep is known
// before it is kept.

#include <QString>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "core/json.h"
#include "database/app_database.h"
#include "database/sync_schema.h"
#include "sync/sync_rows.h"

namespace fenmor {

class SyncRecordRules {
public:
    explicit SyncRecordRules(AppDatabase& database);
    ~SyncRecordRules();
    SyncRecordRules(const SyncRecordRules&) = delete;
    SyncRecordRules& operator=(const SyncRecordRules&) = delete;

    // A column of another table that a column of this one names.
    struct Reference {
        QString column;
        QString table;
        QString targetColumn;
    };

    // The first column of `row` (every column of `table`, as the payload
    // holds them) whose value the ledger refuses: a type other than the
    // column's, null in a NOT NULL column, a value the ledger's readers do
    // not read (a time that does not parse, an amount out of the ledger's
    // range, a text outside the enumeration it is read as), or a CHECK
    // constraint that fails.
    // The constraints are evaluated by SQLite through `statements`.
    std::optional<QString> faultOf(const SyncedTable& table, const Json& row, sync_rows::StatementSet& statements);
    // The references of `table`'s columns, in column order.
    const std::vector<Reference>& references(const SyncedTable& table);

private:
    struct Rules;
    Rules& rulesOf(const SyncedTable& table);

    AppDatabase& database_;
    std::map<QString, std::unique_ptr<Rules>> rules_;
};

}  // namespace fenmor
