#pragma once
// The one place where an entry's postings are decided. Pure functions: the
// checks that need stored data (active wallets, persons, loan balances) belong
// to the save.

#include <QList>

#include "records/ledger_records.h"

namespace fenmor {

class LedgerRules {
public:
    static constexpr qint64 kMinimumAmount = 1;
    static constexpr qint64 kMaximumAmount = 1000000000000LL;

    // The postings of a draft, by its kind, in their fixed order; fails with an argument error.
    static QList<Posting> postings(const EntryDraft& draft);

    // The one posting that moves an owner's custody `position` toward zero by `amount`.
    static QList<Posting> settlement(const QString& walletId, const std::optional<QString>& ownerId, qint64 amount,
                                     qint64 position);
};

}  // namespace fenmor
