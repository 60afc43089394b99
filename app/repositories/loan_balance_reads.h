#pragma once
// The loans as the notification passes read them on every refresh: only the
// fields a reminder or a balance alert uses, with the outstanding amount
// summed by the query, in the order of FinanceRepository::loans(). On a large
// ledger the full loan records cost the refresh most of its time.

#include <QList>
#include <QString>
#include <QtGlobal>
#include <optional>

#include "records/enums.h"

namespace fenmor {

class AppDatabase;

struct LoanBalance {
    QString id;
    QString personId;
    QString title;
    FinancialRole direction = FinancialRole::borrow;
    qint64 outstanding = 0;  // principal minus the linked amounts of live repayments
    // The stored due time, read by the one pass that needs it, and only for
    // the loans it needs it for (one whose time does not read gets no
    // reminder).
    std::optional<QString> dueAtText;
};

// Every loan whose principal entry is live, as loans() lists them: newest
// principal first, ties by creation, then by id.
QList<LoanBalance> readLoanBalances(AppDatabase& database);

}  // namespace fenmor
