#pragma once
// Prepared statements kept for the repository's connection, so that a read or
// a save does not parse and plan its SQL again on every call (preparing the
// entry select costs more than running it by id).
//
//   StatementCache::Handle row = statements.prepare(connection, "SELECT ... WHERE id = ?");
//   sql::bindAll(*row, id);
//   while (row->executeStep()) { ... }
//
// A handle lends the cached statement out; when the handle goes, the
// statement is reset (ending its read of the database, so that it holds no
// snapshot open) and its values are cleared. A statement that is already lent
// out (the same SQL used again while its rows are still being read) is
// prepared afresh for the second caller and finalized with its handle. The
// cache holds at most kCapacity statements, dropping the one used longest ago.
//
// Statements belong to one connection: prepare() starts over when it is
// handed another one, and clear() must run before the connection closes
// (SQLite refuses to close a connection with statements left).

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

struct sqlite3;

namespace fenmor {

class StatementCache {
public:
    static constexpr std::size_t kCapacity = 128;

    class Handle {
    public:
        struct Slot {
            explicit Slot(std::unique_ptr<SQLite::Statement> s) : statement(std::move(s)) {}
            std::unique_ptr<SQLite::Statement> statement;
            std::uint64_t lastUse = 0;
            bool inUse = false;
        };

    public:
        Handle(Handle&& other) noexcept;
        Handle& operator=(Handle&&) = delete;
        Handle(const Handle&) = delete;
        Handle& operator=(const Handle&) = delete;
        ~Handle();

        SQLite::Statement& operator*() const { return *statement_; }
        SQLite::Statement* operator->() const { return statement_; }
        // For the readers that take a statement (sql::text, entry_rows::read).
        operator SQLite::Statement&() const { return *statement_; }  // NOLINT(google-explicit-constructor)

        // The few calls every caller makes, so that a handle reads like a statement.
        bool executeStep() { return statement_->executeStep(); }
        int exec() { return statement_->exec(); }
        SQLite::Column getColumn(int index) const { return statement_->getColumn(index); }
        SQLite::Column getColumn(const char* name) const { return statement_->getColumn(name); }
        int getColumnCount() const { return statement_->getColumnCount(); }
        const char* getColumnName(int index) const { return statement_->getColumnName(index); }
        bool isColumnNull(int index) const { return statement_->isColumnNull(index); }

    private:
        friend class StatementCache;
        explicit Handle(std::shared_ptr<Slot> slot);

        SQLite::Statement* statement_ = nullptr;
        // The cached statement lent out, or one prepared for this handle alone;
        // shared so that a clear() while it is lent out leaves it valid.
        std::shared_ptr<Slot> slot_;
    };

    StatementCache() = default;
    ~StatementCache();
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;

    // The statement of `text` on `connection`, ready to bind and step.
    Handle prepare(SQLite::Database& connection, const std::string& text);

    // Finalizes every statement; statements lent out stay valid until their
    // handles go, which then finalize them.
    void clear();

    std::size_t size() const { return slots_.size(); }

private:
    using Slot = Handle::Slot;

    void evictOne();

    sqlite3* connection_ = nullptr;
    std::unordered_map<std::string, std::shared_ptr<Slot>> slots_;
    std::uint64_t uses_ = 0;
};

}  // namespace fenmor
