#pragma once
// One record of the change journal, which is also the unit paired devices
// exchange. Payloads and bundles are ordered JSON objects, so a row keeps its
// column order from the database to the wire and back.

#include <QString>
#include <QtGlobal>
#include <SQLiteCpp/Statement.h>
#include <optional>

#include "core/json.h"

namespace fenmor {

struct SyncChange {
    qint64 sequence = 0;
    QString changeId;
    QString entityType;
    QString entityId;
    QString operation;  // "create", "update" or "delete"
    std::optional<QString> baseChangeId;
    std::optional<Json> payload;  // an object: column name to integer, text or null
    QString originDeviceId;
    QString createdAt;
    std::optional<QString> resolvedAgainst;  // settled change ids joined with "|"
    std::optional<QString> groupId;
    // Entry records only: {"postings": [...], "loans": [...], "loan_repayment_links": [...]}.
    std::optional<Json> bundle;

    // The journal's columns in the order fromRow() reads them.
    static const char* const kColumns;

    // A row of `sync_changes` selected with kColumns; FormatError "Invalid
    // sync change" when its stored JSON cannot be read.
    static SyncChange fromRow(SQLite::Statement& row);
    // The wire form; FormatError "Invalid sync change" for a value of the
    // wrong type. A `bundle` that is not an object reads as none.
    static SyncChange fromJson(const Json& object);
    // All twelve keys in order, a missing value as null.
    Json toJson() const;
    // Each member must be a list of objects; kept as received.
    static Json readBundle(const Json& object);
};

}  // namespace fenmor
