/*
 * Nets one entry's postings on one wallet in a single aggregate query.
 */
#include "repositories/wallet_movement.h"

#include "database/app_database.h"
#include "database/sql.h"

namespace fenmor {

qint64 walletMovement(AppDatabase& database, const QString& entryId, const QString& walletId) {
    // SUM over no rows is NULL; COALESCE turns that into 0.
    return sql::scalarInt(database, "SELECT COALESCE(SUM(delta), 0) FROM postings WHERE entry_id = ? AND wallet_id = ?",
                          entryId, walletId)
        .value_or(0);
}

}  // namespace fenmor
