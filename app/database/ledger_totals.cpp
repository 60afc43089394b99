#include "database/ledger_totals.h"

#include <SQLiteCpp/Statement.h>

#include <cstdint>
#include <optional>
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

// Whether the entry row R moves any total of its own: postings of its id that
// count through it, or a loan pair. Its postings follow it in and go before
// it, so a live standard entry without an owner, the common expense or
// income, finds none and its triggers need not run; a posting that came first
// (foreign keys off, or deferred in a sync batch) is found through the index
// of the postings' entries.
std::string entryMovesTotals(const std::string& r) {
    return "(" + r + ".owner_id IS NOT NULL AND " + r + ".deleted_at IS NULL)"
           " OR EXISTS (SELECT 1 FROM postings WHERE entry_id = " + r + ".id)";
}

// The sums from the tables, one grouped query per table, each with the
// summary service's shape: every posting from a covering index, grouped in
// the index's order, and the postings of the few entries that do not count
// taken away in the same sums.
// The keys keep the type the ledger column gives them, so that each groups
// as the summary service's GROUP BY groups it. A posting whose entry row is
// gone (a file another program changed with foreign keys off) counts
// nowhere; finding those looks up the entry of every posting, so the open's
// check first sums without that step (withOrphans false), which gives the
// same sums on a ledger without such postings, and looks only when the sums
// disagree.
std::string walletSums(bool withOrphans) {
    return std::string(
               "SELECT wallet_id, SUM(total) AS total, SUM(postings) AS postings FROM ("
               "SELECT wallet_id, SUM(delta) AS total, COUNT(*) AS postings FROM postings GROUP BY wallet_id"
               " UNION ALL SELECT p.wallet_id, -SUM(p.delta), -COUNT(*) FROM entries e INDEXED BY entries_deleted"
               " CROSS JOIN postings p ON p.entry_id = e.id WHERE e.deleted_at IS NOT NULL GROUP BY p.wallet_id") +
           (withOrphans ? " UNION ALL SELECT p.wallet_id, -SUM(p.delta), -COUNT(*) FROM postings p"
                          " WHERE NOT EXISTS (SELECT 1 FROM entries e WHERE e.id = p.entry_id) GROUP BY p.wallet_id"
                        : "") +
           ") GROUP BY wallet_id";
}
// The entries of the other roles, live or deleted, through the role index,
// then the deleted standard ones through the deletion index, so that no
// entry is taken away twice.
std::string custodySums(bool withOrphans) {
    return std::string(
               "SELECT owner_id, SUM(total) AS total, SUM(postings) AS postings FROM ("
               "SELECT owner_id, SUM(delta) AS total, COUNT(*) AS postings FROM postings"
               " WHERE owner_id IS NOT NULL GROUP BY owner_id"
               " UNION ALL SELECT p.owner_id, -SUM(p.delta), -COUNT(*) FROM entries e CROSS JOIN postings p"
               " ON p.entry_id = e.id WHERE e.financial_role IN " FENMOR_OTHER_ROLES " AND p.owner_id IS NOT NULL"
               " GROUP BY p.owner_id"
               " UNION ALL SELECT p.owner_id, -SUM(p.delta), -COUNT(*) FROM entries e INDEXED BY entries_deleted"
               " CROSS JOIN postings p ON p.entry_id = e.id"
               " WHERE e.deleted_at IS NOT NULL AND +e.financial_role = 'standard' AND p.owner_id IS NOT NULL"
               " GROUP BY p.owner_id") +
           (withOrphans ? " UNION ALL SELECT p.owner_id, -SUM(p.delta), -COUNT(*) FROM postings p"
                          " WHERE p.owner_id IS NOT NULL"
                          " AND NOT EXISTS (SELECT 1 FROM entries e WHERE e.id = p.entry_id) GROUP BY p.owner_id"
                        : "") +
           ") GROUP BY owner_id";
}
const char* const kLoanSums =
    "SELECT owner_id,"
    " SUM(CASE financial_role WHEN 'borrow' THEN amount WHEN 'borrowRepayment' THEN -amount ELSE 0 END) AS borrowed,"
    " SUM(CASE financial_role WHEN 'lend' THEN amount WHEN 'lendRepayment' THEN -amount ELSE 0 END) AS lent,"
    " COUNT(*) AS entries"
    " FROM entries WHERE owner_id IS NOT NULL AND +deleted_at IS NULL GROUP BY owner_id";

