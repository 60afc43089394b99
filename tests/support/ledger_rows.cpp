/*
 * Inserts fixture rows with plain SQL, giving fixed values to the columns a test does not choose.
 * Wallets, owners and categories take one insert each, while entry() also settles which postings
 * belong to the entry and writes them with it. Ids are not looked up here, so a row that others
 * refer to by foreign key has to be written before them.
 */
#include "support/ledger_rows.h"

#include <QDate>
#include <QUuid>

#include "database/app_database.h"
#include "database/sql.h"
#include "services/ledger_rules.h"

namespace fenmor::testing {

namespace {
// A fixed instant, so that the rows stamped with it do not depend on the clock of the run.
const char* kTime = "2024-01-01T00:00:00.000Z";
QString newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }
}  // namespace

void LedgerRows::wallet(const QString& id, const QString& name, int sortOrder, bool active, const QString& currency) {
    sql::exec(database_,
              "INSERT INTO wallets (id, name, currency, type, color, icon, notes, sort_order, active, created_at,"
              " updated_at) VALUES (?, ?, ?, 'bank', '0xFF000000', 'wallet', '', ?, ?, ?, ?)",
              id, name, currency, sortOrder, active, kTime, kTime);
}

// Owners and categories are written active; only wallet() lets a test choose an inactive row.
void LedgerRows::owner(const QString& id, const QString& name, OwnerKind kind, int sortOrder) {
    sql::exec(database_,
              "INSERT INTO owners (id, name, kind, color, icon, notes, sort_order, active, created_at, updated_at)"
              " VALUES (?, ?, ?, '0xFF000000', 'person', '', ?, 1, ?, ?)",
              id, name, toString(kind), sortOrder, kTime, kTime);
}

void LedgerRows::category(const QString& id, const QString& name, const std::optional<QString>& parentId,
                          int sortOrder) {
    sql::exec(database_,
              "INSERT INTO categories (id, name, parent_id, color, icon, notes, sort_order, active, created_at,"
              " updated_at) VALUES (?, ?, ?, '0xFF000000', 'category', '', ?, 1, ?, ?)",
              id, name, parentId, sortOrder, kTime, kTime);
}

QString LedgerRows::entry(const EntryRow& row) {
    const QString id = row.id.value_or(newId());
    std::vector<Posting> postings;
    // Postings from the test are written as given, whether or not they match the amount, and an
    // empty list writes none. Only an unset optional brings in the rules.
    if (row.postings) {
        postings = *row.postings;
    } else {
        EntryDraft draft;
        draft.kind = row.kind;
        draft.financialRole = row.role;
        draft.amount = row.amount;
        draft.walletId = row.wallet;
        draft.ownerId = row.owner;
        draft.destinationWalletId = row.destinationWallet;
        draft.destinationOwnerId = row.destinationOwner;
        // The draft carries this flag beside the id, so it has to follow the optional.
        draft.hasDestinationOwner = row.destinationOwner.has_value();
        for (const Posting& posting : LedgerRules::postings(draft)) {
            postings.push_back(posting);
        }
    }
    database_.transaction([&] {
        // One text fills occurred_at, created_at and updated_at: the default of 1700000000 seconds
        // puts all three at 2023-11-14 22:13:20 UTC.
        const QString occurred = row.occurredAt.toIsoText();
        sql::exec(database_,
                  "INSERT INTO entries (id, kind, amount, occurred_at, wallet_id, destination_wallet_id, owner_id,"
                  " created_at, updated_at, deleted_at, financial_role, destination_owner_id)"
                  " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                  id, toString(row.kind), row.amount, occurred, row.wallet, row.destinationWallet, row.owner, occurred,
                  occurred, row.deletedAt ? std::optional<QString>(row.deletedAt->toIsoText()) : std::nullopt,
                  toString(row.role), row.destinationOwner);
        // Each posting gets a random id of its own and carries the entry's id, whether that was
        // given or made above.
        for (const Posting& posting : postings) {
            sql::exec(database_,
                      "INSERT INTO postings (id, entry_id, wallet_id, owner_id, delta) VALUES (?, ?, ?, ?, ?)", newId(),
                      id, posting.walletId, posting.ownerId, posting.delta);
        }
    });
    return id;
}

UtcTime local(int year, int month, int day, int hour, int minute, int second) {
    return LocalCalendar::at(QDate(year, month, day), hour, minute, second);
}

}  // namespace fenmor::testing
