/*
 * Rebuilds loan rows and repayment links from the entries table in three passes that share one
 * in-memory map of loans. The first pass inserts a loan per principal entry and notes its open
 * amount, the second spends repayments against those amounts, live ones before deleted ones, and
 * the last compares what is left with sums taken straight from the entries. The map's order within
 * each group decides which loan a repayment reaches, so principals have to be loaded before any
 * repayment is allocated. Failures are thrown as StateError, with rows already inserted left to
 * the caller's transaction.
 */
#include "database/legacy_loans.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <vector>

#include "core/errors.h"

namespace fenmor {
namespace {

struct LegacyLoan {
    // Serves as the loan's id and as its principal entry's id, since the conversion gives both the
    // same value.
    QString id;
    bool active = true;    // the principal entry is not deleted
    qint64 remaining = 0;  // principal less the live repayments allocated to it
};

struct LegacyRepayment {
    QString id;
    std::optional<QString> ownerId;
    QString role;
    qint64 amount = 0;
};

// Loans of one person and direction, oldest principal first.
using LoanGroups = QHash<QString, std::vector<LegacyLoan>>;

// The direction goes last because it holds no colon: the final check splits the key at its last
// colon, which works even for a person id that contains one.
QString groupKey(const QString& personId, const QString& direction) { return personId + QLatin1Char(':') + direction; }

// Links one repayment to the loans of its person and direction: a live
// repayment fills the oldest active loans first and may be split over
// several; a deleted one is linked whole to the group's first loan and
// changes no remaining amount.
void allocate(SQLite::Statement& insertLink, LoanGroups& groups, const LegacyRepayment& repayment, bool deleted) {
    if (!repayment.ownerId) {
        throw StateError(QStringLiteral("Legacy repayment has no person"));
    }
    const QString direction =
        repayment.role == QLatin1String("borrowRepayment") ? QStringLiteral("borrow") : QStringLiteral("lend");
    // Looked up with find, so a person without loans in this direction gains no empty group; the
    // amount then stays whole and the check at the end fails.
    auto group = groups.find(groupKey(*repayment.ownerId, direction));
    qint64 left = repayment.amount;
    if (group != groups.end()) {
        // Taken by reference: the reduced remaining amounts must carry over to the next repayment
        // and to the final comparison.
        for (LegacyLoan& loan : *group) {
            if (left == 0) {
                break;
            }
            if (!deleted && !loan.active) {
                continue;
            }
            // With active loans of 100 and 50, a live repayment of 120 puts 100 on the first and
            // 20 on the second, leaving 0 and 30. For a deleted repayment the room equals the
            // whole amount, so the first loan takes it all, even a deleted or fully repaid one.
            const qint64 room = deleted ? left : loan.remaining;
            if (room <= 0) {
                continue;
            }
            const qint64 part = std::min(left, room);
            // The statement is reused for each link and has to be reset before it can be bound and
            // run again.
            insertLink.reset();
            sql::bindAll(insertLink, repayment.id, loan.id, part);
            insertLink.exec();
            if (!deleted) {
                loan.remaining -= part;
            }
            left -= part;
        }
    }
    // Something is left when the live repayments exceed the active principals of the group, or
    // when the group has no loan to take them. Dropping the rest would change the person's total,
    // so the conversion fails instead.
    if (left != 0) {
        throw StateError(QStringLiteral("Legacy repayment cannot be allocated without changing totals"));
    }
}

struct Totals {
    qint64 borrowed = 0;
    qint64 lent = 0;
    bool operator==(const Totals&) const = default;
};

}  // namespace

void migrateLegacyLoans(sql::Connection database) {
    // Existing loans would be missing from the map built below, and the final comparison would not
    // count them.
    if (sql::exists(database, "SELECT 1 FROM loans LIMIT 1")) {
        throw StateError(QStringLiteral("Loan migration requires empty loan tables"));
    }

    LoanGroups groups;
    QHash<QString, Totals> fromLoans;  // per person, from the converted loans

    {
        struct Principal {
            QString id;
            std::optional<QString> ownerId;
            QString role;
            qint64 amount;
            QString description, notes, createdAt, updatedAt;
            bool deleted;
        };
        // Collected in full first, so the inserts start only after the select has run to its end.
        std::vector<Principal> principals;
        // Deleted principals are read too, because deleted repayments may need a loan to link to.
        // Ties in date fall back to created_at and then id, which keeps the allocation the same on
        // every run.
        auto rows = sql::query(database,
                               "SELECT id, owner_id, financial_role, amount, description, notes, created_at,"
                               " updated_at, deleted_at FROM entries"
                               " WHERE financial_role IN ('borrow', 'lend')"
                               " ORDER BY occurred_at, created_at, id");
        while (rows.executeStep()) {
            principals.push_back({sql::text(rows, 0), sql::optionalText(rows, 1), sql::text(rows, 2),
                                  sql::integer(rows, 3), sql::text(rows, 4), sql::text(rows, 5), sql::text(rows, 6),
                                  sql::text(rows, 7), !rows.isColumnNull(8)});
        }

        auto insertLoan = sql::query(database,
                                     "INSERT INTO loans (id, principal_entry_id, person_id, direction, title, notes,"
                                     " due_at, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, NULL, ?, ?)");
        for (const Principal& principal : principals) {
            if (!principal.ownerId) {
                throw StateError(QStringLiteral("Legacy loan has no person"));
            }
            insertLoan.reset();
            sql::bindAll(insertLoan, principal.id, principal.id, *principal.ownerId, principal.role,
                         principal.description, principal.notes, principal.createdAt, principal.updatedAt);
            insertLoan.exec();
            groups[groupKey(*principal.ownerId, principal.role)].push_back(
                {principal.id, !principal.deleted, principal.amount});
        }
    }

    {
        std::vector<LegacyRepayment> live;
        std::vector<LegacyRepayment> deleted;
        auto rows = sql::query(database,
                               "SELECT id, owner_id, financial_role, amount, deleted_at FROM entries"
                               " WHERE financial_role IN ('borrowRepayment', 'lendRepayment')"
                               " ORDER BY occurred_at, created_at, id");
        while (rows.executeStep()) {
            LegacyRepayment repayment{sql::text(rows, 0), sql::optionalText(rows, 1), sql::text(rows, 2),
                                      sql::integer(rows, 3)};
            (rows.isColumnNull(4) ? live : deleted).push_back(std::move(repayment));
        }
        auto insertLink =
            sql::query(database, "INSERT INTO loan_repayment_links (entry_id, loan_id, amount) VALUES (?, ?, ?)");
        // Live repayments are the ones that use up the remaining amounts; the deleted ones that
        // follow leave those amounts as they are.
        for (const LegacyRepayment& repayment : live) {
            allocate(insertLink, groups, repayment, false);
        }
        for (const LegacyRepayment& repayment : deleted) {
            allocate(insertLink, groups, repayment, true);
        }
    }

    // What is still open on the converted loans must be what the ledger's own
    // entries say each person borrowed and lent.
    for (auto group = groups.cbegin(); group != groups.cend(); ++group) {
        const QString& key = group.key();
        const qsizetype colon = key.lastIndexOf(QLatin1Char(':'));
        const QString person = key.left(colon);
        const bool borrow = key.mid(colon + 1) == QLatin1String("borrow");
        qint64 open = 0;
        for (const LegacyLoan& loan : group.value()) {
            if (loan.active) {
                open += loan.remaining;
            }
        }
        // A person who both borrowed and lent has two groups, and each fills its own side of the
        // same Totals.
        Totals& totals = fromLoans[person];
        (borrow ? totals.borrowed : totals.lent) += open;
    }

    QHash<QString, Totals> fromLedger;
    // Nets live principals against live repayments without looking at the links: 150 borrowed and
    // 120 repaid gives 30, which must equal the remaining amounts summed above.
    auto sums = sql::query(database,
                           "SELECT owner_id,"
                           " COALESCE(SUM(CASE financial_role WHEN 'borrow' THEN amount"
                           " WHEN 'borrowRepayment' THEN -amount ELSE 0 END), 0),"
                           " COALESCE(SUM(CASE financial_role WHEN 'lend' THEN amount"
                           " WHEN 'lendRepayment' THEN -amount ELSE 0 END), 0)"
                           " FROM entries WHERE deleted_at IS NULL"
                           " AND financial_role IN ('borrow', 'borrowRepayment', 'lend', 'lendRepayment')"
                           " GROUP BY owner_id");
    while (sums.executeStep()) {
        // No null owner_id gets this far, since both passes above throw on an entry without a
        // person.
        fromLedger[sql::text(sums, 0)] = {sql::integer(sums, 1), sql::integer(sums, 2)};
    }

    // Every person of either side is compared, so a loan total that the ledger
    // does not show fails as well as the other way round.
    QSet<QString> persons;
    for (auto it = fromLoans.cbegin(); it != fromLoans.cend(); ++it) {
        persons.insert(it.key());
    }
    for (auto it = fromLedger.cbegin(); it != fromLedger.cend(); ++it) {
        persons.insert(it.key());
    }
    for (const QString& person : persons) {
        // A person missing from one side reads as zero on both amounts, so someone whose loans are
        // all deleted still matches a ledger that has no row for them.
        if (fromLoans.value(person) != fromLedger.value(person)) {
            throw StateError(QStringLiteral("Legacy loan totals do not match migrated loans"));
        }
    }
}

}  // namespace fenmor
