// Entries: the save with its checks, the filtered query, soft delete and
// restore, and the audit history read.

#include <QHash>
#include <SQLiteCpp/Column.h>
#include <sqlite3.h>

#include <string>
#include <variant>
#include <vector>

#include "core/errors.h"
#include "records/row_readers.h"
#include "repositories/entry_rows.h"
#include "repositories/finance_repository.h"
#include "repositories/repository_totals.h"
#include "repositories/search_text.h"
#include "services/financial_summary_service.h"
#include "services/ledger_rules.h"

namespace fenmor {
namespace {

bool isLoanPrincipal(FinancialRole role) { return role == FinancialRole::borrow || role == FinancialRole::lend; }

bool isRepayment(FinancialRole role) {
    return role == FinancialRole::borrowRepayment || role == FinancialRole::lendRepayment;
}

Json optionalJson(const std::optional<QString>& value) { return value ? Json(toStd(*value)) : Json(nullptr); }

// The postings as the audit after-image lists them.
Json postingsJson(const QList<Posting>& postings) {
    Json list = Json::array();
    for (const Posting& posting : postings) {
        Json item = Json::object();
        item["wallet_id"] = toStd(posting.walletId);
        item["owner_id"] = optionalJson(posting.ownerId);
        item["delta"] = posting.delta;
        list.push_back(std::move(item));
    }
    return list;
}

// "SELECT <every entry column in table order> FROM entries".
const std::string& selectEntries() {
    static const std::string text = "SELECT " + entry_rows::columns() + " FROM entries";
    return text;
}

// One owner's loan position over live entries, the entry bound second left
// out; (0, 0) for an owner without such entries. The same sums as the summary
// service's loan positions, for the one owner a check needs: a few rows
// through the owner index instead of every owner's entries.
const char* const kOwnerLoanPosition =
    "SELECT COALESCE(SUM(CASE financial_role WHEN 'borrow' THEN amount WHEN 'borrowRepayment' THEN -amount"
    " ELSE 0 END), 0),"
    " COALESCE(SUM(CASE financial_role WHEN 'lend' THEN amount WHEN 'lendRepayment' THEN -amount ELSE 0 END), 0)"
    " FROM entries WHERE owner_id = ? AND deleted_at IS NULL AND id IS NOT ?";

LoanPosition readLoanPosition(StatementCache::Handle sums) {
    sums.executeStep();
    return {sums.getColumn(0).getInt64(), sums.getColumn(1).getInt64()};
}

// The entry search's condition, of two parts: the entry's own texts, and the
// names of its wallet, owners and category. The names are matched first, in
// their own small tables, and their ids bound in place of a subquery that
// every entry row would probe. Each part appends its values to `values` in
// binding order.
class EntrySearch {
public:
    EntrySearch(sql::Connection database, const QString& search, std::vector<search_text::Value>& values)
        : search_(search),
          pattern_(QLatin1Char('%') + search + QLatin1Char('%')),
          values_(values),
          walletIds_(search_text::matchingIds(database, "SELECT id FROM wallets WHERE name LIKE ?", pattern_)),
          ownerIds_(search_text::matchingIds(database, "SELECT id FROM owners WHERE name LIKE ?", pattern_)),
          categoryIds_(search_text::matchingIds(database, "SELECT id FROM categories WHERE name LIKE ?", pattern_)) {}

    // With `plainText` the texts are matched by fenmor_contains, else by LIKE
    // on each. With `narrow` the entries whose texts match are found in the
    // narrow index of the texts, those of the matching names through their
    // indexes; only these rows are read, and the condition after decides. It
    // comes second, so a row the matches leave out (in a walk of the date
    // index) is passed over without reading its texts.
    std::string condition(bool plainText, bool narrow) {
        std::string condition;
        if (narrow) {
            condition += "(rowid IN (SELECT rowid FROM main.entries INDEXED BY entries_search_texts WHERE ";
            texts(condition, plainText);
            condition += ")";
            names(condition);
            condition += ") AND ";
        }
        condition += "(";
        texts(condition, plainText);
        names(condition);
        condition += ")";
        return condition;
    }

private:
    void texts(std::string& condition, bool plainText) {
        if (plainText) {
            condition += "fenmor_contains(?, description, notes, tags)";
            values_.emplace_back(search_text::foldedNeedle(search_));
        } else {
            condition += "description LIKE ? OR notes LIKE ? OR tags LIKE ?";
            for (int i = 0; i < 3; ++i) {
                values_.emplace_back(pattern_);
            }
        }
    }

