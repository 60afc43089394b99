/*
 * Turns a clock reading, ledger totals and stored display settings into the ordered card data of
 * the home page, without touching a widget. The period bounds come first, since the card list puts
 * them into the history queries behind its cards. That full list is then ordered, filtered and
 * divided into two groups, and the balance group can be split once more around its physical card.
 * The people strip is sorted on its own. No function here keeps state between calls.
 */
#include "ui/home/dashboard_screen_model.h"

#include <algorithm>
#include <cstdlib>

#include "core/setting_keys.h"
#include "frame_services/preferences/display_preferences.h"
#include "services/analytics.h"

namespace fenmor {

// Each period ends at the start of the day after its last one. The steps are taken on dates and
// only then turned into instants, so no fixed day length is assumed.
DashboardPeriods dashboardPeriods(UtcTime now, const std::optional<QString>& firstDayWeek) {
    const QDate today = LocalCalendar::dateOf(now);
    // With 2 days into the week, the start is today minus 2 and the end 7 days after that start.
    const QDate weekStart = today.addDays(-Analytics::daysIntoWeek(today, firstDayOfWeekFrom(firstDayWeek)));
    const QDate monthStart(today.year(), today.month(), 1);
    DashboardPeriods periods;
    periods.todayStart = LocalCalendar::startOfDay(today);
    periods.todayEnd = LocalCalendar::startOfDay(today.addDays(1));
    periods.weekStart = LocalCalendar::startOfDay(weekStart);
    periods.weekEnd = LocalCalendar::startOfDay(weekStart.addDays(7));
    periods.monthStart = LocalCalendar::startOfDay(monthStart);
    // Counting from day 1 means no month is too short for the result; a December start gives 1
    // January of the next year.
    periods.nextMonthStart = LocalCalendar::startOfDay(monthStart.addMonths(1));
    return periods;
}

// Rests on the first six places of the shared key list, so reordering that list moves cards
// between groups. A key not in it gives -1 and also counts as balance.
bool isBalanceCard(const QString& key) { return DisplayPreferences::dashboardCardKeys().indexOf(key) < 6; }

// Builds every card, hidden ones included. The totals are taken as given, so the caller must have
// summed them over these same periods for a card to agree with its list.
QList<DashboardCard> dashboardCards(const AppLocalizations& t, const DashboardTotals& totals,
                                    const DashboardPeriods& periods) {
    auto list = [](const QString& title) {
        HistoryQuery query;
        query.title = title;
        return query;
    };
    auto owned = [&](const QString& title) {
        HistoryQuery query = list(title);
        query.allocatedOnly = true;
        query.roles = std::set<FinancialRole>{FinancialRole::standard};
        return query;
    };
    // The bounds are the caller's, so the today, week and month cards differ only in them and in
    // the title.
    auto personal = [&](const QString& title, EntryKind kind, UtcTime from, UtcTime until) {
        HistoryQuery query = list(title);
        query.kind = kind;
        query.personalOnly = true;
        query.from = from;
        query.until = until;
        return query;
    };

    HistoryQuery personalMoney = list(t.homeCardPersonal());
    personalMoney.personalOnly = true;
    HistoryQuery cashFlow = list(t.homeCardCashFlow());
    cashFlow.cashFlowOnly = true;
    cashFlow.from = periods.monthStart;
    cashFlow.until = periods.nextMonthStart;

    // clang-format off
    QList<DashboardCard> cards;
    cards.append({QStringLiteral("physical"), t.homeCardPhysical(), totals.physical,
                  QStringLiteral("account_balance_wallet"), true, list(t.homeCardPhysical()), {}});
    cards.append({QStringLiteral("personal"), t.homeCardPersonal(), totals.personal, QStringLiteral("person"), true,
                  personalMoney, {}});
    cards.append({QStringLiteral("held"), t.homeCardHeld(), totals.held, QStringLiteral("lock"), false,
                  owned(t.homeCardHeld()), {}});
    cards.append({QStringLiteral("advanced"), t.homeCardAdvanced(), totals.advanced, QStringLiteral("handshake"), false,
                  owned(t.homeCardAdvanced()), {}});
    // The two loan cards pass {} in place of a query; the last value tells the borrowed side
    // (true) from the lent side (false).
    cards.append({QStringLiteral("borrowed"), t.homeCardBorrowed(), totals.borrowed, QStringLiteral("account_balance"),
                  false, {}, true});
    cards.append({QStringLiteral("lent"), t.homeCardLent(), totals.lent, QStringLiteral("volunteer_activism"), false, {},
                  false});
    cards.append({QStringLiteral("today"), t.homeCardToday(), totals.spentToday, QStringLiteral("today"), false,
                  personal(t.homeCardToday(), EntryKind::expense, periods.todayStart, periods.todayEnd), {}});
    cards.append({QStringLiteral("week"), t.homeCardWeek(), totals.spentWeek, QStringLiteral("date_range"), false,
                  personal(t.homeCardWeek(), EntryKind::expense, periods.weekStart, periods.weekEnd), {}});
    cards.append({QStringLiteral("month"), t.homeCardMonth(), totals.spentMonth, QStringLiteral("calendar_month"), false,
                  personal(t.homeCardMonth(), EntryKind::expense, periods.monthStart, periods.nextMonthStart), {}});
    cards.append({QStringLiteral("income"), t.homeCardIncome(), totals.incomeMonth, QStringLiteral("south_west"), false,
                  personal(t.homeCardIncome(), EntryKind::income, periods.monthStart, periods.nextMonthStart), {}});
    // Derived from the income and month totals, so the three cards agree: income 500 and spending
    // 700 give -200.
    cards.append({QStringLiteral("cash_flow"), t.homeCardCashFlow(), totals.incomeMonth - totals.spentMonth,
                  QStringLiteral("trending_up"), false, cashFlow, {}});
    // clang-format on
    return cards;
}

// The stored order decides the sequence within each group, not between them: income, held, today,
// physical gives held, physical and income, today.
CardGroups arrangeCards(const QList<DashboardCard>& cards, const std::optional<QString>& storedOrder,
                        const std::optional<QString>& storedHidden) {
    const QStringList order = DisplayPreferences::order(storedOrder, DisplayPreferences::dashboardCardKeys());
    const QStringList hidden = DisplayPreferences::hidden(storedHidden);
    CardGroups groups;
    for (const QString& key : order) {
        if (hidden.contains(key)) continue;
        const auto card = std::find_if(cards.begin(), cards.end(), [&](const DashboardCard& c) { return c.id == key; });
        // A key without a card is passed over.
        if (card == cards.end()) continue;
        (isBalanceCard(key) ? groups.balance : groups.activity).append(*card);
    }
    return groups;
}

// Held, physical, lent gives held before and lent after.
BalanceSplit splitAroundPhysical(const QList<DashboardCard>& balance) {
    BalanceSplit split;
    for (const DashboardCard& card : balance) {
        if (card.id == QStringLiteral("physical")) {
            split.physical = card;
        } else if (split.physical) {
            split.after.append(card);
        } else {
            split.before.append(card);
        }
    }
    // Without a physical card everything was gathered in before; it moves to after, so before is
    // filled only when there is a card to precede.
    if (!split.physical) {
        split.after = split.before;
        split.before.clear();
    }
    return split;
}

// Sorts a copy by size whatever the sign, settled people last: 0, 50, -200 becomes -200, 50, 0.
QList<OwnerBalance> peopleStripOrder(const QList<OwnerBalance>& owners) {
    QList<OwnerBalance> ordered = owners;
    std::stable_sort(ordered.begin(), ordered.end(), [](const OwnerBalance& a, const OwnerBalance& b) {
        const bool aZero = a.balance == 0;
        const bool bZero = b.balance == 0;
        if (aZero != bZero) return !aZero;
        // Two zero balances count as equal, so the stable sort leaves them in their given order,
        // as it does equal amounts.
        if (aZero) return false;
        return std::llabs(a.balance) > std::llabs(b.balance);
    });
    return ordered;
}

}  // namespace fenmor
