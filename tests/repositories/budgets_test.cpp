/*
 * Checks how budgets are saved, listed, measured and deleted, with the period limits worked out in
 * Cairo time and compared in UTC. The fixture supplies a category tree, writes expenses straight
 * into the ledger and reads budgets back through the repository. The period tests place expenses
 * just before, at and after a limit, and the subtree tests mix in rows that must not count. The
 * later tests look at the stored row, the audit log and the change signal together, because a save
 * or delete has to keep the three in step.
 */
#include <QUuid>
#include <gtest/gtest.h>

#include "core/errors.h"
#include "repositories/repository_test.h"

namespace fenmor {
namespace {

using testing::EntryRow;
using testing::id;
using testing::local;
using testing::none;
using testing::RepositoryTest;
using testing::utc;


// A category tree (food > groceries > fruit, and transport), a wallet and a
// person, in Africa/Cairo.
class BudgetsTest : public RepositoryTest {
protected:
    // Wallet and owner must exist for the entries written later, and each parent category is
    // created before its children.
    void SetUp() override {
        auto r = rows();
        r.wallet("cash", "Cash");
        r.owner("sara", "Sara");
        r.category("food", "Food", none, 0);
        r.category("groceries", "Groceries", id("food"), 0);
        r.category("fruit", "Fruit", id("groceries"), 0);
        r.category("transport", "Transport", none, 1);
    }

    // Writes an entry of that category straight into the ledger.
    void add(EntryRow row, const char* categoryId) {
        // Rows that name no wallet go to cash, so a test sets one only where it matters.
        if (row.wallet.isEmpty()) row.wallet = QStringLiteral("cash");
        const QString entryId = rows().entry(row);
        // The category is set in a second step, on the id that the insert returned.
        sql::exec(db(), "UPDATE entries SET category_id = ? WHERE id = ?", QString::fromLatin1(categoryId), entryId);
    }
    void expense(qint64 amount, UtcTime at, const char* categoryId = "food") {
        add({.kind = EntryKind::expense, .amount = amount, .occurredAt = at}, categoryId);
    }

    BudgetStatus only() {
        const auto all = repository->budgets();
        EXPECT_EQ(all.size(), 1);
        // value(0) gives a default-made status when the list is empty, so a failed size check is
        // reported without reading past the end.
        return all.value(0);
    }

