#pragma once
// One-line statement helpers over the ledger connection. Every value reaches
// SQLite as a bound parameter; no helper here ever puts a value into SQL text.
//
//   sql::exec(db, "UPDATE wallets SET name = ? WHERE id = ?", name, id);
//   auto rows = sql::query(db, "SELECT id, name FROM wallets WHERE active = ?", true);
//   while (rows.executeStep()) { QString id = sql::text(rows, 0); ... }
//   std::optional<qint64> total = sql::scalarInt(db, "SELECT SUM(delta) FROM postings");
//
// Bindable values: QString, const char*, std::string, bool (1/0), any integer
// type (qint64, int, ...), double, std::nullptr_t (NULL) and std::optional of
// any of these (none binds NULL).

#include <QString>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

namespace fenmor {

class AppDatabase;

namespace sql {

// The connection a statement runs on: the ledger's AppDatabase or a raw
// SQLite connection (the pre-migration copy, a test's own handle). Implicit on
// purpose, so both can be handed to every helper below.
class Connection {
public:
    Connection(SQLite::Database& database) : database_(database) {}  // NOLINT(google-explicit-constructor)
    Connection(AppDatabase& database);                               // NOLINT(google-explicit-constructor)
    SQLite::Database& get() const { return database_; }

private:
    SQLite::Database& database_;
};

// --- binding -------------------------------------------------------------

inline void bindValue(SQLite::Statement& statement, int index, const QString& value) {
    statement.bind(index, value.toStdString());
}
inline void bindValue(SQLite::Statement& statement, int index, const std::string& value) {
    statement.bind(index, value);
}
inline void bindValue(SQLite::Statement& statement, int index, const char* value) {
    if (value == nullptr) {
        statement.bind(index);
    } else {
        statement.bind(index, value);
    }
}
inline void bindValue(SQLite::Statement& statement, int index, std::nullptr_t) { statement.bind(index); }
inline void bindValue(SQLite::Statement& statement, int index, bool value) {
    statement.bind(index, static_cast<std::int32_t>(value ? 1 : 0));
}
inline void bindValue(SQLite::Statement& statement, int index, double value) { statement.bind(index, value); }

template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>)
void bindValue(SQLite::Statement& statement, int index, T value) {
    static_assert(std::is_signed_v<T> || sizeof(T) < sizeof(std::int64_t),
                  "an unsigned 64-bit value may not fit an SQLite integer");
    statement.bind(index, static_cast<std::int64_t>(value));
}

template <class T>
void bindValue(SQLite::Statement& statement, int index, const std::optional<T>& value) {
    if (value) {
        bindValue(statement, index, *value);
    } else {
        statement.bind(index);
    }
}

// Binds the values to the statement's parameters 1, 2, ... in order.
template <class... Args>
void bindAll(SQLite::Statement& statement, const Args&... args) {
    int index = 0;
    (bindValue(statement, ++index, args), ...);
}

// --- statements ----------------------------------------------------------

// A prepared statement with the values bound, ready to step.
template <class... Args>
SQLite::Statement query(Connection connection, const std::string& statementText, const Args&... args) {
    SQLite::Statement statement(connection.get(), statementText);
    bindAll(statement, args...);
    return statement;
}

// Runs a statement that returns no rows; returns the number of rows changed.
template <class... Args>
int exec(Connection connection, const std::string& statementText, const Args&... args) {
    SQLite::Statement statement = query(connection, statementText, args...);
    return statement.exec();
}

// --- reading columns -----------------------------------------------------

inline QString text(const SQLite::Column& column) { return QString::fromUtf8(column.getText()); }
inline QString text(SQLite::Statement& row, int index) { return text(row.getColumn(index)); }
inline std::optional<QString> optionalText(const SQLite::Column& column) {
    if (column.isNull()) {
        return std::nullopt;
    }
    return text(column);
}
inline std::optional<QString> optionalText(SQLite::Statement& row, int index) {
    return optionalText(row.getColumn(index));
}
inline qint64 integer(const SQLite::Column& column) { return column.getInt64(); }
inline qint64 integer(SQLite::Statement& row, int index) { return row.getColumn(index).getInt64(); }
inline std::optional<qint64> optionalInteger(const SQLite::Column& column) {
    if (column.isNull()) {
        return std::nullopt;
    }
    return column.getInt64();
}
inline std::optional<qint64> optionalInteger(SQLite::Statement& row, int index) {
    return optionalInteger(row.getColumn(index));
}

// --- single values -------------------------------------------------------

// The first column of the first row; none when there is no row or it is NULL.
template <class... Args>
std::optional<qint64> scalarInt(Connection connection, const std::string& statementText, const Args&... args) {
    SQLite::Statement statement = query(connection, statementText, args...);
    if (!statement.executeStep()) {
        return std::nullopt;
    }
    return optionalInteger(statement.getColumn(0));
}

template <class... Args>
std::optional<QString> scalarText(Connection connection, const std::string& statementText, const Args&... args) {
    SQLite::Statement statement = query(connection, statementText, args...);
    if (!statement.executeStep()) {
        return std::nullopt;
    }
    return optionalText(statement.getColumn(0));
}

// Whether the query returns at least one row.
template <class... Args>
bool exists(Connection connection, const std::string& statementText, const Args&... args) {
    SQLite::Statement statement = query(connection, statementText, args...);
    return statement.executeStep();
}

}  // namespace sql
}  // namespace fenmor
