#pragma once
// What the maintenance operations report back.

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <optional>

#include "records/enums.h"

namespace fenmor {

// A stored row that the ledger's readers cannot read (a time that does not
// parse, an amount out of the ledger's range, a name of no enumeration), by
// its table, its key (the key columns joined with "|") and the first column
// at fault. The lists that read its table leave it out.
struct UnreadableRecord {
    QString table;
    QString id;
    QString column;
    // Nothing else refers to such a row and it moves no balance (a budget,
    // a recurring template): it can be removed on its own
    // (FinanceRepository::removeUnreadableRecord).
    bool removable = false;

    bool operator==(const UnreadableRecord&) const = default;
};

struct IntegrityReport {
    QStringList issues;
    QStringList missingAttachments;  // one per entry whose attachment file is missing
    // The rows the readers cannot read, in table order (IntegrityService::check).
    QList<UnreadableRecord> unreadableRecords{};
    // The running balance totals kept in the file differ from the sums of
    // the entries and postings (IntegrityService::check).
    bool runningTotalsDiffer = false;

    bool isHealthy() const;
};

struct BackupResult {
    QString path;  // the file written, or the recovery point made before a restore
    QStringList warnings;
};

struct AttachmentCleanupResult {
    int count = 0;     // files removed
    qint64 bytes = 0;  // their total size
};

struct FinancialResetResult {
    IntegrityReport report;  // after the reset
    bool attachmentsCleaned = false;
};

struct FinancialRangeDeletePreview {
    int entryCount = 0;
    std::optional<FinancialRangeBlockReason> blockReason;
};

struct FinancialRangeDeleteResult {
    int deletedCount = 0;
    IntegrityReport report;
    bool attachmentsCleaned = false;
};

}  // namespace fenmor