    // Turns the outcome into text, so refused and accepted saves can be compared in the same way.
    // Only ArgumentError is caught; another exception still fails the test.
    std::string failureOf(qint64 amount, const QString& categoryId, UtcTime start, std::optional<UtcTime> end) {
        try {
            repository->saveBudget(amount, categoryId, start, end);
        } catch (const ArgumentError& error) {
            return error.what();
        }
        return "saved";
    }
};

TEST_F(BudgetsTest, AMonthlyBudgetRunsToTheNextFirstOfTheMonth) {
    struct Case {
        UtcTime start;
        const char* end;  // UTC
    };
    // The end is the local midnight that opens the next month, so its UTC hour depends on the
    // offset at the end and not at the start. In the last case a rule based on the UTC date would
    // end the budget at 30 April 21:00 UTC, half an hour before it starts.
    const Case cases[] = {
        {local(2024, 3, 15, 10), "2024-03-31T22:00:00.000Z"},  // 1 April 00:00, Cairo UTC+2
        {local(2024, 12, 20), "2024-12-31T22:00:00.000Z"},     // into January of the next year
        {local(2024, 1, 31, 23, 59, 59), "2024-01-31T22:00:00.000Z"},
        {local(2024, 2, 29, 12), "2024-02-29T22:00:00.000Z"},
        // Starts in winter time, ends in summer time (clocks moved on 26 April).
        {local(2024, 4, 10), "2024-04-30T21:00:00.000Z"},
        // Starts in summer time, ends in winter time (clocks moved back on 31 October).
        {local(2024, 10, 31, 23, 30), "2024-10-31T22:00:00.000Z"},
        // The local date of the start decides, not its UTC date: 1 May 00:30 in Cairo is still 30 April in UTC.
        {utc("2024-04-30T21:30:00Z"), "2024-05-31T21:00:00.000Z"},
    };
    for (const auto& c : cases) {
        // Saved without an end, which makes it monthly. The end is then worked out when the budget
        // is read, as the empty ends_at below shows.
        const QString budgetId = repository->saveBudget(1000, QStringLiteral("food"), c.start);
        const BudgetStatus status = only();
        EXPECT_EQ(status.start, c.start);
        EXPECT_EQ(status.end.toIsoText().toStdString(), c.end) << c.start.toIsoText().toStdString();
        EXPECT_EQ(sql::scalarText(db(), "SELECT period FROM budgets"), "monthly");
        EXPECT_FALSE(sql::scalarText(db(), "SELECT ends_at FROM budgets"));
        // Each case must leave the table empty, because only() and the two queries above expect a
        // single budget.
        repository->deleteBudget(budgetId);
    }
}

TEST_F(BudgetsTest, SpentCountsThePeriodFromItsStartToItsEnd) {
    repository->saveBudget(1000, QStringLiteral("food"), local(2024, 3, 15, 10));
    // The amounts are different powers of ten, so the sum tells which rows were counted. Here 10 +
    // 100 = 110: the start belongs to the period, the end does not.
    expense(1, local(2024, 3, 15, 9, 59, 59));  // before the start
    expense(10, local(2024, 3, 15, 10));        // at the start
    expense(100, local(2024, 3, 31, 23, 59, 59));
    expense(1000, local(2024, 4, 1));  // at the end: the next month's
    EXPECT_EQ(only().spent, 110);
}

TEST_F(BudgetsTest, SpentAroundAClockChangeFollowsLocalMidnight) {
    // April 2024: the month ends at 1 May 00:00 summer time (30 April 21:00 UTC).
    repository->saveBudget(1000, QStringLiteral("food"), local(2024, 4, 1));
    // One second before the end, so it counts. With the 300 below this makes 307; the 70 at the
    // end itself stays out.
    expense(7, utc("2024-04-30T20:59:59Z"));
    expense(70, utc("2024-04-30T21:00:00Z"));  // 1 May 00:00 local
    // 26 April has no midnight: its first hour is 01:00.
    expense(300, local(2024, 4, 26));
    EXPECT_EQ(only().spent, 307);

    // A custom budget of the two days without midnight and after it.
    repository->deleteBudget(only().id);
    // The 26th starts at 01:00 summer time, which is 25 April 22:00 UTC, and ends at 26 April
    // 21:00 UTC. The period is therefore 23 hours long.
    repository->saveBudget(1000, QStringLiteral("food"), LocalCalendar::startOfDay(QDate(2024, 4, 26)),
                           LocalCalendar::startOfDay(QDate(2024, 4, 27)));
    // Falls one second before the custom period, and the 4000 below exactly on its end. What
    // remains is the 300 written earlier for the 26th.
    expense(2000, utc("2024-04-25T21:59:59Z"));  // 25 April 23:59:59, winter time
    expense(4000, local(2024, 4, 27));
    const BudgetStatus custom = only();
    EXPECT_EQ(custom.start, utc("2024-04-25T22:00:00Z"));
    EXPECT_EQ(custom.end, utc("2024-04-26T21:00:00Z"));
    EXPECT_EQ(custom.spent, 300);
}

TEST_F(BudgetsTest, SpentIsTheUsersOwnExpensesInTheWholeSubtree) {
    repository->saveBudget(1000000, QStringLiteral("food"), local(2024, 3, 1));
    // All rows share one moment inside March, so the date cannot be what leaves a row out.
    const UtcTime at = local(2024, 3, 10, 12);
    expense(1, at, "food");
    expense(10, at, "groceries");
    expense(100, at, "fruit");  // a grandchild
    expense(90000, at, "transport");
    // From here on each row breaks one condition: an owner is set, or the kind, role or deletion
    // rules it out. The amounts are in the ten thousands, so one counted by mistake would stand
    // out against 1 + 10 + 100 = 111.
    add({.kind = EntryKind::expense, .amount = 20000, .owner = id("sara"), .occurredAt = at}, "fruit");
    add({.kind = EntryKind::income, .amount = 30000, .occurredAt = at}, "food");
    add({.kind = EntryKind::expense, .amount = 40000, .occurredAt = at, .deletedAt = at}, "food");
    add({.kind = EntryKind::expense,
         .role = FinancialRole::borrowRepayment,
         .amount = 50000,
         .owner = id("sara"),
         .occurredAt = at},
        "food");
    add({.kind = EntryKind::expense, .role = FinancialRole::transferOut, .amount = 60000, .occurredAt = at}, "food");
    rows().wallet("bank", "Bank");
    add({.kind = EntryKind::transfer, .amount = 70000, .destinationWallet = id("bank"), .occurredAt = at}, "food");
    EXPECT_EQ(only().spent, 111);

    // A budget on a sub-category sees only its own subtree.
    repository->deleteBudget(only().id);
    // The parent's own 1 drops out, leaving 10 for groceries and 100 for fruit.
    repository->saveBudget(1000000, QStringLiteral("groceries"), local(2024, 3, 1));
    EXPECT_EQ(only().spent, 110);
}

TEST_F(BudgetsTest, ACycleInTheCategoryTreeStillEnds) {
    // Rows from a paired device may link categories in a circle.
    rows().category("a", "A", none, 2);
    rows().category("b", "B", id("a"), 0);
    // Closes the circle once both rows exist: a is the parent of b and b the parent of a.
    sql::exec(db(), "UPDATE categories SET parent_id = 'b' WHERE id = 'a'");
    repository->saveBudget(1000, QStringLiteral("a"), local(2024, 3, 1));
    expense(5, local(2024, 3, 2), "a");
    expense(50, local(2024, 3, 2), "b");
    // 5 + 50: besides ending, the walk must count each category once, though it can reach a again
    // through b.
    EXPECT_EQ(only().spent, 55);
}

TEST_F(BudgetsTest, ListsActiveFirstThenNewestStartAndOnlyWithTheirCategory) {
    // Saved in an order that differs from the expected list, so the result cannot come from
    // insertion order.
    const QString march = repository->saveBudget(100, QStringLiteral("food"), local(2024, 3, 1));
    const QString may = repository->saveBudget(200, QStringLiteral("transport"), local(2024, 5, 1));
    const QString april =
        repository->saveBudget(300, QStringLiteral("groceries"), local(2024, 4, 1), local(2024, 4, 20));
    const QString inactive = repository->saveBudget(400, QStringLiteral("food"), local(2024, 6, 1));
    // Starts in June, later than the three active budgets listed, and must still come last: being
    // active counts before the start date.
    sql::exec(db(), "UPDATE budgets SET active = 0 WHERE id = ?", inactive);
    // A category removed on a paired device takes its budget out of the list.
    rows().category("gone", "Gone", none, 9);
    // Has to be saved while the category exists, since saveBudget refuses an unknown one.
    const QString orphan = repository->saveBudget(500, QStringLiteral("gone"), local(2024, 7, 1));
    sql::exec(db(), "PRAGMA foreign_keys = OFF");
    sql::exec(db(), "DELETE FROM categories WHERE id = 'gone'");
    sql::exec(db(), "PRAGMA foreign_keys = ON");

    const auto all = repository->budgets();
    ASSERT_EQ(all.size(), 4);
    EXPECT_EQ(all[0].id, may);
    EXPECT_EQ(all[1].id, april);
    EXPECT_EQ(all[2].id, march);
    EXPECT_EQ(all[3].id, inactive);
    EXPECT_EQ(all[0].categoryName, "Transport");
    EXPECT_EQ(all[1].categoryName, "Groceries");
    EXPECT_EQ(all[1].amount, 300);
    EXPECT_EQ(all[1].end, local(2024, 4, 20));
    EXPECT_TRUE(all[0].active);
    EXPECT_FALSE(all[3].active);
    EXPECT_NE(orphan, may);
}

TEST_F(BudgetsTest, SaveWritesTheRowAndItsAuditRow) {
    record();
    // The largest amount accepted; one more is refused in the next test.
    const QString monthly = repository->saveBudget(1000000000000LL, QStringLiteral("food"), local(2024, 3, 15, 10));
    // The start carries a single microsecond, which must survive in the stored text.
    const QString custom =
        repository->saveBudget(2500, QStringLiteral("fruit"), utc("2024-03-01T08:00:00.000001Z"), local(2024, 4, 20));
    // The first number is the state when record() was called, then one follows for each save.
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2}));
    EXPECT_FALSE(QUuid::fromString(monthly).isNull());
    EXPECT_EQ(QUuid::fromString(monthly).version(), QUuid::Random);

    // Sorting by amount puts the custom budget of 2500 before the monthly one, although it was
    // saved second.
    auto row = sql::query(db(),
                          "SELECT id, category_id, amount, period, starts_at, ends_at, active, created_at,"
                          " updated_at FROM budgets ORDER BY amount");
    ASSERT_TRUE(row.executeStep());
    EXPECT_EQ(sql::text(row, 0), custom);
    EXPECT_EQ(sql::text(row, 1), "fruit");
    EXPECT_EQ(sql::integer(row, 2), 2500);
    EXPECT_EQ(sql::text(row, 3), "custom");
    EXPECT_EQ(sql::text(row, 4), "2024-03-01T08:00:00.000001Z");
    EXPECT_EQ(sql::text(row, 5), "2024-04-19T22:00:00.000Z");
    EXPECT_EQ(sql::integer(row, 6), 1);
    // Both stamps hold the time of the save, 12:00 in Cairo, and not the budget's start on 1
    // March.
    EXPECT_EQ(sql::text(row, 7), "2024-03-15T10:00:00.000Z");
    EXPECT_EQ(sql::text(row, 8), "2024-03-15T10:00:00.000Z");
    ASSERT_TRUE(row.executeStep());
    EXPECT_EQ(sql::text(row, 3), "monthly");
    EXPECT_TRUE(row.getColumn(5).isNull());

    const auto audit = auditRows();
    ASSERT_EQ(audit.size(), 2u);
    EXPECT_EQ(audit[0].action, "created");
    EXPECT_EQ(audit[0].entity, "budget");
    EXPECT_EQ(audit[0].entityId, monthly);
    EXPECT_FALSE(audit[0].before);
    EXPECT_EQ(audit[0].after, R"({"category_id":"food","amount":1000000000000})");
    EXPECT_EQ(audit[1].after, R"({"category_id":"fruit","amount":2500})");
}

