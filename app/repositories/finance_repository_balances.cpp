// Balances, positions and the dashboard totals, forwarded to the summary
// service and paired with the catalogue rows.
#include "repositories/finance_repository.h"
#include "services/financial_summary_service.h"

namespace fenmor {

QList<WalletBalance> FinanceRepository::walletBalances() const {
    const QList<Wallet> all = wallets();
    const QHash<QString, qint64> positions = summary_->walletPositions();
    QList<WalletBalance> result;
    result.reserve(all.size());
    for (const Wallet& wallet : all) {
        result.append({wallet, positions.value(wallet.id, 0)});
    }
    return result;
}

QList<OwnerBalance> FinanceRepository::ownerBalances() const {
    const QList<Owner> all = owners();
    const QHash<QString, qint64> custody = summary_->custodyPositions();
    QList<OwnerBalance> result;
    result.reserve(all.size());
    for (const Owner& owner : all) {
        result.append({owner, custody.value(owner.id, 0)});
    }
    return result;
}

QList<OwnerFinancialPosition> FinanceRepository::ownerFinancialPositions() const {
    const QList<Owner> all = owners();
    const QHash<QString, qint64> custody = summary_->custodyPositions();
    const QHash<QString, LoanPosition> loans = summary_->loanPositions();
    QList<OwnerFinancialPosition> result;
    result.reserve(all.size());
    for (const Owner& owner : all) {
        const LoanPosition loan = loans.value(owner.id);
        result.append({owner, custody.value(owner.id, 0), loan.borrowed, loan.lent});
    }
    return result;
}

qint64 FinanceRepository::walletPosition(const QString& walletId) const { return summary_->walletPosition(walletId); }

qint64 FinanceRepository::ownerPosition(const QString& ownerId) const { return summary_->custodyPosition(ownerId); }

DashboardTotals FinanceRepository::dashboard(std::optional<UtcTime> at) const {
    // Not range-checked: the week rule takes any whole number modulo 7.
    qint64 firstDayOfWeek = 1;
    if (const std::optional<QString> stored = setting(QStringLiteral("first_day_week"))) {
        bool ok = false;
        const qint64 parsed = stored->toLongLong(&ok, 10);
        if (ok) {
            firstDayOfWeek = parsed;
        }
    }
    return summary_->dashboard(at, firstDayOfWeek);
}

}  // namespace fenmor
