// Loans with their outstanding amounts and repayments, and the three
// operations that write entries outside the entry sheet: settling a person's
// custody position, reconciling a wallet and allocation moves.

#include <SQLiteCpp/Column.h>

#include <string>

#include "core/errors.h"
#include "records/row_readers.h"
#include "repositories/entry_rows.h"
#include "repositories/finance_repository.h"
#include "services/financial_summary_service.h"
#include "services/ledger_rules.h"

namespace fenmor {
namespace {

// Shared by the checks on entry amounts and by reconcile(), so callers see one text for each range
// failure.
const QString kAmountOutOfRange = QStringLiteral("Amount is outside the supported range");

// Both ends are included. The value tested is an entry's amount; the direction of the money is
// carried by the sign of the posting's delta.
bool inEntryRange(qint64 amount) {
    return amount >= LedgerRules::kMinimumAmount && amount <= LedgerRules::kMaximumAmount;
}

// A missing value becomes JSON null instead of a missing key, so the audit record has its owner_id
// key in either case.
Json optionalJson(const std::optional<QString>& value) { return value ? Json(toStd(*value)) : Json(nullptr); }

// The loans with their principal entry and what their live repayments paid.
// A loan without links has repaid 0 (LEFT JOIN). `condition` is a fixed text.
// The unary "+" keeps the planner off the deleted_at index: driven by it, the
// query walked every live entry to find the few that open a loan, where the
// loans themselves are a small table whose principal is found by its key.
std::string loanSelect(const char* condition) {
    // `condition` lands directly behind the WHERE text, so it must be empty or begin with " AND".
    // The link of a deleted repayment still joins, but its r.id is NULL and the CASE adds 0 for
    // it. With a principal of 1000, a live repayment of 300 and a deleted one of 200, the last
    // column is 300.
    return std::string(
               "SELECT l.id, l.principal_entry_id, l.person_id, l.title, l.notes, l.direction, l.created_at,"
               " l.due_at, p.wallet_id, p.amount,"
               " COALESCE(SUM(CASE WHEN r.id IS NOT NULL THEN k.amount ELSE 0 END), 0)"
               " FROM loans l JOIN entries p ON p.id = l.principal_entry_id"
               " LEFT JOIN loan_repayment_links k ON k.loan_id = l.id"
               " LEFT JOIN entries r ON r.id = k.entry_id AND r.deleted_at IS NULL"
               " WHERE +p.deleted_at IS NULL") +
           condition + " GROUP BY l.id ORDER BY p.occurred_at DESC, p.created_at DESC, l.id ASC";
}

// Columns are read by position, in the order loanSelect() names them; a column added there in the
// middle shifts every index after it.
LoanRecord readLoan(SQLite::Statement& rows) {
    LoanRecord loan;
    loan.id = rows::text(rows.getColumn(0));
    loan.principalEntryId = rows::text(rows.getColumn(1));
    loan.personId = rows::text(rows.getColumn(2));
    loan.title = rows::text(rows.getColumn(3));
    loan.notes = rows::text(rows.getColumn(4));
    loan.direction = rows::enumValue<FinancialRole>(rows.getColumn(5));
    loan.createdAt = rows::utcTime(rows.getColumn(6));
    loan.dueAt = rows::optionalUtcTime(rows.getColumn(7));
    loan.walletId = rows::text(rows.getColumn(8));
    loan.originalAmount = rows.getColumn(9).getInt64();
    // Column 10 is the sum of live repayments, so 1000 lent and 300 repaid leaves 700. Nothing is
    // clamped: repayments above the principal give a negative outstanding amount.
    loan.outstanding = loan.originalAmount - rows.getColumn(10).getInt64();
    return loan;
}

// A row that does not read is left out and the walk goes on, so the list can be shorter than the
// query's result.
QList<LoanRecord> readLoans(SQLite::Statement& rows) {
    QList<LoanRecord> loans;
    while (rows.executeStep()) {
        if (auto loan = rows::readable(readLoan, rows)) loans.append(std::move(*loan));
    }
    return loans;
}

}  // namespace

// ---- loan reads -------------------------------------------------------------

QList<LoanRecord> FinanceRepository::loans(const std::optional<QString>& personId) const {
    // Without a person the loans of everyone are listed. Either way a loan whose principal entry
    // is deleted stays out, since loanSelect() requires a live principal.
    auto rows = personId ? query(loanSelect(" AND l.person_id = ?"), *personId) : query(loanSelect(""));
    return readLoans(rows);
}

// The inner query gives one row per loan with is_open as 0 or 1, and the outer sums count those
// flags. A borrowed 500 with 200 repaid adds 1 to youOwe; a lent 300 with 300 repaid adds 1 to
// settled. The test is "differs from", so an overpaid loan counts as open. The parameters bind in
// text order: borrow, lend, person.
FinanceRepository::LoanGroupCounts FinanceRepository::loanGroupCounts(const QString& personId) const {
    // The person's own loans through their index, each with what its live
    // repayments paid, as loanSelect() sums it; no row is read out.
    auto rows = query(
        "SELECT COALESCE(SUM(is_open AND direction = ?), 0), COALESCE(SUM(is_open AND direction = ?), 0),"
        " COALESCE(SUM(NOT is_open), 0) FROM (SELECT l.direction AS direction,"
        " p.amount <> COALESCE(SUM(CASE WHEN r.id IS NOT NULL THEN k.amount ELSE 0 END), 0) AS is_open"
        " FROM loans l JOIN entries p ON p.id = l.principal_entry_id"
        " LEFT JOIN loan_repayment_links k ON k.loan_id = l.id"
        " LEFT JOIN entries r ON r.id = k.entry_id AND r.deleted_at IS NULL"
        " WHERE +p.deleted_at IS NULL AND l.person_id = ? GROUP BY l.id)",
        toString(FinancialRole::borrow), toString(FinancialRole::lend), personId);
    LoanGroupCounts counts;
    // An aggregate without GROUP BY returns one row even for a person without loans; COALESCE then
    // turns the NULL sums into 0.
    if (rows.executeStep()) {
        counts.youOwe = rows.getColumn(0).getInt();
        counts.owesYou = rows.getColumn(1).getInt();
        counts.settled = rows.getColumn(2).getInt();
    }
    return counts;
}

// Grouping by l.id allows one row at most. Nothing is returned for an unknown id, for a loan whose
// principal is deleted and for a row that does not read.
std::optional<LoanRecord> FinanceRepository::loanById(const QString& loanId) const {
    auto rows = query(loanSelect(" AND l.id = ?"), loanId);
    const QList<LoanRecord> found = readLoans(rows);
    if (found.isEmpty()) return std::nullopt;
    return found.first();
}

// The amount paid comes from the link and not from the entry, as in loanSelect(), so these
// payments add up to what the outstanding amount subtracts.
QList<LoanPaymentRecord> FinanceRepository::loanRepayments(const QString& loanId) const {
    auto rows = query("SELECT " + entry_rows::columns("e") +
                          ", k.amount FROM loan_repayment_links k JOIN entries e ON e.id = k.entry_id"
                          " WHERE k.loan_id = ? AND e.deleted_at IS NULL"
                          " ORDER BY e.occurred_at DESC, e.created_at DESC, e.id ASC",
                      loanId);
    QList<LoanPaymentRecord> payments;
    while (rows.executeStep()) {
        // Index 18 is k.amount, the first column after the entry's own 0 to 17. It moves if
        // entry_rows::columns() grows.
        payments.append({entry_rows::read(rows), rows.getColumn(18).getInt64()});
    }
    return payments;
}

QList<LoanBalance> FinanceRepository::loanBalances() const { return readLoanBalances(*database_); }

// Links are counted whether or not their entry is deleted, so this can be true while
// loanRepayments() returns an empty list.
bool FinanceRepository::loanHasRepayments(const QString& loanId) const {
    return exists("SELECT 1 FROM loan_repayment_links WHERE loan_id = ? LIMIT 1", loanId);
}

// The id is bound twice, once for each half of the UNION. One repayment entry may be linked to
// several loans, hence a list.
QList<LoanRecord> FinanceRepository::loansForEntry(const QString& entryId) const {
    // The loan list itself, narrowed to the loans the entry opened or repays.
    auto rows = query(loanSelect(" AND l.id IN (SELECT id FROM loans WHERE principal_entry_id = ?"
                                 " UNION SELECT loan_id FROM loan_repayment_links WHERE entry_id = ?)"),
                      entryId, entryId);
    return readLoans(rows);
}

// ---- settlement, reconciliation, allocation -----------------------------------

void FinanceRepository::specialEntry(EntryKind kind, qint64 amount, const Posting& posting,
                                     const std::optional<Json>& details) {
    // `amount` is the size of the movement and posting.delta its signed effect; the caller must
    // keep the two in agreement, as only the amount is checked here.
    if (!inEntryRange(amount)) {
        throw ArgumentError(kAmountOutOfRange);
    }
    const QString t = now();
    const QString entryId = newId();
    // Entry, posting and audit record are written together or not at all. settle() and reconcile()
    // call this from inside a transaction of their own, so transaction() has to accept nesting.
    // The change is raised by those callers, not here.
    database_->transaction([&] {
        run("INSERT INTO entries (id, kind, amount, occurred_at, wallet_id, owner_id, description, notes, location,"
            " tags, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, '', '', '', '', ?, ?)",
            entryId, toString(kind), amount, t, posting.walletId, posting.ownerId, t, t);
        run("INSERT INTO postings (id, entry_id, wallet_id, owner_id, delta) VALUES (?, ?, ?, ?, ?)", newId(), entryId,
            posting.walletId, posting.ownerId, posting.delta);
        Json item = Json::object();
        item["wallet_id"] = toStd(posting.walletId);
        item["owner_id"] = optionalJson(posting.ownerId);
        item["delta"] = posting.delta;
        Json after = Json::object();
        after["kind"] = toStd(toString(kind));
        after["amount"] = amount;
        after["delta"] = posting.delta;
        after["wallet_id"] = toStd(posting.walletId);
        after["owner_id"] = optionalJson(posting.ownerId);
        after["postings"] = Json::array({item});
        // Details are merged last, so a key that is already in the record, such as "delta", would
        // be overwritten.
        if (details) {
            for (auto it = details->begin(); it != details->end(); ++it) {
                after[it.key()] = it.value();
            }
        }
        audit(QStringLiteral("created"), QStringLiteral("entry"), entryId, std::nullopt, after);
    });
}

void FinanceRepository::settle(const QString& walletId, const QString& personId, qint64 amount) {
    if (sql::scalarText(*database_, "SELECT kind FROM owners WHERE id = ?", personId) != QStringLiteral("person")) {
        throw ArgumentError(QStringLiteral("Settlement requires a person"));
    }
    database_->transaction([&] {
        // The position is read inside the transaction that writes the settlement, so the rules
        // judge the same state the new entry is added to.
        const qint64 position = summary_->custodyPosition(personId);
        const QList<Posting> postings = LedgerRules::settlement(walletId, personId, amount, position);
        // Only the first posting is written, so LedgerRules::settlement() must return at least
        // one.
        specialEntry(EntryKind::settlement, amount, postings.first());
        raiseChange();
    });
}

void FinanceRepository::reconcile(const QString& walletId, qint64 actualBalance) {
    // A counted balance may be zero or negative, so it is held to a symmetric range instead of
    // inEntryRange().
    if (actualBalance < -LedgerRules::kMaximumAmount || actualBalance > LedgerRules::kMaximumAmount) {
        throw ArgumentError(kAmountOutOfRange);
    }
    auto wallet = query("SELECT active FROM wallets WHERE id = ?", walletId);
    if (!wallet.executeStep() || !rows::activeFlag(wallet.getColumn(0))) {
        throw ArgumentError(QStringLiteral("Select an active wallet"));
    }
    database_->transaction([&] {
        // The expected balance is read in the same transaction as the adjustment, so no other
        // write can come between the two.
        const qint64 expected = walletPosition(walletId);
        qint64 difference = 0;
        // A position beyond the entry range (brought in from elsewhere) can
        // make the difference itself overflow; it is out of range either way.
        if (__builtin_sub_overflow(actualBalance, expected, &difference) || difference < -LedgerRules::kMaximumAmount) {
            throw ArgumentError(kAmountOutOfRange);
        }
        // A wallet that already matches gets no entry, though the change is still raised below.
        if (difference != 0) {
            Json details = Json::object();
            details["expected"] = expected;
            details["actual"] = actualBalance;
            // With 1200 expected and 1000 counted the difference is -200: the entry's amount is
            // 200 and its delta -200, which brings the wallet to 1000. The lower bound checked
            // above keeps the negation from overflowing; a difference too large upwards is refused
            // by specialEntry(). The posting has no owner, so no person's share changes.
            specialEntry(EntryKind::adjustment, difference < 0 ? -difference : difference,
                         Posting{walletId, std::nullopt, difference}, details);
        }
        raiseChange();
    });
}

void FinanceRepository::moveAllocation(const QString& walletId, const QString& ownerId, qint64 amount, bool release) {
    if (!inEntryRange(amount)) {
        throw ArgumentError(kAmountOutOfRange);
    }
    // Both must exist and be active, for a release as well as for an allocation. The owner's kind
    // is not looked at.
    const bool ownerActive = exists("SELECT 1 FROM owners WHERE id = ? AND active = 1", ownerId);
    const bool walletActive = exists("SELECT 1 FROM wallets WHERE id = ? AND active = 1", walletId);
    if (!ownerActive || !walletActive) {
        throw ArgumentError(QStringLiteral("Select an active wallet and person or purpose"));
    }
    const QString entryId = newId();
    const QString t = now();
    // The two deltas cancel out, so the wallet's total stays the same and only its split changes.
    // Allocating 300 posts -300 without an owner and +300 to the owner; a release swaps the signs.
    const QList<Posting> postings =
        release ? QList<Posting>{Posting{walletId, std::nullopt, amount}, Posting{walletId, ownerId, -amount}}
                : QList<Posting>{Posting{walletId, std::nullopt, -amount}, Posting{walletId, ownerId, amount}};
    database_->transaction([&] {
        if (release) {
            // Everything of this owner in this wallet counts, loans and
            // transfers included: that is the money physically set aside.
            const qint64 held = scalarInt(
                                    "SELECT COALESCE(SUM(p.delta), 0) FROM postings p"
                                    " JOIN entries e ON e.id = p.entry_id"
                                    " WHERE p.owner_id = ? AND p.wallet_id = ? AND e.deleted_at IS NULL",
                                    ownerId, walletId)
                                    .value_or(0);
            // Releasing exactly what is held is allowed and leaves 0: with 500 held, 500 passes
            // and 501 throws. The check comes before the inserts and inside their transaction, so
            // it sees the balance they act on.
            if (held < amount) {
                throw ArgumentError(QStringLiteral("Release exceeds the amount held in this wallet"));
            }
        }
        // Both directions share the kind 'allocation' and a plain amount; the marker in the
        // description is what tells them apart on the entry row.
        run("INSERT INTO entries (id, kind, amount, occurred_at, wallet_id, owner_id, description, notes, location,"
            " tags, created_at, updated_at) VALUES (?, 'allocation', ?, ?, ?, ?, ?, '', '', '', ?, ?)",
            entryId, amount, t, walletId, ownerId,
            release ? QStringLiteral("__release__") : QStringLiteral("__allocate__"), t, t);
        // One entry carries two postings here, which is why specialEntry(), with its single
        // posting, is not used.
        for (const Posting& posting : postings) {
            run("INSERT INTO postings (id, entry_id, wallet_id, owner_id, delta) VALUES (?, ?, ?, ?, ?)", newId(),
                entryId, posting.walletId, posting.ownerId, posting.delta);
        }
        Json after = Json::object();
        after["kind"] = "allocation";
        // The audit record lists no postings, so this flag is what gives the direction of the
        // amount.
        after["release"] = release;
        after["amount"] = amount;
        after["owner_id"] = toStd(ownerId);
        after["wallet_id"] = toStd(walletId);
        audit(QStringLiteral("created"), QStringLiteral("entry"), entryId, std::nullopt, after);
        raiseChange();
    });
}

}  // namespace fenmor
