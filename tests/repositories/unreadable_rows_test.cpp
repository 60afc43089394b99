// Rows the ledger's readers cannot read, as an older build or another
// program may have stored them: the lists that read their table leave them
// out, the integrity check names them, and the ones that stand alone can be
// removed from there.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "core/errors.h"
#include "repositories/repository_test.h"
#include "services/await_future.h"
#include "support/event_loop.h"

namespace fenmor {
namespace {

using testing::RepositoryTest;

class UnreadableRowsTest : public RepositoryTest {
protected:
    void SetUp() override {
        auto r = rows();
        r.wallet(QStringLiteral("cash"), QStringLiteral("Cash"));
        r.owner(QStringLiteral("sara"), QStringLiteral("Sara"));
        r.category(QStringLiteral("food"), QStringLiteral("Food"), std::nullopt, 0);
        for (const char* id : {"good", "bad"}) {
            const QString key = QString::fromLatin1(id);
            sql::exec(db(),
                      "INSERT INTO budgets (id, category_id, amount, period, starts_at, ends_at, active, created_at,"
                      " updated_at) VALUES (?, 'food', 500, 'custom', '2024-03-01T00:00:00.000Z',"
                      " '2024-04-01T00:00:00.000Z', 1, ?, ?)",
                      key, kAt, kAt);
            sql::exec(db(),
                      "INSERT INTO recurring_templates (id, name, kind, amount, wallet_id, frequency, next_due,"
                      " created_at, updated_at) VALUES (?, 'Rent', 'expense', 500, 'cash', 'monthly',"
                      " '2024-04-01T00:00:00.000Z', ?, ?)",
                      key, kAt, kAt);
            const QString principal = rows().entry({.kind = EntryKind::expense,
                                                    .role = FinancialRole::lend,
                                                    .amount = 100,
                                                    .wallet = QStringLiteral("cash"),
                                                    .owner = QStringLiteral("sara"),
                                                    .id = QStringLiteral("entry-") + key});
            sql::exec(db(),
                      "INSERT INTO loans (id, principal_entry_id, person_id, direction, due_at, created_at,"
                      " updated_at) VALUES (?, ?, 'sara', 'lend', '2024-05-01T00:00:00.000Z', ?, ?)",
                      key, principal, kAt, kAt);
        }
    }

    static constexpr const char* kAt = "2024-03-15T10:00:00.000Z";