// Adds `sign` times the posting R (NEW or OLD) to the totals it counts in:
// its wallet's while its entry row is there and live, its owner's while its
// entry row is there and keeps it in custody. Trigger bodies name their
// tables without a schema, as SQLite requires.
std::string postingChange(const std::string& r, const char* sign) {
    const std::string s = sign;
    return "INSERT INTO ledger_wallet_totals (wallet_id, total, postings)"
           " SELECT " + r + ".wallet_id, " + s + r + ".delta, " + s + "1"
           " WHERE EXISTS (SELECT 1 FROM entries e WHERE e.id = " + r + ".entry_id"
           " AND e.deleted_at IS NULL)"
           " ON CONFLICT (wallet_id) DO UPDATE SET total = total + excluded.total,"
           " postings = postings + excluded.postings;"
           "INSERT INTO ledger_custody_totals (owner_id, total, postings)"
           " SELECT " + r + ".owner_id, " + s + r + ".delta, " + s + "1"
           " WHERE " + r + ".owner_id IS NOT NULL AND EXISTS (SELECT 1 FROM entries e"
           " WHERE e.id = " + r + ".entry_id AND NOT " + outOfCustody("e") + ")"
           " ON CONFLICT (owner_id) DO UPDATE SET total = total + excluded.total,"
           " postings = postings + excluded.postings;";
}

