#pragma once
// The one structural check of the stored ledger: postings against their
// entries, roles against kinds and owners, loans against their principals and
// repayment links. It reads the connection it is given as it stands (inside
// that connection's transaction when there is one), so the restore runs it on
// its own connection before committing and the integrity check on the UI's.

namespace fenmor {

class AppDatabase;

class LedgerValidator {
public:
    LedgerValidator() = default;
    virtual ~LedgerValidator() = default;

    LedgerValidator(const LedgerValidator&) = delete;
    LedgerValidator& operator=(const LedgerValidator&) = delete;

    // Returns when the ledger `database` holds is sound (soft-deleted entries
    // are checked like live ones); otherwise throws a FormatError naming the
    // first problem found. Changes nothing.
    virtual void validate(AppDatabase& database) const;
};

}  // namespace fenmor
