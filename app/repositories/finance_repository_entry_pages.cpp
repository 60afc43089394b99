// Entry lists read a page at a time, and the recent use of owners and
// categories read without the entries between them.
//
// A page continues after the last row of the page before it, compared on the
// columns of the order itself (occurred_at, created_at, rowid), so the date
// index walks straight to it: no page costs the rows before it, and rows
// written between two pages neither repeat nor go missing from the rest.

#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <string>
#include <variant>
#include <vector>

#include "records/row_readers.h"
#include "repositories/entry_rows.h"
#include "repositories/finance_repository.h"

namespace fenmor {
namespace {

// The narrowing of the list beyond entries()'s filter, joined to its WHERE.
void addListConditions(const FinanceRepository::EntryListFilter& filter, std::string& where,
                       std::vector<std::variant<QString, qint64>>& values) {
    if (filter.ownedOnly) where += " AND owner_id IS NOT NULL";
    if (filter.cashFlowOnly) {
        where += " AND kind IN ('income', 'expense') AND financial_role = 'standard' AND owner_id IS NULL";
    }
    if (filter.roles) {
        if (filter.roles->isEmpty()) {
            where += " AND 0";
            return;
        }
        where += " AND financial_role IN (";
        for (int i = 0; i < filter.roles->size(); ++i) {
            where += i == 0 ? "?" : ", ?";
            values.emplace_back(toString(filter.roles->at(i)));
        }
        where += ")";
    }
}

void bindAll(SQLite::Statement& statement, const std::vector<std::variant<QString, qint64>>& values) {
    int index = 0;
    for (const auto& value : values) {
        ++index;
        std::visit([&](const auto& v) { sql::bindValue(statement, index, v); }, value);
    }
}

QString columnText(SQLite::Statement& row, int column) {
    const SQLite::Column value = row.getColumn(column);
    return QString::fromUtf8(static_cast<const char*>(value.getBlob()), value.getBytes());
}

}  // namespace

FinanceRepository::EntryPage FinanceRepository::entryPage(const EntryListFilter& filter, int limit,
                                                          const std::optional<EntryCursor>& after) const {
    limit = std::max(limit, 1);
    const EntryFilter& f = filter.entries;
    const bool narrowedBesideSearch = f.walletId || f.ownerId || f.categoryId || f.minAmount || f.maxAmount ||
                                      (f.tag && !f.tag->isEmpty()) || f.deleted;
    const bool searchAlone = !f.search.isEmpty() && !narrowedBesideSearch;

    // The conditions of `entries` for this list, continued after `after`.
    const auto listConditions = [&](const EntryFilter& entries, bool narrowSearch, bool walkDates = false) {
        EntryConditions conditions = entryConditions(entries, narrowSearch, walkDates);
        addListConditions(filter, conditions.where, conditions.values);
        if (after) {
            // The row value compares the three columns in the order's own
            // terms; the plain bound on occurred_at lets the date index start
            // there.
            conditions.where += " AND occurred_at <= ? AND (occurred_at, created_at, rowid) < (?, ?, ?)";
            conditions.values.emplace_back(after->occurredAt);
            conditions.values.emplace_back(after->occurredAt);
            conditions.values.emplace_back(after->createdAt);
            conditions.values.emplace_back(after->row);
        }
        return conditions;
    };
    constexpr const char* kDateOrder = " ORDER BY occurred_at DESC, created_at DESC, rowid DESC";
    // One row more than asked tells whether another page follows.
    const auto readPage = [&](const std::string& sql, const std::vector<std::variant<QString, qint64>>& values) {
        StatementCache::Handle statement = statements_.prepare(database_->connection(), sql);
        bindAll(statement, values);
        EntryPage page;
        entry_rows::Reader reader;
        EntryCursor last;
        int examined = 0;
        while (statement.executeStep()) {
            if (page.entries.size() == limit) {
                page.next = last;
                break;
            }
            ++examined;
            // A row that does not read is left out: the page goes on after it.
            std::optional<FinanceEntry> entry =
                rows::readable([&reader](SQLite::Statement& row) { return reader.read(row); }, statement);
            if (entry) page.entries.append(std::move(*entry));
            last = {columnText(statement, 3), columnText(statement, 13), statement.getColumn(18).getInt64()};
        }
        // Every row asked for came, but some were left out: more may follow.
        if (!page.next && examined == limit + 1) page.next = last;
        return page;
    };
    const std::string columns = "SELECT " + entry_rows::columns() + ", rowid FROM entries WHERE ";

    if (searchAlone) {
        // A search alone can match most of the ledger ("a"), and then finding
        // every match first costs the whole ledger. The rows next in the date
        // order are checked first, a bounded window of them: a search that
        // matches often fills its page there. One that matches rarely finds
        // its matches first, below, and walks the date index against them.
        EntryFilter unsearched = f;
        unsearched.search.clear();
        const EntryConditions window = listConditions(unsearched, true);
        const EntryConditions checked = listConditions(f, false);
        std::vector<std::variant<QString, qint64>> values = window.values;
        values.emplace_back(qint64(searchWindow_));
        values.insert(values.end(), checked.values.begin(), checked.values.end());
        values.emplace_back(qint64(limit) + 1);
        EntryPage page = readPage(columns + "rowid IN (SELECT rowid FROM entries WHERE " + window.where + kDateOrder +
                                      " LIMIT ?) AND " + checked.where + kDateOrder + " LIMIT ?",
                                  values);
        if (page.next) return page;
        // A short page is the whole rest when the window held every row left.
        StatementCache::Handle rest =
            statements_.prepare(database_->connection(),
                                "SELECT COUNT(*) FROM (SELECT rowid FROM entries WHERE " + window.where + " LIMIT ?)");
        std::vector<std::variant<QString, qint64>> restValues = window.values;
        restValues.emplace_back(qint64(searchWindow_) + 1);
        bindAll(rest, restValues);
        rest.executeStep();
        if (rest.getColumn(0).getInt64() <= searchWindow_) return page;
    }

    if ((f.walletId || f.ownerId) && f.search.isEmpty()) {
        // A wallet or a person can hold any share of the ledger, from a few
        // rows to half of it (the cash wallet). Either side of it (source or
        // destination) has an index on (id, occurred_at, created_at), whose
        // rows for one id are already in the list's order: each side is
        // walked newest first for a page of its own, the other conditions
        // checked on the way, and the two pages merged. A page then reads
        // about twice its rows whatever the share, with nothing counted or
        // sorted beyond them, which is what a first visit (no page of the
        // file cached yet) pays.
        const EntryConditions walked = listConditions(f, true, true);
        const char* const sides[2][2] = {{"wallet_id", "destination_wallet_id"}, {"owner_id", "destination_owner_id"}};
        const auto& side = sides[f.walletId ? 0 : 1];
        const QString id = f.walletId ? *f.walletId : *f.ownerId;
        std::string sql = columns + "rowid IN (";
        std::vector<std::variant<QString, qint64>> values;
        for (int i = 0; i < 2; ++i) {
            if (i > 0) sql += " UNION ALL ";
            sql += std::string("SELECT rowid FROM (SELECT rowid FROM entries WHERE ") + side[i] + " = ? AND " +
                   walked.where + kDateOrder + " LIMIT ?)";
            values.emplace_back(id);
            values.insert(values.end(), walked.values.begin(), walked.values.end());
            values.emplace_back(qint64(limit) + 1);
        }
        values.emplace_back(qint64(limit) + 1);
        return readPage(sql + ")" + kDateOrder + " LIMIT ?", values);
    }

    EntryConditions conditions = listConditions(f, true);
    if (searchAlone) conditions.sortMatches = false;
    conditions.values.emplace_back(qint64(limit) + 1);
    return readPage(
        columns + conditions.where +
            (conditions.sortMatches ? " ORDER BY +occurred_at DESC, created_at DESC, rowid DESC" : kDateOrder) +
            " LIMIT ?",
        conditions.values);
}

int FinanceRepository::entryCount(const EntryListFilter& filter) const {
    EntryConditions conditions = entryConditions(filter.entries);
    addListConditions(filter, conditions.where, conditions.values);
    StatementCache::Handle statement =
        statements_.prepare(database_->connection(), "SELECT COUNT(*) FROM entries WHERE " + conditions.where);
    bindAll(statement, conditions.values);
    statement.executeStep();
    return statement.getColumn(0).getInt();
}

QList<FinanceEntry> FinanceRepository::recentUseEntries() const {
    // The newest live entry of each owner on either side and of each
    // category, each found at the top of an index on (id column, occurred_at,
    // created_at); then those few rows in the order of entries(). One
    // statement does it all: a statement and its texts per owner and category
    // cost the window some milliseconds after every save.
    const auto newestBy = [](const char* column, const char* ids) {
        return std::string("SELECT (SELECT e.rowid FROM entries e WHERE e.") + column + " = i.id AND" +
               " e.deleted_at IS NULL ORDER BY e.occurred_at DESC, e.created_at DESC, e.rowid DESC LIMIT 1)" +
               " FROM " + ids + " i";
    };
    static const std::string sql =
        "SELECT " + entry_rows::columns() + " FROM entries WHERE rowid IN (" + newestBy("owner_id", "owners") +
        " UNION " + newestBy("destination_owner_id", "owners") + " UNION " + newestBy("category_id", "categories") +
        ") ORDER BY occurred_at DESC, created_at DESC, rowid DESC";
    StatementCache::Handle statement = statements_.prepare(database_->connection(), sql);
    return entry_rows::readAll(statement);
}

}  // namespace fenmor