// The entry row R (NEW or OLD) comes (sign "") or goes (sign "-"). Postings
// count only while an entry row has their entry's id, so R brings in (or
// takes out) those it keeps counted: every one for the wallets while R is
// live, those with an owner for custody unless R leaves them out. Its own
// amount counts in its owner's loan pair while it is live.
std::string entryChange(const std::string& r, const char* sign) {
    const std::string s = sign;
    return "INSERT INTO ledger_wallet_totals (wallet_id, total, postings)"
           " SELECT wallet_id, " + s + "SUM(delta), " + s + "COUNT(*) FROM postings"
           " WHERE entry_id = " + r + ".id AND " + r + ".deleted_at IS NULL GROUP BY wallet_id"
           " ON CONFLICT (wallet_id) DO UPDATE SET total = total + excluded.total,"
           " postings = postings + excluded.postings;"
           "INSERT INTO ledger_custody_totals (owner_id, total, postings)"
           " SELECT owner_id, " + s + "SUM(delta), " + s + "COUNT(*) FROM postings"
           " WHERE entry_id = " + r + ".id AND owner_id IS NOT NULL AND NOT " + outOfCustody(r) + " GROUP BY owner_id"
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
        "CREATE TABLE IF NOT EXISTS ledger_wallet_totals AS " + walletSums(true),
        "CREATE UNIQUE INDEX IF NOT EXISTS ledger_wallet_totals_key ON ledger_wallet_totals(wallet_id)",
        "CREATE TABLE IF NOT EXISTS ledger_custody_totals AS " + custodySums(true),
        "CREATE UNIQUE INDEX IF NOT EXISTS ledger_custody_totals_key ON ledger_custody_totals(owner_id)",
        std::string("CREATE TABLE IF NOT EXISTS ledger_loan_totals AS ") + kLoanSums,
        "CREATE UNIQUE INDEX IF NOT EXISTS ledger_loan_totals_key ON ledger_loan_totals(owner_id)",
        // The stamp is filled once the schema is final (stampLedgerTotals).
        "CREATE TABLE IF NOT EXISTS ledger_totals_state AS SELECT 0 AS stale, NULL AS pending,"
        " (SELECT COUNT(*) FROM entries) AS entry_rows, NULL AS schema_cookie",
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
        // The entry rows are counted, so that the open notices entries that
        // came or went with the triggers off (their postings then counting
        // where they should not, or not where they should).
        "CREATE TRIGGER IF NOT EXISTS ledger_totals_entry_counted AFTER INSERT ON entries BEGIN"
        " UPDATE ledger_totals_state SET entry_rows = entry_rows + 1; END",
        "CREATE TRIGGER IF NOT EXISTS ledger_totals_entry_uncounted AFTER DELETE ON entries BEGIN"
        " UPDATE ledger_totals_state SET entry_rows = entry_rows - 1; END",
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

// Each object of the totals as this build makes it: a trigger or an index by
// the text SQLite keeps for it (its statement without "IF NOT EXISTS"), a
// table (made from a query, so SQLite writes its text itself) by its columns.
struct MadeObject {
    std::string name;
    std::string type;
    std::string stored;  // the kept text, or the table's columns joined by ","
};

const std::vector<MadeObject>& madeObjects() {
    static const std::vector<MadeObject> objects = [] {
        // The columns of each table, as its statement above names them.
        const std::vector<std::pair<std::string, std::string>> columns = {
            {"ledger_wallet_totals", "wallet_id,total,postings"},
            {"ledger_custody_totals", "owner_id,total,postings"},
            {"ledger_loan_totals", "owner_id,borrowed,lent,entries"},
            {"ledger_totals_state", "stale,pending,entry_rows,schema_cookie"},
        };
        std::vector<MadeObject> found;
        const std::string marker = "IF NOT EXISTS ";
        for (const std::string& statement : ledgerTotalsStatements()) {
            const std::size_t at = statement.find(marker);
            const std::string head = statement.substr(0, at);  // "CREATE <kind> "
            const std::string rest = statement.substr(at + marker.size());
            const std::string name = rest.substr(0, rest.find(' '));
            if (head == "CREATE TABLE ") {
                for (const auto& [table, list] : columns) {
                    if (table == name) found.push_back({name, "table", list});
                }
            } else {
                found.push_back({name, head == "CREATE TRIGGER " ? "trigger" : "index", head + rest});
            }
        }
        return found;
    }();
    return objects;
}

struct KeptObject {
    std::string type;
    std::string stored;
};

// What the file holds under the object's name, with the same sense of
// `stored` as MadeObject's; none when nothing has that name.
std::optional<KeptObject> keptObject(SQLite::Database& connection, const MadeObject& made) {
    SQLite::Statement kept(connection, "SELECT type, sql FROM main.sqlite_master WHERE name = ?");
    kept.bind(1, made.name);
    if (!kept.executeStep()) return std::nullopt;
    KeptObject object{kept.getColumn(0).getString(), kept.getColumn(1).getString()};
    if (object.type == "table") {
        object.stored.clear();
        SQLite::Statement columns(connection, "SELECT name FROM pragma_table_info(?, 'main') ORDER BY cid");
        columns.bind(1, made.name);
        while (columns.executeStep()) {
            object.stored += (object.stored.empty() ? "" : ",") + columns.getColumn(0).getString();
        }
    }
    return object;
}

bool asMade(const std::optional<KeptObject>& kept, const MadeObject& made) {
    return kept && kept->type == made.type && kept->stored == made.stored;
}

// An identifier as a quoted SQL name.
std::string quoted(const std::string& name) {
    std::string out = "\"";
    for (char c : name) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

std::int64_t schemaCookie(SQLite::Database& connection) {
    SQLite::Statement cookie(connection, "PRAGMA main.schema_version");
    return cookie.executeStep() ? cookie.getColumn(0).getInt64() : 0;
}

// Whether the kept rows of `table` (key, then `columns`) equal the rows of
// `sums` key for key; keys whose values are all zero on both sides do not
// matter (a count that fell to zero stays as a row).
bool sumsAgree(SQLite::Database& connection, const std::string& table, const std::string& key,
               const std::vector<std::string>& columns, const std::string& sums) {
    std::string kept = "SELECT " + key;
    std::string summed = "SELECT " + key;
    std::string differ;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const std::string alias = "v" + std::to_string(i);
        kept += ", " + columns[i] + " AS " + alias;
        summed += ", -" + columns[i];
        differ += (i == 0 ? "" : " OR ") + std::string("SUM(") + alias + ") IS NOT 0";
    }
    SQLite::Statement check(connection, "SELECT 1 FROM (" + kept + " FROM main." + table + " UNION ALL " + summed +
                                            " FROM (" + sums + ")) GROUP BY " + key + " HAVING " + differ + " LIMIT 1");
    return !check.executeStep();
}

bool walletsAgree(SQLite::Database& connection, bool withOrphans) {
    return sumsAgree(connection, "ledger_wallet_totals", "wallet_id", {"total", "postings"}, walletSums(withOrphans));
}
bool custodyAgrees(SQLite::Database& connection, bool withOrphans) {
    return sumsAgree(connection, "ledger_custody_totals", "owner_id", {"total", "postings"}, custodySums(withOrphans));
}
bool loansAgree(SQLite::Database& connection) {
    return sumsAgree(connection, "ledger_loan_totals", "owner_id", {"borrowed", "lent", "entries"}, kLoanSums);
}

bool objectsAsMade(SQLite::Database& connection) {
    for (const MadeObject& made : madeObjects()) {
        if (!asMade(keptObject(connection, made), made)) return false;
    }
    return true;
}

// One state row, not marked stale.
bool stateClear(SQLite::Database& connection) {
    SQLite::Statement state(connection, "SELECT COUNT(*), MAX(stale) FROM main.ledger_totals_state");
    return state.executeStep() && state.getColumn(0).getInt64() == 1 && !state.getColumn(1).isNull() &&
           state.getColumn(1).getInt64() == 0;
}

}  // namespace

