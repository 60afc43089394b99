#pragma once
// The switches and clean-up of the change journal that the ledger's bulk
// operations (restore, import, reset) and device sync share. Every function
// runs its statements on the caller's connection, inside the caller's
// transaction when there is one.

#include <QString>
#include <QStringList>
#include <exception>
#include <functional>
#include <type_traits>
#include <utility>

#include "database/sql.h"

namespace fenmor {

// This device's sync id (32 lower-case hexadecimal characters).
QString localDeviceId(sql::Connection database);

// While capture is off the capture triggers journal nothing and move no head.
bool captureEnabled(sql::Connection database);
void setCaptureEnabled(sql::Connection database, bool enabled);

// Set after the ledger was rewritten locally; device sync refuses to exchange
// until the journal has been seeded afresh.
bool needsReconciliation(sql::Connection database);
void setNeedsReconciliation(sql::Connection database, bool needed);

// Deletes every journal row, head, alias and conflict.
void clearSyncJournal(sql::Connection database);
// Deletes the journal rows, heads and conflicts of the given entity types;
// aliases stay.
void clearSyncJournal(sql::Connection database, const QStringList& entityTypes);
// Every peer starts again from the beginning of both journals.
void resetPeerCursors(sql::Connection database);

// The journal's live rows are counted per block of 2^journalBlockBits
// sequences (sync_change_blocks, kept by triggers; see schema.cpp).
inline constexpr int journalBlockBits = 10;

// The journal rows not marked superseded whose sequence is after `cursor`:
// the block counts after the cursor's block and the rows of that one block,
// so the cost does not grow with the journal.
qint64 liveJournalRowsAfter(sql::Connection database, qint64 cursor);

// Runs `body` with capture off and switches it back on afterwards, also when
// `body` throws (before the exception goes on). Meant to run inside the
// caller's transaction, so the switch commits or rolls back with the rest.
template <class F>
decltype(auto) withCaptureOff(sql::Connection database, F&& body) {
    setCaptureEnabled(database, false);
    try {
        if constexpr (std::is_void_v<std::invoke_result_t<F&&>>) {
            std::invoke(std::forward<F>(body));
            setCaptureEnabled(database, true);
        } else {
            decltype(auto) result = std::invoke(std::forward<F>(body));
            setCaptureEnabled(database, true);
            return result;
        }
    } catch (...) {
        try {
            setCaptureEnabled(database, true);
        } catch (...) {
            // The first failure is the one worth reporting; the transaction
            // around us rolls the switch back anyway.
        }
        throw;
    }
}

}  // namespace fenmor
