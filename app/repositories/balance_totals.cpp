/*
 * Answers wallet, custody and loan positions from the running totals kept in the ledger file. Each
 * position call first goes through ready(), which accepts totals that intact() approves and
 * otherwise refills them. Inside an open transaction there is no refill, and the call returns
 * none, so the caller has to sum the entries itself.
 */
#include "repositories/balance_totals.h"

#include <sqlite3.h>

#include <string>

#include "database/app_database.h"
#include "database/ledger_totals.h"
#include "database/sql.h"

namespace fenmor {
namespace {

// SQLite switches autocommit off from BEGIN until COMMIT or ROLLBACK, so 0 means that a
// transaction is open on this connection.
bool insideTransaction(AppDatabase& database) { return sqlite3_get_autocommit(database.connection().getHandle()) == 0; }

// "SELECT COUNT(*) FROM sqlite_master WHERE name IN ('a', 'b', ...)"
const std::string& countObjects() {
    // Built on the first call and then reused, so the list of names is taken as fixed while the
    // process runs.
    static const std::string statement = [] {
        std::string text = "SELECT COUNT(*) FROM main.sqlite_master WHERE name IN (";
        const std::vector<std::string>& names = ledgerTotalsObjects();
        for (std::size_t i = 0; i < names.size(); ++i) text += (i == 0 ? "'" : ", '") + names[i] + "'";
        return text + ")";
    }();
    return statement;
}

}  // namespace

BalanceTotals::BalanceTotals(AppDatabase& database) : database_(database) {}

BalanceTotals::~BalanceTotals() = default;

// The objects are counted first because the state table may itself be missing, and querying it
// would then fail instead of giving false.
bool BalanceTotals::intact() {
    if (sql::scalarInt(database_, countObjects()).value_or(0) != static_cast<qint64>(ledgerTotalsObjects().size())) {
        return false;
    }
    // One row, not stale.
    auto state = sql::query(database_, "SELECT COUNT(*), MAX(stale) FROM main.ledger_totals_state");
    // An aggregate gives a row even for an empty table, so a missing state row shows as count 0.
    // With exactly one row, MAX(stale) is that row's own flag.
    return state.executeStep() && sql::integer(state, 0) == 1 && sql::integer(state, 1) == 0;
}

bool BalanceTotals::ready() {
    if (intact()) {
        return true;
    }
    if (insideTransaction(database_)) {
        return false;
    }
    // A refill that fails has to leave by exception, since true is returned without asking
    // intact() again.
    database_.transaction([&] { refillLedgerTotals(database_.connection()); });
    return true;
}

bool BalanceTotals::searchTextsReady() {
    return sql::exists(database_,
                       "SELECT 1 FROM main.sqlite_master WHERE type = 'index' AND name = 'entries_search_texts'");
}

std::optional<QHash<QString, qint64>> BalanceTotals::walletPositions() {
    if (!ready()) {
        return std::nullopt;
    }
    return keptPositions("SELECT wallet_id, total, postings FROM main.ledger_wallet_totals");
}

std::optional<QHash<QString, qint64>> BalanceTotals::custodyPositions() {
    if (!ready()) {
        return std::nullopt;
    }
    return keptPositions("SELECT owner_id, total, postings FROM main.ledger_custody_totals");
}

// The query must give key, total and number of postings in that order. Two rows that both read as
// "w1", with 500 over 2 postings and -200 over 1, become 300 over 3.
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
        // The count decides, not the sum: a wallet with +500 and -500 stays in with 0, while a key
        // without postings is dropped.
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
                                        "SELECT owner_id, borrowed, lent FROM main.ledger_loan_totals"
                                        " WHERE entries > 0 ORDER BY owner_id");
    while (rows.executeStep()) {
        // insert() replaces an earlier pair under the same text, so the last row in owner_id order
        // stays; nothing is added up as in keptPositions().
        result.insert(sql::text(rows, 0), {sql::integer(rows, 1), sql::integer(rows, 2)});
    }
    return result;
}

}  // namespace fenmor
