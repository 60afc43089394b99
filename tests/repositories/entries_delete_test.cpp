// Soft delete and restore of entries, and the loan rules that can refuse them.

#include "support/entries_fixture.h"

namespace fenmor::testing {
namespace {

class EntryDeleteTest : public EntriesFixture {};

TEST_F(EntryDeleteTest, DeleteAndRestoreAnExpense) {
    EntryDraft d = expense(250);
    d.occurredAt = utc("2025-03-01T10:00:00.000Z");
    const QString id = save(d);
    const QStringList postingsBefore = QStringList() << text("SELECT id FROM postings WHERE entry_id = ?", id);
    const qint64 journal = rows("sync_changes");
    const int revision = repository->revision();

    clock.set(utc("2025-03-11T10:00:00.000Z"));
    repository->deleteEntry(id);
    EXPECT_EQ(repository->revision(), revision + 1);
    EXPECT_TRUE(repository->entries().isEmpty());
    EXPECT_EQ(repository->walletPosition(cash), 0);
    const QVariantMap deleted = lastAuditOf(id);
    EXPECT_EQ(deleted.value("action").toString(), QStringLiteral("deleted"));
    EXPECT_EQ(deleted.value("after_json").toString(), QStringLiteral("{\"deleted_at\":\"2025-03-11T10:00:00.000Z\"}"));
    const Json before = Json::parse(deleted.value("before_json").toString().toStdString());
    EXPECT_EQ(before["id"], id.toStdString());
    EXPECT_EQ(before["deleted_at"], nullptr);
    EXPECT_EQ(before["updated_at"], "2025-03-10T08:00:00.000Z");
    EXPECT_EQ(before.size(), 18u);

    clock.set(utc("2025-03-12T10:00:00.000Z"));
    repository->deleteEntry(id, true);
    EXPECT_EQ(repository->revision(), revision + 2);
    EXPECT_EQ(repository->entries().size(), 1);
    EXPECT_EQ(repository->walletPosition(cash), -250);
    const QVariantMap restored = lastAuditOf(id);
    EXPECT_EQ(restored.value("action").toString(), QStringLiteral("restored"));
    EXPECT_EQ(restored.value("after_json").toString(), QStringLiteral("{\"deleted_at\":null}"));
    EXPECT_EQ(Json::parse(restored.value("before_json").toString().toStdString())["deleted_at"],
              "2025-03-11T10:00:00.000Z");
    EXPECT_EQ(text("SELECT updated_at FROM entries WHERE id = ?", id), QStringLiteral("2025-03-12T10:00:00.000Z"));

    // Two updates of the entry journaled; its posting was not touched.
    EXPECT_EQ(rows("sync_changes") - journal, 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sync_changes WHERE entity_type = 'entries' AND operation = 'update'"), 2);
    EXPECT_EQ(QStringList() << text("SELECT id FROM postings WHERE entry_id = ?", id), postingsBefore);
}

TEST_F(EntryDeleteTest, NeitherOperationLooksAtTheCurrentState) {
    const QString id = save(expense(250));
    repository->deleteEntry(id);
    clock.advanceMillis(5);
    repository->deleteEntry(id);
    EXPECT_EQ(text("SELECT deleted_at FROM entries WHERE id = ?", id), QStringLiteral("2025-03-10T08:00:00.005Z"));
    repository->deleteEntry(id, true);
    repository->deleteEntry(id, true);
    EXPECT_EQ(text("SELECT deleted_at FROM entries WHERE id = ?", id), QStringLiteral("<null>"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE entity = 'entry' AND action IN ('deleted', 'restored')"), 4);
}

TEST_F(EntryDeleteTest, RestoringALiveRepaymentDoesNotCountItTwice) {
    const QString loan = save(borrow(100, amal));
    const QString repayment = save(borrowRepayment(100, amal));
    EXPECT_NO_THROW(repository->deleteEntry(repayment, true));
    EXPECT_EQ(repository->loans().first().outstanding, 0);
    EXPECT_EQ(repository->loans().first().id, loan);
}

TEST_F(EntryDeleteTest, RefusalsOfTheLoanRules) {
    // Amal: a borrow of 100 with a live repayment of 30 and a deleted one of 80.
    const QString repaidLoan = save(borrow(100, amal));
    const QString big = save(borrowRepayment(80, amal));
    repository->deleteEntry(big);
    save(borrowRepayment(30, amal));

    // Badr: a loan whose principal disappeared (as a peer could leave it)
    // with a deleted repayment, beside a live loan that keeps his position up.
    const QString badr = addOwner(QStringLiteral("Badr"), OwnerKind::person);
    const QString vanished = save(lend(100, badr));
    const QString orphanRepayment = save(lendRepayment(50, badr));
    repository->deleteEntry(orphanRepayment);
    sql::exec(db(), "UPDATE entries SET deleted_at = '2025-03-09T00:00:00.000Z' WHERE id = ?", vanished);
    save(lend(200, badr));
    // ...and a deleted repayment whose link is gone.
    const QString unlinked = save(lendRepayment(10, badr));
    repository->deleteEntry(unlinked);
    sql::exec(db(), "DELETE FROM loan_repayment_links WHERE entry_id = ?", unlinked);

    // Carla: repayments left over from a loan that is now a plain entry, so
    // that her other loan is all that keeps her borrowed amount up.
    const QString carla = addOwner(QStringLiteral("Carla"), OwnerKind::person);
    const QString former = save(borrow(100, carla));
    save(borrowRepayment(60, carla));
    sql::exec(db(), "UPDATE entries SET financial_role = 'standard' WHERE id = ?", former);
    const QString remaining = save(borrow(100, carla));

    struct Case {
        const char* what;
        QString id;
        bool restore;
        const char* expected;
    } cases[] = {
        {"unknown entry", QStringLiteral("missing"), false, "Transaction not found"},
        {"a principal with a repayment, even a deleted one", repaidLoan, false,
         "Loan cannot be deleted after repayment"},
        {"a principal whose removal turns the borrowed amount negative", remaining, false,
         "This change would make a loan balance negative"},
        {"a repayment beyond the position", big, true, "This change would make a loan balance negative"},
        {"a repayment of a deleted principal", orphanRepayment, true, "This change would make a loan balance negative"},
        {"a repayment without a link", unlinked, true, "This change would make a loan balance negative"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QStringList before = footprint();
        const int revision = repository->revision();
        EXPECT_EQ(failureOf([&] { repository->deleteEntry(c.id, c.restore); }), argumentError(c.expected));
        EXPECT_EQ(footprint(), before);
        EXPECT_EQ(repository->revision(), revision);
    }
}

TEST_F(EntryDeleteTest, ARestoreThatOverfillsItsLoanIsRefused) {
    // The person's position leaves room (another open loan), the loan itself does not.
    save(borrow(100, amal));
    const QString first = save(borrowRepayment(50, amal));
    repository->deleteEntry(first);
    save(borrowRepayment(60, amal));
    save(borrow(100, amal));
    EXPECT_EQ(failureOf([&] { repository->deleteEntry(first, true); }),
              argumentError("This change would make a loan balance negative"));
}

TEST_F(EntryDeleteTest, WhatDeletingAndRestoringLoanEntriesMayDo) {
    const QString loan = save(lend(100, amal));
    // A principal without repayments goes and comes back without checks.
    repository->deleteEntry(loan);
    EXPECT_TRUE(repository->loans().isEmpty());
    repository->deleteEntry(loan, true);
    ASSERT_EQ(repository->loans().size(), 1);

    // A repayment can always be deleted, and restored while it fits.
    const QString repayment = save(lendRepayment(100, amal));
    repository->deleteEntry(repayment);
    EXPECT_EQ(repository->loans().first().outstanding, 100);
    repository->deleteEntry(repayment, true);
    EXPECT_EQ(repository->loans().first().outstanding, 0);
    // The soft delete kept the loan row and the link.
    EXPECT_EQ(rows("loans"), 1);
    EXPECT_EQ(rows("loan_repayment_links"), 1);
}

}  // namespace
}  // namespace fenmor::testing
