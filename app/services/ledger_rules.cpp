/*
 * Turns an entry draft into signed wallet postings without reading stored data. Income, adjustment
 * and expense give one posting; transfer and allocation give two that sum to zero. A settlement's
 * sign depends on the owner's current position, so postings() refuses that kind and settlement()
 * takes the position as an argument.
 */
#include "services/ledger_rules.h"

#include "core/errors.h"

namespace fenmor {

QList<Posting> LedgerRules::postings(const EntryDraft& draft) {
    const qint64 amount = draft.amount;
    // The range check comes first, so negating the amount in the cases below cannot overflow.
    if (amount < kMinimumAmount || amount > kMaximumAmount) {
        throw ArgumentError::value(QStringLiteral("amount"), QString::number(amount));
    }
    switch (draft.kind) {
        case EntryKind::income:
        case EntryKind::adjustment: return {Posting{draft.walletId, draft.ownerId, amount}};
        case EntryKind::expense: return {Posting{draft.walletId, draft.ownerId, -amount}};
        case EntryKind::transfer: {
            if (!draft.destinationWalletId) throw ArgumentError(QStringLiteral("Choose a destination wallet"));
            const std::optional<QString> destinationOwner = effectiveDestinationOwnerId(draft);
            // "No owner" is a value of its own: own money to a person within one wallet moves something.
            if (*draft.destinationWalletId == draft.walletId && destinationOwner == draft.ownerId) {
                throw ArgumentError(QStringLiteral("Transfer must change wallet or person"));
            }
            return {Posting{draft.walletId, draft.ownerId, -amount},
                    Posting{*draft.destinationWalletId, destinationOwner, amount}};
        }
        case EntryKind::allocation:
            if (!draft.ownerId) throw ArgumentError(QStringLiteral("Allocation requires a person or purpose"));
            // Both postings stay in one wallet, so its total is unchanged: 300 leaves the
            // ownerless money and joins the owner's.
            return {Posting{draft.walletId, std::nullopt, -amount}, Posting{draft.walletId, draft.ownerId, amount}};
        case EntryKind::settlement:
            if (!draft.ownerId) throw ArgumentError(QStringLiteral("Settlement requires a person"));
            throw ArgumentError(QStringLiteral("Settlement direction must be resolved from the current position"));
    }
    throw ArgumentError(QStringLiteral("Unknown entry kind"));
}

QList<Posting> LedgerRules::settlement(const QString& walletId, const std::optional<QString>& ownerId, qint64 amount,
                                       qint64 position) {
    // Compare against the magnitude without negating, so the most negative position cannot overflow.
    const bool beyondPosition = position > 0 ? amount > position : amount > 0 && -amount < position;
    // With position -500, an amount of 200 passes because -200 is not below -500; 500 closes it
    // exactly and 600 is refused.
    if (amount <= 0 || position == 0 || beyondPosition) {
        throw ArgumentError(QStringLiteral("Settlement must be within the open position"));
    }
    // The sign opposes the position: 200 against -500 posts +200, leaving -300.
    return {Posting{walletId, ownerId, position > 0 ? -amount : amount}};
}

}  // namespace fenmor
