#pragma once
// A loan as computed from its principal entry and its repayment links.

#include <QString>
#include <QtGlobal>
#include <optional>

#include "core/utc_time.h"
#include "records/enums.h"
#include "records/ledger_records.h"

namespace fenmor {

struct LoanRecord {
    QString id;  // the principal entry's id for loans opened by a save
    QString principalEntryId;
    QString personId;
    QString walletId;  // the principal entry's wallet
    QString title;
    QString notes;
    FinancialRole direction = FinancialRole::borrow;  // borrow or lend
    qint64 originalAmount = 0;
    qint64 outstanding = 0;  // principal minus the linked amounts of live repayments
    UtcTime createdAt;
    std::optional<UtcTime> dueAt;

    // Whether the local calendar day of dueAt is before the local day of `now`
    // while something is still outstanding (negative amounts count). A loan due
    // today is not overdue yet.
    bool isOverdue(UtcTime now) const;
};

// A repayment entry and the part of it linked to one loan.
struct LoanPaymentRecord {
    FinanceEntry entry;
    qint64 appliedAmount = 0;
};

}  // namespace fenmor