bool ledgerTotalsVouched(SQLite::Database& connection) {
    if (!objectsAsMade(connection) || !stateClear(connection)) return false;
    {
        // Entries counted as every entry row came and went, and a schema
        // untouched since this build last vouched for the totals.
        SQLite::Statement state(connection, "SELECT entry_rows, schema_cookie FROM main.ledger_totals_state");
        if (!state.executeStep() || state.getColumn(0).isNull() || state.getColumn(1).isNull()) return false;
        SQLite::Statement entries(connection, "SELECT COUNT(*) FROM main.entries");
        if (!entries.executeStep() || entries.getColumn(0).getInt64() != state.getColumn(0).getInt64()) return false;
        if (state.getColumn(1).getInt64() != schemaCookie(connection)) return false;
    }
    return (walletsAgree(connection, false) || walletsAgree(connection, true)) &&
           (custodyAgrees(connection, false) || custodyAgrees(connection, true)) && loansAgree(connection);
}

std::optional<bool> ledgerTotalsAgreeWithLedger(SQLite::Database& connection) {
    // A reader (BalanceTotals) sums them again before it uses them when an
    // object is missing or they are marked stale.
    for (const MadeObject& made : madeObjects()) {
        if (!keptObject(connection, made)) return std::nullopt;
    }
    if (!stateClear(connection)) return std::nullopt;
    return objectsAsMade(connection) && walletsAgree(connection, true) && custodyAgrees(connection, true) &&
           loansAgree(connection);
}

void markLedgerTotalsStale(SQLite::Database& connection) {
    connection.exec("UPDATE main.ledger_totals_state SET stale = 1");
}

void stampLedgerTotals(SQLite::Database& connection) {
    SQLite::Statement stamp(connection, "UPDATE main.ledger_totals_state SET schema_cookie = ?");
    stamp.bind(1, static_cast<std::int64_t>(schemaCookie(connection)));
    stamp.exec();
}

void refillLedgerTotals(SQLite::Database& connection) {
    // What another build or program left under a name of the totals in
    // another form goes (a table takes its index with it), then what is
    // missing is made.
    for (const MadeObject& made : madeObjects()) {
        const std::optional<KeptObject> kept = keptObject(connection, made);
        if (kept && !asMade(kept, made)) connection.exec("DROP " + kept->type + " main." + quoted(made.name));
    }
    for (const std::string& statement : ledgerTotalsStatements()) connection.exec(statement);
    connection.exec("DELETE FROM main.ledger_wallet_totals");
    connection.exec("INSERT INTO main.ledger_wallet_totals (wallet_id, total, postings) " + walletSums(true));
    connection.exec("DELETE FROM main.ledger_custody_totals");
    connection.exec("INSERT INTO main.ledger_custody_totals (owner_id, total, postings) " + custodySums(true));
    connection.exec("DELETE FROM main.ledger_loan_totals");
    connection.exec(std::string("INSERT INTO main.ledger_loan_totals (owner_id, borrowed, lent, entries) ") +
                    kLoanSums);
    connection.exec("DELETE FROM main.ledger_totals_state");
    connection.exec(
        "INSERT INTO main.ledger_totals_state (stale, pending, entry_rows, schema_cookie)"
        " SELECT 0, NULL, COUNT(*), NULL FROM main.entries");
    stampLedgerTotals(connection);
}

}  // namespace fenmor
