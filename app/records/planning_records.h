#pragma once
// Recurring templates, their occurrences and budget positions.

#include <QString>
#include <QtGlobal>
#include <optional>

#include "core/utc_time.h"
#include "records/enums.h"

namespace fenmor {

// A repeating entry rule.
struct RecurringTemplate {
    QString id;
    QString name;
    QString walletId;
    QString notes;
    std::optional<QString> destinationWalletId;
    std::optional<QString> ownerId;
    std::optional<QString> destinationOwnerId;
    std::optional<QString> categoryId;
    EntryKind kind = EntryKind::expense;  // income, expense or transfer
    qint64 amount = 0;
    RecurrenceFrequency frequency = RecurrenceFrequency::monthly;
    UtcTime nextDue;
    bool active = true;
};

struct RecurringOccurrenceRecord {
    UtcTime dueAt;
    RecurringOccurrenceStatus status = RecurringOccurrenceStatus::pending;
};

// A category budget over one period and what was spent in it.
struct BudgetStatus {
    QString id;
    QString categoryName;                      // as stored
    std::optional<QString> categorySystemKey;  // the category's, for its shown name
    qint64 amount = 0;                         // the limit
    qint64 spent = 0;
    UtcTime start;
    UtcTime end;  // exclusive
    bool active = true;
};

}  // namespace fenmor
