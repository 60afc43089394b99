#pragma once
// Conversion of loans kept in the old form (a borrow or lend entry, and
// repayment entries of the same person that named no loan) into loan rows and
// repayment links. Never changes a person's borrowed or lent totals: when it
// cannot keep them it fails, and the caller's transaction rolls back whatever
// it wrote.

#include "database/sql.h"

namespace fenmor {

// Runs inside the caller's transaction on a ledger whose loan tables exist
// and are empty. Fails with a state error when the old rows cannot be
// converted without changing a total.
void migrateLegacyLoans(sql::Connection database);

}  // namespace fenmor
