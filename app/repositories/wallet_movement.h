#pragma once
// What one entry moved on one wallet, for a list of that wallet's entries
// whose rows cannot tell it by their kind: adjustments and settlements keep
// their amount without a sign, and only their posting has it.

#include <QString>
#include <QtGlobal>

namespace fenmor {

class AppDatabase;

// The sum of the entry's postings on the wallet: negative when money left
// it, 0 when the entry has none there. One lookup on the postings' entry
// index, for a row on screen.
qint64 walletMovement(AppDatabase& database, const QString& entryId, const QString& walletId);

}  // namespace fenmor
