#pragma once
// The rules of the home page, without widgets: the period bounds of the
// activity cards, the eleven money cards with the list each one opens, their
// order, visibility and colours from the display settings, the order of the
// people strip, and the narrowing of a card's entry list. The page renders
// what these give; tests drive them directly.

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>
#include <set>
#include <vector>

#include "core/utc_time.h"
#include "l10n/app_localizations.h"
#include "records/balance_records.h"
#include "records/enums.h"
#include "records/ledger_records.h"
#include "ui/widgets/history_query.h"

namespace fenmor {

// The local periods of the activity cards. Every end is the start of a later
// local day, never a count of 24-hour periods: a day with a clock change has
// 23 or 25 hours.
struct DashboardPeriods {
    UtcTime todayStart;
    UtcTime todayEnd;  // the next local midnight
    UtcTime weekStart;
    UtcTime weekEnd;  // the start of the day seven days after the week's first
    UtcTime monthStart;
    UtcTime nextMonthStart;
    bool operator==(const DashboardPeriods&) const = default;
};

// The periods of `now`; the week starts on `firstDayWeek` (1 Monday ... 7
// Sunday, any whole number taken modulo 7; absent or not a number: 1).
DashboardPeriods dashboardPeriods(UtcTime now, const std::optional<QString>& firstDayWeek);

// One money card.
struct DashboardCard {
    QString id;  // the card key
    QString title;
    qint64 amount = 0;
    QString iconName;  // a Material icon name
    bool prominent = false;
    // What a tap opens: the entry list of this query, or (for "borrowed" and
    // "lent") the loan positions sheet of that side.
    std::optional<HistoryQuery> history{};
    std::optional<bool> loanPositionsBorrowed{};
};

// The first six keys of the default order.
bool isBalanceCard(const QString& key);

// The eleven cards in the default order, from the totals of now.
QList<DashboardCard> dashboardCards(const AppLocalizations& texts, const DashboardTotals& totals,
                                    const DashboardPeriods& periods);

// The visible cards split into the balance and the activity group, each in
// the stored order.
struct CardGroups {
    QList<DashboardCard> balance;
    QList<DashboardCard> activity;
};

// Sorts by the stored order (unknown keys ignored, missing ones after it in
// default order), drops the hidden keys and splits the rest.
CardGroups arrangeCards(const QList<DashboardCard>& cards, const std::optional<QString>& storedOrder,
                        const std::optional<QString>& storedHidden);

// The balance group around the full-width "physical" card: the cards before
// it, whether it is shown, and the cards after it (all of them when hidden).
struct BalanceSplit {
    QList<DashboardCard> before;
    std::optional<DashboardCard> physical;
    QList<DashboardCard> after;
};
BalanceSplit splitAroundPhysical(const QList<DashboardCard>& balance);

// The owners of the people strip: balances other than zero first, largest
// absolute balance first, then the zero balances, each part otherwise in the
// given order.
QList<OwnerBalance> peopleStripOrder(const QList<OwnerBalance>& owners);

// The wallets of the wallet strip: the first four of the list.
inline constexpr int kHomeWalletStripCount = 4;

}  // namespace fenmor
