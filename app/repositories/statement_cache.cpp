#include "repositories/statement_cache.h"

namespace fenmor {

StatementCache::Handle::Handle(std::shared_ptr<Slot> slot) : statement_(slot->statement.get()), slot_(std::move(slot)) {
    slot_->inUse = true;
}

StatementCache::Handle::Handle(Handle&& other) noexcept : statement_(other.statement_), slot_(std::move(other.slot_)) {
    other.statement_ = nullptr;
}

StatementCache::Handle::~Handle() {
    if (!slot_) {
        return;
    }
    // Reset first: a statement stopped part-way through its rows otherwise
    // keeps its read of the database open. The result repeats the last step's
    // error, which its caller has already seen.
    statement_->tryReset();
    try {
        statement_->clearBindings();
    } catch (...) {
        // sqlite3_clear_bindings cannot fail; the next bind replaces the values anyway.
    }
    slot_->inUse = false;
}

StatementCache::~StatementCache() = default;

StatementCache::Handle StatementCache::prepare(SQLite::Database& connection, const std::string& text) {
    if (connection.getHandle() != connection_) {
        clear();
        connection_ = connection.getHandle();
    }
    const auto found = slots_.find(text);
    if (found != slots_.end()) {
        Slot& slot = *found->second;
        if (!slot.inUse) {
            slot.lastUse = ++uses_;
            return Handle(found->second);
        }
        // Lent out already: this caller gets a statement of its own.
        return Handle(std::make_shared<Slot>(std::make_unique<SQLite::Statement>(connection, text)));
    }
    auto slot = std::make_shared<Slot>(std::make_unique<SQLite::Statement>(connection, text));
    if (slots_.size() >= kCapacity) {
        evictOne();
    }
    slot->lastUse = ++uses_;
    slots_.emplace(text, slot);
    return Handle(std::move(slot));
}

void StatementCache::evictOne() {
    auto oldest = slots_.end();
    for (auto it = slots_.begin(); it != slots_.end(); ++it) {
        if (!it->second->inUse && (oldest == slots_.end() || it->second->lastUse < oldest->second->lastUse)) {
            oldest = it;
        }
    }
    if (oldest != slots_.end()) {
        slots_.erase(oldest);
    }
}

void StatementCache::clear() {
    slots_.clear();
    connection_ = nullptr;
}

}  // namespace fenmor
