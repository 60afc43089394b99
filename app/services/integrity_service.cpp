#include "services/integrity_service.h"

#include <QFileInfo>
#include <sqlite3.h>

#include <exception>
#include <utility>

#include "core/errors.h"
#include "database/app_database.h"
#include "database/ledger_totals.h"
#include "database/sql.h"

namespace fenmor {

IntegrityService::IntegrityService(AppDatabase& database, const LedgerValidator& validator)
    : database_(database), validator_(validator) {}

SQLite::Statement IntegrityService::query(const std::string& statement) const {
    return sql::query(database_, statement);
}

IntegrityReport IntegrityService::check() const {
    IntegrityReport report;

    qint64 broken = 0;
    for (auto rows = query("PRAGMA foreign_key_check"); rows.executeStep();) ++broken;
    if (broken > 0) report.issues.append(QString::number(broken) + QStringLiteral(" broken database reference(s)"));

    // The validator stops at its first problem, so there is at most one such issue.
    try {
        validator_.validate(database_);
    } catch (const std::exception& error) {
        report.issues.append(QStringLiteral("Invalid financial ledger: ") + errorText(error));
    }

    auto currencies = query("SELECT COUNT(DISTINCT currency) FROM wallets");
    if (currencies.executeStep() && sql::integer(currencies, 0) > 1) {
        report.issues.append(QStringLiteral("Wallets contain mixed currencies"));
    }

    // In stored order, as a walk of the table gives them; the partial index
    // finds the few such rows without reading every entry.
    for (auto rows = query("SELECT id, attachment_path FROM entries INDEXED BY entries_attachment"
                           " WHERE attachment_path IS NOT NULL ORDER BY rowid");
         rows.executeStep();) {
        // A link to an existing file counts as present; a folder does not.
        if (!QFileInfo(sql::text(rows, 1)).isFile()) {
            report.missingAttachments.append(QStringLiteral("Missing attachment for entry ") + sql::text(rows, 0));
        }
    }
    if (sqlite3_get_autocommit(database_.connection().getHandle()) == 0) return report;

    report.runningTotalsDiffer = ledgerTotalsAgreeWithLedger(database_.connection()) == false;
    if (report.runningTotalsDiffer) {
        // So that they are summed again before they are read next, at the
        // latest when the ledger opens again. A file that takes no write
        // still gets its report.
        try {
            markLedgerTotalsStale(database_.connection());
        } catch (const SQLite::Exception&) {
        }
    }
    return report;
}

}  // namespace fenmor
