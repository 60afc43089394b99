/*
 * Turns a list of entries into one CSV text in memory and saves it as a single file. csv copies
 * its input and hands it to a worker, which calls writeCsv; that builds name tables for the ids,
 * converts the times through one LocalTimeCache, quotes the cells and writes the bytes through
 * QSaveFile. Problems with opening, protecting or writing the file are thrown as StateError, which
 * reaches a caller of csv through the future.
 */
#include "services/report_export_service.h"

#include <QDir>
#include <QHash>
#include <QPromise>
#include <QSaveFile>
#include <QStringList>
#include <array>

#include "core/errors.h"
#include "core/money.h"
#include "core/worker.h"
#include "services/local_time_cache.h"
#include "services/names_by_id.h"

namespace fenmor {

namespace {

// clang-format off
const QStringList kHeader = {
    QStringLiteral("date"),        QStringLiteral("type"),  QStringLiteral("amount"),
    QStringLiteral("currency"),    QStringLiteral("wallet"), QStringLiteral("destination_wallet"),
    QStringLiteral("person"),      QStringLiteral("destination_person"), QStringLiteral("category"),
    QStringLiteral("description"), QStringLiteral("notes"), QStringLiteral("location"),
    QStringLiteral("tags")};
// clang-format on

// Appends `value` as `width` digits with leading zeros (value >= 0).
void appendDigits(QString& out, qint64 value, int width) {
    // Digits are collected from the lowest up and then written backwards. For 5 with width 3 the
    // buffer holds "5", two zeros go out first, and the result is "005". A value wider than
    // `width` is written in full; a qint64 has at most 19 digits, so 24 places are enough.
    char digits[24];
    int length = 0;
    do {
        digits[length++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    for (int i = length; i < width; ++i) out += QLatin1Char('0');
    while (length > 0) out += QLatin1Char(digits[--length]);
}

// Local wall-clock time without a zone: "2025-03-05T14:30:00.000", three more
// digits when the microseconds are not zero.
QString localText(const LocalDateTime& f) {
    QString text;
    text.reserve(26);
    appendDigits(text, f.year, 4);
    text += QLatin1Char('-');
    appendDigits(text, f.month, 2);
    text += QLatin1Char('-');
    appendDigits(text, f.day, 2);
    text += QLatin1Char('T');
    appendDigits(text, f.hour, 2);
    text += QLatin1Char(':');
    appendDigits(text, f.minute, 2);
    text += QLatin1Char(':');
    appendDigits(text, f.second, 2);
    text += QLatin1Char('.');
    // 123456 microseconds give "123" and then "456"; 123000 gives only "123"; 7 gives "000" and
    // "007".
    appendDigits(text, f.microsecond / 1000, 3);
    if (f.microsecond % 1000 != 0) appendDigits(text, f.microsecond % 1000, 3);
    return text;
}

// The name of an optional id; empty when there is none or the id is unknown.
QString nameOf(const QHash<QString, QString>& names, const std::optional<QString>& id) {
    return id ? names.value(*id) : QString();
}

// Windows does not allow colons in file names, so those of the time are replaced.
QString fileName(UtcTime now) {
    return QStringLiteral("fenmor-report-") + now.toIsoText().replace(QLatin1Char(':'), QLatin1Char('-')) +
           QStringLiteral(".csv");
}

}  // namespace

// Quoting each cell lets commas and line breaks stay inside it. The value a "b" becomes "a ""b""".
QString ReportExportService::cell(const QString& value) {
    QString text;
    text.reserve(value.size() + 2);
    text += QLatin1Char('"');
    for (const QChar c : value) {
        if (c == QLatin1Char('"')) text += QLatin1Char('"');
        text += c;
    }
    text += QLatin1Char('"');
    return text;
}

QString ReportExportService::writeCsv(const QList<Category>& categories, const QString& currency,
                                      const QList<FinanceEntry>& entries, const QList<Owner>& owners,
                                      const QList<Wallet>& wallets, const QString& folder, UtcTime now) {
    const auto walletNames = namesById(wallets);
    const auto ownerNames = namesById(owners);
    const auto categoryNames = namesById(categories);
    LocalTimeCache calendar;

    // Rows joined with CR LF, no line break after the last one.
    QString text;
    // Generic because the header is a QStringList while each entry's row is a std::array.
    const auto appendRow = [&text](const auto& values) {
        bool first = true;
        for (const QString& value : values) {
            if (!first) text += QLatin1Char(',');
            text += cell(value);
            first = false;
        }
    };
    // The header comes first and each entry puts the line break before its own row, so an empty
    // list gives the header alone.
    appendRow(kHeader);
    for (const auto& entry : entries) {
        // The order must match kHeader column for column. A value left out would still compile, as
        // the array fills the rest with empty strings, and would shift the columns after it. An
        // unknown wallet id is shown as the id itself, whereas the optional ids become an empty
        // cell when unknown.
        const std::array<QString, 13> values = {
            localText(calendar.toLocal(entry.occurredAt)),
            toString(entry.kind),
            Money::plainDecimal(entry.amount),
            currency,
            walletNames.value(entry.walletId, entry.walletId),
            nameOf(walletNames, entry.destinationWalletId),
            nameOf(ownerNames, entry.ownerId),
            nameOf(ownerNames, entry.destinationOwnerId),
            nameOf(categoryNames, entry.categoryId),
            entry.description,
            entry.notes,
            entry.location,
            entry.tags,
        };
        text += QStringLiteral("\r\n");
        appendRow(values);
    }

    // Written beside its final name and renamed, so a failed write never leaves
    // a half file; a report lists the user's finances, so only its owner reads it.
    const QString path = QDir(folder).filePath(fileName(now));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        throw StateError(QStringLiteral("Report file cannot be created: ") + file.errorString());
    }
    // Set while the file is still empty, so the finances are not written before access is
    // restricted. If this fails the report is given up rather than saved with wider access.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        file.cancelWriting();
        throw StateError(QStringLiteral("Report file cannot be protected: ") + file.errorString());
    }
    const QByteArray bytes = QByteArrayLiteral("\xEF\xBB\xBF") + text.toUtf8();
    // A short write skips the commit, and only the commit puts the file under its final name, so
    // an earlier report of that name survives a failure.
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        file.cancelWriting();
        throw StateError(QStringLiteral("Report file cannot be written: ") + file.errorString());
    }
    return path;
}

QFuture<QString> ReportExportService::csv(const QList<Category>& categories, const QString& currency,
                                          const QList<FinanceEntry>& entries, const QList<Owner>& owners,
                                          const QList<Wallet>& wallets, const QString& folder, const Clock& clock) {
    // Everything is captured by value since the caller's objects may be gone when the worker runs.
    // The clock is read here, so it need not outlive the call.
    return runOnWorker([categories, currency, entries, owners, wallets, folder, now = clock.now()] {
        return writeCsv(categories, currency, entries, owners, wallets, folder, now);
    });
}

}  // namespace fenmor
