#include "database/schema.h"

#include "database/ledger_totals.h"
#include "database/sync_bookkeeping.h"
#include "database/sync_schema.h"

namespace fenmor {
namespace {

const std::vector<std::string> version1 = {
    "CREATE TABLE wallets ("
    "id TEXT PRIMARY KEY, "
    "name TEXT NOT NULL, "
    "currency TEXT NOT NULL, "
    "type TEXT NOT NULL, "
    "color TEXT NOT NULL, "
    "icon TEXT NOT NULL, "
    "notes TEXT NOT NULL DEFAULT '', "
    "sort_order INTEGER NOT NULL, "
    "active INTEGER NOT NULL DEFAULT 1 CHECK(active IN (0,1)), "
    "created_at TEXT NOT NULL, "
    "updated_at TEXT NOT NULL)",

    "CREATE TABLE owners ("
    "id TEXT PRIMARY KEY, "
    "name TEXT NOT NULL, "
    "kind TEXT NOT NULL CHECK(kind IN ('person','purpose')), "
    "color TEXT NOT NULL, "
    "icon TEXT NOT NULL, "
    "notes TEXT NOT NULL DEFAULT '', "
    "sort_order INTEGER NOT NULL, "
    "active INTEGER NOT NULL DEFAULT 1 CHECK(active IN (0,1)), "
    "created_at TEXT NOT NULL, "
    "updated_at TEXT NOT NULL)",

    "CREATE TABLE categories ("
    "id TEXT PRIMARY KEY, "
    "name TEXT NOT NULL, "
    "parent_id TEXT REFERENCES categories(id), "
    "color TEXT NOT NULL, "
    "icon TEXT NOT NULL, "
    "notes TEXT NOT NULL DEFAULT '', "
    "sort_order INTEGER NOT NULL, "
    "active INTEGER NOT NULL DEFAULT 1 CHECK(active IN (0,1)), "
    "created_at TEXT NOT NULL, "
    "updated_at TEXT NOT NULL)",

    "CREATE TABLE entries ("
    "id TEXT PRIMARY KEY, "
    "kind TEXT NOT NULL, "
    "amount INTEGER NOT NULL CHECK(amount > 0), "
    "occurred_at TEXT NOT NULL, "
    "wallet_id TEXT NOT NULL REFERENCES wallets(id), "
    "destination_wallet_id TEXT REFERENCES wallets(id), "
    "owner_id TEXT REFERENCES owners(id), "
    "category_id TEXT REFERENCES categories(id), "
    "description TEXT NOT NULL DEFAULT '', "
    "notes TEXT NOT NULL DEFAULT '', "
    "location TEXT NOT NULL DEFAULT '', "
    "tags TEXT NOT NULL DEFAULT '', "
    "attachment_path TEXT, "
    "created_at TEXT NOT NULL, "
    "updated_at TEXT NOT NULL, "
    "deleted_at TEXT)",

    "CREATE TABLE postings ("
    "id TEXT PRIMARY KEY, "
    "entry_id TEXT NOT NULL REFERENCES entries(id), "
    "wallet_id TEXT NOT NULL REFERENCES wallets(id), "
    "owner_id TEXT REFERENCES owners(id), "
    "delta INTEGER NOT NULL CHECK(delta != 0))",

    "CREATE TABLE settings ("
    "key TEXT PRIMARY KEY, "
    "value TEXT NOT NULL)",

    "CREATE TABLE audit_log ("
    "id TEXT PRIMARY KEY, "
    "at TEXT NOT NULL, "
    "action TEXT NOT NULL, "
    "entity TEXT NOT NULL, "
    "entity_id TEXT NOT NULL, "
    "before_json TEXT, "
    "after_json TEXT)",

    "CREATE INDEX entries_date ON entries(occurred_at)",
    "CREATE INDEX entries_deleted ON entries(deleted_at)",
    "CREATE INDEX postings_entry ON postings(entry_id)",
    "CREATE INDEX postings_wallet ON postings(wallet_id)",
    "CREATE INDEX postings_owner ON postings(owner_id)",
};

const std::vector<std::string> version2 = {
    "CREATE TABLE recurring_templates ("
    "id TEXT PRIMARY KEY, "
    "name TEXT NOT NULL, "
    "kind TEXT NOT NULL CHECK(kind IN ('income','expense','transfer')), "
    "amount INTEGER NOT NULL CHECK(amount > 0), "
    "wallet_id TEXT NOT NULL REFERENCES wallets(id), "
    "destination_wallet_id TEXT REFERENCES wallets(id), "
    "owner_id TEXT REFERENCES owners(id), "
    "category_id TEXT REFERENCES categories(id), "
    "frequency TEXT NOT NULL CHECK(frequency IN ('daily','weekly','monthly','yearly')), "
    "next_due TEXT NOT NULL, "
    "notes TEXT NOT NULL DEFAULT '', "
    "automatic INTEGER NOT NULL DEFAULT 0 CHECK(automatic IN (0,1)), "
    "active INTEGER NOT NULL DEFAULT 1 CHECK(active IN (0,1)), "
    "created_at TEXT NOT NULL, "
    "updated_at TEXT NOT NULL)",

    "CREATE TABLE budgets ("
    "id TEXT PRIMARY KEY, "
    "category_id TEXT NOT NULL REFERENCES categories(id), "
    "amount INTEGER NOT NULL CHECK(amount > 0), "
    "period TEXT NOT NULL CHECK(period IN ('monthly','custom')), "
    "starts_at TEXT NOT NULL, "
    "ends_at TEXT, "
    "active INTEGER NOT NULL DEFAULT 1 CHECK(active IN (0,1)), "
    "created_at TEXT NOT NULL, "
    "updated_at TEXT NOT NULL)",

    "CREATE INDEX recurring_due ON recurring_templates(active, next_due)",
    "CREATE INDEX budgets_category ON budgets(category_id, active)",
};

const std::vector<std::string> version3 = {
    "ALTER TABLE entries ADD COLUMN financial_role TEXT NOT NULL DEFAULT 'standard' "
    "CHECK(financial_role IN ('standard','transferIn','transferOut','borrow','borrowRepayment','lend',"
    "'lendRepayment'))",
    "CREATE INDEX entries_financial_role ON entries(financial_role)",
};

const std::vector<std::string> version4 = {
    "ALTER TABLE wallets ADD COLUMN system_key TEXT",
    "ALTER TABLE categories ADD COLUMN system_key TEXT",
    // The wallet and categories that the first-run seed of older versions
    // wrote, recognised by their untouched names, so that they show translated.
    "UPDATE wallets SET system_key = 'wallet.cash' WHERE id = ("
    "SELECT id FROM wallets WHERE name = 'Cash' AND type = 'cash' AND notes = '' "
    "ORDER BY sort_order, id LIMIT 1)",
    "WITH seeded(name) AS (VALUES ('Home'), ('Personal'), ('Car'), ('Work'), ('Groceries'), ('Electricity'), "
    "('Internet'), ('Maintenance'), ('Food'), ('Clothes'), ('Entertainment'), ('Health'), ('Fuel'), "
    "('Parking'), ('Equipment'), ('Transportation'), ('Purchases')) "
    "UPDATE categories SET system_key = 'category.' || lower(name) WHERE id IN ("
    "SELECT (SELECT c.id FROM categories c WHERE c.name = seeded.name AND c.notes = '' ORDER BY c.id LIMIT 1) "
    "FROM seeded)",
    "CREATE UNIQUE INDEX wallets_system_key ON wallets(system_key) WHERE system_key IS NOT NULL",
    "CREATE UNIQUE INDEX categories_system_key ON categories(system_key) WHERE system_key IS NOT NULL",
};

const std::vector<std::string> version5 = {
    "ALTER TABLE entries ADD COLUMN destination_owner_id TEXT REFERENCES owners(id)",
    "ALTER TABLE recurring_templates ADD COLUMN destination_owner_id TEXT REFERENCES owners(id)",
    // A transfer used to keep its owner on both sides.
    "UPDATE entries SET destination_owner_id = owner_id WHERE kind = 'transfer'",
    "UPDATE recurring_templates SET destination_owner_id = owner_id WHERE kind = 'transfer'",
    "CREATE INDEX entries_destination_owner ON entries(destination_owner_id)",
};

const std::vector<std::string> version6 = {
    "CREATE TABLE loans ("
    "id TEXT PRIMARY KEY, "
    "principal_entry_id TEXT NOT NULL UNIQUE REFERENCES entries(id), "
    "person_id TEXT NOT NULL REFERENCES owners(id), "
    "direction TEXT NOT NULL CHECK(direction IN ('borrow','lend')), "
    "title TEXT NOT NULL DEFAULT '', "
    "notes TEXT NOT NULL DEFAULT '', "
    "due_at TEXT, "
    "created_at TEXT NOT NULL, "
    "updated_at TEXT NOT NULL)",

    "CREATE TABLE loan_repayment_links ("
    "entry_id TEXT NOT NULL REFERENCES entries(id), "
    "loan_id TEXT NOT NULL REFERENCES loans(id), "
    "amount INTEGER NOT NULL CHECK(amount > 0), "
    "PRIMARY KEY(entry_id, loan_id))",

    "CREATE INDEX loans_person_direction ON loans(person_id, direction)",
    "CREATE INDEX loan_repayment_loan ON loan_repayment_links(loan_id)",
};

const std::vector<std::string> performanceIndexes = {
    // Wallet totals: one pass over the index, no table rows read.
    "CREATE INDEX IF NOT EXISTS postings_wallet_delta ON postings(wallet_id, delta)",
    // Owner totals, and one owner's postings joined to their entries.
    "CREATE INDEX IF NOT EXISTS postings_owner_entry_delta ON postings(owner_id, entry_id, delta)",
    // The postings of the entries a sum leaves out (deleted, other roles).
    "CREATE INDEX IF NOT EXISTS postings_entry_movement ON postings(entry_id, wallet_id, owner_id, delta)",
    // The ids of the entries of the roles that custody leaves out.
    "CREATE INDEX IF NOT EXISTS entries_role_id ON entries(financial_role, id)",
    // The loan sums per owner, read from the index alone.
    "CREATE INDEX IF NOT EXISTS entries_owner_loan ON entries(owner_id, deleted_at, financial_role, amount, id)",
    // An entry by id with what the loan balances read of it (whether it is
    // live, its amount and order): a loan's principal is found without
    // reading its row.
    "CREATE INDEX IF NOT EXISTS entries_id_live ON entries(id, deleted_at, amount, occurred_at, created_at)",
    // The ids of the soft-deleted entries alone, a small index: whether a
    // loan's repayment still counts is one probe of it. "id IS NOT NULL"
    // keeps it out of the lists of deleted entries, which read better through
    // entries_deleted; a lookup by id implies it.
    "CREATE INDEX IF NOT EXISTS entries_deleted_id ON entries(id) WHERE deleted_at IS NOT NULL AND id IS NOT NULL",
    // A loan's repayment links with their amounts, from the index alone.
    "CREATE INDEX IF NOT EXISTS loan_repayment_loan_amount ON loan_repayment_links(loan_id, entry_id, amount)",
    // The entry lists newest first with nothing left to sort.
    "CREATE INDEX IF NOT EXISTS entries_occurred_created ON entries(occurred_at, created_at)",
    // The newest use of each owner (either side) and of each category, for
    // the entry sheet's order of people and categories; a category's entries
    // are found through its index too.
    "CREATE INDEX IF NOT EXISTS entries_owner_recent ON entries(owner_id, occurred_at, created_at)",
    "CREATE INDEX IF NOT EXISTS entries_destination_owner_recent ON entries(destination_owner_id, occurred_at, created_at)",
    "CREATE INDEX IF NOT EXISTS entries_category_recent ON entries(category_id, occurred_at, created_at)",
    // A wallet's entries (either side), and its entry list newest first, a
    // page at a time.
    "CREATE INDEX IF NOT EXISTS entries_wallet_recent ON entries(wallet_id, occurred_at, created_at)",
    "CREATE INDEX IF NOT EXISTS entries_destination_wallet_recent ON entries(destination_wallet_id, occurred_at, created_at)",
    // The journal records of one financial group, from which the outgoing
    // feed rebuilds each entry's child rows as they stood at that record.
    "CREATE INDEX IF NOT EXISTS sync_changes_group ON sync_changes(group_id, sequence)",
    // The sync status counts, redrawn after every change: the journal rows a
    // device has not confirmed (the live rows of one block of sequences; the
    // other blocks are counted in sync_change_blocks, below), those of them
    // that carry an attachment, and the deletes. Each partial index holds only
    // its rows' sequences, so a count reads a narrow index instead of every
    // journal row and payload.
    "CREATE INDEX IF NOT EXISTS sync_changes_live ON sync_changes(sequence) WHERE superseded = 0",
    "CREATE INDEX IF NOT EXISTS sync_changes_superseded ON sync_changes(sequence) WHERE superseded = 1",
    "CREATE INDEX IF NOT EXISTS sync_changes_live_attachments ON sync_changes(sequence)"
    " WHERE superseded = 0 AND entity_type = 'entries' AND CASE WHEN json_valid(payload_json)"
    " THEN json_extract(payload_json, '$.attachment_path') END IS NOT NULL",
    "CREATE INDEX IF NOT EXISTS sync_changes_tombstones ON sync_changes(sequence)"
    " WHERE operation = 'delete' AND superseded = 0",
    // The searched texts of every entry in a narrow index: a search scans it
    // instead of every entry row, and it is exact for every connection.
    "CREATE INDEX IF NOT EXISTS entries_search_texts ON entries(description, notes, tags)",
    // The entries with an attachment, which the integrity check looks up on
    // disk: found without reading every entry row.
    "CREATE INDEX IF NOT EXISTS entries_attachment ON entries(attachment_path) WHERE attachment_path IS NOT NULL",
    // The audit history newest first, a page at a time.
    "CREATE INDEX IF NOT EXISTS audit_log_at ON audit_log(at)",
};

// The live journal rows (superseded = 0) per block of sequences, which the
// sync status counts read after every change instead of walking the rows: a
// count after a cursor adds up the blocks after the cursor's own and counts,
// through sync_changes_live, only the rows of that one block. The table is
// made and filled from the journal in one statement, only when it does not
// exist yet (a ledger made before it gets it on open); from then on the
// triggers keep it exact in the statement that writes a journal row, whatever
// the capture switch says. Blocks that empty keep their row, at zero, until
// the whole journal is cleared (clearSyncJournal empties both at once).
std::vector<std::string> journalBlockStatements() {
    const std::string block = "sequence >> " + std::to_string(journalBlockBits);
    // clang-format off
    return {
        "CREATE TABLE IF NOT EXISTS sync_change_blocks AS"
        " SELECT CAST(" + block + " AS INTEGER) AS block, CAST(COUNT(*) AS INTEGER) AS live"
        " FROM sync_changes INDEXED BY sync_changes_live WHERE superseded = 0 GROUP BY 1",
        "CREATE UNIQUE INDEX IF NOT EXISTS sync_change_blocks_block ON sync_change_blocks(block)",
        "CREATE TRIGGER IF NOT EXISTS sync_change_blocks_insert AFTER INSERT ON sync_changes"
        " FOR EACH ROW WHEN NEW.superseded = 0 BEGIN"
        " INSERT INTO sync_change_blocks (block, live) VALUES (NEW." + block + ", 1)"
        " ON CONFLICT (block) DO UPDATE SET live = live + 1;"
        " END",
        "CREATE TRIGGER IF NOT EXISTS sync_change_blocks_delete AFTER DELETE ON sync_changes"
        " FOR EACH ROW WHEN OLD.superseded = 0 BEGIN"
        " UPDATE sync_change_blocks SET live = live - 1 WHERE block = (OLD." + block + ");"
        " END",
        "CREATE TRIGGER IF NOT EXISTS sync_change_blocks_update AFTER UPDATE OF sequence, superseded ON sync_changes"
        " FOR EACH ROW WHEN (OLD.superseded = 0) != (NEW.superseded = 0) OR (OLD." + block + ") != (NEW." + block + ")"
        " BEGIN"
        " UPDATE sync_change_blocks SET live = live - 1 WHERE OLD.superseded = 0 AND block = (OLD." + block + ");"
        " INSERT INTO sync_change_blocks (block, live) SELECT NEW." + block + ", 1 WHERE NEW.superseded = 0"
        " ON CONFLICT (block) DO UPDATE SET live = live + 1;"
        " END",
    };
    // clang-format on
}

const std::vector<std::string> performanceStatements = [] {
    std::vector<std::string> statements = performanceIndexes;
    for (std::string& statement : journalBlockStatements()) statements.push_back(std::move(statement));
    for (std::string& statement : ledgerTotalsStatements()) statements.push_back(std::move(statement));
    return statements;
}();

}  // namespace

const std::vector<std::string>& performanceIndexStatements() { return performanceStatements; }

const std::vector<std::string>& retiredPerformanceIndexes() {
    // Each one the leading column of a longer index above, which serves
    // every lookup it served; kept, it would only cost every entry's write.
    static const std::vector<std::string> names = {"entries_wallet", "entries_destination_wallet", "entries_category"};
    return names;
}

const std::vector<std::string>& ledgerStatementsOfVersion(int version) {
    static const std::vector<std::string> none;
    switch (version) {
        case 1: return version1;
        case 2: return version2;
        case 3: return version3;
        case 4: return version4;
        case 5: return version5;
        case 6: return version6;
        default: return none;
    }
}

std::vector<std::string> schemaStatements() {
    std::vector<std::string> statements;
    for (int version = 1; version <= 6; ++version) {
        const auto& step = ledgerStatementsOfVersion(version);
        statements.insert(statements.end(), step.begin(), step.end());
    }
    const auto& sync = syncSchemaStatements();
    statements.insert(statements.end(), sync.begin(), sync.end());
    return statements;
}

}  // namespace fenmor
