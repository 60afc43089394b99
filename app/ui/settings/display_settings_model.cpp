/*
 * Turns the five stored texts into a HomeLayout, and turns one gesture at a time back into the
 * text to store. Parsing and encoding are left to DisplayPreferences; the code here only edits
 * copies of lists in memory, so it writes no setting and keeps no state between calls. The order
 * and hidden-set edits answer nullopt when the result equals the input, which lets the caller skip
 * the write. The last functions map a colour or key to what the page displays.
 */
#include "ui/settings/display_settings_model.h"

#include <algorithm>

#include "l10n/app_localizations.h"
#include "ui/widgets/drag_order.h"
#include "ui/widgets/finance_style.h"

namespace fenmor {

// A linear search; nullopt means that the card has no colour entry of its own.
std::optional<QString> HomeLayout::colorOf(const QString& card) const {
    for (const auto& [key, colour] : cardColors) {
        if (key == card) return colour;
    }
    return std::nullopt;
}

HomeLayout readHomeLayout(const StoredLayout& stored) {
    return {
        .cardOrder = DisplayPreferences::order(stored.cardOrder, DisplayPreferences::dashboardCardKeys()),
        .hiddenCards = DisplayPreferences::hidden(stored.hiddenCards),
        .cardColors = DisplayPreferences::colorEntries(stored.cardColors),
        .chartOrder = DisplayPreferences::order(stored.chartOrder, DisplayPreferences::reportChartKeys()),
        .hiddenCharts = DisplayPreferences::hidden(stored.hiddenCharts),
    };
}

// With [a, b, c], from 0 and to 2, taking a out leaves [b, c] and putting it back at 2 gives [b,
// c, a]. Only `from` is checked here.
std::optional<QString> orderAfterMove(const QStringList& order, int from, int to) {
    if (from < 0 || from >= order.size()) return std::nullopt;
    const QStringList moved = movedIds(order, from, to);
    if (moved == order) return std::nullopt;
    return DisplayPreferences::encode(moved);
}

std::optional<QString> hiddenAfterSwitch(const QStringList& hidden, const QString& key, bool shown) {
    QStringList next = hidden;
    if (shown) {
        // Takes out repeated entries of the key as well, so one switch is enough to show it again.
        next.removeAll(key);
    } else if (!next.contains(key)) {
        next.append(key);
    }
    if (next == hidden) return std::nullopt;
    return DisplayPreferences::encode(next);
}

// Unlike the two edits above, this returns a text even when the choice changes nothing.
QString colorsAfterChoice(const DisplayPreferences::ColorEntries& colors, const QString& card, const QString& choice) {
    DisplayPreferences::ColorEntries next = colors;
    auto same = std::find_if(next.begin(), next.end(), [&](const auto& entry) { return entry.first == card; });
    if (choice == kDefaultCardColor) {
        if (same != next.end()) next.erase(same);
    } else if (same != next.end()) {
        same->second = choice;
    } else {
        next.append({card, choice});
    }
    return DisplayPreferences::encodeColors(next);
}

int markedSwatch(const std::optional<QString>& color) {
    if (!color) return -1;
    return int(stylePalette().indexOf(*color));
}

// The eleventh card key has no test of its own: the last return serves it, and would also name an
// unknown key.
QString cardName(const AppLocalizations& t, const QString& key) {
    if (key == QLatin1String("physical")) return t.homeCardPhysical();
    if (key == QLatin1String("personal")) return t.homeCardPersonal();
    if (key == QLatin1String("held")) return t.homeCardHeld();
    if (key == QLatin1String("advanced")) return t.homeCardAdvanced();
    if (key == QLatin1String("borrowed")) return t.homeCardBorrowed();
    if (key == QLatin1String("lent")) return t.homeCardLent();
    if (key == QLatin1String("today")) return t.homeCardToday();
    if (key == QLatin1String("week")) return t.homeCardWeek();
    if (key == QLatin1String("month")) return t.homeCardMonth();
    if (key == QLatin1String("income")) return t.homeCardIncome();
    return t.homeCardCashFlow();
}

// Seven keys are tested; the last return covers the eighth and anything unknown.
QString chartName(const AppLocalizations& t, const QString& key) {
    if (key == QLatin1String("daily")) return t.layoutChartDaily();
    if (key == QLatin1String("weekly")) return t.layoutChartWeekly();
    if (key == QLatin1String("monthly")) return t.layoutChartMonthly();
    if (key == QLatin1String("category")) return t.layoutChartCategory();
    if (key == QLatin1String("person")) return t.layoutChartPerson();
    if (key == QLatin1String("wallet")) return t.layoutChartWallet();
    if (key == QLatin1String("source")) return t.layoutChartSource();
    return t.layoutChartIncomeExpense();
}

}  // namespace fenmor
