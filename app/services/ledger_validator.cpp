#include "services/ledger_validator.h"

#include <QHash>
#include <SQLiteCpp/Statement.h>
#include <optional>
#include <vector>

#include "core/errors.h"
#include "database/app_database.h"
#include "database/sql.h"
#include "models/row_readers.h"
#include "services/financial_summary_service.h"
#include "services/ledger_rules.h"

namespace fenmor {
namespace {

struct StoredPosting {
    QString walletId;
    std::optional<QString> ownerId;
    qint64 delta = 0;
};

bool hasMagnitude(qint64 delta, qint64 amount) { return delta == amount || delta == -amount; }

// One posting of the entry's size on the entry's wallet for the entry's owner.
bool singlePostingMatch(const FinanceEntry& entry, const std::vector<StoredPosting>& postings) {
    if (postings.size() != 1) return false;
    const StoredPosting& posting = postings.front();
    return hasMagnitude(posting.delta, entry.amount) && posting.walletId == entry.walletId &&
           posting.ownerId == entry.ownerId;
}

bool postingsFitKind(const FinanceEntry& entry, const std::vector<StoredPosting>& postings) {
    switch (entry.kind) {
    case EntryKind::income:
        return singlePostingMatch(entry, postings) && postings.front().delta > 0;
    case EntryKind::expense:
        return singlePostingMatch(entry, postings) && postings.front().delta < 0;
    case EntryKind::settlement:
    case EntryKind::adjustment:
        return singlePostingMatch(entry, postings);
    case EntryKind::transfer: {
        if (postings.size() != 2 || !entry.destinationWalletId) return false;
        if (*entry.destinationWalletId == entry.walletId && entry.destinationOwnerId == entry.ownerId) return false;
        const auto isSource = [&](const StoredPosting& p) {
            return p.walletId == entry.walletId && p.delta == -entry.amount && p.ownerId == entry.ownerId;
        };
        const auto isDestination = [&](const StoredPosting& p) {
            return p.walletId == *entry.destinationWalletId && p.delta == entry.amount &&
                   p.ownerId == entry.destinationOwnerId;
        };
        return (isSource(postings[0]) && isDestination(postings[1])) ||
               (isSource(postings[1]) && isDestination(postings[0]));
    }
    case EntryKind::allocation: {
        if (postings.size() != 2 || !entry.ownerId) return false;
        const StoredPosting& first = postings[0];
        const StoredPosting& second = postings[1];
        // The magnitude is bounded first, so negating it cannot overflow.
        if (!hasMagnitude(first.delta, entry.amount) || second.delta != -first.delta) return false;
        if (first.walletId != entry.walletId || second.walletId != entry.walletId) return false;
        return (!first.ownerId && second.ownerId == entry.ownerId) ||
               (!second.ownerId && first.ownerId == entry.ownerId);
    }
    }
    return false;
}

bool roleFitsKind(const FinanceEntry& entry) {
    const bool hasOwner = entry.ownerId.has_value();
    switch (entry.financialRole) {
    case FinancialRole::standard:
        return true;
    case FinancialRole::transferIn:
        return entry.kind == EntryKind::income && !hasOwner;
    case FinancialRole::transferOut:
        return entry.kind == EntryKind::expense && !hasOwner;
    case FinancialRole::borrow:
    case FinancialRole::lendRepayment:
        return entry.kind == EntryKind::income && hasOwner;
    case FinancialRole::lend:
    case FinancialRole::borrowRepayment:
        return entry.kind == EntryKind::expense && hasOwner;
    }
    return false;
}

}  // namespace

void LedgerValidator::validate(AppDatabase& database) const {
    // Entry by entry as the select yields them: a large ledger is never held whole.
    SQLite::Statement postingsOf(database.connection(),
                                 "SELECT wallet_id, owner_id, delta FROM postings WHERE entry_id = ?");
    std::vector<StoredPosting> postings;
    for (auto rows = sql::query(database, "SELECT * FROM entries"); rows.executeStep();) {
        const FinanceEntry entry = readFinanceEntry(rows);
        if (entry.amount > LedgerRules::kMaximumAmount) {
            throw FormatError(QStringLiteral("Backup contains an excessive amount"));
        }
        postings.clear();
        postingsOf.reset();
        sql::bindAll(postingsOf, entry.id);
        while (postingsOf.executeStep()) {
            postings.push_back(
                {sql::text(postingsOf, 0), sql::optionalText(postingsOf, 1), sql::integer(postingsOf, 2)});
        }
        if (!postingsFitKind(entry, postings)) {
            throw FormatError(QStringLiteral("Invalid financial postings for entry ") + entry.id);
        }
        if (!roleFitsKind(entry)) {
            throw FormatError(QStringLiteral("Invalid financial role for entry ") + entry.id);
        }
    }

    const QHash<QString, LoanPosition> positions = FinancialSummaryService(database).loanPositions();
    for (const LoanPosition& position : positions) {
        if (position.borrowed < 0 || position.lent < 0) {
            throw FormatError(QStringLiteral("Loan repayments exceed their principals"));
        }
    }

    // A missing owner on the principal never counts as a mismatch.
    const bool loanMismatch = sql::exists(
        database,
        "SELECT 1 FROM ("
        " SELECT l.direction, l.person_id, e.financial_role, e.owner_id, e.amount, e.deleted_at,"
        "  (SELECT COALESCE(SUM(k.amount), 0) FROM loan_repayment_links k JOIN entries r ON r.id = k.entry_id"
        "   WHERE k.loan_id = l.id AND r.deleted_at IS NULL) AS repaid"
        " FROM loans l JOIN entries e ON e.id = l.principal_entry_id)"
        " WHERE financial_role != direction"
        " OR (owner_id IS NOT NULL AND owner_id != person_id)"
        " OR (deleted_at IS NULL AND repaid > amount)"
        " OR (deleted_at IS NOT NULL AND repaid != 0)"
        " LIMIT 1");
    if (loanMismatch) throw FormatError(QStringLiteral("Loan records do not match the ledger"));

    if (sql::exists(database,
                    "SELECT 1 FROM entries e WHERE e.financial_role IN ('borrow', 'lend')"
                    " AND NOT EXISTS (SELECT 1 FROM loans l WHERE l.principal_entry_id = e.id) LIMIT 1")) {
        throw FormatError(QStringLiteral("Loan principal is missing its record"));
    }

    if (sql::exists(database,
                    "SELECT 1 FROM loan_repayment_links k"
                    " JOIN entries r ON r.id = k.entry_id JOIN loans l ON l.id = k.loan_id"
                    " WHERE r.owner_id IS NOT l.person_id"
                    " OR (l.direction = 'borrow' AND r.financial_role != 'borrowRepayment')"
                    " OR (l.direction = 'lend' AND r.financial_role != 'lendRepayment')"
                    " LIMIT 1")) {
        throw FormatError(QStringLiteral("Repayment is linked to the wrong loan"));
    }

    if (sql::exists(database,
                    "SELECT 1 FROM entries e WHERE e.financial_role IN ('borrowRepayment', 'lendRepayment')"
                    " AND (SELECT COALESCE(SUM(k.amount), 0) FROM loan_repayment_links k WHERE k.entry_id = e.id)"
                    " != e.amount LIMIT 1")) {
        throw FormatError(QStringLiteral("Repayment allocation differs from its entry"));
    }
}

}  // namespace fenmor
