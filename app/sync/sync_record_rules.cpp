/*
 * Checks a JSON row against the rules of its table before it is stored. The rules are read from
 * the open database on the first use of a table and cached by table name for the life of the
 * object, so a later schema change is not noticed. faultOf first tests each column's presence,
 * type and format in C++; only a row that passes reaches the probe, a single SELECT in which
 * SQLite evaluates the table's CHECK expressions on bound values without reading the table.
 */
#include "sync/sync_record_rules.h"

#include <QStringList>
#include <algorithm>
#include <cstdint>

#include "core/errors.h"
#include "database/sql.h"
#include "services/column_formats.h"
#include "sync/sync_rows.h"

namespace fenmor {

namespace {

// `any` stands for a declared type with neither INT nor TEXT in it; such a column gets no type
// test.
enum class ValueType { text, integer, any };

struct Column {
    QString name;
    ValueType type = ValueType::any;
    bool notNull = false;
    std::optional<ColumnFormat> format;  // what the ledger's readers parse the value as
};

std::optional<ColumnFormat> formatOf(const QString& table, const QString& column) {
    for (const FormattedColumn& formatted : formattedColumnsOf(table)) {
        if (formatted.name == column) return formatted.format;
    }
    return std::nullopt;
}

// Whether a value of the column's type reads as the readers read it.
bool readsAs(ColumnFormat format, const Json& value) {
    if (isIntegerFormat(format)) {
        // An integer beyond 64 bits is no ledger integer at all.
        if (!value.is_number_integer() ||
            (value.is_number_unsigned() && value.get<std::uint64_t>() > std::uint64_t(INT64_MAX))) {
            return false;
        }
        // The value fits a signed 64-bit integer here; without the test above, 9223372036854775808
        // would turn into a negative number.
        return readsAs(format, value.get<qint64>());
    }
    return value.is_string() && readsAs(format, fromStd(value.get<std::string>()));
}

struct Check {
    QString column;  // the column whose definition holds it, or the first one it names
    QString expression;
};

QString quoted(const QString& name) { return QLatin1Char('"') + name + QLatin1Char('"'); }

// The top-level pieces of a CREATE TABLE's column list, split at its commas.
QStringList definitions(const QString& create) {
    QStringList pieces;
    const qsizetype open = create.indexOf(QLatin1Char('('));
    if (open < 0) return pieces;
    // Only a comma at depth 0 and outside quotes separates pieces: `(a INTEGER CHECK (a IN (0,
    // 1)), b TEXT)` gives `a INTEGER CHECK (a IN (0, 1))` and `b TEXT`.
    int depth = 0;
    bool inText = false;
    QString piece;
    for (qsizetype i = open + 1; i < create.size(); ++i) {
        const QChar c = create[i];
        // A doubled quote inside a literal flips the flag twice, so the text after it still counts
        // as quoted.
        if (c == QLatin1Char('\'')) inText = !inText;
        if (!inText) {
            if (c == QLatin1Char('(')) ++depth;
            if (c == QLatin1Char(')')) {
                // This parenthesis closes the column list itself; table options after it are not
                // read.
                if (depth == 0) break;
                --depth;
            }
            if (c == QLatin1Char(',') && depth == 0) {
                pieces << piece.trimmed();
                piece.clear();
                continue;
            }
        }
        piece += c;
    }
    if (!piece.trimmed().isEmpty()) pieces << piece.trimmed();
    return pieces;
}

// The expressions of the CHECK clauses in one definition.
QStringList checksIn(const QString& definition) {
    // Gives the text between the outer parentheses: `CHECK (x IN ('a)', 'b'))` yields `x IN ('a)',
    // 'b')`, as the parenthesis inside the quotes is not counted.
    QStringList found;
    qsizetype at = 0;
    while ((at = definition.indexOf(QLatin1String("CHECK"), at, Qt::CaseInsensitive)) >= 0) {
        qsizetype open = at + 5;
        while (open < definition.size() && definition[open].isSpace()) ++open;
        // Moving on before the test keeps the loop from finding the same word again when no
        // parenthesis follows, as in a column named `checked`.
        at = open;
        if (open >= definition.size() || definition[open] != QLatin1Char('(')) continue;
        int depth = 0;
        bool inText = false;
        for (qsizetype i = open; i < definition.size(); ++i) {
            const QChar c = definition[i];
            if (c == QLatin1Char('\'')) inText = !inText;
            if (inText) continue;
            if (c == QLatin1Char('(')) ++depth;
            if (c == QLatin1Char(')') && --depth == 0) {
                found << definition.mid(open + 1, i - open - 1);
                at = i + 1;
                break;
            }
        }
    }
    return found;
}

}  // namespace

// The order of `columns` is the order of the probe's parameters, and the order of `checks` that of
// its result columns, so neither may change once the probe is built.
struct SyncRecordRules::Rules {
    std::vector<Column> columns;
    std::vector<Check> checks;
    std::vector<Reference> references;
    // SELECT (check 1), (check 2), ... FROM (SELECT ? AS "column", ...)
    std::string probe;
};

SyncRecordRules::SyncRecordRules(AppDatabase& database) : database_(database) {}

SyncRecordRules::~SyncRecordRules() = default;

// The slot is filled only at the end, so if a query throws, the next call reads the schema again.
// The returned reference stays valid as more tables are added, because each Rules object is held
// by pointer.
SyncRecordRules::Rules& SyncRecordRules::rulesOf(const SyncedTable& table) {
    std::unique_ptr<Rules>& slot = rules_[table.name];
    if (slot) return *slot;
    auto rules = std::make_unique<Rules>();
    const std::string name = table.name.toStdString();
    {
        auto info = sql::query(database_, "SELECT name, upper(type), \"notnull\" FROM pragma_table_info(?)", name);
        while (info.executeStep()) {
            Column column;
            column.name = sql::text(info, 0);
            const QString type = sql::text(info, 1);
            // INT is looked for first and anywhere in the upper-cased type: BIGINT counts as
            // integer, VARCHAR or REAL as any.
            column.type = type.contains(QLatin1String("INT"))    ? ValueType::integer
                          : type.contains(QLatin1String("TEXT")) ? ValueType::text
                                                                 : ValueType::any;
            column.notNull = info.getColumn(2).getInt() != 0;
            column.format = formatOf(table.name, column.name);
            rules->columns.push_back(column);
        }
    }
    {
        // SQLite reports a null "to" when the foreign key names no target column; it is taken as
        // `id` here.
        auto keys = sql::query(database_,
                               "SELECT \"from\", \"table\", coalesce(\"to\", 'id') FROM "
                               "pragma_foreign_key_list(?) ORDER BY id, seq",
                               name);
        while (keys.executeStep()) {
            rules->references.push_back({sql::text(keys, 0), sql::text(keys, 1), sql::text(keys, 2)});
        }
    }
    const QString create =
        sql::scalarText(database_, "SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?", name)
            .value_or(QString());
    for (const QString& definition : definitions(create)) {
        const QString first = definition.section(QLatin1Char(' '), 0, 0).remove(QLatin1Char('"'));
        const bool columnDefinition =
            std::any_of(rules->columns.begin(), rules->columns.end(), [&](const Column& c) { return c.name == first; });
        for (const QString& expression : checksIn(definition)) {
            // A CHECK within a column's definition belongs to that column. One at table level goes
            // to the first column, in schema order, whose name occurs in its expression.
            QString owner = columnDefinition ? first : QString();
            for (const Column& column : rules->columns) {
                if (!owner.isEmpty()) break;
                if (expression.contains(column.name)) owner = column.name;
            }
            rules->checks.push_back({owner, expression});
        }
    }
    if (!rules->checks.empty()) {
        // SQLite lets a CHECK pass when it evaluates to NULL, and the coalesce does the same: for
        // `amount > 0`, a null amount gives 1, while -5 gives 0 and fails.
        QStringList tests;
        QStringList values;
        for (const Check& check : rules->checks)
            tests << QStringLiteral("coalesce((%1), 1) <> 0").arg(check.expression);
        // Naming each parameter after its column lets the CHECK expressions run unchanged against
        // the inner SELECT.
        for (const Column& column : rules->columns) values << QStringLiteral("? AS ") + quoted(column.name);
        rules->probe = (QStringLiteral("SELECT ") + tests.join(QStringLiteral(", ")) +
                        QStringLiteral(" FROM (SELECT ") + values.join(QStringLiteral(", ")) + QLatin1Char(')'))
                           .toStdString();
    }
    slot = std::move(rules);
    return *slot;
}

const std::vector<SyncRecordRules::Reference>& SyncRecordRules::references(const SyncedTable& table) {
    return rulesOf(table).references;
}

std::optional<QString> SyncRecordRules::faultOf(const SyncedTable& table, const Json& row,
                                                sync_rows::StatementSet& statements) {
    Rules& rules = rulesOf(table);
    for (const Column& column : rules.columns) {
        // A column absent from the row is treated like an explicit null.
        const auto value = row.find(column.name.toStdString());
        if (value == row.end() || value->is_null()) {
            if (column.notNull) return column.name;
            continue;
        }
        // JSON `true` and `1.0` are not integers to this test, so an integer column refuses both.
        if ((column.type == ValueType::integer && !value->is_number_integer()) ||
            (column.type == ValueType::text && !value->is_string())) {
            return column.name;
        }
        if (column.format && !readsAs(*column.format, *value)) return column.name;
    }
    if (rules.probe.empty()) return std::nullopt;
    SQLite::Statement& probe = statements.get(rules.probe);
    for (std::size_t i = 0; i < rules.columns.size(); ++i) {
        const auto value = row.find(rules.columns[i].name.toStdString());
        // Parameters count from 1. Every one is bound, with null for an absent column, because a
        // reset statement keeps its old bindings and would otherwise test a value of the previous
        // row.
        sync_rows::bind(probe, static_cast<int>(i) + 1, value == row.end() ? Json(nullptr) : *value);
    }
    std::optional<QString> fault;
    if (probe.executeStep()) {
        for (std::size_t i = 0; i < rules.checks.size() && !fault; ++i) {
            if (probe.getColumn(static_cast<int>(i)).getInt() == 0) fault = rules.checks[i].column;
        }
    }
    // SQLite refuses new bindings on a statement that has been stepped and not reset, so the next
    // row depends on this.
    probe.reset();
    return fault;
}

}  // namespace fenmor
