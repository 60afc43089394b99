#include "services/report_export_service.h"

#include <QDir>
#include <QHash>
#include <QPromise>
#include <QSaveFile>
#include <QStringList>
#include <QtConcurrent/QtConcurrentRun>

#include "core/errors.h"
#include "services/local_time_cache.h"

namespace fenmor {

namespace {

const QStringList kHeader = {
    QStringLiteral("date"),        QStringLiteral("type"),  QStringLiteral("amount"),
    QStringLiteral("currency"),    QStringLiteral("wallet"), QStringLiteral("destination_wallet"),
    QStringLiteral("person"),      QStringLiteral("destination_person"), QStringLiteral("category"),
    QStringLiteral("description"), QStringLiteral("notes"), QStringLiteral("location"),
    QStringLiteral("tags")};

QString pad(qint64 value, int width) { return QString::number(value).rightJustified(width, QLatin1Char('0')); }

// Local wall-clock time without a zone: "2025-03-05T14:30:00.000", three more
// digits when the microseconds are not zero.
QString localText(const LocalDateTime& f) {
    QString text = pad(f.year, 4) + QLatin1Char('-') + pad(f.month, 2) + QLatin1Char('-') + pad(f.day, 2) +
                   QLatin1Char('T') + pad(f.hour, 2) + QLatin1Char(':') + pad(f.minute, 2) + QLatin1Char(':') +
                   pad(f.second, 2) + QLatin1Char('.') + pad(f.microsecond / 1000, 3);
    if (f.microsecond % 1000 != 0) text += pad(f.microsecond % 1000, 3);
    return text;
}

// Major units with two decimals and no grouping, whatever the display settings say.
QString amountText(qint64 minor) {
    const quint64 magnitude = minor < 0 ? 0 - static_cast<quint64>(minor) : static_cast<quint64>(minor);
    return (minor < 0 ? QStringLiteral("-") : QString()) + QString::number(magnitude / 100) + QLatin1Char('.') +
           pad(static_cast<qint64>(magnitude % 100), 2);
}

template <typename Record>
QHash<QString, QString> namesById(const QList<Record>& records) {
    QHash<QString, QString> names;
    names.reserve(records.size());
    for (const auto& record : records) names.insert(record.id, record.name);
    return names;
}

// The name of an optional id; empty when there is none or the id is unknown.
QString nameOf(const QHash<QString, QString>& names, const std::optional<QString>& id) {
    return id ? names.value(*id) : QString();
}

QString fileName(UtcTime now) {
    return QStringLiteral("fenmor-report-") + now.toIsoText().replace(QLatin1Char(':'), QLatin1Char('-')) +
           QStringLiteral(".csv");
}

}  // namespace

QString ReportExportService::cell(const QString& value) {
    QString text = value;
    text.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QString ReportExportService::writeCsv(const QList<Category>& categories, const QString& currency,
                                      const QList<FinanceEntry>& entries, const QList<Owner>& owners,
                                      const QList<Wallet>& wallets, const QString& folder, UtcTime now) {
    const auto walletNames = namesById(wallets);
    const auto ownerNames = namesById(owners);
    const auto categoryNames = namesById(categories);
    LocalTimeCache calendar;

    const auto row = [](const QStringList& values) {
        QStringList cells;
        cells.reserve(values.size());
        for (const auto& value : values) cells.append(cell(value));
        return cells.join(QLatin1Char(','));
    };

    QStringList rows;
    rows.reserve(entries.size() + 1);
    rows.append(row(kHeader));
    for (const auto& entry : entries) {
        rows.append(row({
            localText(calendar.toLocal(entry.occurredAt)),
            toString(entry.kind),
            amountText(entry.amount),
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
        }));
    }

    // Written beside its final name and renamed, so a failed write never leaves
    // a half file; a report lists the user's finances, so only its owner reads it.
    const QString path = QDir(folder).filePath(fileName(now));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        throw StateError(QStringLiteral("Report file cannot be created: ") + file.errorString());
    }
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        file.cancelWriting();
        throw StateError(QStringLiteral("Report file cannot be protected: ") + file.errorString());
    }
    const QByteArray bytes = QByteArrayLiteral("\xEF\xBB\xBF") + rows.join(QStringLiteral("\r\n")).toUtf8();
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        file.cancelWriting();
        throw StateError(QStringLiteral("Report file cannot be written: ") + file.errorString());
    }
    return path;
}

QFuture<QString> ReportExportService::csv(const QList<Category>& categories, const QString& currency,
                                          const QList<FinanceEntry>& entries, const QList<Owner>& owners,
                                          const QList<Wallet>& wallets, const QString& folder, const Clock& clock) {
    // A failure keeps its own type: QtConcurrent would wrap anything that is
    // not a QException into QUnhandledException.
    return QtConcurrent::run([categories, currency, entries, owners, wallets, folder,
                              now = clock.now()](QPromise<QString>& promise) {
        try {
            promise.addResult(writeCsv(categories, currency, entries, owners, wallets, folder, now));
        } catch (...) {
            promise.setException(std::current_exception());
        }
    });
}

}  // namespace fenmor
