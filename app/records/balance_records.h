#pragma once
// Balances and positions as the repository returns them: read from the
// ledger's running totals (database/ledger_totals.h), or summed from the
// postings and entries when those cannot be used at that moment.

#include <QtGlobal>

#include "records/ledger_records.h"

namespace fenmor {

struct WalletBalance {
    Wallet wallet;
    qint64 balance = 0;
};

// An owner's custody position: positive when the user holds the owner's money,
// negative when the user paid for the owner.
struct OwnerBalance {
    Owner owner;
    qint64 balance = 0;
};

struct OwnerFinancialPosition {
    Owner owner;
    qint64 custody = 0;
    qint64 borrowed = 0;
    qint64 lent = 0;
};

struct DashboardTotals {
    qint64 physical = 0;
    qint64 personal = 0;
    qint64 held = 0;
    qint64 advanced = 0;
    qint64 borrowed = 0;
    qint64 lent = 0;
    qint64 spentToday = 0;
    qint64 spentWeek = 0;
    qint64 spentMonth = 0;
    qint64 incomeMonth = 0;
};

}  // namespace fenmor
