#include "repositories/balance_totals.h"

#include <sqlite3.h>

#include <array>
#include <string>

#include "database/app_database.h"
#include "database/sql.h"

namespace fenmor {
namespace {

// The keys carry no type, so that each is kept exactly as the base table
// holds it and groups as GROUP BY groups it.
const std::array<const char*, 4> kTables = {
    "CREATE TEMP TABLE fenmor_wallet_totals (wallet_id PRIMARY KEY, total INTEGER NOT NULL,"
    " postings INTEGER NOT NULL)",
    "CREATE TEMP TABLE fenmor_custody_totals (owner_id PRIMARY KEY, total INTEGER NOT NULL,"
    " postings INTEGER NOT NULL)",
    "CREATE TEMP TABLE fenmor_loan_totals (owner_id PRIMARY KEY, borrowed INTEGER NOT NULL, lent INTEGER NOT NULL,"
    " entries INTEGER NOT NULL)",
    "CREATE TEMP TABLE fenmor_totals_state (stale INTEGER NOT NULL)",
};

// The searched texts of every entry, as stored, by the entry's rowid: a
// search reads these few columns instead of every entry row.
const char* const kTextsTable =
    "CREATE TEMP TABLE fenmor_entry_texts (entry_rowid INTEGER PRIMARY KEY, description, notes, tags)";
const char* const kTextsFill =
    "INSERT INTO temp.fenmor_entry_texts (entry_rowid, description, notes, tags)"
    " SELECT rowid, description, notes, tags FROM main.entries";

const std::array<const char*, 3> kTextsTriggers = {
    "CREATE TEMP TRIGGER fenmor_texts_entry_insert AFTER INSERT ON main.entries BEGIN"
    " INSERT OR REPLACE INTO fenmor_entry_texts (entry_rowid, description, notes, tags)"
    " VALUES (NEW.rowid, NEW.description, NEW.notes, NEW.tags); END",
    "CREATE TEMP TRIGGER fenmor_texts_entry_delete AFTER DELETE ON main.entries BEGIN"
    " DELETE FROM fenmor_entry_texts WHERE entry_rowid = OLD.rowid; END",
    "CREATE TEMP TRIGGER fenmor_texts_entry_update AFTER UPDATE ON main.entries"
    " WHEN OLD.rowid IS NOT NEW.rowid OR OLD.description IS NOT NEW.description OR OLD.notes IS NOT NEW.notes"
    " OR OLD.tags IS NOT NEW.tags BEGIN"
    " DELETE FROM fenmor_entry_texts WHERE entry_rowid = OLD.rowid;"
    " INSERT OR REPLACE INTO fenmor_entry_texts (entry_rowid, description, notes, tags)"
    " VALUES (NEW.rowid, NEW.description, NEW.notes, NEW.tags); END",
};

// The roles whose postings never count for custody.
#define FENMOR_OTHER_ROLES "('transferIn', 'transferOut', 'borrow', 'borrowRepayment', 'lend', 'lendRepayment')"

// Trigger bodies name their target tables without a schema (SQLite does not
// allow one there); temp comes first in the search, and no ledger table has
// these names.

// Adds `sign` times the posting R (NEW or OLD) to the totals it counts in.
std::string postingChange(const std::string& r, const char* sign) {
    const std::string s = sign;
    return "INSERT INTO fenmor_wallet_totals (wallet_id, total, postings)"
           " SELECT " + r + ".wallet_id, " + s + r + ".delta, " + s + "1"
           " WHERE NOT EXISTS (SELECT 1 FROM main.entries e WHERE e.id = " + r + ".entry_id"
           " AND e.deleted_at IS NOT NULL)"
           " ON CONFLICT (wallet_id) DO UPDATE SET total = total + excluded.total,"
           " postings = postings + excluded.postings;"
           "INSERT INTO fenmor_custody_totals (owner_id, total, postings)"
           " SELECT " + r + ".owner_id, " + s + r + ".delta, " + s + "1"
           " WHERE " + r + ".owner_id IS NOT NULL AND NOT EXISTS (SELECT 1 FROM main.entries e"
           " WHERE e.id = " + r + ".entry_id AND (e.financial_role IN " FENMOR_OTHER_ROLES
           " OR (e.deleted_at IS NOT NULL AND e.financial_role = 'standard')))"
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
    return "INSERT INTO fenmor_wallet_totals (wallet_id, total, postings)"
           " SELECT wallet_id, " + back + "SUM(delta), " + back + "COUNT(*) FROM main.postings"
           " WHERE entry_id = " + r + ".id AND " + r + ".deleted_at IS NOT NULL GROUP BY wallet_id"
           " ON CONFLICT (wallet_id) DO UPDATE SET total = total + excluded.total,"
           " postings = postings + excluded.postings;"
           "INSERT INTO fenmor_custody_totals (owner_id, total, postings)"
           " SELECT owner_id, " + back + "SUM(delta), " + back + "COUNT(*) FROM main.postings"
           " WHERE entry_id = " + r + ".id AND owner_id IS NOT NULL AND (" + r + ".financial_role IN "
           FENMOR_OTHER_ROLES " OR (" + r + ".deleted_at IS NOT NULL AND " + r + ".financial_role = 'standard'))"
           " GROUP BY owner_id"
           " ON CONFLICT (owner_id) DO UPDATE SET total = total + excluded.total,"
           " postings = postings + excluded.postings;"
           "INSERT INTO fenmor_loan_totals (owner_id, borrowed, lent, entries)"
           " SELECT " + r + ".owner_id,"
           " " + s + "(CASE " + r + ".financial_role WHEN 'borrow' THEN " + r + ".amount"
           " WHEN 'borrowRepayment' THEN -" + r + ".amount ELSE 0 END),"
           " " + s + "(CASE " + r + ".financial_role WHEN 'lend' THEN " + r + ".amount"
           " WHEN 'lendRepayment' THEN -" + r + ".amount ELSE 0 END), " + s + "1"
           " WHERE " + r + ".owner_id IS NOT NULL AND " + r + ".deleted_at IS NULL"
           " ON CONFLICT (owner_id) DO UPDATE SET borrowed = borrowed + excluded.borrowed,"
           " lent = lent + excluded.lent, entries = entries + excluded.entries;";
}

const char* const kStale = "UPDATE fenmor_totals_state SET stale = 1;";

std::array<std::string, 10> triggers() {
    return {
        "CREATE TEMP TRIGGER fenmor_totals_posting_insert AFTER INSERT ON main.postings BEGIN " +
            postingChange("NEW", "") + " END",
        "CREATE TEMP TRIGGER fenmor_totals_posting_delete AFTER DELETE ON main.postings BEGIN " +
            postingChange("OLD", "-") + " END",
        "CREATE TEMP TRIGGER fenmor_totals_posting_update AFTER UPDATE ON main.postings BEGIN " +
            postingChange("OLD", "-") + postingChange("NEW", "") + " END",
        "CREATE TEMP TRIGGER fenmor_totals_entry_insert AFTER INSERT ON main.entries BEGIN " +
            entryChange("NEW", "") + " END",
        "CREATE TEMP TRIGGER fenmor_totals_entry_delete AFTER DELETE ON main.entries BEGIN " +
            entryChange("OLD", "-") + " END",
        "CREATE TEMP TRIGGER fenmor_totals_entry_update AFTER UPDATE ON main.entries"
        " WHEN OLD.id IS NOT NEW.id OR OLD.deleted_at IS NOT NEW.deleted_at"
        " OR OLD.financial_role IS NOT NEW.financial_role OR OLD.owner_id IS NOT NEW.owner_id"
        " OR OLD.amount IS NOT NEW.amount BEGIN " +
            entryChange("OLD", "-") + entryChange("NEW", "") + " END",
        // A key conflict resolved by REPLACE deletes the old row without its
        // delete trigger: such a write marks the totals stale. A plain
        // conflict fails its statement, which takes the mark back with it.
        std::string("CREATE TEMP TRIGGER fenmor_totals_entry_replace BEFORE INSERT ON main.entries"
                    " WHEN EXISTS (SELECT 1 FROM main.entries WHERE id = NEW.id) BEGIN ") +
            kStale + " END",
        std::string("CREATE TEMP TRIGGER fenmor_totals_entry_rekey BEFORE UPDATE OF id ON main.entries"
                    " WHEN NEW.id IS NOT OLD.id AND EXISTS (SELECT 1 FROM main.entries WHERE id = NEW.id) BEGIN ") +
            kStale + " END",
        std::string("CREATE TEMP TRIGGER fenmor_totals_posting_replace BEFORE INSERT ON main.postings"
                    " WHEN EXISTS (SELECT 1 FROM main.postings WHERE id = NEW.id) BEGIN ") +
            kStale + " END",
        std::string("CREATE TEMP TRIGGER fenmor_totals_posting_rekey BEFORE UPDATE OF id ON main.postings"
                    " WHEN NEW.id IS NOT OLD.id AND EXISTS (SELECT 1 FROM main.postings WHERE id = NEW.id) BEGIN ") +
            kStale + " END",
    };
}

// The first totals, one grouped query per table, each with the summary
// service's shape: every posting from a covering index, and the postings of
// the few entries that do not count taken away in the same sums.
const std::array<const char*, 4> kFill = {
    "INSERT INTO temp.fenmor_wallet_totals (wallet_id, total, postings)"
    " SELECT wallet_id, SUM(delta), SUM(counted) FROM ("
    "SELECT wallet_id, delta, 1 AS counted FROM main.postings"
    " UNION ALL SELECT p.wallet_id, -p.delta, -1 FROM main.entries e INDEXED BY entries_deleted"
    " CROSS JOIN main.postings p ON p.entry_id = e.id WHERE e.deleted_at IS NOT NULL)"
    " GROUP BY wallet_id",
    // The entries of the other roles, live or deleted, through the role
    // index, then the deleted standard ones through the deletion index, so
    // that no entry is taken away twice.
    "INSERT INTO temp.fenmor_custody_totals (owner_id, total, postings)"
    " SELECT owner_id, SUM(delta), SUM(counted) FROM ("
    "SELECT owner_id, delta, 1 AS counted FROM main.postings WHERE owner_id IS NOT NULL"
    " UNION ALL SELECT p.owner_id, -p.delta, -1 FROM main.entries e CROSS JOIN main.postings p"
    " ON p.entry_id = e.id WHERE e.financial_role IN " FENMOR_OTHER_ROLES " AND p.owner_id IS NOT NULL"
    " UNION ALL SELECT p.owner_id, -p.delta, -1 FROM main.entries e INDEXED BY entries_deleted"
    " CROSS JOIN main.postings p ON p.entry_id = e.id"
    " WHERE e.deleted_at IS NOT NULL AND +e.financial_role = 'standard' AND p.owner_id IS NOT NULL)"
    " GROUP BY owner_id",
    "INSERT INTO temp.fenmor_loan_totals (owner_id, borrowed, lent, entries)"
    " SELECT owner_id,"
    " SUM(CASE financial_role WHEN 'borrow' THEN amount WHEN 'borrowRepayment' THEN -amount ELSE 0 END),"
    " SUM(CASE financial_role WHEN 'lend' THEN amount WHEN 'lendRepayment' THEN -amount ELSE 0 END), COUNT(*)"
    " FROM main.entries WHERE owner_id IS NOT NULL AND +deleted_at IS NULL GROUP BY owner_id",
    "INSERT INTO temp.fenmor_totals_state (stale) VALUES (0)",
};

#undef FENMOR_OTHER_ROLES

const char* const kDrop[] = {
    "DROP TABLE IF EXISTS temp.fenmor_wallet_totals",
    "DROP TABLE IF EXISTS temp.fenmor_custody_totals",
    "DROP TABLE IF EXISTS temp.fenmor_loan_totals",
    "DROP TABLE IF EXISTS temp.fenmor_totals_state",
};

void dropTexts(SQLite::Database& connection) {
    for (const char* name : {"insert", "delete", "update"}) {
        connection.exec(std::string("DROP TRIGGER IF EXISTS temp.fenmor_texts_entry_") + name);
    }
    connection.exec("DROP TABLE IF EXISTS temp.fenmor_entry_texts");
}

qint64 dataVersion(AppDatabase& database) {
    return sql::scalarInt(database, "PRAGMA main.data_version").value_or(0);
}

bool insideTransaction(AppDatabase& database) {
    return sqlite3_get_autocommit(database.connection().getHandle()) == 0;
}

}  // namespace

BalanceTotals::BalanceTotals(AppDatabase& database) : database_(database) {}

BalanceTotals::~BalanceTotals() = default;

bool BalanceTotals::intact() {
    // Ten triggers and four tables of the totals, four objects more with the
    // texts, and no write marked stale.
    const qint64 objects = sql::scalarInt(database_,
                                          "SELECT COUNT(*) FROM sqlite_temp_master WHERE name IN ("
                                          "'fenmor_wallet_totals', 'fenmor_custody_totals', 'fenmor_loan_totals',"
                                          " 'fenmor_totals_state', 'fenmor_totals_posting_insert',"
                                          " 'fenmor_totals_posting_delete', 'fenmor_totals_posting_update',"
                                          " 'fenmor_totals_entry_insert', 'fenmor_totals_entry_delete',"
                                          " 'fenmor_totals_entry_update', 'fenmor_totals_entry_replace',"
                                          " 'fenmor_totals_entry_rekey', 'fenmor_totals_posting_replace',"
                                          " 'fenmor_totals_posting_rekey', 'fenmor_entry_texts', 'fenmor_texts_entry_insert',"
                                          " 'fenmor_texts_entry_delete', 'fenmor_texts_entry_update')")
                               .value_or(0);
    if (objects != (textsBuilt_ ? 18 : 14)) {
        return false;
    }
    return sql::scalarInt(database_, "SELECT stale FROM temp.fenmor_totals_state").value_or(1) == 0 &&
           dataVersion(database_) == dataVersion_;
}

void BalanceTotals::build() {
    // The temp tables' pages stay in memory (SQLite's default for the temp
    // schema is a 2 MiB cache, less than the texts of a large ledger).
    database_.connection().exec("PRAGMA temp.cache_size = -32768");
    database_.transaction([&] {
        SQLite::Database& connection = database_.connection();
        for (const char* name :
             {"posting_insert", "posting_delete", "posting_update", "entry_insert", "entry_delete", "entry_update",
              "entry_replace", "entry_rekey", "posting_replace", "posting_rekey"}) {
            connection.exec(std::string("DROP TRIGGER IF EXISTS temp.fenmor_totals_") + name);
        }
        // The texts are made again by the next search that needs them.
        dropTexts(connection);
        for (const char* statement : kDrop) {
            connection.exec(statement);
        }
        for (const char* statement : kTables) {
            connection.exec(statement);
        }
        for (const char* statement : kFill) {
            connection.exec(statement);
        }
        for (const std::string& statement : triggers()) {
            connection.exec(statement);
        }
    });
    textsBuilt_ = false;
    dataVersion_ = dataVersion(database_);
    built_ = true;
}

void BalanceTotals::buildTexts() {
    database_.transaction([&] {
        SQLite::Database& connection = database_.connection();
        dropTexts(connection);
        connection.exec(kTextsTable);
        connection.exec(kTextsFill);
        for (const char* statement : kTextsTriggers) {
            connection.exec(statement);
        }
    });
    textsBuilt_ = true;
}

bool BalanceTotals::ready() {
    if (built_ && intact()) {
        return true;
    }
    built_ = false;
    textsBuilt_ = false;
    if (insideTransaction(database_)) {
        return false;
    }
    build();
    return true;
}

bool BalanceTotals::searchTextsReady() {
    if (!ready()) {
        return false;
    }
    if (textsBuilt_) {
        return true;
    }
    if (insideTransaction(database_)) {
        return false;
    }
    buildTexts();
    return true;
}

std::optional<QHash<QString, qint64>> BalanceTotals::walletPositions() {
    if (!ready()) {
        return std::nullopt;
    }
    return keptPositions("SELECT wallet_id, total, postings FROM temp.fenmor_wallet_totals");
}

std::optional<QHash<QString, qint64>> BalanceTotals::custodyPositions() {
    if (!ready()) {
        return std::nullopt;
    }
    return keptPositions("SELECT owner_id, total, postings FROM temp.fenmor_custody_totals");
}

QHash<QString, qint64> BalanceTotals::keptPositions(const char* query) {
    // Keys that read as the same text add up, as in the summary service.
    QHash<QString, qint64> sums;
    QHash<QString, qint64> counts;
    SQLite::Statement rows = sql::query(database_, query);
    while (rows.executeStep()) {
        const QString key = sql::text(rows, 0);
        sums[key] += sql::integer(rows, 1);
        counts[key] += sql::integer(rows, 2);
    }
    QHash<QString, qint64> result;
    for (auto it = sums.cbegin(); it != sums.cend(); ++it) {
        if (counts.value(it.key()) > 0) {
            result.insert(it.key(), it.value());
        }
    }
    return result;
}

std::optional<QHash<QString, LoanPosition>> BalanceTotals::loanPositions() {
    if (!ready()) {
        return std::nullopt;
    }
    // In the order GROUP BY gives, so that keys reading as the same text end
    // on the same pair as in the summary service.
    QHash<QString, LoanPosition> result;
    SQLite::Statement rows = sql::query(database_,
                                        "SELECT owner_id, borrowed, lent FROM temp.fenmor_loan_totals"
                                        " WHERE entries > 0 ORDER BY owner_id");
    while (rows.executeStep()) {
        result.insert(sql::text(rows, 0), {sql::integer(rows, 1), sql::integer(rows, 2)});
    }
    return result;
}

}  // namespace fenmor