TEST_F(BudgetsTest, RefusedSavesWriteAndSignalNothing) {
    record();
    const UtcTime start = local(2024, 3, 15, 10);
    struct Case {
        qint64 amount;
        const char* category;
        std::optional<UtcTime> end;
        const char* failure;
    };
    // Amounts from 1 to 1000000000000 pass, and an end has to lie after the start: equal is
    // refused too. The cases share one database, so the counts after the loop also show that no
    // refused save left a row.
    const Case cases[] = {
        {0, "food", std::nullopt, "Invalid argument(s): Invalid budget amount"},
        {-5, "food", std::nullopt, "Invalid argument(s): Invalid budget amount"},
        {1000000000001LL, "food", std::nullopt, "Invalid argument(s): Invalid budget amount"},
        {0, "nothing", std::nullopt, "Invalid argument(s): Invalid budget amount"},  // the amount is checked first
        {100, "nothing", std::nullopt, "Invalid argument(s): Category not found"},
        {100, "food", start, "Invalid argument(s): Budget end must follow its start"},
        {100, "food", start.addMicros(-1), "Invalid argument(s): Budget end must follow its start"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failureOf(c.amount, QString::fromLatin1(c.category), start, c.end), c.failure) << c.failure;
    }
    // One microsecond is the shortest period tried, and it is accepted. It accounts for the one
    // budget, the one audit row and the one signal checked below.
    EXPECT_EQ(failureOf(100, QStringLiteral("food"), start, start.addMicros(1)), "saved");
    EXPECT_EQ(count("budgets"), 1);
    EXPECT_EQ(auditRows().size(), 1u);
    EXPECT_EQ(seen, (std::vector<int>{0, 1}));
}

