// Wallets, owners and categories: the reads, the create-or-edit saves with
// their checks and audit rows, and the manual ordering of the lists.
#include <QHash>
#include <QSet>

#include <utility>
#include <vector>

#include "core/errors.h"
#include "records/row_readers.h"
#include "repositories/finance_repository.h"

namespace fenmor {
namespace {

// The stored row with that id as the audit's before image, or none.
std::optional<Json> storedRow(AppDatabase& database, const std::string& select, const QString& id,
                              Json (*toJson)(SQLite::Statement&)) {
    SQLite::Statement row = sql::query(database, select, id);
    if (!row.executeStep()) {
        return std::nullopt;
    }
    return toJson(row);
}

QString jsonString(const Json& object, const char* key) { return fromStd(object.at(key).get<std::string>()); }

std::optional<QString> optionalJsonString(const Json& object, const char* key) {
    const Json& value = object.at(key);
    if (value.is_null()) {
        return std::nullopt;
    }
    return fromStd(value.get<std::string>());
}

// A seeded row shows its translated name only while the user keeps its
// English name; any change of the name, letter case included, ends that.
std::optional<QString> keptSystemKey(const Json& stored, const QString& newName) {
    return jsonString(stored, "name") == newName ? optionalJsonString(stored, "system_key") : std::nullopt;
}

}  // namespace

// ---- reads ----------------------------------------------------------------

QList<Wallet> FinanceRepository::wallets() const {
    QList<Wallet> result;
    auto rows = query("SELECT * FROM wallets ORDER BY sort_order, name");
    while (rows.executeStep()) {
        result.append(readWallet(rows));
    }
    return result;
}

QList<Owner> FinanceRepository::owners() const {
    QList<Owner> result;
    auto rows = query("SELECT * FROM owners ORDER BY sort_order, name");
    while (rows.executeStep()) {
        result.append(readOwner(rows));
    }
    return result;
}

QList<Category> FinanceRepository::categories() const {
    std::vector<Category> rowList;
    auto rows = query("SELECT * FROM categories ORDER BY sort_order, name");
    while (rows.executeStep()) {
        rowList.push_back(readCategory(rows));
    }

    // The children of each parent id and the roots, each in row-list order.
    QHash<QString, std::vector<int>> childrenOf;
    std::vector<int> roots;
    for (int index = 0; index < static_cast<int>(rowList.size()); ++index) {
        if (rowList[index].parentId) {
            childrenOf[*rowList[index].parentId].push_back(index);
        } else {
            roots.push_back(index);
        }
    }

    QList<Category> result;
    std::vector<bool> placed(rowList.size(), false);
    // Depth first, pre-order, with an explicit stack so that a deep tree
    // cannot exhaust the call stack: the next sibling waits below the subtree
    // of the one before it.
    std::vector<int> stack(roots.rbegin(), roots.rend());
    while (!stack.empty()) {
        const int index = stack.back();
        stack.pop_back();
        if (placed[index]) {
            continue;
        }
        placed[index] = true;
        result.append(rowList[index]);
        const auto children = childrenOf.constFind(rowList[index].id);
        if (children != childrenOf.constEnd()) {
            stack.insert(stack.end(), children->rbegin(), children->rend());
        }
    }
    // Rows no root reaches: a parent that does not exist, a parent cycle, and
    // everything below them.
    for (int index = 0; index < static_cast<int>(rowList.size()); ++index) {
        if (!placed[index]) {
            result.append(rowList[index]);
        }
    }
    return result;
}

// ---- saves ----------------------------------------------------------------

QString FinanceRepository::saveWallet(const WalletFields& fields) {
    const QString name = fields.name.trimmed();
    if (name.isEmpty()) {
        throw ArgumentError(QStringLiteral("Wallet name is required"));
    }
    const QString id = fields.id ? *fields.id : newId();
    const std::optional<Json> stored =
        fields.id ? storedRow(*database_, "SELECT * FROM wallets WHERE id = ?", id, rowJson) : std::nullopt;
    // A wallet always holds the ledger's one currency.
    const QString currency = currencyFrom(setting(settings_keys::currency));
    if (stored && jsonString(*stored, "currency") != currency) {
        throw ArgumentError(QStringLiteral("A wallet currency cannot change after creation"));
    }
    const qint64 sortOrder =
        stored ? 0 : scalarInt("SELECT COALESCE(MAX(sort_order), -1) + 1 FROM wallets").value_or(0);
    const QString t = now();

    database_->transaction([&] {
        if (!stored) {
            run("INSERT INTO wallets (id, name, currency, type, color, icon, notes, sort_order, active, created_at,"
                " updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                id, name, currency, fields.type, fields.color, fields.icon, fields.notes, sortOrder, fields.active, t,
                t);
        } else {
            run("UPDATE wallets SET name = ?, type = ?, color = ?, icon = ?, notes = ?, active = ?, updated_at = ?,"
                " system_key = ? WHERE id = ?",
                name, fields.type, fields.color, fields.icon, fields.notes, fields.active, t,
                keptSystemKey(*stored, name), id);
        }
        Json after = Json::object();
        after["name"] = toStd(name);  // as stored: the history shows what the row holds
        after["type"] = toStd(fields.type);
        after["currency"] = toStd(currency);
        after["notes"] = toStd(fields.notes);
        after["active"] = fields.active;
        audit(stored ? QStringLiteral("edited") : QStringLiteral("created"), QStringLiteral("wallet"), id, stored,
              after);
        raiseChange();
    });
    return id;
}

QString FinanceRepository::saveOwner(const OwnerFields& fields) {
    const QString name = fields.name.trimmed();
    if (name.isEmpty()) {
        throw ArgumentError(QStringLiteral("Name is required"));
    }
    const QString id = fields.id ? *fields.id : newId();
    const std::optional<Json> stored =
        fields.id ? storedRow(*database_, "SELECT * FROM owners WHERE id = ?", id, rowJson) : std::nullopt;
    const qint64 sortOrder = stored ? 0 : scalarInt("SELECT COALESCE(MAX(sort_order), -1) + 1 FROM owners").value_or(0);
    const QString t = now();
    const QString kind = toString(fields.kind);

    database_->transaction([&] {
        if (!stored) {
            run("INSERT INTO owners (id, name, kind, color, icon, notes, sort_order, active, created_at, updated_at)"
                " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                id, name, kind, fields.color, fields.icon, fields.notes, sortOrder, fields.active, t, t);
        } else {
            run("UPDATE owners SET name = ?, kind = ?, color = ?, icon = ?, notes = ?, active = ?, updated_at = ?"
                " WHERE id = ?",
                name, kind, fields.color, fields.icon, fields.notes, fields.active, t, id);
        }
        Json after = Json::object();
        after["name"] = toStd(name);  // as stored: the history shows what the row holds
        after["kind"] = toStd(kind);
        after["notes"] = toStd(fields.notes);
        after["active"] = fields.active;
        audit(stored ? QStringLiteral("edited") : QStringLiteral("created"), QStringLiteral("owner"), id, stored,
              after);
        raiseChange();
    });
    return id;
}

QString FinanceRepository::saveCategory(const CategoryFields& fields) {
    const QString name = fields.name.trimmed();
    if (name.isEmpty()) {
        throw ArgumentError(QStringLiteral("Category name is required"));
    }
    if (fields.id && fields.parentId && *fields.id == *fields.parentId) {
        throw ArgumentError(QStringLiteral("Category cannot be its own parent"));
    }
    if (fields.parentId) {
        // Walk up from the new parent: reaching the category itself, or going
        // round a cycle already stored, would make the tree a loop.
        QSet<QString> visited;
        std::optional<QString> current = fields.parentId;
        while (current) {
            if (visited.contains(*current) || (fields.id && *current == *fields.id)) {
                throw ArgumentError(QStringLiteral("Category hierarchy would contain a cycle"));
            }
            auto parent = query("SELECT parent_id FROM categories WHERE id = ?", *current);
            if (!parent.executeStep()) {
                throw ArgumentError(QStringLiteral("Parent category not found"));
            }
            visited.insert(*current);
            current = sql::optionalText(parent, 0);
        }
    }
    const QString id = fields.id ? *fields.id : newId();
    const std::optional<Json> stored =
        fields.id ? storedRow(*database_, "SELECT * FROM categories WHERE id = ?", id, rowJson) : std::nullopt;
    // Categories are numbered among their siblings; "IS" matches NULL with NULL.
    const qint64 sortOrder =
        stored ? 0
               : scalarInt("SELECT COALESCE(MAX(sort_order), -1) + 1 FROM categories WHERE parent_id IS ?",
                           fields.parentId)
                     .value_or(0);
    const QString t = now();

    database_->transaction([&] {
        if (!stored) {
            run("INSERT INTO categories (id, name, parent_id, color, icon, notes, sort_order, active, created_at,"
                " updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                id, name, fields.parentId, fields.color, fields.icon, fields.notes, sortOrder, fields.active, t, t);
        } else {
            // A move to another parent keeps the old sort order.
            run("UPDATE categories SET name = ?, parent_id = ?, color = ?, icon = ?, notes = ?, active = ?,"
                " updated_at = ?, system_key = ? WHERE id = ?",
                name, fields.parentId, fields.color, fields.icon, fields.notes, fields.active, t,
                keptSystemKey(*stored, name), id);
        }
        Json after = Json::object();
        after["name"] = toStd(name);  // as stored: the history shows what the row holds
        after["parent_id"] = fields.parentId ? Json(toStd(*fields.parentId)) : Json(nullptr);
        after["notes"] = toStd(fields.notes);
        after["active"] = fields.active;
        audit(stored ? QStringLiteral("edited") : QStringLiteral("created"), QStringLiteral("category"), id, stored,
              after);
        raiseChange();
    });
    return id;
}

// ---- ordering -------------------------------------------------------------

void FinanceRepository::reorder(const QString& table, const QStringList& ids) {
    // The table name picks one of three fixed statements; it never becomes SQL text.
    static const QHash<QString, std::string> statements = {
        {QStringLiteral("wallets"), "UPDATE wallets SET sort_order = ?, updated_at = ? WHERE id = ?"},
        {QStringLiteral("owners"), "UPDATE owners SET sort_order = ?, updated_at = ? WHERE id = ?"},
        {QStringLiteral("categories"), "UPDATE categories SET sort_order = ?, updated_at = ? WHERE id = ?"},
    };
    const auto statement = statements.constFind(table);
    if (statement == statements.constEnd()) {
        throw ArgumentError(QStringLiteral("Invalid list"));
    }
    database_->transaction([&] {
        for (int position = 0; position < ids.size(); ++position) {
            run(*statement, position, now(), ids[position]);
        }
        Json after = Json::array();
        for (const QString& id : ids) {
            after.push_back(toStd(id));
        }
        audit(QStringLiteral("reordered"), table, table, std::nullopt, after);
        raiseChange();
    });
}

}  // namespace fenmor
