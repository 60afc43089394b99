// Budgets: a cap on the user's own spending in one category subtree over one
// period, listed with what has been spent against it.
#include "core/errors.h"
#include "records/row_readers.h"
#include "repositories/finance_repository.h"
#include "services/ledger_rules.h"

namespace fenmor {
namespace {

// Local midnight of the 1st of the month after the one holding `start`.
UtcTime nextMonthStart(UtcTime start) {
    const QDate date = LocalCalendar::dateOf(start);
    return LocalCalendar::startOfDay(QDate(date.year(), date.month(), 1).addMonths(1));
}

// A budget row as budgets() selects it, without what was spent.
BudgetStatus readBudget(SQLite::Statement& rows) {
    BudgetStatus status;
    status.id = sql::text(rows, 0);
    status.categoryName = sql::text(rows, 1);
    status.categorySystemKey = sql::optionalText(rows, 7);
    status.amount = sql::integer(rows, 2);
    status.start = rows::utcTime(rows.getColumn(3));
    const std::optional<UtcTime> endsAt = rows::optionalUtcTime(rows.getColumn(4));
    status.end = endsAt ? *endsAt : nextMonthStart(status.start);
    status.active = sql::integer(rows, 5) == 1;
    return status;
}

}  // namespace

QList<BudgetStatus> FinanceRepository::budgets() const {
    // An inner join: a budget whose category is gone (removed on a paired
    // device) is not listed.
    auto rows = query(
        "SELECT b.id, c.name, b.amount, b.starts_at, b.ends_at, b.active, b.category_id, c.system_key"
        " FROM budgets b JOIN categories c ON c.id = b.category_id"
        " ORDER BY b.active DESC, b.starts_at DESC");
    QList<BudgetStatus> result;
    while (rows.executeStep()) {
        std::optional<BudgetStatus> read = rows::readable(readBudget, rows);
        if (!read) continue;
        BudgetStatus& status = *read;
        // The category and every category below it. UNION, not UNION ALL: a
        // cycle in the parent links (possible in rows from a paired device)
        // adds no new row and so ends the walk.
        status.spent = scalarInt(
                           "WITH RECURSIVE subtree(id) AS ("
                           " SELECT ?"
                           " UNION SELECT c.id FROM categories c JOIN subtree s ON c.parent_id = s.id)"
                           " SELECT COALESCE(SUM(e.amount), 0) FROM entries e"
                           " WHERE e.deleted_at IS NULL AND e.owner_id IS NULL"
                           " AND e.financial_role = 'standard' AND e.kind = 'expense'"
                           " AND e.category_id IN (SELECT id FROM subtree)"
                           " AND e.occurred_at >= ? AND e.occurred_at < ?",
                           sql::text(rows, 6), status.start.toIsoText(), status.end.toIsoText())
                           .value_or(0);
        result.append(std::move(status));
    }
    return result;
}

QString FinanceRepository::saveBudget(qint64 amount, const QString& categoryId, UtcTime startsAt,
                                      std::optional<UtcTime> endsAt) {
    if (amount < LedgerRules::kMinimumAmount || amount > LedgerRules::kMaximumAmount) {
        throw ArgumentError(QStringLiteral("Invalid budget amount"));
    }
    // Checked before the transaction: a category removed in between by a
    // paired device makes the insert fail on its foreign key instead.
    if (!exists("SELECT 1 FROM categories WHERE id = ?", categoryId)) {
        throw ArgumentError(QStringLiteral("Category not found"));
    }
    const QString id = newId();
    const QString t = now();
    const UtcTime end = endsAt.value_or(nextMonthStart(startsAt));
    if (end <= startsAt) {
        throw ArgumentError(QStringLiteral("Budget end must follow its start"));
    }
    database_->transaction([&] {
        run("INSERT INTO budgets (id, category_id, amount, period, starts_at, ends_at, active, created_at,"
            " updated_at) VALUES (?, ?, ?, ?, ?, ?, 1, ?, ?)",
            id, categoryId, amount, endsAt ? QStringLiteral("custom") : QStringLiteral("monthly"), startsAt.toIsoText(),
            endsAt ? std::optional<QString>(endsAt->toIsoText()) : std::nullopt, t, t);
        Json after = Json::object();
        after["category_id"] = toStd(categoryId);
        after["amount"] = amount;
        audit(QStringLiteral("created"), QStringLiteral("budget"), id, std::nullopt, after);
        raiseChange();
    });
    return id;
}

void FinanceRepository::deleteBudget(const QString& budgetId) {
    database_->transaction([&] {
        auto row = query("SELECT * FROM budgets WHERE id = ?", budgetId);
        if (row.executeStep()) {
            const Json before = rowJson(row);
            row->reset();
            run("DELETE FROM budgets WHERE id = ?", budgetId);
            audit(QStringLiteral("deleted"), QStringLiteral("budget"), budgetId, before, std::nullopt);
        }
        // Raised for an unknown id too: the planning page reloads either way.
        raiseChange();
    });
}

}  // namespace fenmor
