#pragma once
// Examines the ledger database and the attachment files and reports what is
// wrong instead of failing. Start-up builds it over the repository's
// connection beside the ledger validator it runs.

#include <QString>
#include <SQLiteCpp/Statement.h>
#include <optional>
#include <string>

#include "database/sync_schema.h"
#include "records/maintenance_results.h"
#include "services/ledger_validator.h"

namespace fenmor {

class AppDatabase;

class IntegrityService {
public:
    // A failure of `validator` becomes one issue of the report; it must
    // outlive the service.
    IntegrityService(AppDatabase& database, const LedgerValidator& validator);

    IntegrityService(const IntegrityService&) = delete;
    IntegrityService& operator=(const IntegrityService&) = delete;

    // The issues, in this order: broken foreign keys ("N broken database
    // reference(s)"), a failing ledger validation ("Invalid financial ledger: "
    // + the error's text form) and "Wallets contain mixed currencies"; then one
    // "Missing attachment for entry " + id per entry, soft-deleted ones
    // included, whose attachment file does not exist. Only an error reading
    // the database passes through.
    //
    // Outside a transaction it also compares every table of running balance
    // totals the file keeps (database/ledger_totals.h: the wallets', custody's
    // and the loans') with the sums of the entries and postings, key for key:
    // a difference sets runningTotalsDiffer and marks them stale (the one
    // write of the check), so that they are summed again before the next read
    // outside a transaction and on the next open. Totals a reader would sum
    // again before using them (an object missing, or marked stale) are no
    // difference. It also lists every stored row the readers cannot read
    // (unreadableRecords()). Inside a transaction (a sync batch's check, a
    // deletion's) it sees that transaction's rows and leaves out the totals
    // and the unreadable rows: the check is about the rows the write made,
    // the triggers keep the totals within the write, and the comparison
    // reads every posting with its entry.
    IntegrityReport check() const;

    // The rows of the synced tables that the ledger's readers cannot read
    // (services/column_formats.h), in table order and stored order, each
    // with the first column at fault. check() lists them outside a
    // transaction, beside the totals: the checks inside a write are about
    // the rows it made, and a batch's records are checked as they arrive.
    QList<UnreadableRecord> unreadableRecords() const;
    // The one row of `table` with the key `id`, when it is such a row.
    std::optional<UnreadableRecord> unreadableRecord(const QString& table, const QString& id) const;

private:
    // The rows of `table` (those of key `id` when given) such as above.
    QList<UnreadableRecord> unreadableRowsOf(const SyncedTable& table, const std::optional<QString>& id) const;
    // One select without bound values.
    SQLite::Statement query(const std::string& statement) const;

    AppDatabase& database_;
    const LedgerValidator& validator_;
};

}  // namespace fenmor