    QStringList budgetIds() {
        QStringList ids;
        for (const BudgetStatus& budget : repository->budgets()) ids << budget.id;
        ids.sort();
        return ids;
    }
    QStringList templateIds() {
        QStringList ids;
        for (const RecurringTemplate& stored : repository->recurringTemplates()) ids << stored.id;
        ids.sort();
        return ids;
    }
    // The live entries as entries() lists them, checked against the paged
    // list walked a page of one at a time and the recent use.
    QStringList entryIds() {
        QStringList listed;
        for (const FinanceEntry& entry : repository->entries()) listed << entry.id;
        QStringList paged;
        std::optional<FinanceRepository::EntryCursor> after;
        do {
            const FinanceRepository::EntryPage page = repository->entryPage({}, 1, after);
            for (const FinanceEntry& entry : page.entries) paged << entry.id;
            after = page.next;
        } while (after);
        EXPECT_EQ(paged, listed);
        // The entry sheet's recent use reads the newest of each owner: it
        // leaves the row out too rather than fail.
        for (const FinanceEntry& entry : repository->recentUseEntries()) EXPECT_TRUE(listed.contains(entry.id));
        listed.sort();
        return listed;
    }
    QStringList loanIds() {
        QStringList ids;
        for (const LoanRecord& loan : repository->loans()) ids << loan.id;
        ids.sort();
        return ids;
    }
};

// One damaged value in one row of each table the readers parse: the list of
// that table shows the other row, where it failed as a whole, and the
// integrity check names the row and its column.
TEST_F(UnreadableRowsTest, AListLeavesOutTheRowItCannotReadAndTheCheckNamesIt) {
    using List = std::function<QStringList()>;
    const List budgets = [this] { return budgetIds(); };
    const List templates = [this] { return templateIds(); };
    const List loans = [this] { return loanIds(); };
    const List entries = [this] { return entryIds(); };
    const struct {
        const char* table;
        const char* column;
        const char* value;  // an SQL literal
        List list;          // the list that reads the table; none where the value reads but would overflow a sum
        bool removable;
    } cases[] = {
        {"budgets", "starts_at", "'later'", budgets, true},
        {"budgets", "ends_at", "'x'", budgets, true},
        {"budgets", "amount", "4611686018427387904", nullptr, true},
        {"recurring_templates", "next_due", "'whenever'", templates, true},
        {"recurring_templates", "next_due", "'2026-02-30T10:00:00.000Z'", templates, true},
        {"recurring_templates", "amount", "9223372036854775807", nullptr, true},
        {"loans", "due_at", "'never'", loans, false},
        {"loans", "created_at", "''", loans, false},
        {"entries", "occurred_at", "'not a date'", entries, false},
        {"entries", "kind", "'gift'", entries, false},
        {"entries", "deleted_at", "'soon'", nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.table) + " " + c.column + " " + c.value);
        const QString table = QString::fromLatin1(c.table);
        const char* id = table == QLatin1String("entries") ? "entry-bad" : "bad";
        const std::string where = std::string(" FROM ") + c.table + " WHERE id = '" + id + "'";
        const std::optional<QString> stored = sql::scalarText(db(), std::string("SELECT ") + c.column + where);
        const std::string column = std::string(c.column);
        sql::exec(db(),
                  std::string("UPDATE ") + c.table + " SET " + column + " = " + c.value + " WHERE id = '" + id + "'");
        if (c.list) {
            const QString good =
                table == QLatin1String("entries") ? QStringLiteral("entry-good") : QStringLiteral("good");
            EXPECT_EQ(c.list(), QStringList{good});
        }
        const IntegrityReport report = repository->checkIntegrity();
        EXPECT_EQ(
            report.unreadableRecords,
            (QList<UnreadableRecord>{{table, QString::fromLatin1(id), QString::fromLatin1(c.column), c.removable}}));
        EXPECT_FALSE(report.isHealthy());
        sql::exec(db(), std::string("UPDATE ") + c.table + " SET " + column + " = ? WHERE id = '" + id + "'", stored);
    }
    EXPECT_TRUE(repository->checkIntegrity().unreadableRecords.isEmpty());
    EXPECT_EQ(budgetIds(), (QStringList{QStringLiteral("bad"), QStringLiteral("good")}));
}

// The check inside a write is about the rows that write made: a damaged row
// stored before it does not refuse every later write.
TEST_F(UnreadableRowsTest, TheCheckInsideATransactionLeavesStoredRowsToTheCheckOutside) {
    sql::exec(db(), "UPDATE budgets SET starts_at = 'later' WHERE id = 'bad'");
    db().transaction([&] { EXPECT_TRUE(repository->checkIntegrity().unreadableRecords.isEmpty()); });
    EXPECT_EQ(repository->checkIntegrity().unreadableRecords.size(), 1);
}

// Removing from the check's report goes through the ledger writer and
// removes the row as its own delete would, audited; a row that reads again
// by then, or of a table whose rows others depend on, stays.
TEST_F(UnreadableRowsTest, ARemovableRowIsRemovedThroughTheWriterWithItsAuditRow) {
    sql::exec(db(), "UPDATE budgets SET starts_at = 'later' WHERE id = 'bad'");
    sql::exec(db(), "UPDATE recurring_templates SET next_due = 'whenever' WHERE id = 'bad'");
    sql::exec(db(), "UPDATE loans SET due_at = 'never' WHERE id = 'bad'");
    const QList<UnreadableRecord> found = repository->checkIntegrity().unreadableRecords;
    ASSERT_EQ(found.size(), 3);
    const auto remove = [this](const UnreadableRecord& record) {
        return testing::await(
            repository->write([record](FinanceRepository& ledger) { return ledger.removeUnreadableRecord(record); }));
    };
    const int revision = repository->revision();
    for (const UnreadableRecord& record : found) {
        SCOPED_TRACE(record.table.toStdString());
        if (!record.removable) {
            EXPECT_THROW(remove(record), ArgumentError);
            continue;
        }
        EXPECT_TRUE(remove(record));
        EXPECT_FALSE(remove(record));  // gone
    }
    EXPECT_GT(repository->revision(), revision);
    EXPECT_EQ(budgetIds(), QStringList{QStringLiteral("good")});
    EXPECT_EQ(templateIds(), QStringList{QStringLiteral("good")});
    EXPECT_EQ(count("budgets"), 1);
    EXPECT_EQ(count("recurring_templates"), 1);
    EXPECT_EQ(count("loans"), 2);
    const auto audits = auditRows();
    const auto audited = [&](const char* entity) {
        return std::any_of(audits.begin(), audits.end(), [&](const testing::AuditRow& row) {
            return row.action == QLatin1String("deleted") && row.entity == QLatin1String(entity) &&
                   row.entityId == QLatin1String("bad");
        });
    };
    EXPECT_TRUE(audited("budget"));
    EXPECT_TRUE(audited("recurring_template"));

    // A row repaired since the check was read is not removed.
    const UnreadableRecord good{QStringLiteral("budgets"), QStringLiteral("good"), QStringLiteral("starts_at"), true};
    EXPECT_FALSE(remove(good));
    EXPECT_EQ(budgetIds(), QStringList{QStringLiteral("good")});
}

}  // namespace
}  // namespace fenmor
