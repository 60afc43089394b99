#include "repositories/loan_balance_reads.h"

#include <QHash>

#include "database/app_database.h"
#include "database/sql.h"
#include "records/row_readers.h"

namespace fenmor {

QList<LoanBalance> readLoanBalances(AppDatabase& database) {
    // What the live repayments paid per loan, in one pass over the links'
    // (loan_id, entry_id, amount) index. A repayment counts unless its entry
    // is soft-deleted: each link is one probe of the small index of the
    // deleted entries' ids (named, as the planner would otherwise take the
    // index of every entry id for it). The foreign key keeps every linked
    // entry in the table, so "not deleted" is "live".
    QHash<QString, qint64> paid;
    SQLite::Statement links =
        sql::query(database,
                   "SELECT k.loan_id, SUM(k.amount) FROM loan_repayment_links k"
                   " WHERE NOT EXISTS (SELECT 1 FROM entries r INDEXED BY entries_deleted_id"
                   " WHERE r.id = k.entry_id AND r.id IS NOT NULL AND r.deleted_at IS NOT NULL) GROUP BY k.loan_id");
    while (links.executeStep()) paid.insert(rows::text(links.getColumn(0)), links.getColumn(1).getInt64());

    // CROSS JOIN keeps the loans as the outer loop: the loans table is small,
    // and each principal is then one probe of the entry index by (id,
    // deleted_at), which also holds its amount and order, so no entry row is
    // read. Driven from the entries side, the planner would walk every live
    // entry to find the few that open a loan.
    SQLite::Statement rows =
        sql::query(database,
                   "SELECT l.id, l.person_id, l.title, l.direction, l.due_at, p.amount"
                   " FROM loans l CROSS JOIN entries p ON p.id = l.principal_entry_id AND p.deleted_at IS NULL"
                   " ORDER BY p.occurred_at DESC, p.created_at DESC, l.id ASC");
    QList<LoanBalance> loans;
    const auto read = [&paid](SQLite::Statement& row) {
        LoanBalance loan;
        loan.id = rows::text(row.getColumn(0));
        loan.personId = rows::text(row.getColumn(1));
        loan.title = rows::text(row.getColumn(2));
        loan.direction = rows::enumValue<FinancialRole>(row.getColumn(3));
        loan.dueAtText = rows::optionalText(row.getColumn(4));
        loan.outstanding = row.getColumn(5).getInt64() - paid.value(loan.id, 0);
        return loan;
    };
    while (rows.executeStep()) {
        if (auto loan = rows::readable(read, rows)) loans.append(std::move(*loan));
    }
    return loans;
}

}  // namespace fenmor
