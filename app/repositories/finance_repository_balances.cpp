// Balances, positions and the dashboard totals, paired with the catalogue
// rows. The position maps come from the running totals on the connection
// (balance_totals.h): summing every posting of a large ledger on each call
// takes longer than a frame. When the totals cannot be used at that moment,
// the summary service sums the tables as before; both give the same maps.

#include "repositories/finance_repository.h"
#include "repositories/repository_totals.h"
#include "services/analytics.h"
#include "services/financial_summary_service.h"

namespace fenmor {

FinanceRepository::Totals& FinanceRepository::totals() const {
    if (!totals_) {
        totals_ = std::make_shared<Totals>(*database_, *summary_);
    }
    return *totals_;
}

QList<WalletBalance> FinanceRepository::walletBalances() const {
    const QList<Wallet> all = wallets();
    const QHash<QString, qint64> positions = totals().walletPositions();
    QList<WalletBalance> result;
    result.reserve(all.size());
    for (const Wallet& wallet : all) {
        result.append({wallet, positions.value(wallet.id, 0)});
    }
    return result;
}

QList<OwnerBalance> FinanceRepository::ownerBalances() const {
    const QList<Owner> all = owners();
    const QHash<QString, qint64> custody = totals().custodyPositions();
    QList<OwnerBalance> result;
    result.reserve(all.size());
    for (const Owner& owner : all) {
        result.append({owner, custody.value(owner.id, 0)});
    }
    return result;
}

QList<OwnerFinancialPosition> FinanceRepository::ownerFinancialPositions() const {
    const QList<Owner> all = owners();
    const QHash<QString, qint64> custody = totals().custodyPositions();
    const QHash<QString, LoanPosition> loans = totals().loanPositions();
    QList<OwnerFinancialPosition> result;
    result.reserve(all.size());
    for (const Owner& owner : all) {
        const LoanPosition loan = loans.value(owner.id);
        result.append({owner, custody.value(owner.id, 0), loan.borrowed, loan.lent});
    }
    return result;
}

// From the running totals too: a direct sum leaves out the postings whose
// entry row is gone, which means looking up the entry of every posting of
// the wallet, longer than a frame for a busy wallet of a large ledger.
qint64 FinanceRepository::walletPosition(const QString& walletId) const {
    return totals().walletPositions().value(walletId, 0);
}

qint64 FinanceRepository::ownerPosition(const QString& ownerId) const { return summary_->custodyPosition(ownerId); }

qint64 FinanceRepository::walletMovement(const QString& entryId, const QString& walletId) const {
    return scalarInt("SELECT COALESCE(SUM(delta), 0) FROM postings WHERE entry_id = ? AND wallet_id = ?", entryId,
                     walletId)
        .value_or(0);
}

DashboardTotals FinanceRepository::dashboard(std::optional<UtcTime> at) const {
    const int firstDayOfWeek = firstDayOfWeekFrom(setting(settings_keys::firstDayWeek));
    Totals& kept = totals();
    return summary_->dashboard(kept.walletPositions(), kept.custodyPositions(), kept.loanPositions(), at,
                               firstDayOfWeek);
}

}  // namespace fenmor