TEST_F(BudgetsTest, AFailedAuditRowRollsTheBudgetBack) {
    record();
    // Makes the audit insert fail. The budget must go with it, which holds only if both are
    // written in one transaction, and no signal may follow.
    sql::exec(db(),
              "CREATE TEMP TRIGGER fail_audit BEFORE INSERT ON audit_log"
              " BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    EXPECT_THROW(repository->saveBudget(100, QStringLiteral("food"), local(2024, 3, 1)), SQLite::Exception);
    EXPECT_EQ(count("budgets"), 0);
    EXPECT_EQ(seen, std::vector<int>{0});

    // The trigger must go before the next save can succeed, and before one of the same name can be
    // created again for the delete.
    sql::exec(db(), "DROP TRIGGER fail_audit");
    const QString kept = repository->saveBudget(100, QStringLiteral("food"), local(2024, 3, 1));
    sql::exec(db(),
              "CREATE TEMP TRIGGER fail_audit BEFORE INSERT ON audit_log"
              " BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    EXPECT_THROW(repository->deleteBudget(kept), SQLite::Exception);
    EXPECT_EQ(count("budgets"), 1);
    // The 1 belongs to the save that worked; neither the failed save nor the failed delete added a
    // number.
    EXPECT_EQ(seen, (std::vector<int>{0, 1}));
}

TEST_F(BudgetsTest, DeleteRemovesTheRowAndAuditsItsLastState) {
    const QString budgetId = repository->saveBudget(750, QStringLiteral("food"), local(2024, 3, 1), local(2024, 3, 8));
    // Called after the save, so the recorded numbers start at 1 and not at 0.
    record();
    repository->deleteBudget(budgetId);
    EXPECT_EQ(count("budgets"), 0);
    const auto audit = auditRows();
    ASSERT_EQ(audit.size(), 2u);
    EXPECT_EQ(audit[1].action, "deleted");
    EXPECT_EQ(audit[1].entity, "budget");
    EXPECT_EQ(audit[1].entityId, budgetId);
    // A delete audits the full row, unlike a create, which notes only category and amount. The
    // times are UTC: 1 March 00:00 in Cairo is 29 February 22:00.
    EXPECT_EQ(audit[1].before,
              QStringLiteral(R"({"id":"%1","category_id":"food","amount":750,"period":"custom",)"
                             R"("starts_at":"2024-02-29T22:00:00.000Z","ends_at":"2024-03-07T22:00:00.000Z",)"
                             R"("active":1,"created_at":"2024-03-15T10:00:00.000Z",)"
                             R"("updated_at":"2024-03-15T10:00:00.000Z"})")
                  .arg(budgetId));
    EXPECT_FALSE(audit[1].after);

    // An unknown id: nothing written, the change still signalled.
    repository->deleteBudget(QStringLiteral("no-such-budget"));
    EXPECT_EQ(auditRows().size(), 2u);
    // 1 from the start of recording, 2 for the real delete, 3 for the unknown id.
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
}

}  // namespace
}  // namespace fenmor
