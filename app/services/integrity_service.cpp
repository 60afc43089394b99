#include "services/integrity_service.h"

#include <QFileInfo>
#include <sqlite3.h>

#include <exception>
#include <utility>

#include "core/errors.h"
#include "database/app_database.h"
#include "database/ledger_totals.h"
#include "database/sql.h"
#include "services/column_formats.h"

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

    report.unreadableRecords = unreadableRecords();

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

QList<UnreadableRecord> IntegrityService::unreadableRecords() const {
    QList<UnreadableRecord> found;
    for (const SyncedTable& table : syncedTableColumns()) found += unreadableRowsOf(table, std::nullopt);
    return found;
}

std::optional<UnreadableRecord> IntegrityService::unreadableRecord(const QString& table, const QString& id) const {
    const SyncedTable* synced = findSyncedTable(table);
    if (!synced) return std::nullopt;
    const QList<UnreadableRecord> found = unreadableRowsOf(*synced, id);
    if (found.isEmpty()) return std::nullopt;
    return found.first();
}

QList<UnreadableRecord> IntegrityService::unreadableRowsOf(const SyncedTable& table,
                                                           const std::optional<QString>& id) const {
    QList<UnreadableRecord> found;
    const std::vector<FormattedColumn>& formatted = formattedColumnsOf(table.name);
    if (formatted.empty()) return found;
    // The names come from the sync registry and the table of formats alone.
    QStringList key;
    for (const QString& column : table.keyColumns) key << QLatin1Char('"') + column + QLatin1Char('"');
    QString select = QStringLiteral("SELECT ") + key.join(QStringLiteral(" || '|' || "));
    for (const FormattedColumn& column : formatted) select += QStringLiteral(", \"") + column.name + QLatin1Char('"');
    select += QStringLiteral(" FROM \"") + table.name + QLatin1Char('"');
    if (id) select += QStringLiteral(" WHERE ") + key.join(QStringLiteral(" || '|' || ")) + QStringLiteral(" = ?");
    select += QStringLiteral(" ORDER BY rowid");
    const bool removable = table.name == QLatin1String("budgets") || table.name == QLatin1String("recurring_templates");
    auto rows = id ? sql::query(database_, select.toStdString(), *id) : sql::query(database_, select.toStdString());
    while (rows.executeStep()) {
        for (std::size_t i = 0; i < formatted.size(); ++i) {
            const SQLite::Column value = rows.getColumn(static_cast<int>(i) + 1);
            if (value.isNull()) continue;  // the schema's to allow
            const ColumnFormat format = formatted[i].format;
            bool reads = false;
            if (isIntegerFormat(format)) {
                reads = value.getType() == SQLITE_INTEGER && readsAs(format, qint64(value.getInt64()));
            } else {
                // The text first: its length in bytes is only right once SQLite has made it.
                const char* text = value.getText();
                reads = readsAs(format, QByteArrayView(text, value.getBytes()));
            }
            if (!reads) {
                found.append(UnreadableRecord{table.name, sql::text(rows, 0), formatted[i].name, removable});
                break;
            }
        }
    }
    return found;
}

}  // namespace fenmor
