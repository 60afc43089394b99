// Balances, positions and the dashboard totals, paired with the catalogue
// rows. The position maps come from the running totals on the connection
// (balance_totals.h): summing every posting of a large ledger on each call
// takes longer than a frame. When the totals cannot be used at that moment,
// the summary service sums the tables as before; both give the same maps.
#include <QDate>

#include "database/sql.h"
#include "repositories/finance_repository.h"
#include "repositories/repository_totals.h"
#include "services/financial_summary_service.h"

namespace fenmor {

FinanceRepository::Totals& FinanceRepository::totals() const {
    if (!totals_) {
        totals_ = std::make_shared<Totals>(*database_, *summary_);
    }
    return *totals_;
}

namespace {

// The non-negative remainder, for any first day of the week however large or
// negative.
qint64 daysSinceWeekStart(int weekday, qint64 firstDayOfWeek) {
    return ((weekday - firstDayOfWeek % 7) % 7 + 7) % 7;
}

// Sum of the amounts of the live standard entries without an owner of `kind`
// with from <= occurred_at < to; the bounds in the stored text form, so that
// an entry at exactly a bound compares equal to it.
qint64 personalTotal(AppDatabase& database, EntryKind kind, UtcTime from, UtcTime to) {
    return sql::scalarInt(database,
                          "SELECT COALESCE(SUM(amount), 0) FROM entries"
                          " WHERE occurred_at >= ? AND occurred_at < ? AND kind = ?"
                          " AND +financial_role = 'standard' AND +owner_id IS NULL AND +deleted_at IS NULL",
                          from.toIsoText(), to.toIsoText(), toString(kind))
        .value_or(0);
}

}  // namespace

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
    // FinancialSummaryService::dashboard over the running totals: the same
    // queries in the same order, and the same periods.
    const UtcTime moment = at.value_or(clock_.now());

    // Periods are local calendar days, not multiples of 86,400 s: a day with a
    // daylight-saving change has 23 or 25 hours.
    const QDate today = LocalCalendar::dateOf(moment);
    const QDate weekStart = today.addDays(-daysSinceWeekStart(today.dayOfWeek(), firstDayOfWeek));
    const QDate monthStart(today.year(), today.month(), 1);

    Totals& kept = totals();
    const QHash<QString, qint64> walletMap = kept.walletPositions();
    const QHash<QString, qint64> custody = kept.custodyPositions();
    const QHash<QString, LoanPosition> loans = kept.loanPositions();

    DashboardTotals totals;
    for (qint64 position : walletMap) {
        totals.physical += position;
    }
    for (qint64 position : custody) {
        if (position > 0) {
            totals.held += position;
        } else if (position < 0) {
            totals.advanced -= position;
        }
    }
    for (const LoanPosition& loan : loans) {
        if (loan.borrowed > 0) {
            totals.borrowed += loan.borrowed;
        }
        if (loan.lent > 0) {
            totals.lent += loan.lent;
        }
    }
    totals.personal = totals.physical - totals.held - totals.borrowed;

    const UtcTime monthFrom = LocalCalendar::startOfDay(monthStart);
    const UtcTime monthTo = LocalCalendar::startOfDay(monthStart.addMonths(1));
    totals.spentToday = personalTotal(*database_, EntryKind::expense, LocalCalendar::startOfDay(today),
                                      LocalCalendar::startOfDay(today.addDays(1)));
    totals.spentWeek = personalTotal(*database_, EntryKind::expense, LocalCalendar::startOfDay(weekStart),
                                     LocalCalendar::startOfDay(weekStart.addDays(7)));
    totals.spentMonth = personalTotal(*database_, EntryKind::expense, monthFrom, monthTo);
    totals.incomeMonth = personalTotal(*database_, EntryKind::income, monthFrom, monthTo);
    return totals;
}

}  // namespace fenmor
