#pragma once
// The CSV report of a list of entries, in a form spreadsheet programs open
// directly: UTF-8 with a byte-order mark, CR LF between rows, every cell quoted,
// wallet, owner and category ids replaced by their names.

#include <QFuture>
#include <QList>
#include <QString>

#include "core/clock.h"
#include "records/ledger_records.h"

namespace fenmor {

class ReportExportService final {
public:
    ReportExportService() = delete;

    // Writes "fenmor-report-<UTC time with '-' for ':'>.csv" into `folder` (the
    // temporary folder), replacing a file of that name, and yields its path. The
    // time is read from `clock` at the call; the file is written on a worker.
    // A failure of the folder or the write reaches the future unchanged.
    static QFuture<QString> csv(const QList<Category>& categories, const QString& currency,
                                const QList<FinanceEntry>& entries, const QList<Owner>& owners,
                                const QList<Wallet>& wallets, const QString& folder, const Clock& clock);

    // The same on the calling thread, for the time `now`.
    static QString writeCsv(const QList<Category>& categories, const QString& currency,
                            const QList<FinanceEntry>& entries, const QList<Owner>& owners,
                            const QList<Wallet>& wallets, const QString& folder, UtcTime now);

private:
    // One value as a quoted cell, inner double quotes doubled.
    static QString cell(const QString& value);
};

}  // namespace fenmor
