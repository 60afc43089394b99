/*
 * Decides how an owner's open balance can be settled and turns the dialog's input into one ledger
 * write. repaymentRoad is the first choice: a value leads to the entry sheet, nullopt to the
 * dialog. There PositionDialogModel keeps the action, the wallet id and the amount as typed text,
 * and save checks them and packs a PositionCall. The model does not touch the ledger itself;
 * runPositionCall carries the call to the repository.
 */
#include "ui/accounts/position_action_model.h"

#include "core/display_text.h"
#include "core/money.h"
#include "repositories/finance_repository.h"

namespace fenmor {

std::optional<RepaymentRoad> repaymentRoad(const std::optional<OwnerFinancialPosition>& position) {
    if (!position || position->custody != 0) return std::nullopt;
    // Paying back a debt is booked as an expense, getting a loan back as income. With 500 borrowed
    // and 300 lent the borrowed part wins, and the lent part gets its turn once borrowed is 0.
    if (position->borrowed != 0) return RepaymentRoad{EntryKind::expense, FinancialRole::borrowRepayment};
    if (position->lent != 0) return RepaymentRoad{EntryKind::income, FinancialRole::lendRepayment};
    return std::nullopt;
}

QList<Wallet> activeWallets(const QList<WalletBalance>* wallets) {
    QList<Wallet> active;
    if (!wallets) return active;
    for (const WalletBalance& wallet : *wallets) {
        if (wallet.wallet.active) active.append(wallet.wallet);
    }
    return active;
}

void runPositionCall(FinanceRepository& repository, const PositionCall& call) {
    if (call.kind == PositionCall::Kind::settle) {
        repository.settle(call.walletId, call.ownerId, call.amount);
    } else {
        repository.moveAllocation(call.walletId, call.ownerId, call.amount, call.kind == PositionCall::Kind::release);
    }
}

PositionDialogModel::PositionDialogModel(OwnerBalance owner, QList<Wallet> wallets)
    : owner_(std::move(owner)), wallets_(std::move(wallets)) {
    const bool settles = owner_.owner.kind == OwnerKind::person && owner_.balance != 0;
    action_ = settles ? kSettle : kAllocate;
    walletId_ = wallets_.isEmpty() ? QString() : wallets_.first().id;
    // A person at -2500 starts on settle with the decimal form of 2500 filled in; a balance of 0
    // leaves the field empty.
    amountText_ = owner_.balance == 0 ? QString() : Money::decimal(qAbs(owner_.balance));
}

QStringList PositionDialogModel::actionCodes() const {
    QStringList codes{kAllocate, kRelease};
    if (owner_.owner.kind == OwnerKind::person && owner_.balance != 0) codes.append(kSettle);
    return codes;
}

QString PositionDialogModel::actionLabel(const AppLocalizations& texts, const QString& code) {
    if (code == kRelease) return texts.allocationRelease();
    if (code == kSettle) return texts.ownerSettleBalance();
    return texts.allocationAllocate();
}

QString PositionDialogModel::balanceLine(const AppLocalizations& texts) const {
    const QString currency = wallets_.isEmpty() ? QString() : wallets_.first().currency;
    return texts.positionBalanceLine(DisplayText::amount(owner_.balance, currency));
}

void PositionDialogModel::setAction(const QString& code) {
    // A code that is not on offer leaves the action as it was, so save can read anything but
    // settle and release as allocate.
    if (actionCodes().contains(code)) action_ = code;
}

std::variant<PositionCall, QString> PositionDialogModel::save(const AppLocalizations& texts) const {
    qint64 amount = 0;
    try {
        amount = Money::parse(amountText_);
    } catch (const std::exception&) {
        return texts.positionInvalidAmount();
    }
    // The kind of call gives the direction, so a negative amount is refused like zero.
    if (amount < 1) return texts.positionInvalidAmount();
    PositionCall call{.walletId = walletId_, .ownerId = owner_.owner.id, .amount = amount};
    // Settling alone has an upper limit here: at a balance of -2500, 2500 passes and 2501 is
    // refused.
    if (action_ == kSettle) {
        // An amount equal to the balance settles it to zero; more is refused here.
        if (amount > qAbs(owner_.balance)) return texts.errorSettlementExceedsBalance();
        call.kind = PositionCall::Kind::settle;
    } else {
        call.kind = action_ == kRelease ? PositionCall::Kind::release : PositionCall::Kind::allocate;
    }
    return call;
}

}  // namespace fenmor
