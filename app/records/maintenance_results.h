#pragma once
// What the maintenance operations report back.

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <optional>

#include "records/enums.h"

namespace fenmor {

struct IntegrityReport {
    QStringList issues;
    QStringList missingAttachments;  // one per entry whose attachment file is missing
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
