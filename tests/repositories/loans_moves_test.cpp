// Settling a person's custody position, reconciling a wallet and allocation
// moves: the entry, its postings and its audit row, and the refusals.

#include <SQLiteCpp/Exception.h>

#include "support/entries_fixture.h"

namespace fenmor::testing {
namespace {

// Compares stored rows and audit JSON as exact text, so a changed key order, sign or column fails
// here. The tests do not move the clock, which is why one time string serves the whole class.
class LoanMovesTest : public EntriesFixture {
protected:
    // The one entry written since `before` entries existed, with its postings.
    struct Written {
        QString id;
        QString row;           // kind|role|amount|wallet|owner|description|occurred|created|updated
        QStringList postings;  // wallet|owner|delta
        QString after;         // the audit after-image
    };
    // Reads back the entry that was just written, so it has to be called right after the move
    // under test and before the next one. It also checks that the entry's last audit row is a
    // creation without a before-image.
    Written newest() {
        Written w;
        // Entries written here share one clock time, so insertion order by rowid decides which is
        // newest. The dereference needs at least one entry to exist.
        w.id = *sql::scalarText(db(), "SELECT id FROM entries ORDER BY rowid DESC LIMIT 1");
        // Joining with || gives NULL as soon as one part is NULL, hence the COALESCE around the
        // owner. Notes, location and tags are run together with the description, so an empty field
        // shows that all four are empty.
        w.row = text(
            "SELECT kind || '|' || financial_role || '|' || amount || '|' || wallet_id || '|' ||"
            " COALESCE(owner_id, '-') || '|' || description || notes || location || tags || '|' ||"
            " occurred_at || '|' || created_at || '|' || updated_at FROM entries WHERE id = ?",
            w.id);
        // Read in rowid order, so the lists expected below also fix the order in which the two
        // sides of a move are written.
        SQLite::Statement postings(db(),
                                   "SELECT wallet_id || '|' || COALESCE(owner_id, '-') || '|' || delta FROM postings"
                                   " WHERE entry_id = ? ORDER BY rowid");
        postings.bind(1, w.id.toStdString());
        while (postings.executeStep()) w.postings.append(sql::text(postings, 0));
        const QVariantMap audit = lastAuditOf(w.id);
        EXPECT_EQ(audit.value("action").toString(), QStringLiteral("created"));
        EXPECT_EQ(audit.value("entity").toString(), QStringLiteral("entry"));
        EXPECT_TRUE(audit.value("before_json").isNull());
        w.after = audit.value("after_json").toString();
        return w;
    }
    QString t = QStringLiteral("2025-03-10T08:00:00.000Z");
};

TEST_F(LoanMovesTest, SettlingMovesTheCustodyPositionTowardZero) {
    // The user holds 500 of Amal's money; later the user paid 500 for Badr.
    save(income(500, amal));
    const QString badr = addOwner(QStringLiteral("Badr"), OwnerKind::person);
    save(expense(500, badr));

    const int revision = repository->revision();
    // Amal's position is 500, so the settlement posts -300 and leaves 200. The entry's amount
    // stays positive; the direction is in the posting's delta and in the audit image.
    repository->settle(cash, amal, 300);
    EXPECT_EQ(repository->revision(), revision + 1);
    Written w = newest();
    EXPECT_EQ(w.row, QStringLiteral("settlement|standard|300|") + cash + QLatin1Char('|') + amal +
                         QStringLiteral("||") + t + QLatin1Char('|') + t + QLatin1Char('|') + t);
    EXPECT_EQ(w.postings, QStringList({cash + QLatin1Char('|') + amal + QStringLiteral("|-300")}));
    EXPECT_EQ(w.after, QStringLiteral("{\"kind\":\"settlement\",\"amount\":300,\"delta\":-300,\"wallet_id\":\"") +
                           cash + QStringLiteral("\",\"owner_id\":\"") + amal +
                           QStringLiteral("\",\"postings\":[{\"wallet_id\":\"") + cash +
                           QStringLiteral("\",\"owner_id\":\"") + amal + QStringLiteral("\",\"delta\":-300}]}"));
    EXPECT_EQ(repository->ownerPosition(amal), 200);

    // Badr's position is -500, so the same positive amount now posts +300 and brings it to -200.
    // The sign comes from the position, not from the caller.
    repository->settle(bank, badr, 300);
    w = newest();
    EXPECT_EQ(w.postings, QStringList({bank + QLatin1Char('|') + badr + QStringLiteral("|300")}));
    EXPECT_EQ(repository->ownerPosition(badr), -200);
}

TEST_F(LoanMovesTest, SettlementRefusals) {
    save(income(500, amal));
    const QString idle = addOwner(QStringLiteral("Idle"), OwnerKind::person);
    struct Case {
        const char* what;
        QString person;
        qint64 amount;
        const char* expected;
    } cases[] = {
        {"a purpose", trip, 100, "Settlement requires a person"},
        {"an unknown owner", QStringLiteral("nobody"), 100, "Settlement requires a person"},
        {"more than the position", amal, 600, "Settlement must be within the open position"},
        {"nothing", amal, 0, "Settlement must be within the open position"},
        {"a position of 0", idle, 100, "Settlement must be within the open position"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QStringList before = footprint();
        const int revision = repository->revision();
        EXPECT_EQ(failureOf([&] { repository->settle(cash, c.person, c.amount); }), argumentError(c.expected));
        EXPECT_EQ(footprint(), before);
        EXPECT_EQ(repository->revision(), revision);
    }
    // An unknown wallet fails on the database's reference check.
    const QStringList before = footprint();
    // Amal's position of 500 covers the 100, so the call passes the checks above and fails at the
    // write. The unchanged footprint shows that nothing of the settlement stayed behind.
    EXPECT_THROW(repository->settle(QStringLiteral("nowhere"), amal, 100), SQLite::Exception);
    EXPECT_EQ(footprint(), before);
}

TEST_F(LoanMovesTest, ReconcilingAWallet) {
    save(income(10000));
    const int revision = repository->revision();
    // The second argument is the actual balance, not a difference: 9250 - 10000 gives a posting of
    // -750, while the entry stores 750.
    repository->reconcile(cash, 9250);
    Written w = newest();
    EXPECT_EQ(w.row, QStringLiteral("adjustment|standard|750|") + cash + QStringLiteral("|-||") + t + QLatin1Char('|') +
                         t + QLatin1Char('|') + t);
    EXPECT_EQ(w.postings, QStringList({cash + QStringLiteral("|-|-750")}));
    // Beyond what a settlement records, the audit image also keeps the expected and actual
    // balances.
    EXPECT_EQ(w.after, QStringLiteral("{\"kind\":\"adjustment\",\"amount\":750,\"delta\":-750,\"wallet_id\":\"") +
                           cash + QStringLiteral("\",\"owner_id\":null,\"postings\":[{\"wallet_id\":\"") + cash +
                           QStringLiteral("\",\"owner_id\":null,\"delta\":-750}],\"expected\":10000,\"actual\":9250}"));
    EXPECT_EQ(repository->walletPosition(cash), 9250);

    // Upward, and down to a negative balance.
    repository->reconcile(cash, 9300);
    EXPECT_EQ(newest().postings, QStringList({cash + QStringLiteral("|-|50")}));
    // From 9300 to -100 is a posting of -9400; a negative target is accepted.
    repository->reconcile(cash, -100);
    EXPECT_EQ(repository->walletPosition(cash), -100);
    EXPECT_EQ(repository->revision(), revision + 3);

    // Nothing to adjust: no entry, but the change signal all the same.
    const qint64 entries = rows("entries");
    repository->reconcile(cash, -100);
    EXPECT_EQ(rows("entries"), entries);
    EXPECT_EQ(repository->revision(), revision + 4);
}

TEST_F(LoanMovesTest, ReconciliationRefusals) {
    const QString archived = addWallet(QStringLiteral("Archived"), false);
    // A position the entry range cannot reach from 10^12 in one step.
    save(expense(1));
    // The limit is 10^12 both ways. In the last case the target is exactly at the limit and
    // passes, but cash stands at -1 after the expense, so the difference would be 10^12 + 1 and is
    // refused.
    struct Case {
        const char* what;
        QString wallet;
        qint64 actual;
        const char* expected;
    } cases[] = {
        {"a balance beyond the range", cash, 1000000000001LL, "Amount is outside the supported range"},
        {"a negative balance beyond the range", cash, -1000000000001LL, "Amount is outside the supported range"},
        {"the range is checked before the wallet", archived, 1000000000001LL, "Amount is outside the supported range"},
        {"an archived wallet", archived, 10, "Select an active wallet"},
        {"an unknown wallet", QStringLiteral("nowhere"), 10, "Select an active wallet"},
        {"a difference beyond the range", cash, 1000000000000LL, "Amount is outside the supported range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QStringList before = footprint();
        const int revision = repository->revision();
        EXPECT_EQ(failureOf([&] { repository->reconcile(c.wallet, c.actual); }), argumentError(c.expected));
        EXPECT_EQ(footprint(), before);
        EXPECT_EQ(repository->revision(), revision);
    }
}

TEST_F(LoanMovesTest, AllocatingAndReleasing) {
    // The flag false allocates and true releases. Allocating 200 posts -200 without an owner and
    // +200 for the purpose, so the wallet's total stays the same while part of it changes hands.
    repository->moveAllocation(cash, trip, 200, false);
    Written w = newest();
    EXPECT_EQ(w.row, QStringLiteral("allocation|standard|200|") + cash + QLatin1Char('|') + trip +
                         QStringLiteral("|__allocate__|") + t + QLatin1Char('|') + t + QLatin1Char('|') + t);
    EXPECT_EQ(w.postings,
              QStringList({cash + QStringLiteral("|-|-200"), cash + QLatin1Char('|') + trip + QStringLiteral("|200")}));
    EXPECT_EQ(w.after, QStringLiteral("{\"kind\":\"allocation\",\"release\":false,\"amount\":200,\"owner_id\":\"") +
                           trip + QStringLiteral("\",\"wallet_id\":\"") + cash + QStringLiteral("\"}"));
    EXPECT_EQ(repository->ownerPosition(trip), 200);

    repository->moveAllocation(cash, trip, 150, true);
    w = newest();
    // Fields count from 0, so 5 is the joined description text, which here holds the marker for a
    // release.
    EXPECT_EQ(w.row.section(QLatin1Char('|'), 5, 5), QStringLiteral("__release__"));
    EXPECT_EQ(w.postings,
              QStringList({cash + QStringLiteral("|-|150"), cash + QLatin1Char('|') + trip + QStringLiteral("|-150")}));
    EXPECT_TRUE(w.after.contains(QStringLiteral("\"release\":true")));
    EXPECT_EQ(repository->ownerPosition(trip), 50);

    // 200 - 150 leaves 50 in cash, so 51 is the first amount too many.
    EXPECT_EQ(failureOf([&] { repository->moveAllocation(cash, trip, 51, true); }),
              argumentError("Release exceeds the amount held in this wallet"));
    // Held per wallet: none of it is in the bank.
    EXPECT_EQ(failureOf([&] { repository->moveAllocation(bank, trip, 1, true); }),
              argumentError("Release exceeds the amount held in this wallet"));
}

TEST_F(LoanMovesTest, TheHeldAmountCountsLoansAndTransfersToo) {
    // Borrowed money of Amal in cash: loan postings do not count as custody,
    // but they are money of hers in this wallet.
    save(borrow(1000, amal));
    // Position and held amount differ: the position is 0, yet the borrowed 1000 are held in cash,
    // and the release is measured against the held amount.
    EXPECT_EQ(repository->ownerPosition(amal), 0);
    EXPECT_NO_THROW(repository->moveAllocation(cash, amal, 1000, true));
    // A deleted entry's postings do not count.
    const QString gone = save(income(300, amal));
    repository->deleteEntry(gone);
    // The release above used up the 1000 and the deleted income adds nothing, so even 1 is
    // refused. Had the deleted 300 counted, this would pass.
    EXPECT_EQ(failureOf([&] { repository->moveAllocation(cash, amal, 1, true); }),
              argumentError("Release exceeds the amount held in this wallet"));
}

TEST_F(LoanMovesTest, AllocationRefusals) {
    const QString archivedWallet = addWallet(QStringLiteral("Archived"), false);
    const QString archivedOwner = addOwner(QStringLiteral("Gone"), OwnerKind::person, false);
    struct Case {
        const char* what;
        QString wallet;
        QString owner;
        qint64 amount;
        const char* expected;
    } cases[] = {
        {"nothing", cash, trip, 0, "Amount is outside the supported range"},
        {"beyond the range", cash, trip, 1000000000001LL, "Amount is outside the supported range"},
        {"an archived wallet", archivedWallet, trip, 10, "Select an active wallet and person or purpose"},
        {"an archived owner", cash, archivedOwner, 10, "Select an active wallet and person or purpose"},
        {"an unknown owner", cash, QStringLiteral("nobody"), 10, "Select an active wallet and person or purpose"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QStringList before = footprint();
        EXPECT_EQ(failureOf([&] { repository->moveAllocation(c.wallet, c.owner, c.amount, false); }),
                  argumentError(c.expected));
        EXPECT_EQ(footprint(), before);
    }
    // The upper limit itself is allowed. The test saved no income beforehand, so an allocation
    // does not need the money to be in the wallet.
    EXPECT_NO_THROW(repository->moveAllocation(cash, amal, 1000000000000LL, false));
}

TEST_F(LoanMovesTest, InsideACallersTransactionTheMovesRollBackWithIt) {
    save(income(500, amal));
    const QStringList before = footprint();
    const int revision = repository->revision();
    // Each move is valid on its own: settling leaves 400 in cash, reconciling brings that to 0,
    // and the allocation follows. So the exception thrown at the end is what causes the rollback.
    EXPECT_THROW(repository->database().transaction([&] {
        repository->settle(cash, amal, 100);
        repository->reconcile(cash, 0);
        repository->moveAllocation(cash, amal, 10, false);
        throw StateError(QStringLiteral("caller failed"));
    }),
                 StateError);
    EXPECT_EQ(footprint(), before);
    // The revision is unchanged too, so a move inside an outer transaction must hold back its
    // change signal until that transaction commits.
    EXPECT_EQ(repository->revision(), revision);
}

}  // namespace
}  // namespace fenmor::testing
