#pragma once
// What the entry sheet model's files ask of a financial role.

#include "records/enums.h"

namespace fenmor {

inline bool isLoanRole(FinancialRole role) {
    return role == FinancialRole::borrow || role == FinancialRole::lend || role == FinancialRole::borrowRepayment ||
           role == FinancialRole::lendRepayment;
}

inline bool isRepayment(FinancialRole role) {
    return role == FinancialRole::borrowRepayment || role == FinancialRole::lendRepayment;
}

inline bool isExternalTransfer(FinancialRole role) {
    return role == FinancialRole::transferIn || role == FinancialRole::transferOut;
}

}  // namespace fenmor