    void names(std::string& condition) {
        anyOf(condition, "wallet_id", walletIds_, "wallets");
        anyOf(condition, "owner_id", ownerIds_, "owners");
        anyOf(condition, "destination_owner_id", ownerIds_, "owners");
        anyOf(condition, "category_id", categoryIds_, "categories");
    }

    void anyOf(std::string& condition, const char* column, const std::optional<search_text::Ids>& ids,
               const char* table) {
        if (!ids) {
            // An id stored in a form that cannot be bound back as it is.
            condition += std::string(" OR ") + column + " IN (SELECT id FROM " + table + " WHERE name LIKE ?)";
            values_.emplace_back(pattern_);
            return;
        }
        if (ids->empty()) {
            return;
        }
        condition += std::string(" OR ") + column + " IN (";
        for (std::size_t i = 0; i < ids->size(); ++i) {
            condition += i == 0 ? "?" : ", ?";
            values_.push_back((*ids)[i]);
        }
        condition += ")";
    }

    const QString& search_;
    const QString pattern_;
    std::vector<search_text::Value>& values_;
    const std::optional<search_text::Ids> walletIds_;
    const std::optional<search_text::Ids> ownerIds_;
    const std::optional<search_text::Ids> categoryIds_;
};

}  // namespace

// ---- save -------------------------------------------------------------------

QString FinanceRepository::saveEntry(const EntryDraft& draft) { return saveEntry(draft, SaveEntryOptions{}); }

QString FinanceRepository::saveEntry(const EntryDraft& draft, const SaveEntryOptions& options) {
    if (options.id && options.newId) {
        throw ArgumentError(QStringLiteral("Cannot edit and create a transaction together"));
    }
    if (draft.kind == EntryKind::settlement || draft.kind == EntryKind::adjustment) {
        throw ArgumentError(QStringLiteral("Use the dedicated settlement or adjustment operation"));
    }
    const QList<Posting> postings = LedgerRules::postings(draft);
    const QString entryId = options.id ? *options.id : options.newId ? *options.newId : newId();
    const UtcTime current = clock_.now();
    const QString t = current.toIsoText();
    const bool editing = options.id.has_value();

    database_->transaction([&] {
        std::optional<FinanceEntry> old;
        Json oldRow;
        if (editing) {
            auto row = query(selectEntries() + " WHERE id = ? AND deleted_at IS NULL", entryId);
            if (!row.executeStep()) {
                throw ArgumentError(QStringLiteral("Transaction not found"));
            }
            old = entry_rows::read(row);
            oldRow = rowJson(row);
        }
        const UtcTime occurred = draft.occurredAt ? *draft.occurredAt : old ? old->occurredAt : current;

        validateDraft(draft);

        // The instants are compared, not their texts: a peer may have stored
        // the same time in another form, and an edit of the notes alone must
        // never be refused for that.
        const auto keepsStructure = [&] {
            return draft.financialRole == old->financialRole && draft.kind == old->kind &&
                   draft.ownerId == old->ownerId && draft.amount == old->amount && draft.walletId == old->walletId &&
                   occurred == old->occurredAt;
        };
        if (old && isLoanPrincipal(old->financialRole) &&
            exists("SELECT 1 FROM loans l JOIN loan_repayment_links k ON k.loan_id = l.id"
                   " WHERE l.principal_entry_id = ? LIMIT 1",
                   entryId) &&
            !keepsStructure()) {
            throw ArgumentError(QStringLiteral("Loan structural edit locked after repayment"));
        }

        validateFinancialRole(draft, options.id);
        const std::optional<QString> loanId = resolveRepaymentLoan(draft, options.id);

        bool keepLinks = false;
        if (old && isRepayment(old->financialRole) && !loanId &&
            scalarInt("SELECT COUNT(*) FROM loan_repayment_links WHERE entry_id = ?", entryId).value_or(0) >= 2) {
            if (!keepsStructure()) {
                throw ArgumentError(QStringLiteral("Legacy repayment allocation cannot be changed"));
            }
            keepLinks = true;
        }

        Json oldPostings = Json::array();
        if (editing) {
            auto rows =
                query("SELECT id, entry_id, wallet_id, owner_id, delta FROM postings WHERE entry_id = ? ORDER BY rowid",
                      entryId);
            while (rows.executeStep()) {
                oldPostings.push_back(rowJson(rows));
            }
        }

        const std::optional<QString> destinationOwner = effectiveDestinationOwnerId(draft);
        const QString kind = toString(draft.kind);
        const QString role = toString(draft.financialRole);
        const QString occurredText = occurred.toIsoText();
        if (!editing) {
            run("INSERT INTO entries (id, kind, financial_role, amount, occurred_at, wallet_id, destination_wallet_id,"
                " owner_id, destination_owner_id, category_id, description, notes, location, tags, attachment_path,"
                " created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                entryId, kind, role, draft.amount, occurredText, draft.walletId, draft.destinationWalletId,
                draft.ownerId, destinationOwner, draft.categoryId, draft.description, draft.notes, draft.location,
                draft.tags, draft.attachmentPath, t, t);
        } else {
            run("UPDATE entries SET kind = ?, financial_role = ?, amount = ?, occurred_at = ?, wallet_id = ?,"
                " destination_wallet_id = ?, owner_id = ?, destination_owner_id = ?, category_id = ?, description = ?,"
                " notes = ?, location = ?, tags = ?, attachment_path = ?, updated_at = ? WHERE id = ?",
                kind, role, draft.amount, occurredText, draft.walletId, draft.destinationWalletId, draft.ownerId,
                destinationOwner, draft.categoryId, draft.description, draft.notes, draft.location, draft.tags,
                draft.attachmentPath, t, entryId);
            run("DELETE FROM postings WHERE entry_id = ?", entryId);
        }
        for (const Posting& posting : postings) {
            run("INSERT INTO postings (id, entry_id, wallet_id, owner_id, delta) VALUES (?, ?, ?, ?, ?)", newId(),
                entryId, posting.walletId, posting.ownerId, posting.delta);
        }

        if (isLoanPrincipal(draft.financialRole)) {
            const std::optional<QString> dueText =
                draft.dueAt ? std::optional<QString>(draft.dueAt->toIsoText()) : std::nullopt;
            if (!exists("SELECT 1 FROM loans WHERE principal_entry_id = ?", entryId)) {
                run("INSERT INTO loans (id, principal_entry_id, person_id, direction, title, notes, due_at, created_at,"
                    " updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                    entryId, entryId, draft.ownerId, role, draft.description, draft.notes, dueText, t, t);
            } else if (dueText) {
                run("UPDATE loans SET person_id = ?, direction = ?, title = ?, notes = ?, due_at = ?, updated_at = ?"
                    " WHERE principal_entry_id = ?",
                    draft.ownerId, role, draft.description, draft.notes, dueText, t, entryId);
            } else {
                run("UPDATE loans SET person_id = ?, direction = ?, title = ?, notes = ?, updated_at = ?"
                    " WHERE principal_entry_id = ?",
                    draft.ownerId, role, draft.description, draft.notes, t, entryId);
            }
        } else if (old && isLoanPrincipal(old->financialRole)) {
            run("DELETE FROM loans WHERE principal_entry_id = ?", entryId);
        }

        if (editing && !keepLinks) {
            run("DELETE FROM loan_repayment_links WHERE entry_id = ?", entryId);
        }
        if (loanId) {
            run("INSERT INTO loan_repayment_links (entry_id, loan_id, amount) VALUES (?, ?, ?)", entryId, *loanId,
                draft.amount);
        }

        std::optional<Json> before;
        if (editing) {
            before = Json::object();
            (*before)["entry"] = std::move(oldRow);
            (*before)["postings"] = std::move(oldPostings);
        }
        Json after = Json::object();
        after["kind"] = toStd(kind);
        after["financial_role"] = toStd(role);
        after["amount"] = draft.amount;
        after["wallet_id"] = toStd(draft.walletId);
        after["destination_wallet_id"] = optionalJson(draft.destinationWalletId);
        after["owner_id"] = optionalJson(draft.ownerId);
        after["destination_owner_id"] = optionalJson(destinationOwner);
        after["category_id"] = optionalJson(draft.categoryId);
        after["postings"] = postingsJson(postings);
        audit(editing ? QStringLiteral("edited") : QStringLiteral("created"), QStringLiteral("entry"), entryId, before,
              after);
        raiseChange();
    });
    return entryId;
}

void FinanceRepository::validateDraft(const EntryDraft& draft) const {
    auto wallet = query("SELECT active, currency FROM wallets WHERE id = ?", draft.walletId);
    if (!wallet.executeStep() || !rows::activeFlag(wallet.getColumn(0))) {
        throw ArgumentError(QStringLiteral("Select an active wallet"));
    }
    const QString currency = rows::text(wallet.getColumn(1));
    if (draft.destinationWalletId) {
        auto destination = query("SELECT active, currency FROM wallets WHERE id = ?", *draft.destinationWalletId);
        if (!destination.executeStep() || !rows::activeFlag(destination.getColumn(0)) ||
            rows::text(destination.getColumn(1)) != currency) {
            throw ArgumentError(QStringLiteral("Transfer wallets must use the same currency"));
        }
    }
    if (draft.ownerId && !exists("SELECT 1 FROM owners WHERE id = ?", *draft.ownerId)) {
        throw ArgumentError(QStringLiteral("Unknown person or purpose"));
    }
    if (draft.kind == EntryKind::transfer) {
        const std::optional<QString> destinationOwner = effectiveDestinationOwnerId(draft);
        if (destinationOwner && !exists("SELECT 1 FROM owners WHERE id = ?", *destinationOwner)) {
            throw ArgumentError(QStringLiteral("Unknown destination person or purpose"));
        }
    }
    if (draft.categoryId && !exists("SELECT 1 FROM categories WHERE id = ?", *draft.categoryId)) {
        throw ArgumentError(QStringLiteral("Unknown category"));
    }
}

void FinanceRepository::validateFinancialRole(const EntryDraft& draft, const std::optional<QString>& entryId) const {
    const FinancialRole role = draft.financialRole;
    switch (role) {
        case FinancialRole::standard: return;
        case FinancialRole::transferIn:
        case FinancialRole::transferOut: {
            const EntryKind required = role == FinancialRole::transferIn ? EntryKind::income : EntryKind::expense;
            if (draft.kind != required || draft.ownerId || draft.destinationWalletId) {
                throw ArgumentError(QStringLiteral("Invalid external transfer"));
            }
            return;
        }
        case FinancialRole::borrow:
        case FinancialRole::lend:
        case FinancialRole::borrowRepayment:
        case FinancialRole::lendRepayment: break;
    }

    if (!draft.ownerId || !exists("SELECT 1 FROM owners WHERE id = ? AND kind = 'person'", *draft.ownerId)) {
        throw ArgumentError(QStringLiteral("Borrowing and lending require a person"));
    }
    const bool incoming = role == FinancialRole::borrow || role == FinancialRole::lendRepayment;
    if (draft.kind != (incoming ? EntryKind::income : EntryKind::expense) || draft.destinationWalletId) {
        throw ArgumentError(QStringLiteral("Invalid wallet movement for this loan operation"));
    }

    const LoanPosition position = readLoanPosition(query(kOwnerLoanPosition, *draft.ownerId, entryId));
    switch (role) {
        case FinancialRole::borrow:
            if (draft.amount + position.borrowed < 0) {
                throw ArgumentError(QStringLiteral("Loan amount cannot be less than its repayments"));
            }
            break;
        case FinancialRole::lend:
            if (draft.amount + position.lent < 0) {
                throw ArgumentError(QStringLiteral("Loan amount cannot be less than its repayments"));
            }
            break;
        case FinancialRole::borrowRepayment:
            if (draft.amount > position.borrowed) {
                throw ArgumentError(QStringLiteral("Repayment exceeds the outstanding balance"));
            }
            break;
        case FinancialRole::lendRepayment:
            if (draft.amount > position.lent) {
                throw ArgumentError(QStringLiteral("Repayment exceeds the outstanding balance"));
            }
            break;
        default: break;
    }
}

std::optional<QString> FinanceRepository::resolveRepaymentLoan(const EntryDraft& draft,
                                                               const std::optional<QString>& entryId) const {
    if (!isRepayment(draft.financialRole)) {
        return std::nullopt;
    }
    QStringList linkedLoans;
    if (entryId) {
        auto links = query("SELECT loan_id FROM loan_repayment_links WHERE entry_id = ? ORDER BY rowid", *entryId);
        while (links.executeStep()) {
            linkedLoans.append(rows::text(links.getColumn(0)));
        }
    }
    if (linkedLoans.size() >= 2) {
        // A repayment split over several loans by the old-loan conversion
        // keeps that split; it can only be edited in what does not move money.
        if (draft.loanId) {
            throw ArgumentError(QStringLiteral("Legacy repayment allocation cannot be changed"));
        }
        return std::nullopt;
    }

    // The person's loans of the matching direction whose principal is live,
    // each with what live repayments other than this entry left open.
    const QString direction =
        draft.financialRole == FinancialRole::borrowRepayment ? QStringLiteral("borrow") : QStringLiteral("lend");
    auto candidates = query(
        "SELECT l.id, p.amount - COALESCE((SELECT SUM(k.amount) FROM loan_repayment_links k"
        " JOIN entries r ON r.id = k.entry_id"
        " WHERE k.loan_id = l.id AND r.deleted_at IS NULL AND k.entry_id IS NOT ?), 0)"
        " FROM loans l JOIN entries p ON p.id = l.principal_entry_id"
        " WHERE l.person_id = ? AND l.direction = ? AND p.deleted_at IS NULL",
        entryId, draft.ownerId, direction);
    QHash<QString, qint64> available;
    QString onlyCandidate;
    while (candidates.executeStep()) {
        onlyCandidate = rows::text(candidates.getColumn(0));
        available.insert(onlyCandidate, candidates.getColumn(1).getInt64());
    }

    QString chosen;
    if (draft.loanId) {
        chosen = *draft.loanId;
    } else if (!linkedLoans.isEmpty()) {
        chosen = linkedLoans.first();
    } else if (available.size() == 1) {
        chosen = onlyCandidate;
    } else {
        throw ArgumentError(QStringLiteral("Select a loan for this repayment"));
    }
    const auto found = available.constFind(chosen);
    if (found == available.constEnd() || found.value() < draft.amount) {
        throw ArgumentError(QStringLiteral("Repayment exceeds the selected loan balance"));
    }
    return chosen;
}

// ---- queries ----------------------------------------------------------------

QList<FinanceEntry> FinanceRepository::entries() const { return entries(EntryFilter{}); }

QList<FinanceEntry> FinanceRepository::entries(const EntryFilter& filter) const {
    const EntryConditions conditions = entryConditions(filter);
    // Entries that tie on both times follow the newest row first, the order
    // the date index gives them, so that every list of them, paged or not,
    // agrees.
    const char* order = conditions.sortMatches ? " ORDER BY +occurred_at DESC, created_at DESC, rowid DESC"
                                               : " ORDER BY occurred_at DESC, created_at DESC, rowid DESC";
    StatementCache::Handle statement =
        statements_.prepare(database_->connection(), selectEntries() + " WHERE " + conditions.where + order);
    int index = 0;
    for (const auto& value : conditions.values) {
        ++index;
        std::visit([&](const auto& v) { sql::bindValue(*statement, index, v); }, value);
    }
    return entry_rows::readAll(statement);
}

QList<ReportEntry> FinanceRepository::reportEntries(std::optional<UtcTime> from, std::optional<UtcTime> until) const {
    // The conditions and the order of entries() over the same period, so
    // that the report sees the rows that list holds, in the same order; the
    // other roles are left out here rather than after reading them.
    std::string sql =
        "SELECT kind, owner_id, category_id, wallet_id, occurred_at, amount FROM entries"
        " WHERE +deleted_at IS NULL AND +financial_role = 'standard'";
    if (from) sql += " AND occurred_at >= ?";
    if (until) sql += " AND occurred_at < ?";
    sql += " ORDER BY occurred_at DESC, created_at DESC, rowid DESC";
    StatementCache::Handle statement = statements_.prepare(database_->connection(), sql);
    int index = 0;
    if (from) sql::bindValue(*statement, ++index, from->toIsoText());
    if (until) sql::bindValue(*statement, ++index, until->toIsoText());

    static const QByteArray expense = toString(EntryKind::expense).toUtf8();
    static const QByteArray income = toString(EntryKind::income).toUtf8();
    // The ids repeat from row to row: one string each.
    QHash<QByteArray, QString> ids;
    const auto id = [&](int column) -> std::optional<QString> {
        const SQLite::Column value = statement->getColumn(column);
        if (value.isNull()) return std::nullopt;
        const char* data = value.getText();
        const int length = value.getBytes();
        if (length == 0) return QString();
        const auto found = ids.constFind(QByteArray::fromRawData(data, length));
        if (found != ids.constEnd()) return found.value();
        const QString text = QString::fromUtf8(data, length);
        ids.insert(QByteArray(data, length), text);
        return text;
    };
    QList<ReportEntry> result;
    while (statement->executeStep()) {
        ReportEntry entry;
        const SQLite::Column kind = statement->getColumn(0);
        const char* kindData = kind.getText();
        const QByteArray kindText = QByteArray::fromRawData(kindData, kind.getBytes());
        if (kindText == expense) {
            entry.kind = EntryKind::expense;
        } else if (kindText == income) {
            entry.kind = EntryKind::income;
        } else {
            entry.kind = fromString<EntryKind>(QString::fromUtf8(kindText));
        }
        entry.ownerId = id(1);
        entry.categoryId = id(2);
        entry.walletId = id(3).value_or(QString());
        const SQLite::Column occurred = statement->getColumn(4);
        const char* occurredText = occurred.getText();
        entry.occurredAt = entry_rows::storedTime(occurredText, occurred.getBytes());
        entry.amount = statement->getColumn(5).getInt64();
        result.append(std::move(entry));
    }
    return result;
}

qint64 FinanceRepository::entryAmountTotal(const EntryFilter& filter) const {
    const EntryConditions conditions = entryConditions(filter);
    // The same conditions as the list, so the two never disagree on a row; the
    // integer sum is exact (SQLite reports an overflow instead of rounding).
    StatementCache::Handle statement = statements_.prepare(
        database_->connection(), "SELECT COALESCE(SUM(amount), 0) FROM entries WHERE " + conditions.where);
    int index = 0;
    for (const auto& value : conditions.values) {
        ++index;
        std::visit([&](const auto& v) { sql::bindValue(*statement, index, v); }, value);
    }
    if (!statement->executeStep()) return 0;
    return statement->getColumn(0).getInt64();
}

FinanceRepository::EntryConditions FinanceRepository::entryConditions(const EntryFilter& filter, bool narrowSearch,
                                                                      bool walkDates) const {
    // The conditions are fixed texts; only their values vary, and those are
    // bound in the order the conditions are joined.
    //
    // The planner has no statistics to go by, so the unary "+" keeps it off
    // the indexes of conditions that hold for nearly every row (deleted_at IS
    // NULL, no owner, role standard), and the ORDER BY decides the rest: with
    // a condition that leaves few rows (a search, a wallet, an owner, a
    // category, a tag, amounts, the deleted ones) those rows are found first
    // and then sorted; otherwise, and for a period, the rows are read in the
    // order of the date index, with nothing to sort.
    const bool period = filter.from || filter.until || walkDates;
    std::string where = filter.deleted ? "deleted_at IS NOT NULL" : "+deleted_at IS NULL";
    std::vector<search_text::Value> values;
    const auto add = [&](const char* condition) {
        where += " AND ";
        where += condition;
    };

    if (filter.personalOnly) {
        add("+owner_id IS NULL AND +financial_role = 'standard'");
    }
    if (!filter.search.isEmpty()) {
        EntrySearch search(*database_, filter.search, values);
        sqlite3* connection = database_->connection().getHandle();
        const bool plainText = search_text::containsMatchesLike(connection, filter.search);
        if (plainText && containsAddedTo_ != connection) {
            search_text::addContainsFunction(connection);
            containsAddedTo_ = connection;
        }
        add(search.condition(plainText, narrowSearch && totals().running.searchTextsReady()).c_str());
    }
    if (filter.walletId) {
        // With a period the date index leads: a wallet's own indexes would
        // find its entries of every year and sort them all, while its
        // entries of a month are a few rows of the date range. The unary "+"
        // keeps the planner off the wallet indexes then.
        add(period ? "(+wallet_id = ? OR +destination_wallet_id = ?)" : "(wallet_id = ? OR destination_wallet_id = ?)");
        values.emplace_back(*filter.walletId);
        values.emplace_back(*filter.walletId);
    }
    if (filter.ownerId) {
        add(walkDates ? "(+owner_id = ? OR +destination_owner_id = ?)" : "(owner_id = ? OR destination_owner_id = ?)");
        values.emplace_back(*filter.ownerId);
        values.emplace_back(*filter.ownerId);
    }
    if (filter.categoryId && !filter.subcategories) {
        add("category_id = ?");
        values.emplace_back(*filter.categoryId);
    } else if (filter.categoryId) {
        // UNION, not UNION ALL: a parent cycle brought in by a peer or a
        // restore ends the walk instead of running forever.
        add("category_id IN (WITH RECURSIVE subtree(id) AS (SELECT ?"
            " UNION SELECT c.id FROM categories c JOIN subtree s ON c.parent_id = s.id) SELECT id FROM subtree)");
        values.emplace_back(*filter.categoryId);
    }
    if (filter.kind) {
        add("kind = ?");
        values.emplace_back(toString(*filter.kind));
    }
    // The bounds in the stored time form, so that an entry at exactly a bound
    // compares equal to it.
    if (filter.from) {
        add("occurred_at >= ?");
        values.emplace_back(filter.from->toIsoText());
    }
    if (filter.until) {
        add("occurred_at < ?");
        values.emplace_back(filter.until->toIsoText());
    }
    if (filter.minAmount) {
        add("amount >= ?");
        values.emplace_back(*filter.minAmount);
    }
    if (filter.maxAmount) {
        add("amount <= ?");
        values.emplace_back(*filter.maxAmount);
    }
    const bool tagged = filter.tag && !filter.tag->isEmpty();
    if (tagged) {
        add("tags LIKE ?");
        values.emplace_back(QLatin1Char('%') + *filter.tag + QLatin1Char('%'));
    }

    const bool narrow = !filter.search.isEmpty() || filter.walletId || filter.ownerId || filter.categoryId ||
                        filter.minAmount || filter.maxAmount || tagged || filter.deleted;
    return {std::move(where), std::move(values), narrow && !period};
}

std::optional<FinanceEntry> FinanceRepository::entryById(const QString& id) const {
    auto row = query(selectEntries() + " WHERE id = ?", id);
    if (!row.executeStep()) {
        return std::nullopt;
    }
    return entry_rows::read(row);
}

// ---- soft delete and restore ------------------------------------------------

void FinanceRepository::deleteEntry(const QString& id, bool restore) {
    database_->transaction([&] {
        auto row = query(selectEntries() + " WHERE id = ?", id);
        if (!row.executeStep()) {
            throw ArgumentError(QStringLiteral("Transaction not found"));
        }
        const FinanceEntry entry = entry_rows::read(row);
        Json before = rowJson(row);
        const QString negative = QStringLiteral("This change would make a loan balance negative");

        if (!restore && entry.ownerId && isLoanPrincipal(entry.financialRole) &&
            exists("SELECT 1 FROM loans l JOIN loan_repayment_links k ON k.loan_id = l.id"
                   " WHERE l.principal_entry_id = ? LIMIT 1",
                   id)) {
            throw ArgumentError(QStringLiteral("Loan cannot be deleted after repayment"));
        }

        if (entry.ownerId && entry.financialRole != FinancialRole::standard) {
            const LoanPosition position = readLoanPosition(query(kOwnerLoanPosition, *entry.ownerId, id));
            bool fails = false;
            if (!restore) {
                fails = (entry.financialRole == FinancialRole::borrow && position.borrowed < 0) ||
                        (entry.financialRole == FinancialRole::lend && position.lent < 0);
            } else {
                fails = (entry.financialRole == FinancialRole::borrowRepayment && entry.amount > position.borrowed) ||
                        (entry.financialRole == FinancialRole::lendRepayment && entry.amount > position.lent);
            }
            if (fails) {
                throw ArgumentError(negative);
            }
        }

        if (restore && isRepayment(entry.financialRole)) {
            // Every loan the repayment is linked to must still be live and
            // have room for it next to its other live repayments. This entry
            // itself is left out of that sum, so restoring an entry that is
            // already live does not count it twice.
            auto links = query(
                "SELECT k.amount, p.amount, p.deleted_at IS NOT NULL,"
                " COALESCE((SELECT SUM(o.amount) FROM loan_repayment_links o JOIN entries r ON r.id = o.entry_id"
                " WHERE o.loan_id = k.loan_id AND r.deleted_at IS NULL AND o.entry_id <> k.entry_id), 0)"
                " FROM loan_repayment_links k JOIN loans l ON l.id = k.loan_id"
                " JOIN entries p ON p.id = l.principal_entry_id WHERE k.entry_id = ?",
                id);
            bool anyLink = false;
            while (links.executeStep()) {
                anyLink = true;
                const qint64 linked = links.getColumn(0).getInt64();
                const qint64 principal = links.getColumn(1).getInt64();
                const bool principalDeleted = links.getColumn(2).getInt64() != 0;
                const qint64 repaid = links.getColumn(3).getInt64();
                if (principalDeleted || principal < repaid + linked) {
                    throw ArgumentError(negative);
                }
            }
            if (!anyLink) {
                throw ArgumentError(negative);
            }
        }

        const QString t = now();
        const std::optional<QString> deletedAt = restore ? std::nullopt : std::optional<QString>(t);
        run("UPDATE entries SET deleted_at = ?, updated_at = ? WHERE id = ?", deletedAt, t, id);
        Json after = Json::object();
        after["deleted_at"] = optionalJson(deletedAt);
        audit(restore ? QStringLiteral("restored") : QStringLiteral("deleted"), QStringLiteral("entry"), id, before,
              after);
        raiseChange();
    });
}

// ---- audit history ----------------------------------------------------------

QList<QVariantMap> FinanceRepository::auditLog() const {
    auto rows = query(
        "SELECT id, at, action, entity, entity_id, before_json, after_json FROM audit_log ORDER BY at DESC, rowid DESC");
    QList<QVariantMap> result;
    while (rows.executeStep()) {
        QVariantMap row;
        for (int index = 0; index < rows.getColumnCount(); ++index) {
            const SQLite::Column column = rows.getColumn(index);
            row.insert(QString::fromUtf8(rows.getColumnName(index)),
                       column.isNull() ? QVariant() : QVariant(rows::text(column)));
        }
        result.append(std::move(row));
    }
    return result;
}

FinanceRepository::AuditPage FinanceRepository::auditPage(int limit, const std::optional<AuditCursor>& after) const {
    limit = std::max(limit, 1);
    constexpr const char* kColumns =
        "SELECT id, at, action, entity, entity_id, before_json, after_json, rowid FROM audit_log";
    constexpr const char* kOrder = " ORDER BY at DESC, rowid DESC LIMIT ?";
    // The plain bound on `at` lets the time index start at the cursor; the
    // row value then compares in the order's own terms.
    StatementCache::Handle rows =
        after ? query(std::string(kColumns) + " WHERE at <= ? AND (at, rowid) < (?, ?)" + kOrder, after->at, after->at,
                      after->row, qint64(limit) + 1)
              : query(std::string(kColumns) + kOrder, qint64(limit) + 1);
    constexpr int kRowid = 7;
    AuditPage page;
    AuditCursor last;
    // One row more than asked tells whether another page follows.
    while (rows.executeStep()) {
        if (page.rows.size() == limit) {
            page.next = last;
            break;
        }
        QVariantMap row;
        for (int index = 0; index < kRowid; ++index) {
            const SQLite::Column column = rows.getColumn(index);
            row.insert(QString::fromUtf8(rows.getColumnName(index)),
                       column.isNull() ? QVariant() : QVariant(rows::text(column)));
        }
        last = {row.value(QStringLiteral("at")).toString(), rows.getColumn(kRowid).getInt64()};
        page.rows.append(std::move(row));
    }
    return page;
}

}  // namespace fenmor
