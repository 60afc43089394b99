#include "database/ledger_totals.h"

#include <SQLiteCpp/Statement.h>

#include <utility>


namespace fenmor {
namespace {

// The roles whose postings never count for custody.
#define FENMOR_OTHER_ROLES "('transferIn', 'transferOut', 'borrow', 'borrowRepayment', 'lend', 'lendRepayment')"

// clang-format off
// Whether the entry row R (NEW, OLD or an alias) keeps its postings out of
// custody: one of the other roles, or a soft-deleted standard entry. Written
// as a CASE rather than an IN list: inside a trigger SQLite builds a
// temporary b-tree for a constant IN list on every row the trigger fires for.
std::string outOfCustody(const std::string& r) {
    return "(CASE " + r + ".financial_role WHEN 'standard' THEN " + r + ".deleted_at IS NOT NULL"
           " WHEN 'transferIn' THEN 1 WHEN 'transferOut' THEN 1 WHEN 'borrow' THEN 1"
           " WHEN 'borrowRepayment' THEN 1 WHEN 'lend' THEN 1 WHEN 'lendRepayment' THEN 1 ELSE 0 END)";
}

// Whether the entry row R moves any total of its own: its postings stop
// counting (deleted, or another role) or it has a loan pair (an owner). A
// live standard entry without an owner, the common expense or income, moves
// nothing through its own row, so its triggers need not run at all.
std::string entryMovesTotals(const std::string& r) {
    return r + ".deleted_at IS NOT NULL OR " + r + ".financial_role IS NOT 'standard' OR " + r +
           ".owner_id IS NOT NULL";
}

// The sums from the tables, one grouped query per table, each with the
// summary service's shape: every posting from a covering index, and the
// postings of the few entries that do not count taken away in the same sums.
// The keys keep the type the ledger column gives them, so that each groups
// as the summary service's GROUP BY groups it.
const char* const kWalletSums =
    "SELECT wallet_id, SUM(delta) AS total, SUM(counted) AS postings FROM ("
    "SELECT wallet_id, delta, 1 AS counted FROM postings"
    " UNION ALL SELECT p.wallet_id, -p.delta, -1 FROM entries e INDEXED BY entries_deleted"
    " CROSS JOIN postings p ON p.entry_id = e.id WHERE e.deleted_at IS NOT NULL)"
    " GROUP BY wallet_id";
// The entries of the other roles, live or deleted, through the role index,
// then the deleted standard ones through the deletion index, so that no
// entry is taken away twice.
const char* const kCustodySums =
    "SELECT owner_id, SUM(delta) AS total, SUM(counted) AS postings FROM ("
    "SELECT owner_id, delta, 1 AS counted FROM postings WHERE owner_id IS NOT NULL"
    " UNION ALL SELECT p.owner_id, -p.delta, -1 FROM entries e CROSS JOIN postings p"
    " ON p.entry_id = e.id WHERE e.financial_role IN " FENMOR_OTHER_ROLES " AND p.owner_id IS NOT NULL"
    " UNION ALL SELECT p.owner_id, -p.delta, -1 FROM entries e INDEXED BY entries_deleted"
    " CROSS JOIN postings p ON p.entry_id = e.id"
    " WHERE e.deleted_at IS NOT NULL AND +e.financial_role = 'standard' AND p.owner_id IS NOT NULL)"
    " GROUP BY owner_id";
const char* const kLoanSums =
    "SELECT owner_id,"
    " SUM(CASE financial_role WHEN 'borrow' THEN amount WHEN 'borrowRepayment' THEN -amount ELSE 0 END) AS borrowed,"
    " SUM(CASE financial_role WHEN 'lend' THEN amount WHEN 'lendRepayment' THEN -amount ELSE 0 END) AS lent,"
    " COUNT(*) AS entries"
    " FROM entries WHERE owner_id IS NOT NULL AND +deleted_at IS NULL GROUP BY owner_id";

// Adds `sign` times the posting R (NEW or OLD) to the totals it counts in.
// Trigger bodies name their tables without a schema, as SQLite requires.
std::string postingChange(const std::string& r, const char* sign) {
    const std::string s = sign;
    return "INSERT INTO ledger_wallet_totals (wallet_id, total, postings)"
           " SELECT " + r + ".wallet_id, " + s + r + ".delta, " + s + "1"
           " WHERE NOT EXISTS (SELECT 1 FROM entries e WHERE e.id = " + r + ".entry_id"
           " AND e.deleted_at IS NOT NULL)"
           " ON CONFLICT (wallet_id) DO UPDATE SET total = total + excluded.total,"
           " postings = postings + excluded.postings;"
           "INSERT INTO ledger_custody_totals (owner_id, total, postings)"
           " SELECT " + r + ".owner_id, " + s + r + ".delta, " + s + "1"
           " WHERE " + r + ".owner_id IS NOT NULL AND NOT EXISTS (SELECT 1 FROM entries e"
           " WHERE e.id = " + r + ".entry_id AND " + outOfCustody("e") + ")"
           " ON CONFLICT (owner_id) DO UPDATE SET total = total + excluded.total,"
           " postings = postings + excluded.postings;";
}

// The entry row R (NEW or OLD) comes (sign "") or goes (sign "-"). Its
// postings counted while no entry had its id; with R in place they stop
// counting where R leaves them out. Its own amount counts in its owner's loan
// pair when it is live.
std::string entryChange(const std::string& r, const char* sign) {
    // Arriving takes away what R leaves out; leaving gives it back.
    const std::string back = std::string(sign) == "-" ? "" : "-";
    const std::string s = sign;
    return "INSERT INTO ledger_wallet_totals (wallet_id, total, postings)"
           " SELECT wallet_id, " + back + "SUM(delta), " + back + "COUNT(*) FROM postings"
           " WHERE entry_id = " + r + ".id AND " + r + ".deleted_at IS NOT NULL GROUP BY wallet_id"
           " ON CONFLICT (wallet_id) DO UPDATE SET total = total + excluded.total,"
           " postings = postings + excluded.postings;"
           "INSERT INTO ledger_custody_totals (owner_id, total, postings)"
           " SELECT owner_id, " + back + "SUM(delta), " + back + "COUNT(*) FROM postings"
           " WHERE entry_id = " + r + ".id AND owner_id IS NOT NULL AND " + outOfCustody(r) + " GROUP BY owner_id"
           " ON CONFLICT (owner_id) DO UPDATE SET total = total + excluded.total,"
           " postings = postings + excluded.postings;"
           "INSERT INTO ledger_loan_totals (owner_id, borrowed, lent, entries)"
           " SELECT " + r + ".owner_id,"
           " " + s + "(CASE " + r + ".financial_role WHEN 'borrow' THEN " + r + ".amount"
           " WHEN 'borrowRepayment' THEN -" + r + ".amount ELSE 0 END),"
           " " + s + "(CASE " + r + ".financial_role WHEN 'lend' THEN " + r + ".amount"
           " WHEN 'lendRepayment' THEN -" + r + ".amount ELSE 0 END), " + s + "1"
           " WHERE " + r + ".owner_id IS NOT NULL AND " + r + ".deleted_at IS NULL"
           " ON CONFLICT (owner_id) DO UPDATE SET borrowed = borrowed + excluded.borrowed,"
           " lent = lent + excluded.lent, entries = entries + excluded.entries;";
}

#undef FENMOR_OTHER_ROLES

const char* const kStale = "UPDATE ledger_totals_state SET stale = 1;";

// A key conflict resolved by REPLACE deletes the old row without its delete
// trigger: such a write marks the totals stale. An insert that meets an
// existing row notes its key; when the insert then happens anyway the old row
// was replaced, while an upsert that turns into an update (as device sync
// writes rows) clears the note. A plain conflict fails its statement, which
// takes the note back with it.
std::vector<std::string> replaceWatch(const std::string& table, const std::string& row) {
    const std::string key = "'" + table + "|' || NEW.id";
    return {
        "CREATE TRIGGER IF NOT EXISTS ledger_totals_" + row + "_replace BEFORE INSERT ON " + table +
            " WHEN EXISTS (SELECT 1 FROM " + table + " WHERE id = NEW.id) BEGIN"
            " UPDATE ledger_totals_state SET pending = " + key + "; END",
        "CREATE TRIGGER IF NOT EXISTS ledger_totals_" + row + "_replaced AFTER INSERT ON " + table +
            " WHEN (SELECT pending FROM ledger_totals_state) = " + key + " BEGIN"
            " UPDATE ledger_totals_state SET stale = 1, pending = NULL; END",
        "CREATE TRIGGER IF NOT EXISTS ledger_totals_" + row + "_upserted AFTER UPDATE ON " + table +
            " WHEN (SELECT pending FROM ledger_totals_state) IS NOT NULL BEGIN"
            " UPDATE ledger_totals_state SET pending = NULL; END",
    };
}
// clang-format on

}  // namespace

std::vector<std::string> ledgerTotalsStatements() {
    std::vector<std::string> statements = {
        std::string("CREATE TABLE IF NOT EXISTS ledger_wallet_totals AS ") + kWalletSums,
        "CREATE UNIQUE INDEX IF NOT EXISTS ledger_wallet_totals_key ON ledger_wallet_totals(wallet_id)",
        std::string("CREATE TABLE IF NOT EXISTS ledger_custody_totals AS ") + kCustodySums,
        "CREATE UNIQUE INDEX IF NOT EXISTS ledger_custody_totals_key ON ledger_custody_totals(owner_id)",
        std::string("CREATE TABLE IF NOT EXISTS ledger_loan_totals AS ") + kLoanSums,
        "CREATE UNIQUE INDEX IF NOT EXISTS ledger_loan_totals_key ON ledger_loan_totals(owner_id)",
        "CREATE TABLE IF NOT EXISTS ledger_totals_state AS SELECT 0 AS stale, NULL AS pending",
        "CREATE TRIGGER IF NOT EXISTS ledger_totals_posting_insert AFTER INSERT ON postings BEGIN " +
            postingChange("NEW", "") + " END",
        "CREATE TRIGGER IF NOT EXISTS ledger_totals_posting_delete AFTER DELETE ON postings BEGIN " +
            postingChange("OLD", "-") + " END",
        // An update that leaves every column the totals read as it was (a
        // device sync upsert of an unchanged row) moves nothing.
        "CREATE TRIGGER IF NOT EXISTS ledger_totals_posting_update AFTER UPDATE ON postings"
        " WHEN OLD.entry_id IS NOT NEW.entry_id OR OLD.wallet_id IS NOT NEW.wallet_id"
        " OR OLD.owner_id IS NOT NEW.owner_id OR OLD.delta IS NOT NEW.delta BEGIN " +
            postingChange("OLD", "-") + postingChange("NEW", "") + " END",
        "CREATE TRIGGER IF NOT EXISTS ledger_totals_entry_insert AFTER INSERT ON entries WHEN " +
            entryMovesTotals("NEW") + " BEGIN " + entryChange("NEW", "") + " END",
        "CREATE TRIGGER IF NOT EXISTS ledger_totals_entry_delete AFTER DELETE ON entries WHEN " +
            entryMovesTotals("OLD") + " BEGIN " + entryChange("OLD", "-") + " END",
        "CREATE TRIGGER IF NOT EXISTS ledger_totals_entry_update AFTER UPDATE ON entries"
        " WHEN OLD.id IS NOT NEW.id OR OLD.deleted_at IS NOT NEW.deleted_at"
        " OR OLD.financial_role IS NOT NEW.financial_role OR OLD.owner_id IS NOT NEW.owner_id"
        " OR OLD.amount IS NOT NEW.amount BEGIN " +
            entryChange("OLD", "-") + entryChange("NEW", "") + " END",
        // An UPDATE OR REPLACE that moves a row onto another's key deletes
        // that other row without its delete trigger: the totals go stale.
        std::string("CREATE TRIGGER IF NOT EXISTS ledger_totals_entry_rekey BEFORE UPDATE OF id ON entries"
                    " WHEN NEW.id IS NOT OLD.id AND EXISTS (SELECT 1 FROM entries WHERE id = NEW.id) BEGIN ") +
            kStale + " END",
        std::string("CREATE TRIGGER IF NOT EXISTS ledger_totals_posting_rekey BEFORE UPDATE OF id ON postings"
                    " WHEN NEW.id IS NOT OLD.id AND EXISTS (SELECT 1 FROM postings WHERE id = NEW.id) BEGIN ") +
            kStale + " END",
    };
    for (const auto& [table, row] :
         {std::pair<const char*, const char*>{"entries", "entry"}, {"postings", "posting"}}) {
        for (std::string& statement : replaceWatch(table, row)) statements.push_back(std::move(statement));
    }
    return statements;
}

const std::vector<std::string>& ledgerTotalsObjects() {
    static const std::vector<std::string> names = [] {
        // "CREATE <kind> IF NOT EXISTS <name> ..."
        std::vector<std::string> found;
        const std::string marker = "IF NOT EXISTS ";
        for (const std::string& statement : ledgerTotalsStatements()) {
            const std::size_t start = statement.find(marker) + marker.size();
            found.push_back(statement.substr(start, statement.find(' ', start) - start));
        }
        return found;
    }();
    return names;
}

namespace {

// Each trigger of the totals with the text SQLite keeps for it: the statement
// without its "IF NOT EXISTS" ("CREATE TRIGGER <name> ...").
struct TriggerText {
    std::string name;
    std::string statement;
    std::string stored;
};

const std::vector<TriggerText>& triggerTexts() {
    static const std::vector<TriggerText> texts = [] {
        std::vector<TriggerText> found;
        const std::string prefix = "CREATE TRIGGER IF NOT EXISTS ";
        for (const std::string& statement : ledgerTotalsStatements()) {
            if (statement.rfind(prefix, 0) != 0) continue;
            const std::string rest = statement.substr(prefix.size());
            found.push_back({rest.substr(0, rest.find(' ')), statement, "CREATE TRIGGER " + rest});
        }
        return found;
    }();
    return texts;
}

// The triggers there whose text is not the current one.
std::vector<const TriggerText*> outdatedTriggers(SQLite::Database& connection) {
    std::vector<const TriggerText*> outdated;
    SQLite::Statement stored(connection, "SELECT sql FROM main.sqlite_master WHERE type = 'trigger' AND name = ?");
    for (const TriggerText& trigger : triggerTexts()) {
        stored.bind(1, trigger.name);
        if (stored.executeStep() && stored.getColumn(0).getString() != trigger.stored) outdated.push_back(&trigger);
        stored.reset();
    }
    return outdated;
}

}  // namespace

bool ledgerTotalsTriggersOutdated(SQLite::Database& connection) { return !outdatedTriggers(connection).empty(); }

void replaceOutdatedLedgerTotalsTriggers(SQLite::Database& connection) {
    // The old and the new text keep the same totals, so nothing is summed
    // again; both steps run in the caller's transaction.
    for (const TriggerText* trigger : outdatedTriggers(connection)) {
        connection.exec("DROP TRIGGER main." + trigger->name);
        connection.exec(trigger->statement);
    }
}

void refillLedgerTotals(SQLite::Database& connection) {
    replaceOutdatedLedgerTotalsTriggers(connection);
    for (const std::string& statement : ledgerTotalsStatements()) connection.exec(statement);
    connection.exec("DELETE FROM ledger_wallet_totals");
    connection.exec(std::string("INSERT INTO ledger_wallet_totals (wallet_id, total, postings) ") + kWalletSums);
    connection.exec("DELETE FROM ledger_custody_totals");
    connection.exec(std::string("INSERT INTO ledger_custody_totals (owner_id, total, postings) ") + kCustodySums);
    connection.exec("DELETE FROM ledger_loan_totals");
    connection.exec(std::string("INSERT INTO ledger_loan_totals (owner_id, borrowed, lent, entries) ") + kLoanSums);
    connection.exec("DELETE FROM ledger_totals_state");
    connection.exec("INSERT INTO ledger_totals_state (stale, pending) VALUES (0, NULL)");
}

}  // namespace fenmor
